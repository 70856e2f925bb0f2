// Markora, the image viewer and annotator of the suite.
#include "markora_app.h"

int main(int argc, char** argv) { return markora::RunMarkora(argc, argv); }
