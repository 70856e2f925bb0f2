// Switches that turn parts of the word pass's page work off, for measuring
// what each part gains (the accuracy harness runs a page with a part off and
// on). Every part is on unless a test or an in-process runner turns it off;
// the shipped library offers no way to reach them.
#pragma once

namespace qel {

struct PageStepSwitches {
    bool sample_verify = true;       // page step 1: glyph-sample verification
    bool sample_relabel = true;      // page step 2: glyph-sample relabelling
    bool unknown_retry = true;       // page step 8: retry of unknown characters
    bool adaptive_recognize = true;  // page step 8: adaptive re-recognition
    bool touching_segmenter = true;  // word recognition: the touching-character segmenter
    bool ligatures = true;           // after page step 3: unread glyphs read as ligatures
    bool image_agreement = true;     // page step 8: readings of the page's confident images
    bool page_templates = true;      // page step 8: the page's own glyph templates
};

// The switches in force; all on until set.
const PageStepSwitches& PageStepSwitchesGet();
void PageStepSwitchesSet(const PageStepSwitches& switches);

// Turns off the parts named in a comma-separated list ("verify", "relabel",
// "retry", "adaptive", "agree", "templates", "segmenter", "ligatures"; "all" for every
// one) in *switches; false for an unknown name (then *switches is unchanged).
bool PageStepSwitchesOff(const char* names, PageStepSwitches* switches);

}  // namespace qel
