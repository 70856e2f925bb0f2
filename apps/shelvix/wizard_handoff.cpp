// TO MOVE: placeholder until the platform layer's instance channel is merged.
#include "wizard_handoff.h"

namespace shelvix {

bool FindWizardWindow() {
    return false;
}

bool HandOffToWizard(ShelvixContext&, QWidget*, const QStringList&, const HandOffOptions&) {
    return false;
}

}  // namespace shelvix
