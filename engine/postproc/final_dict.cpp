/*
 * Turns the raw scores of a page's words into confidences after a last cleanup. PageWordsDictCheck
 * first walks the whole page and unlinks words, lines and blocks with nothing left to keep, then
 * hands each remaining word to WordDictCheck. That look-up may clear a word's suspect flags, and
 * it comes before the calibration because only a clean word gets the letter ratio. The calibration
 * overwrites the glyph scores, so a second run over the same word would calibrate them twice.
 * GlyphConfidenceFor applies the same scale to another raw score and writes nothing.
 */
#include "postproc/final_dict.h"

#include <algorithm>
#include <array>

#include "postproc/dict_main.h"
#include "postproc/glyph_confidence.h"
#include "postproc/glyph_utils.h"
#include "postproc/word_code.h"

namespace qel {
namespace {

// A first word of a line that segmentation saw begin with a large initial.
constexpr uint16_t kWordInitial = 0x1000;
// A word of 64 glyphs or more skips the look-up, which bounds the stack buffers in WordDictCheck.
constexpr int kLookupGlyphsMax = 64;
constexpr uint8_t kSmallestThreshold = 12;
// One below the 4 letters at which CharConfidenceCalibrate starts to apply a ratio.
constexpr uint16_t kLettersUnknown = 3;

// The knee of each character from 33 to 127: the raw score at which a
// character is as likely right as wrong, mapped to 160.
constexpr std::array<uint8_t, 128> BuildKnees() {
    std::array<uint8_t, 128> k{};
    k['"'] = 117;
    k['\''] = 71;
    k['('] = 78;
    k[')'] = 72;
    k[','] = 79;
    k['-'] = 117;
    k['.'] = 77;
    const uint8_t digits[10] = {75, 84, 103, 86, 91, 89, 82, 102, 95, 106};
    const uint8_t capitals[26] = {132, 105, 83, 75, 117, 76, 125, 90, 47, 41, 95, 54, 91,
                                  80,  48,  95, 75, 138, 90, 94, 93,  45, 92, 65, 73, 51};
    const uint8_t smalls[26] = {138, 70, 54, 74, 151, 110, 109, 117, 125, 54, 71, 53, 62,
                                93,  133, 119, 36, 88, 160, 100, 69, 50, 92, 77, 160, 55};
    // Codes not set here stay 0, which the calibration takes as no knee: '!' keeps its raw score.
    for (int i = 0; i < 10; ++i) {
        k[static_cast<size_t>('0' + i)] = digits[i];
    }
    for (int i = 0; i < 26; ++i) {
        k[static_cast<size_t>('A' + i)] = capitals[i];
        k[static_cast<size_t>('a' + i)] = smalls[i];
    }
    return k;
}

constexpr std::array<uint8_t, 128> kKnees = BuildKnees();

// Numerator and denominator of the letter ratio by 2 x class + long word.
constexpr uint8_t kRatioNum[4] = {3, 1, 1, 1};
// The ratios come out as 3/4 and 1/2 for class 0, 1/2 and 1/4 for class 1, the second of each pair
// from 6 letters on.
constexpr uint8_t kRatioDen[4] = {4, 2, 2, 4};

// Capitals only: a small 'k' or 'y' is in class 1 and is lowered more.
int RatioClass(uint8_t ch) {
    return ch == 'K' || ch == 'Q' || ch == 'V' || ch == 'X' || ch == 'Y' ? 0 : 1;
}

// Runs of rejects merged into one reject glyph each.
void RejectRunsJoin(PostProcContext* c, WordRecord* w) {
    // After a join the walk stays on the joined glyph and tests it against its new neighbour, so a
    // run of three or more shrinks to one. When the join answers null, the pair stays and the walk
    // moves on.
    GlyphRecord* g = w->first_glyph;
    while (g != nullptr && g->next != nullptr) {
        if (GlyphCode(g) == kCodeReject && GlyphCode(g->next) == kCodeReject) {
            GlyphRecord* joined = WordGlyphPairJoin(c, w, g);
            if (joined != nullptr) {
                g = joined;
                continue;
            }
        }
        g = g->next;
    }
}

// Rejects become spaces; whether the word has enough else to be kept.
bool RejectsBlanked(WordRecord* w) {
    // The spaces are written even when the answer is false; the caller then drops the word. A word
    // without rejects is always kept.
    int rejects = 0;
    int alnum = 0;
    int count = 0;
    for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next, ++count) {
        const uint8_t code = GlyphCode(g);
        if (code == kCodeReject) {
            GlyphCodeSet(g, ' ');
            ++rejects;
        } else if (IsAlnum(code)) {
            ++alnum;
        }
    }
    // Rounded down, so a word of 5 glyphs has a half of 2 and may hold only one reject.
    const int half = count / 2;
    return rejects == 0 || (alnum >= half && half > rejects);
}

// The letter count a word's glyphs are calibrated with: its letters when it
// is clean and has 4 glyphs or more, else 3 (no letter's score is lowered).
uint16_t WordLetterCount(const WordRecord* w) {
    // The test of 4 counts all glyphs but the answer counts letters, so "ab12" answers 2 and gets
    // no ratio either.
    if ((w->flags & (kWordSuspect | kWordVerified | kWordMultiDict)) != 0 ||
        WordGlyphsCount(w) < 4) {
        return kLettersUnknown;
    }
    uint16_t letters = 0;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        if (IsLetter(GlyphCode(g))) {
            ++letters;
        }
    }
    return letters;
}

}  // namespace

uint8_t CharKnee(uint8_t code) {
    return code < kKnees.size() ? kKnees[code] : 0;
}

// Adds the counters from the largest size down until more than a sixteenth of all words is passed;
// the threshold is two above that size, and 12 at least. With no words counted the sum never
// passes 0 and the floor is answered.
uint8_t SizeThresholdGet(const uint16_t counters[kSizeCounters]) {
    uint32_t total = 0;
    for (int i = 0; i < kSizeCounters; ++i) {
        total += counters[i];
    }
    uint32_t sum = 0;
    for (int i = kSizeCounters - 1; i >= 0; --i) {
        sum += counters[i];
        if (sum > total / 16) {
            return static_cast<uint8_t>(std::max(i + 2, static_cast<int>(kSmallestThreshold)));
        }
    }
    return kSmallestThreshold;
}

// Two straight pieces meet at the knee: 0 to knee maps to 0 to 160, knee to 254 maps to 160 to
// 254. 255 means illegible and passes through untouched.
uint8_t CharConfidenceCalibrate(uint8_t ch, uint16_t letters, uint16_t score) {
    if (score >= 255) {
        return 255;
    }
    uint32_t s = score;
    // The ratio comes before the knee, so a lowered score may land on the other side of it: 'e' at
    // 160 is above its knee of 151, but at 80 in a word of 4 letters it is below.
    if (letters >= 4 && IsLetter(ch)) {
        const int r = 2 * RatioClass(ch) + (letters >= 6 ? 1 : 0);
        s = s * kRatioNum[r] / kRatioDen[r];
    }
    const uint8_t k = CharKnee(ch);
    // Also keeps a knee of 0 from the division below.
    if (ch < 33 || k == 0) {
        return static_cast<uint8_t>(s);
    }
    if (s < k) {
        return static_cast<uint8_t>(s * 160 / k);
    }
    // The largest knee is 160, so the divisor is at least 94, and s is at most 254 here.
    return static_cast<uint8_t>(254 - 94 * (254 - s) / (254 - k));
}

// Uses the word's flags as they stand, so the answer fits the word's glyphs only once
// WordDictCheck has settled those flags.
uint8_t GlyphConfidenceFor(const WordRecord* w, const GlyphRecord* g, uint16_t raw) {
    const uint8_t code = GlyphCode(g);
    if ((w->flags & kWordNumeric) != 0 || code == kCodeSeeAlts || code == kCodeReject ||
        (g->flags & kGlyphWasReject) != 0) {
        return 255;
    }
    return CharConfidenceCalibrate(code, WordLetterCount(w), raw);
}

Status WordDictCheck(PostProcContext* c, WordRecord* w, bool line_last) {
    ProoferState* p = c->proofer != nullptr ? c->proofer : ProoferStateGet();
    const int glyphs = WordGlyphsCount(w);
    if ((w->flags & kWordSuspect) != 0 && p->first != nullptr && glyphs < kLookupGlyphsMax) {
        uint8_t chars[kLookupGlyphsMax];
        size_t n = 0;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr && n < sizeof chars; g = g->next) {
            chars[n++] = GlyphCode(g);
        }
        WordCode codes[kLookupGlyphsMax + 1];
        // An answer of 0 codes skips the look-up, and the word stays suspect.
        if (WordCodesFromCharCodes(codes, std::span<const uint8_t>(chars, n)) != 0) {
            for (DictDescriptor* d = p->first; d != nullptr; d = d->next) {
                if (d->sections_loaded == 0) {
                    continue;
                }
                uint32_t found = 0;
                // An error leaves before any score of this word is touched.
                const Status st = DictSectionLookup(codes, d, &found);
                if (st != 0) {
                    return st;
                }
                if (found != 0) {
                    // One dictionary that knows the word is enough; the others are not asked.
                    w->flags &= static_cast<uint16_t>(~(kWordSuspect | kWordVerified | kWordMultiDict));
                    break;
                }
            }
        }
    }
    // Figures keep their raw scores, rejects among them, though their suspect flags may have been
    // cleared above.
    if ((w->flags & kWordNumeric) != 0) {
        return 0;
    }
    // Counted after the look-up: a word just found is clean now, and its letters get the ratio.
    const uint16_t letters = WordLetterCount(w);
    uint8_t first = 0;
    uint8_t second = 0;
    uint8_t third = 0;
    SuspectThresholdsGet(&first, &second, &third);
    for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        const uint8_t code = GlyphCode(g);
        if (code == kCodeSeeAlts) {
            GlyphCodeSet(g, kCodeReject);
            g->score = 255;
        } else if (code == kCodeReject) {
            g->score = 255;
        } else if ((g->flags & kGlyphWasReject) != 0) {
            // A filled-in reject stays a suspect, whichever branch the
            // letter count took.
            g->score = static_cast<uint8_t>(first + 1);
        } else if (code == '-' && g->next == nullptr && line_last &&
                   (w->flags & kWordSuspect) == 0 && (w->flags & kWordContinues) != 0) {
            // A hyphen that splits a clean word at the line's end is expected there, so it is
            // halved and skips the knee: 100 becomes 50, not 136.
            g->score = static_cast<uint8_t>(g->score / 2);
        } else {
            g->score = CharConfidenceCalibrate(code, letters, g->score);
        }
    }
    return 0;
}

Status PageWordsDictCheck(PostProcContext* c, REPage* page, uint8_t threshold) {
    REBlock* prev_block = nullptr;
    for (REBlock* block = page->first_block; block != nullptr;) {
        REBlock* next_block = block->next;
        RELine* prev_line = nullptr;
        for (RELine* line = block->first_line; line != nullptr;) {
            RELine* next_line = line->next;
            WordRecord* prev = nullptr;
            for (WordRecord* w = line->first_word; w != nullptr;) {
                WordRecord* next = w->next;
                bool drop = false;
                // A word with unknown characters takes one of the first two branches and so never
                // loses a leading mark, even with kWordInitial set.
                if ((w->flags & kWordUnknown) != 0 && w->size <= threshold) {
                    RejectRunsJoin(c, w);
                } else if ((w->flags & kWordUnknown) != 0) {
                    drop = !RejectsBlanked(w);
                } else if ((w->flags & kWordInitial) != 0 && w->first_glyph != nullptr &&
                           !IsLetter(GlyphCode(w->first_glyph))) {
                    GlyphRecord* rest = w->first_glyph->next;
                    if (rest == nullptr) {
                        drop = true;
                    } else {
                        // Only one leading glyph is taken off. The box and the count are derived
                        // from the glyph list, so they follow the relinking.
                        rest->prev = nullptr;
                        w->first_glyph = rest;
                        WordBoxUpdate(w);
                        w->flags &= static_cast<uint16_t>(~kWordInitial);
                        w->glyph_count = static_cast<uint16_t>(WordGlyphsCount(w));
                    }
                }
                if (drop) {
                    (prev != nullptr ? prev->next : line->first_word) = next;
                    if (line->word_count > 0) {
                        --line->word_count;
                    }
                } else {
                    // prev moves only past kept words, so several drops in a row all relink from
                    // the last kept one.
                    prev = w;
                }
                w = next;
            }
            if (line->first_word == nullptr) {
                (prev_line != nullptr ? prev_line->next : block->first_line) = next_line;
                if (block->line_count > 0) {
                    --block->line_count;
                }
            } else {
                prev_line = line;
            }
            line = next_line;
        }
        if (block->first_line == nullptr) {
            (prev_block != nullptr ? prev_block->next : page->first_block) = next_block;
            if (page->block_count > 0) {
                --page->block_count;
            }
        } else {
            prev_block = block;
        }
        block = next_block;
    }
    // A second walk, because line_last must be judged on the final list: when a line's last word
    // was dropped, the one before it is now last. An error here leaves earlier words calibrated
    // and later ones raw.
    for (REBlock* block = page->first_block; block != nullptr; block = block->next) {
        for (RELine* line = block->first_line; line != nullptr; line = line->next) {
            for (WordRecord* w = line->first_word; w != nullptr; w = w->next) {
                const Status st = WordDictCheck(c, w, w->next == nullptr);
                if (st != 0) {
                    return st;
                }
            }
        }
    }
    return 0;
}

}  // namespace qel
