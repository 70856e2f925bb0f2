// TO MOVE: placeholder until the platform layer's printing is used here.
#include "printing_seam.h"

namespace shelvix {

PrinterList ListPrinters() {
    return {};
}

bool PrintFileOn(const QString&, const QString&) {
    return false;
}

}  // namespace shelvix
