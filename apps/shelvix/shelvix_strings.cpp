/*
 * Holds the program's texts in one compile-time table and serves them as the raw table, as a
 * single text by number, or as a text with its markers filled in. FormatText builds on LoadText,
 * which looks the number up in a table object made from the same array. Lookup goes by number, so
 * the symbolic names in the rows may differ from the enum: 57344 is AFX_IDS_APP_TITLE here and
 * IDS_APP_TITLE in the header. The numbers are written out in both places, so a change to one must
 * be made in the other too.
 */
#include "shelvix_strings.h"

#include <array>

namespace shelvix {
namespace {

// clang-format off
#define S(id, name, text) platform::StringEntry{id, name, text}
// clang-format on

// Command prompts carry the command's own number: the status-bar text, then
// after a line break the tool tip.
constexpr std::array kTable = {
    S(128, "IDR_MAINFRAME", "Scrivix Manager\n\nShelvix\n\n\nShelvix.Document\nShelvix Document"),
    S(130, "IDS_TARVIK_EXE", "tarvik.exe"),
    S(131, "IDS_EXPLORER_CLASS", "ExploreWClass"),
    S(132, "IDS_EXPLORER_EXE", "Explorer.exe"),
    S(133, "IDS_MARKORA_EXE", "markora.exe"),
    S(134, "IDS_VELPA_INI", "velpa.ini"),
    S(135, "IDS_VELPA_SECTION", "Scrivix Professional 4.0"),
    S(136, "IDS_VELPA_BASE_DIR", "Base Directory"),
    S(137, "IDS_VELPA_EXE", "velpa.exe"),
    S(1100, "ID_LAUNCH_BUTTON_0", "Click or drag-and-drop on this button."),
    S(1101, "ID_LAUNCH_BUTTON_1", "Click or drag-and-drop on this button."),
    S(1102, "ID_LAUNCH_BUTTON_2", "Click or drag-and-drop on this button."),
    S(1103, "ID_LAUNCH_BUTTON_3", "Click or drag-and-drop on this button."),
    S(1104, "ID_LAUNCH_BUTTON_4", "Click or drag-and-drop on this button."),
    S(1105, "ID_LAUNCH_BUTTON_5", "Click or drag-and-drop on this button."),
    S(1106, "ID_LAUNCH_BUTTON_6", "Click or drag-and-drop on this button."),
    S(1107, "ID_LAUNCH_BUTTON_7", "Click or drag-and-drop on this button."),
    S(1108, "ID_LAUNCH_BUTTON_8", "Click or drag-and-drop on this button."),
    S(1109, "ID_LAUNCH_BUTTON_9", "Click or drag-and-drop on this button."),
    S(1110, "ID_LAUNCH_BUTTON_10", "Click or drag-and-drop on this button."),
    S(1111, "ID_LAUNCH_BUTTON_11", "Click or drag-and-drop on this button."),
    S(1112, "ID_LAUNCH_BUTTON_12", "Click or drag-and-drop on this button."),
    S(1113, "ID_LAUNCH_BUTTON_13", "Click or drag-and-drop on this button."),
    S(1114, "ID_LAUNCH_BUTTON_14", "Click or drag-and-drop on this button."),
    S(1115, "ID_LAUNCH_BUTTON_15", "Click or drag-and-drop on this button."),
    S(1116, "ID_LAUNCH_BUTTON_16", "Click or drag-and-drop on this button."),
    S(1117, "ID_LAUNCH_BUTTON_17", "Click or drag-and-drop on this button."),
    S(1118, "ID_LAUNCH_BUTTON_18", "Click or drag-and-drop on this button."),
    S(1119, "ID_LAUNCH_BUTTON_19", "Click or drag-and-drop on this button."),
    S(1150, "ID_LAUNCH_DROP_BUTTON", "Drag-and-drop program icon here"),
    S(32774, "ID_VIEW_REFRESH", ""),
    S(32775, "ID_VIEW_LARGEICON", "Displays items by using large icons\n Large Icons"),
    S(32776, "ID_VIEW_SMALLICON", "Displays items by using small icons\n Small Icons"),
    S(32777, "ID_VIEW_LIST", "Displays items in a list\nList"),
    S(32778, "ID_VIEW_DETAIL", "Displays information for each item in the window\n Detail"),
    S(32780, "ID_FILE_DELETE", "Deletes selected items\n Delete object"),
    S(32781, "ID_FILE_RENAME", "Renames selected items\nRename object"),
    S(32784, "ID_TOOLS_EXPLORER", "Runs Explorer of Windows 95\n Start Explorer"),
    S(32785, "ID_FILE_PROPERTIES", "File Properties\n Property"),
    S(32787, "ID_TOOLS_FASTFIND", "Runs Fast Find to search within current folder\n Start Find"),
    S(32788, "ID_TOOLS_SCRIVIXPRO",
      "Runs Scrivix Professional to OCR image files\n Start Recognize"),
    S(32801, "ID_UP_ONE_LEVEL", "Goes to the folder one level up\nUp one level"),
    S(32810, "ID_IMPORT_DIRECTORY", "Imports documents from the directory\n Import Directory"),
    S(32811, "ID_IMPORT_FILES", "Imports documents from files\n Import Files"),
    S(32813, "ID_FILE_SCAN", "Scans images from a scanner\n Scan"),
    S(32814, "ID_TOOLS_IMAGING", "Run Scrivix Imaging to add marks on images\n Start Markora"),
    S(32816, "ID_SORT_NAME", "Sorts items in list view by name\n Sort by name"),
    S(32817, "ID_SORT_SIZE", "Sorts items in list view by size\n Sort by size"),
    S(32818, "ID_SORT_TYPE", "Sorts items in list view by type\n Sort by type"),
    S(32819, "ID_SORT_TIME", "Sorts items in list view by modify time\n Sort by modify time"),
    S(32820, "ID_SORT_ASCENDING", "Sorts items in list view ascending\n Sort ascending"),
    S(32821, "ID_SORT_DESCENDING", "Sorts items in list view ascending\n Sort descending"),
    S(32837, "ID_HELP_CONTENTS",
      "Displays the table of contents for the online document\n Display help contents"),
    S(32840, "ID_TOOLS_DOSPROMPT", "Start MSDOS command window\n Start MSDOS"),
    S(32848, "ID_VIEW_SHOWDB", "Shows docbase alias or path\n Alias or Path"),
    S(32850, "ID_EDIT_INVERT", "Invert selected states of files"),
    S(32854, "ID_TOOLS_EASY", "Runs Scrivix EZ\n Start EZ"),
    S(57344, "AFX_IDS_APP_TITLE", "Scrivix Manager"),
    S(57600, "ID_FILE_NEW", "Creates a docbase or a folder\n New a docbase or a folder"),
    S(57607, "ID_FILE_PRINT", "Print the active document\nPrint"),
    S(57634, "ID_EDIT_COPY", "Copy the selection and put it on the Clipboard\nCopy"),
    S(57635, "ID_EDIT_CUT", "Cut the selection and put it on the Clipboard\nCut"),
    S(57637, "ID_EDIT_PASTE", "Insert Clipboard contents\nPaste"),
    S(57642, "ID_EDIT_SELECT_ALL", "Select the all items in window\nSelect All"),
    S(57643, "ID_EDIT_UNDO", "Undo the last action\nUndo"),
    S(57653, "ID_WINDOW_SPLIT", "Split the active window into panes\nSplit"),
    S(57664, "ID_APP_ABOUT", "Display program information, version number and copyright\nAbout"),
    S(57665, "ID_APP_EXIT", "Quit the application\nExit"),
    S(57667, "ID_HELP_FINDER", "List Help topics\nHelp Topics"),
    S(59392, "ID_VIEW_TOOLBAR", "Show or hide the toolbar\nToggle ToolBar"),
    S(59393, "ID_VIEW_STATUS_BAR", "Show or hide the status bar\nToggle StatusBar"),
    S(61451, "IDS_COPY_INTO_SUBFOLDER",
      "Failed to copy \"%1\" !\n Destination folder is subfolder of Source folder."),
    S(61454, "IDS_ASK_COPY", "Are you sure to copy \"%1\" to \"%2\" ?"),
    S(61455, "IDS_ASK_MOVE", "Are you sure to move \"%1\" to \"%2\"?"),
    S(61456, "IDS_SCAN_FAILED", "Failed to run scan program !"),
    S(61457, "IDS_NO_ASSOCIATION", "Failed to launch file because of no associated program !"),
    S(61458, "IDS_ASK_IMPORT_EXISTING",
      "\"%1\" is an existing folder. Are you sure to import it as a docbase ?"),
    S(61459, "IDS_ASK_CREATE_AND_IMPORT",
      "\"%1\" is not an existing folder. Are you sure to create and import it as a docbase ?"),
    S(61460, "IDS_ALREADY_IMPORTED", "Docbase \"%1\" has already been imported !"),
    S(61461, "IDS_PARENT_IMPORTED",
      "The Parent Folder of Folder \"%1\" has already been imported as a Docbase  ! You can not "
      "import this folder as a Docbase !"),
    S(61462, "IDS_CHILD_IMPORTED",
      "The Child Folder of Folder \"%1\" has already been imported as  a Docbase.  NOTE: To "
      "import this folder as Docbase, you should exclude Child Docbase firstly and then import "
      "Parent Docbase."),
    S(61463, "IDS_ASK_DELETE_DOCBASE",
      "Are you sure to delete docbase \"%1\"? \n NOTE: This operation will delete docbase not "
      "only from Shelvix but also from File system disk. If you only want to exclude this "
      "docbase and not to delete it, Click<No> and choose <Exclude> command from menu !"),
    S(61464, "IDS_ASK_DELETE_FOLDER", "Are you sure to delete folder \"%1\"?"),
    S(61465, "IDS_ASK_EXCLUDE_DOCBASE",
      "Are you sure to exclude docbase \"%1\" ? ( we will leave documents in file system )"),
    S(61466, "IDS_FILE_NOT_FOUND", "Error: File \"%1\" not found !"),
    S(61467, "IDS_ROOT_AS_DOCBASE", "Error: Root directory can't be imported as a docbase !"),
    S(61468, "IDS_ASK_REMOVE_FILES", "Are you sure you want to remove selected files ?"),
    S(61469, "IDS_PROGRESS_RECYCLE",
      "Scrivix Manager is moving the selected files to recyclebin ..."),
    S(61470, "IDS_PROGRESS_DELETE", "Scrivix Manager is deleting the selected files ..."),
    S(61471, "IDS_PROGRESS_COPY", "Scrivix Manager is copying files ..."),
    S(61472, "IDS_PROGRESS_MOVE", "Scrivix Manager is moving files ..."),
    S(61473, "IDS_COLUMN_NAME", "Name"),
    S(61474, "IDS_COLUMN_SIZE", "Size"),
    S(61475, "IDS_COLUMN_TYPE", "Type"),
    S(61476, "IDS_COLUMN_TIME", "Modify Time"),
    S(61477, "IDS_PROGRESS_IMPORT", "Scrivix Manager is importing objects..."),
    S(61478, "IDS_NOT_A_DIRECTORY", "Error: \"%1\" is not a valid directory."),
    S(61479, "IDS_ALIAS_USED", "Error: Alias name has already been used by other base."),
    S(61480, "IDS_ALIAS_EMPTY", "Error: Alias name of Docbase can not be empty."),
    S(61481, "IDS_ALIAS_TOO_LONG", "Error: Alias name of Docbase is too long."),
    S(61482, "IDS_FIND_FAILED", "Error: Failed to start win95 find tool."),
    S(61483, "IDS_LAUNCHBAR_FAILED", "Error: Failed to load application bar."),
    S(61484, "IDS_EXPLORER_FAILED", "Error: Failed to load Explorer."),
    S(61485, "IDS_RENAME_ALIAS_FAILED", "Error: Failed to rename docbase's alias name."),
    S(61486, "IDS_DIRECTORY_MISSING", "Directory \"%s\" does not exist !"),
    S(61487, "IDS_SELECT_FOLDER", "Please select a folder..."),
    S(61488, "IDS_INVALID_PATH", "Please input a valid path name."),
    S(61489, "IDS_TOO_MANY_FILES",
      "Error: Too many files! Please select less files and try again."),
    S(61490, "IDS_IMPORT_DOCBASE_FAILED", "Error: Failed to import a docbase."),
    S(61491, "IDS_CREATE_FOLDER_FAILED", "Error: Failed to create a folder."),
    S(61492, "IDS_TOO_MANY_SHORTCUTS", "Too many application shortcuts."),
    S(61493, "IDS_RENAME_FAILED", "Error: Failed to rename an object."),
    S(61494, "IDS_VELPA_NOT_FOUND",
      "Error: Failed to found Scrivix OCR ! Please check Scrivix ini file."),
    S(61495, "IDS_SELECTED_KB", "%d objects selected, size %dKB"),
    S(61496, "IDS_SELECTED_MB", "%d objects selected, size %.2fMB"),
    S(61497, "IDS_EASY_FAILED", "Error: Failed to load Scrivix Easy."),
    S(61498, "IDS_DELETE_FAILED", "Error: Failed to delete."),
    S(61499, "IDS_CREATE_DOCBASE_FAILED", "Error: Failed to create a docbase."),
    S(61500, "IDS_MY_DOCBASES", "My Docbases"),
    S(61501, "IDS_ADD_DOCBASE_FAILED", "Error: Failed to add docbase [%s] to tree."),
    S(61502, "IDS_DOCBASE_COUNT", "contain %d document bases"),
    S(61503, "IDS_FOLDER_KB", "%d objects, size %dKB"),
    S(61504, "IDS_FOLDER_MB", "%d objects, size %.2fMB"),
};

#undef S

}  // namespace

// The returned span points into the constant array, which lives as long as the program, so callers
// may keep it and its entries without copying. It includes the rows that have no constant in the
// header, such as the command prompts from 32774 upwards.
std::span<const platform::StringEntry> ShelvixStringTable() {
    return kTable;
}

// Returns the whole entry, line breaks included. For a command prompt that means the status-bar
// text and the tool tip together, and the caller has to split them. Many of the second parts start
// with a space, as in "\n Large Icons", and that space is returned as well. Printf-style fields
// such as "%d" also come back untouched.
QString LoadText(int id) {
    // Built on the first call and reused by later ones; the language makes this initialisation
    // happen once even if several threads arrive together. The second argument selects the error
    // text for an unknown number, so callers get a visible message and need no separate failure
    // check.
    static const platform::StringTable table(kTable, platform::MissingString::kErrorLoading);
    // The cast only changes negative numbers: -1 becomes 4294967295, far above the largest number
    // in the table, 61504, so it is treated like any other unknown one.
    return QString::fromStdString(table.Text(static_cast<uint32_t>(id)));
}

// Fills the markers by position instead of by chained QString::arg calls, because the second arg
// call would also replace a "%2" that came in with the first value, and file names may contain
// such text. The template must have "%1" before "%2", as IDS_ASK_COPY and IDS_ASK_MOVE do, since
// the search for the second marker starts after the first value. A marker that occurs twice is
// filled only the first time.
QString FormatText(int id, const QString& first, const QString& second) {
    // Works on a copy of its own, so the table text stays intact for the next call. An unknown
    // number gives the error text, which has no markers and passes through unchanged.
    QString text = LoadText(id);
    // Replace each marker once, left to right, so that a "%2" inside the first
    // value is never expanded.
    const qsizetype at1 = text.indexOf(QLatin1String("%1"));
    // A template without "%1" is legal and simply ignores the first value. The printf-style texts
    // are not touched by either search: "%d" and "%s" do not match, and "%.2f" has a dot between
    // the percent sign and the 2.
    if (at1 >= 0) {
        text.replace(at1, 2, first);
    }
    // Starts behind the inserted value, or at the beginning when there was no "%1". Take
    // IDS_ASK_COPY with first "a%2b" and second "c": "%1" stands at 22, the value is 4 long, so
    // the search starts at 26 and finds the real marker at 32. The result reads: Are you sure to
    // copy "a%2b" to "c" ? Searching from 0 would have hit the "%2" inside the name at 23.
    const qsizetype at2 = text.indexOf(QLatin1String("%2"), at1 >= 0 ? at1 + first.size() : 0);
    // Most texts with a "%1" have no "%2", so callers leave out the second value and this step is
    // skipped. If a template does have "%2" and no second value is given, the default empty string
    // removes the marker.
    if (at2 >= 0) {
        // The length 2 is that of the marker itself, not of the value; the text grows or shrinks
        // to fit.
        text.replace(at2, 2, second);
    }
    return text;
}

}  // namespace shelvix
