// Sondrel, the search wizard: registers the user's document folders as
// Shelvix docbases and rebuilds Shelvix's launcher bar.
#include "sondrel_app.h"

int main(int argc, char** argv) {
    return sondrel::RunSondrel(argc, argv);
}
