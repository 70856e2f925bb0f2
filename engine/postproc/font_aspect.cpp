// The page-wide width-to-height statistics of round characters, digits and
// capitals per font, read by the round-class test; gathered when the pass
// begins, after the glyphs of code 0 have been taken out of the page.
#include <algorithm>
#include <cstring>

#include "postproc/char_rules.h"
#include "postproc/glyph_utils.h"
#include "postproc/postproc_context.h"

namespace qel {
namespace {

constexpr int kClassNone = 0;
constexpr int kClassRound = 1;
constexpr int kClassCaps = 2;
constexpr int kClassFlat = 3;
constexpr int kClassDigit = 4;

// Sorts a glyph by its character and may change the glyph on the way: a reject or see-alternates
// code with a single usable alternate takes that alternate as its code, and the second round then
// classifies it.
int AspectClassOf(const PostProcContext* c, GlyphRecord* g) {
    // A glyph without a bitmap of its own is left out of the statistics.
    if (GlyphOwnsBitmap(g) == 0) {
        return kClassNone;
    }
    for (int round = 0; round < 2; ++round) {
        const uint8_t code = GlyphCode(g);
        if (code == '0' || code == 'O' || code == 'o' || (code >= 217 && code <= 220)) {
            return kClassRound;
        }
        if (code >= '2' && code <= '9') {
            return kClassDigit;
        }
        // strchr also finds the string's closing zero, so code 0 has to be kept out first.
        if (code != 0 && std::strchr("ADGHKNR", code) != nullptr) {
            return kClassCaps;
        }
        if (code != 0 && std::strchr("BEFT", code) != nullptr) {
            return kClassFlat;
        }
        if (code != kCodeReject && code != kCodeSeeAlts) {
            return kClassNone;
        }
        const uint8_t* alts = GlyphAlts(c, g);
        const int n = GlyphAltsCount(c, g);
        // With nothing to choose from, the glyph ends as a plain reject with the worst score.
        if (n == 0) {
            GlyphCodeSet(g, kCodeReject);
            g->score = 255;
            return kClassNone;
        }
        // Several alternates count only when every one is round; the glyph's shape is then settled
        // though its character is not, and its code stays.
        if (n >= 2) {
            for (int i = 0; i < n; ++i) {
                if (std::strchr("0oO", alts[i]) == nullptr && alts[i] != 217 && alts[i] != 218 &&
                    alts[i] != 219) {
                    return kClassNone;
                }
            }
            return kClassRound;
        }
        if (alts[0] == kCodeReject || alts[0] == kCodeSeeAlts) {
            return kClassNone;
        }
        GlyphCodeSet(g, alts[0]);
    }
    return kClassNone;
}

// Finds the font's record or takes the first free one. Records fill from the front without gaps,
// so the first free one ends the search. With the table full, a new font gets null and its glyphs
// are not counted.
FontAspectStats* RecordFor(PostProcContext* c, uint16_t font) {
    if (font == 0) {
        return nullptr;  // 0 marks a free record
    }
    for (int i = 0; i < kAspectRecords; ++i) {
        FontAspectStats& a = c->aspect_table[i];
        if (a.font_id == font) {
            return &a;
        }
        if (a.font_id == 0) {
            a.font_id = font;
            return &a;
        }
    }
    return nullptr;
}

void GlyphAdd(PostProcContext* c, const WordRecord* w, GlyphRecord* g) {
    // Called before the height is checked, so a glyph's code may be settled even when its measure
    // is not used.
    const int cls = AspectClassOf(c, g);
    const int h = GlyphHeight(g);
    if (cls == kClassNone || h <= 0) {
        return;
    }
    FontAspectStats* rec = RecordFor(c, g->font_id);
    if (rec == nullptr) {
        return;
    }
    // Width in 64ths of the height, so 64 is a square: 20 wide and 25 high gives 1280 / 25 = 51.
    // The clamp also keeps the histogram index from going below 0.
    const int aspect = std::clamp(GlyphWidth(g) * 64 / h, kAspectHistogramLow, kAspectHistogramHigh);
    if (cls == kClassRound) {
        // The cut lies five eighths of the way from low_size to high_size: for 20 and 28 it is 200
        // / 8 = 25. Round glyphs up to that height go into the round group, taller ones into the
        // histogram.
        if (h <= (3 * w->low_size + 5 * w->high_size) / 8) {
            AspectGroup& grp = rec->groups[kAspectGroupRound];
            grp.sum += static_cast<uint32_t>(aspect);
            ++grp.count;
        } else if (rec->histogram[aspect - kAspectHistogramLow] < 255) {
            ++rec->histogram[aspect - kAspectHistogramLow];
        }
        return;
    }
    const int group = cls == kClassCaps ? kAspectGroupCaps
                      : cls == kClassFlat ? kAspectGroupFlat
                                          : kAspectGroupDigits;
    // A well-read glyph counts twice in both sum and count, which leaves the mean a true average.
    // The counts of these three groups are therefore weights, not numbers of glyphs.
    const int times = GlyphCode(g) < 127 && g->score < 64 ? 2 : 1;
    AspectGroup& grp = rec->groups[group];
    grp.sum += static_cast<uint32_t>(aspect * times);
    grp.count = static_cast<uint16_t>(grp.count + times);
}

// Derives the font's band of round widths from the group means. When no rule below fits, both
// limits stay 0.
void LimitsDerive(FontAspectStats* r) {
    for (AspectGroup& g : r->groups) {
        g.mean = g.count != 0 ? static_cast<uint16_t>(g.sum / g.count) : 0;
    }
    const int A = r->groups[kAspectGroupCaps].mean;
    const int B = r->groups[kAspectGroupFlat].mean;
    const int D = r->groups[kAspectGroupDigits].mean;
    const int nA = r->groups[kAspectGroupCaps].count;
    const int nB = r->groups[kAspectGroupFlat].count;
    const int nD = r->groups[kAspectGroupDigits].count;
    int low = 0;
    int high = 0;
    auto set = [&](int l, int h) {
        low = l;
        high = h;
    };
    // Too few digits to compare with, so the band hangs just below a letter mean, 7 wide or, for
    // narrower means backed by a weight of 21, only 5. A flat mean of 52 with a weight of 8 gives
    // 45 to 52.
    if (nD < 2) {
        if ((B >= 50 && nB >= 8) || (A >= 65 && nA >= 8 && B >= 50 && nB >= 2)) {
            set(B - 7, B);
        } else if (A > 49 && nA >= 8) {
            set(A - 7, A);
        } else if (B >= 45 && nB >= 21) {
            set(B - 5, B);
        } else if (A >= 45 && nA >= 21) {
            set(A - 5, A);
        }
    } else if (nB > 5 && nA > 5) {
        // The widest gap is tested first, since a pair that passes it would pass the later tests
        // as well. With digits at 40, flat letters at 60 and capitals at 65, the second test fits
        // and the band is (40 + 120) / 3 = 53 to 60.
        if (B + 9 < A && D + 19 < B) {
            set(B - 6, B);
        } else if (D + 11 < B) {
            set((D + 2 * B) / 3, B);
        } else if (D + 6 < B) {
            set((B + D) / 2, B);
        } else if (D + 6 < A) {
            set((A + D) / 2, A - 1);
        }
    } else {
        // A letter group of weight above 5 needs a gap of more than 6 from the digits; a thinner
        // one is believed only from a gap of more than 9.
        if (nB > 5 && D + 6 < B) {
            set((D + B) / 2, B);
        } else if (nA > 5 && D + 6 < A) {
            set((A + D) / 2, A - 1);
        } else if (nB > 1 && D + 9 < B) {
            set((B + D) / 2, B);
        } else if (nA >= 2 && D + 9 < A) {
            set((A + D) / 2, A - 1);
        }
    }
    r->low_limit = static_cast<uint8_t>(std::clamp(low, 0, 255));
    r->high_limit = static_cast<uint8_t>(std::clamp(high, 0, 255));
}

// Takes the code-0 glyphs out of a word; answers how many.
int ZeroGlyphsRemove(WordRecord* w) {
    int removed = 0;
    GlyphRecord* g = w->first_glyph;
    while (g != nullptr) {
        // Taken before the unlinking, so the walk does not depend on the removed glyph.
        GlyphRecord* next = g->next;
        if (GlyphCode(g) == 0) {
            if (g->prev != nullptr) {
                g->prev->next = next;
            } else {
                w->first_glyph = next;
            }
            if (next != nullptr) {
                next->prev = g->prev;
            }
            if (w->glyph_count > 0) {
                --w->glyph_count;
            }
            ++removed;
        }
        g = next;
    }
    return removed;
}

}  // namespace

// Walks by the address of each link, so a removal rewrites the link in place and needs no previous
// pointer; after one the link stays put and already leads to the next item. The sums add to
// whatever the table holds, as nothing is cleared here.
void FontAspectStatsCollect(PostProcContext* c) {
    REPage* page = c->page;
    // Without a table the code-0 glyphs stay in the page too.
    if (page == nullptr || c->aspect_table == nullptr) {
        return;
    }
    REBlock** block_link = &page->first_block;
    while (*block_link != nullptr) {
        REBlock* block = *block_link;
        int removed = 0;
        RELine** line_link = &block->first_line;
        while (*line_link != nullptr) {
            RELine* line = *line_link;
            WordRecord** word_link = &line->first_word;
            while (*word_link != nullptr) {
                WordRecord* w = *word_link;
                // Before the measuring, so no removed glyph reaches the statistics.
                removed += ZeroGlyphsRemove(w);
                if (w->first_glyph == nullptr) {
                    *word_link = w->next;
                    if (line->word_count > 0) {
                        --line->word_count;
                    }
                    continue;
                }
                // Italic words lose their code-0 glyphs but are not measured, and their rejects
                // are not resolved through alternates.
                if ((w->flags & kWordItalic) == 0) {
                    for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                        GlyphAdd(c, w, g);
                    }
                }
                word_link = &w->next;
            }
            if (line->first_word == nullptr) {
                *line_link = line->next;
                if (block->line_count > 0) {
                    --block->line_count;
                }
                continue;
            }
            line_link = &line->next;
        }
        // Holds how many code-0 glyphs the block lost, capped to fit a byte.
        block->mark_count = static_cast<uint8_t>(std::min(removed, 255));
        if (block->first_line == nullptr) {
            *block_link = block->next;
            if (page->block_count > 0) {
                --page->block_count;
            }
            continue;
        }
        block_link = &block->next;
    }
    // Only after the whole page, since the limits need the final means. The first free record ends
    // the list.
    for (int i = 0; i < kAspectRecords && c->aspect_table[i].font_id != 0; ++i) {
        LimitsDerive(&c->aspect_table[i]);
    }
}

}  // namespace qel
