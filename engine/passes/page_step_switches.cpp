/*
 * Keeps one process-wide set of flags and turns a comma-separated list of names into cleared
 * flags. Parsing changes only the struct the caller passes, so a parsed result takes effect once
 * it is handed to the setter. The getter returns a reference to the shared set, through which
 * later sets show.
 */
#include "passes/page_step_switches.h"

#include <cstring>
#include <string>

namespace qel {
namespace {

// Set only by tests and in-process measuring runners before a job runs; no
// page or engine state depends on it.
PageStepSwitches g_switches;

struct SwitchName {
    const char* name;
    bool PageStepSwitches::*field;
};

constexpr SwitchName kSwitchNames[] = {
    {"verify", &PageStepSwitches::sample_verify},
    {"relabel", &PageStepSwitches::sample_relabel},
    {"retry", &PageStepSwitches::unknown_retry},
    {"adaptive", &PageStepSwitches::adaptive_recognize},
    {"agree", &PageStepSwitches::image_agreement},
    {"templates", &PageStepSwitches::page_templates},
    {"segmenter", &PageStepSwitches::touching_segmenter},
    {"ligatures", &PageStepSwitches::ligatures},
};

// Flags are only ever cleared here, so repeated names, or a name beside "all", do no harm.
bool SwitchOff(const std::string& name, PageStepSwitches* s) {
    if (name == "all") {
        for (const SwitchName& n : kSwitchNames) {
            s->*n.field = false;
        }
        return true;
    }
    for (const SwitchName& n : kSwitchNames) {
        if (name == n.name) {
            s->*n.field = false;
            return true;
        }
    }
    return false;
}

}  // namespace

const PageStepSwitches& PageStepSwitchesGet() {
    return g_switches;
}

void PageStepSwitchesSet(const PageStepSwitches& switches) {
    g_switches = switches;
}

bool PageStepSwitchesOff(const char* names, PageStepSwitches* switches) {
    if (names == nullptr) {
        return false;
    }
    // Names are applied to a copy, so "adaptive,bogus" fails without leaving adaptive off in the
    // caller's struct.
    PageStepSwitches s = *switches;
    const std::string list(names);
    size_t start = 0;
    // Start may equal the size: after "adaptive," it is 9 of 9, and the empty last name is
    // refused.
    while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        const std::string name =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!SwitchOff(name, &s)) {
            return false;
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    *switches = s;
    return true;
}

}  // namespace qel
