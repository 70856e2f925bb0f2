/*
 * Holds the program's fixed texts in one constant table and hands them out in three ways: the raw
 * rows as a span, one text by number as a QString, and one text with a value put into its field.
 * Filling a field goes through the plain lookup, so both give the same wording for a number. The
 * lookup table is built from the rows on first use and then kept, and nothing here changes the
 * rows afterwards.
 */
#include "markora_strings.h"

#include <array>

namespace markora {
namespace {

// Spelling out the entry type in each row lets std::array deduce both element type and length, so
// a new row needs no count changed.
#define S(id, name, text) platform::StringEntry{id, name, text}
// Rows run in ascending id. In a command's text the part before the newline is the status-bar
// prompt and the part after it the tooltip: 32784 gives "Scans a page" and "Scan". Tests compare
// several of these texts literally, so a change of wording here must be made there too.
constexpr std::array kTable = {
    S(128, "IDR_MAINFRAME", "Scrivix Imaging\n\nMarkora\n\n\nMarkora.Document\nMarkora Document"),
    S(32777, "ID_VIEW_IMAGEVIEW", "Changes main view to Image view.\nImageView"),
    S(32779, "ID_VIEW_MARKVIEW", "Changes main view to MarkViewer view.\nMarkViewer"),
    S(32782, "ID_FILE_SELECTSOURCE", "Selects a scanner source.\nSelec source"),
    S(32784, "ID_FILE_ACQUIRE", "Scans a page\nScan"),
    S(32802, "ID_MARK_RECOGNIZE", "Recognizes the selected region, and puts the result to a text mark\nRecognize"),
    S(32813, "ID_VIEW_GOTOPAGE", "Goto page No. and adds mark for this page.\nGoto Page"),
    S(32814, "ID_VIEW_GOTOPAGE2", "Goto page No. and adds mark for this page.\nGoto Page"),
    S(57345, "AFX_IDS_IDLEMESSAGE", "For Help, press F1"),
    S(57601, "ID_FILE_OPEN", "Opens all images under folder.\nOpen"),
    S(57603, "ID_FILE_SAVE", "Saves all changes to all pages on current active image.\nSave"),
    S(57616, "ID_FILE_MRU_FILE1", "Opens all images under this folder."),
    S(61204, "ID_INDICATOR_PROGRESS", "Progress indicator"),
    S(61205, "ID_INDICATOR_EMPTY", "Empty"),
    S(61206, "ID_INDICATOR_MARK", "Current active mark"),
    S(61207, "ID_INDICATOR_TOOL", "Current selected mark tools"),
    S(61208, "ID_INDICATOR_ZOOM", "Current zoom type"),
    S(61209, "IDS_ZOOM_100", "100%"),
    S(61210, "IDS_ZOOM_50", "50%"),
    S(61211, "IDS_ZOOM_25", "25%"),
    S(61212, "IDS_ZOOM_12", "12.5%"),
    S(61213, "IDS_ZOOM_6", "6.25%"),
    S(61214, "IDS_ZOOM_FONT", "MS Sans Serif"),
    S(61217, "IDS_IMAGE_1", "The new file name  has no  path information."),
    S(61218, "IDS_NEWFILEDIALOG_1", "This file already exists."),
    S(61219, "IDS_MARKORA_1", "Ole Initialization Failed."),
    S(61220, "IDS_MARKORA_2", "OCR Init Error! [error number %x]"),
    S(61221, "IDS_MARKORA_3", "Please close active Scrivix Imaging first."),
    S(61223, "IDS_MARKORADOC_2", "There is no image file under this folder, do you still want to select it?"),
    S(61224, "IDS_MARKORADOC_3", "File or folder open error."),
    S(61225, "IDS_MARKORADOC_4", "Can not open the file"),
    S(61226, "IDS_MARKORADOC_5", "Invalid image format."),
    S(61227, "IDS_MARKORADOC_6", "Create thumbnail error! [error code %x]"),
    S(61228, "IDS_MARKORADOC_7", "Error in getting thumbnail from TIFF file."),
    S(61229, "IDS_MARKORADOC_8", "Can't create temporary file."),
    S(61230, "IDS_MARKORADOC_9", "Can't open the page."),
    S(61231, "IDS_MARKORADOC_10", "Invalid bitmap handle."),
    S(61232, "IDS_MARKORADOC_11", "Invalid bitmap"),
    S(61233, "IDS_MARKORADOC_12", "Not a bilevel image."),
    S(61234, "IDS_MARKORADOC_13", "Cannot create page"),
    S(61235, "IDS_MARKORADOC_14", "Cannot Lock page."),
    S(61236, "IDS_MARKORADOC_15", "Set/Get image error."),
    S(61237, "IDS_MARKORADOC_16", "Set Qel page size error."),
    S(61238, "IDS_MARKORADOC_17", "Unable to lock image."),
    S(61239, "IDS_MARKORADOC_18", "Sets/Gets band error."),
    S(61240, "IDS_MARKORADOC_19", "Sets/Gets first byte error."),
    S(61241, "IDS_MARKORADOC_1", "Ole Register Drop Target Failed."),
    S(61245, "IDS_STATUSBAR_1", "Total %d Pages"),
    S(61246, "IDS_STATUSBAR_2", "No Active Image"),
    S(61247, "IDS_STATUSBAR_3", "No Page"),
    S(61248, "IDS_STATUSBAR_4", "No Active"),
    S(61249, "IDS_STATUSBAR_5", "Selected"),
    S(61252, "IDS_NEWFILEDIALOG_2", "Filename is empty."),
    S(61253, "IDS_NEWFILEDIALOG_3", "Filename error."),
    S(61254, "IDS_MARKORA_4", "Scan failed. Can not find Twain source."),
    S(61256, "IDS_IMAGE_2", "Image format error, would you like remove it from image view?"),
    S(61257, "IDS_SCRIVIX_MISSING", "Scrivix Professional 4.0 not exist."),
    S(61258, "IDS_MARKORADOC_20", "Image format error."),
    S(61259, "IDS_MARKORADOC_21", "Can only load first %d images under this folder."),
    S(61260, "IDS_MARKORADOC_22", "OCR Client Export Error. [error code %x]"),
    S(61270, "IDS_SAVE_FAILED", "Can't save %s. Nothing was changed on disk."),
    S(61271, "IDS_LOAD_IMAGE_ERROR", "Load image error."),
};
#undef S

}  // namespace

// The span points into static storage, so it stays valid for the whole run and callers need not
// copy the rows.
std::span<const platform::StringEntry> MarkoraStringTable() { return kTable; }

QString LoadText(int id) {
    // Built once, on the first call; C++ makes this initialisation safe even if two threads arrive
    // together.
    static const platform::StringTable table(kTable, platform::MissingString::kErrorLoading);
    return QString::fromStdString(table.Text(static_cast<uint32_t>(id)));
}

// The value goes in as given, so a caller wanting hexadecimal for "%x" must convert the number
// first.
QString FormatText(int id, const QString& value) {
    QString text = LoadText(id);
    // Kinds are tried in this order, wherever they stand in the text, and the first one found ends
    // the search.
    for (const char* field : {"%d", "%x", "%s"}) {
        const int at = text.indexOf(QLatin1String(field));
        if (at >= 0) {
            // Two characters give way to the value: in "Total %d Pages" the field is at 6, so "5"
            // yields "Total 5 Pages". Returning at once keeps a "%s" inside the value, say in a
            // file name, from being taken for a field.
            return text.replace(at, 2, value);
        }
    }
    // A text without a field comes back unchanged and the value is dropped; the lone percent sign
    // in "50%" matches none of the three.
    return text;
}

}  // namespace markora
