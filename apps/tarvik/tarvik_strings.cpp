/*
 * Holds the wizard's resource texts by id and turns them into QStrings, on which the step captions
 * are built.
 */
#include "tarvik_strings.h"

#include <array>

namespace tarvik {
namespace {

constexpr std::array<platform::StringEntry, 5> kEntries{{
    {IDS_SHEET_CAPTION, "IDS_SHEET_CAPTION", "Scrivix\u00AE EZ"},
    {IDS_PROGRESS_CAPTION, "IDS_PROGRESS_CAPTION", "Scrivix\u00AE EZ"},
    {IDS_OCRING, "IDS_OCRING", "OCRing %s..."},
    {IDS_OCR_COMPLETED, "IDS_OCR_COMPLETED", "OCR completed !"},
    {IDS_QEL_INIT_FAIL, "IDS_QEL_INIT_FAIL", "Qel init fail!"},
}};

}  // namespace

const platform::StringTable& Strings() {
    // Built on the first call and then shared by every later one.
    static const platform::StringTable table(kEntries, platform::MissingString::kEmpty);
    return table;
}

QString LoadText(unsigned id) {
    return QString::fromStdString(Strings().Text(id));
}

QString StepCaption(int step) {
    // Step 2 gives "Scrivix® EZ - Step 2 of 5"; the first arg() fills %1, the next one %2.
    return QStringLiteral("%1 - Step %2 of 5").arg(LoadText(IDS_SHEET_CAPTION)).arg(step);
}

}  // namespace tarvik
