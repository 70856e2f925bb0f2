// Shelvix's string table: every text the program shows, by number and symbolic
// name. Texts are kept exactly as the program shows them; "%1" and "%2" are
// filled by FormatText, printf-style fields ("%d", "%s") by the callers.
#pragma once

#include "platform/base/string_table.h"

#include <QString>

#include <span>

namespace shelvix {

enum StringId : int {
    IDR_MAINFRAME = 128,
    IDS_TARVIK_EXE = 130,
    IDS_EXPLORER_CLASS = 131,
    IDS_EXPLORER_EXE = 132,
    IDS_MARKORA_EXE = 133,
    IDS_VELPA_INI = 134,
    IDS_VELPA_SECTION = 135,
    IDS_VELPA_BASE_DIR = 136,
    IDS_VELPA_EXE = 137,
    IDS_LAUNCH_BUTTON_FIRST = 1100,
    IDS_LAUNCH_BUTTON_LAST = 1119,
    IDS_LAUNCH_DROP_BUTTON = 1150,
    IDS_APP_TITLE = 57344,
    IDS_COPY_INTO_SUBFOLDER = 61451,
    IDS_ASK_COPY = 61454,
    IDS_ASK_MOVE = 61455,
    IDS_SCAN_FAILED = 61456,
    IDS_NO_ASSOCIATION = 61457,
    IDS_ASK_IMPORT_EXISTING = 61458,
    IDS_ASK_CREATE_AND_IMPORT = 61459,
    IDS_ALREADY_IMPORTED = 61460,
    IDS_PARENT_IMPORTED = 61461,
    IDS_CHILD_IMPORTED = 61462,
    IDS_ASK_DELETE_DOCBASE = 61463,
    IDS_ASK_DELETE_FOLDER = 61464,
    IDS_ASK_EXCLUDE_DOCBASE = 61465,
    IDS_FILE_NOT_FOUND = 61466,
    IDS_ROOT_AS_DOCBASE = 61467,
    IDS_ASK_REMOVE_FILES = 61468,
    IDS_PROGRESS_RECYCLE = 61469,
    IDS_PROGRESS_DELETE = 61470,
    IDS_PROGRESS_COPY = 61471,
    IDS_PROGRESS_MOVE = 61472,
    IDS_COLUMN_NAME = 61473,
    IDS_COLUMN_SIZE = 61474,
    IDS_COLUMN_TYPE = 61475,
    IDS_COLUMN_TIME = 61476,
    IDS_PROGRESS_IMPORT = 61477,
    IDS_NOT_A_DIRECTORY = 61478,
    IDS_ALIAS_USED = 61479,
    IDS_ALIAS_EMPTY = 61480,
    IDS_ALIAS_TOO_LONG = 61481,
    IDS_FIND_FAILED = 61482,
    IDS_LAUNCHBAR_FAILED = 61483,
    IDS_EXPLORER_FAILED = 61484,
    IDS_RENAME_ALIAS_FAILED = 61485,
    IDS_DIRECTORY_MISSING = 61486,
    IDS_SELECT_FOLDER = 61487,
    IDS_INVALID_PATH = 61488,
    IDS_TOO_MANY_FILES = 61489,
    IDS_IMPORT_DOCBASE_FAILED = 61490,
    IDS_CREATE_FOLDER_FAILED = 61491,
    IDS_TOO_MANY_SHORTCUTS = 61492,
    IDS_RENAME_FAILED = 61493,
    IDS_VELPA_NOT_FOUND = 61494,
    IDS_SELECTED_KB = 61495,
    IDS_SELECTED_MB = 61496,
    IDS_EASY_FAILED = 61497,
    IDS_DELETE_FAILED = 61498,
    IDS_CREATE_DOCBASE_FAILED = 61499,
    IDS_MY_DOCBASES = 61500,
    IDS_ADD_DOCBASE_FAILED = 61501,
    IDS_DOCBASE_COUNT = 61502,
    IDS_FOLDER_KB = 61503,
    IDS_FOLDER_MB = 61504,
};

// All entries, in ascending id order (command prompts included).
std::span<const platform::StringEntry> ShelvixStringTable();

// The text of a string; "Error Loading String: " when there is none.
QString LoadText(int id);

// The text with "%1" (and "%2") replaced by the given values, once each.
QString FormatText(int id, const QString& first, const QString& second = QString());

}  // namespace shelvix
