// Tarvik, the batch OCR wizard of the suite.
#include "tarvik_app.h"

int main(int argc, char** argv) {
    return tarvik::RunTarvik(argc, argv);
}
