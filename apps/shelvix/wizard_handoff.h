// The hand-off of paths to the OCR wizard: find its window (starting the
// wizard first when none is open) and send it a drop-file block.
#pragma once

#include <QStringList>

class QWidget;

namespace shelvix {

class ShelvixContext;

struct HandOffOptions {
    bool startWhenMissing = true;  // start the wizard when no window exists
    int waitMilliseconds = 10000;  // how long to wait for its window
};

// True when a wizard window exists.
bool FindWizardWindow();

// Starts the wizard when needed (61497 when it cannot be started), waits for
// its window, brings it forward and sends the paths (nothing is sent for an
// empty list). False when nothing was sent.
bool HandOffToWizard(ShelvixContext& context, QWidget* owner, const QStringList& paths,
                     const HandOffOptions& options = {});

}  // namespace shelvix
