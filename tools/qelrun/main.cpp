// qelrun: drives the Qel engine through its public API (see README.md).
#include <iostream>
#include <string>
#include <vector>

#include "page_run.h"
#include "run_options.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    qelrun::RunOptions options;
    std::string error;
    // Bad arguments exit with 2, which a caller can tell from the 0 or 1 that RunPages answers.
    if (!qelrun::RunOptionsParse(args, &options, &error)) {
        std::cerr << "qelrun: " << error << "\n" << qelrun::UsageText();
        return 2;
    }
    // Help is answered before RunPages, so it needs no engine or program folder.
    if (options.help) {
        std::cout << qelrun::UsageText();
        return 0;
    }
    return qelrun::RunPages(options, std::cout, std::cerr);
}
