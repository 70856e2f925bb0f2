// Shelvix, the document manager of the suite.
#include "shelvix_app.h"

int main(int argc, char** argv) {
    return shelvix::RunShelvix(argc, argv);
}
