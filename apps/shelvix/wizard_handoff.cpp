/*
 * Recognises the wizard by window class plus caption and passes it paths as one drop-file block.
 * The same caption test serves the plain search and the hand-off, so both settle on the same kind
 * of window.
 */
#include "wizard_handoff.h"

#include "file_blocks.h"
#include "program_starts.h"
#include "shelvix_context.h"
#include "shelvix_strings.h"

#include "platform/qt/instance_channel.h"

namespace shelvix {
namespace {

// The wizard is a dialog-class window whose caption names the suite.
const QString kWizardClass = QStringLiteral("#32770");

// The dialog class is shared by many programs, so the caption decides; the match is case-sensitive
// and may lie anywhere in the text.
bool IsWizardCaption(const QString& caption) {
    return caption.contains(QLatin1String("Scrivix"));
}

}  // namespace

bool FindWizardWindow() {
    const auto caption = platform::FindInstance(kWizardClass);
    return caption && IsWizardCaption(*caption);
}

bool HandOffToWizard(ShelvixContext& context, QWidget* owner, const QStringList& paths,
                     const HandOffOptions& options) {
    const ProgramStart start = StartTarvik(context.programPaths(), context.currentFolder());
    platform::HandOffTarget target;
    target.window_class = kWizardClass;
    // With startWhenMissing off the program stays empty, leaving the platform call nothing to
    // start.
    target.program = options.startWhenMissing ? start.program : QString();
    target.working_folder = start.workingFolder;
    target.wait_ms = options.waitMilliseconds;
    target.accept = IsWizardCaption;
    // Nothing selected: the wizard is started (or found) but gets no block.
    const QByteArray block = paths.isEmpty() ? QByteArray() : MakeDropFiles(paths);
    const platform::HandOffResult result = platform::HandOffDropFiles(target, block);
    if (result == platform::HandOffResult::kStartFailed) {
        context.ShowError(owner, LoadText(IDS_EASY_FAILED));
        return false;
    }
    // Delivery with an empty list still gives false, so a caller can't take a mere start for sent
    // paths. Of the failures, only kStartFailed shows a message here.
    return result == platform::HandOffResult::kDelivered && !paths.isEmpty();
}

}  // namespace shelvix
