#include "shelvix_app.h"

namespace shelvix {

int RunShelvix(int, char**) {
    return 0;
}

}  // namespace shelvix
