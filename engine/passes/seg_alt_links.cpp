#include "passes/seg_alt_links.h"

namespace qel {

uint16_t EntryAltBest(REPage* /*page*/, WordSegEntry* /*entry*/, uint16_t* mean) {
    *mean = 255;
    return kAltKeep;
}

int EntryAltSwitch(REPage* /*page*/, WordRecord* /*word*/, WordSegEntry* /*entry*/, int /*round*/) {
    return -1;
}

bool EntryAltWeak(const REPage* /*page*/, const WordSegEntry* /*entry*/) {
    return false;
}

bool EntryAltClearlyBetter(REPage* /*page*/, WordSegEntry* /*entry*/, uint16_t /*score*/) {
    return false;
}

void EntriesMarkFromWordAlternatives(WordSegEntry* /*entries*/, uint16_t /*count*/) {}

bool CodesEqualCompareBuffer(const uint8_t* /*codes*/, uint16_t /*n*/) {
    return false;
}

uint16_t WordAlternativesOfWord(REPage* /*page*/, WordRecord* /*word*/) {
    return 0;
}

}  // namespace qel
