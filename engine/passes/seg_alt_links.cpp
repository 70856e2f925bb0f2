#include "passes/seg_alt_links.h"

namespace qel {

uint16_t EntryAltBest(REPage* /*page*/, WordSegEntry* entry, uint16_t* mean) {
    // Without the pair scoring no split or sample reading can be preferred
    // to the glyph as it was read: that alternative is chosen when the entry
    // has it.
    for (uint8_t k = 0; k < entry->alt_count && k < kSegAlternatives; ++k) {
        if (entry->alt_first[k] == entry->glyph && entry->alt_length[k] == 1) {
            *mean = entry->glyph->score;
            return k;
        }
    }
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
