// Command numbers of Shelvix's menus, toolbar, pop-up menus and launcher bar.
// A command's prompt (status text, then tool tip) is the string of the same
// number.
#pragma once

namespace shelvix {

enum CommandId : int {
    ID_VIEW_REFRESH = 32774,
    ID_VIEW_LARGEICON = 32775,
    ID_VIEW_SMALLICON = 32776,
    ID_VIEW_LIST = 32777,
    ID_VIEW_DETAIL = 32778,
    ID_FILE_DELETE = 32780,
    ID_FILE_RENAME = 32781,
    ID_LIST_LAUNCH = 32783,
    ID_TOOLS_EXPLORER = 32784,
    ID_FILE_PROPERTIES = 32785,
    ID_TOOLS_FASTFIND = 32787,
    ID_TOOLS_SCRIVIXPRO = 32788,
    ID_UP_ONE_LEVEL = 32801,
    ID_IMPORT_DIRECTORY = 32810,
    ID_IMPORT_FILES = 32811,
    ID_FILE_SCAN = 32813,
    ID_TOOLS_IMAGING = 32814,
    ID_SORT_NAME = 32816,
    ID_SORT_SIZE = 32817,
    ID_SORT_TYPE = 32818,
    ID_SORT_TIME = 32819,
    ID_SORT_ASCENDING = 32820,
    ID_SORT_DESCENDING = 32821,
    ID_VIEW_APPBAR = 32822,
    ID_BAR_DELETE = 32825,
    ID_BAR_PROPERTIES = 32826,
    ID_BAR_HIDE = 32827,
    ID_BAR_ADD = 32828,
    ID_FILE_EXCLUDE = 32829,
    ID_BAR_LARGE = 32830,
    ID_HELP_CONTENTS = 32837,
    ID_TOOLS_DOSPROMPT = 32840,
    ID_VIEW_SHOWDB = 32848,
    ID_EDIT_INVERT = 32850,
    ID_TOOLS_EASY = 32854,
    ID_HELP_WEBSITE = 32855,
    ID_BAR_REFRESH = 32856,
    ID_FILE_NEW = 57600,
    ID_FILE_PRINT = 57607,
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_SELECT_ALL = 57642,
    ID_EDIT_UNDO = 57643,
    ID_WINDOW_SPLIT = 57653,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_HELP_FINDER = 57667,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
    ID_LAUNCH_FIRST = 1100,
    ID_LAUNCH_LAST = 1148,
    ID_LAUNCH_DROP = 1150,
};

// What a pane (the docbase tree or the file list) answers for the commands
// routed to it while it is the active pane.
class ShelvixPane {
  public:
    virtual ~ShelvixPane() = default;
    virtual bool HandlesCommand(int id) const = 0;
    virtual bool IsCommandEnabled(int id) const = 0;
    virtual void OnCommand(int id) = 0;
};

}  // namespace shelvix
