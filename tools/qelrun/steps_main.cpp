// qelrun_steps: qelrun linked with the engine's internal library, so that
// parts of the recognizer's page work can be switched off for a measurement:
// `--steps-off LIST` (verify, relabel, retry, adaptive, agree, templates, segmenter, ligatures,
// all; comma-separated, repeatable) before the usual qelrun options. The shipped library has no
// such switch; this runner is built for the accuracy harness and not installed.
#include <iostream>
#include <string>
#include <vector>

#include "page_run.h"
#include "passes/page_step_switches.h"
#include "run_options.h"

int main(int argc, char** argv) {
    std::vector<std::string> args;
    qel::PageStepSwitches switches;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a != "--steps-off") {
            args.push_back(a);
            continue;
        }
        if (i + 1 >= argc || !qel::PageStepSwitchesOff(argv[i + 1], &switches)) {
            std::cerr << "qelrun_steps: --steps-off takes verify, relabel, retry, adaptive, agree, "
                         "templates, segmenter, ligatures or all, comma-separated\n";
            return 2;
        }
        ++i;
    }
    qel::PageStepSwitchesSet(switches);
    qelrun::RunOptions options;
    std::string error;
    if (!qelrun::RunOptionsParse(args, &options, &error)) {
        std::cerr << "qelrun_steps: " << error << "\n" << qelrun::UsageText();
        return 2;
    }
    if (options.help) {
        std::cout << qelrun::UsageText();
        return 0;
    }
    return qelrun::RunPages(options, std::cout, std::cerr);
}
