/*
 * Fills a table with one entry per glyph of a word and marks each settled or open, open meaning
 * that the reading is not taken as final. EntriesFill walks the glyph chain and sends each glyph,
 * by its shape and code, to a method of Build, which may consult stored samples, shape tests or
 * the recognizer. The walk is not read-only: it can rewrite a glyph's code, score, style and
 * alternates and count an occurrence of a sample. A low score is a good reading.
 * WordSegEntriesBuild makes the first pass; WordSegEntriesRebuild starts the entries afresh and
 * looks again at the rejects.
 */
#include "classifier/word_seg_entries.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "classifier/char_tables.h"
#include "classifier/feature_memo.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_classify.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_features.h"
#include "classifier/glyph_geometry.h"
#include "classifier/recognizer.h"
#include "classifier/sample_collect.h"
#include "classifier/shape_key.h"
#include "classifier/word_verify_entry.h"
#include "foundation/mem_heap.h"

namespace qel {
namespace {

// These are entry states and run opposite to what ChecksRun and its helpers return: there 0
// settles the glyph and 1 leaves it open.
constexpr uint8_t kSettled = 1;
constexpr uint8_t kOpen = 0;
constexpr int kBulletWordBelow = 50;
constexpr int kTallFrom = 40;
constexpr uint8_t kFixedScore = 96;
// EntriesFill ORs this into the word's flags, so it has to stay a bit the flags do not otherwise
// use.
constexpr uint8_t kKindFinalL = 4;
constexpr int kSampleChainMax = 8;
constexpr uint8_t kCommaOrApostrophe = 176;

RecognitionContext* Ctx() {
    return RecognizerContextGet();
}

const RELine* CurLine() {
    RecognitionContext* ctx = Ctx();
    return ctx != nullptr ? static_cast<const RELine*>(ctx->cur_line) : nullptr;
}

// The line's typical score, at most 48.
int LineL() {
    const RELine* line = CurLine();
    return std::min(line != nullptr ? line->mean_score : 96, 48);
}

uint8_t ReadCode(const REPage* page, const GlyphRecord* g) {
    uint8_t c = GlyphCode(g);
    return c == kCodeSeeAlternates ? GlyphAltCode(page->alt_pool, g) : c;
}

bool AloneInWord(const GlyphRecord* g) {
    return g->prev == nullptr && g->next == nullptr;
}

bool Ligature(uint8_t c) {
    return c == kCodeLigatureFi || c == kCodeLigatureFl || c == kCodeLigatureFf;
}

// Alternative 1 is the glyph itself; a two-glyph alternative found earlier
// moves to slot 1.
void AltSelf(WordSegEntry* e) {
    // Slot 0 is the only one examined, and it must be copied to slot 1 before it is overwritten. A
    // second call on the same entry finds the glyph itself there and brings the count back to 1.
    bool pair = e->alt_count > 0 && e->alt_length[0] == 2;
    if (pair) {
        e->alt_first[1] = e->alt_first[0];
        e->alt_length[1] = e->alt_length[0];
    }
    e->alt_first[0] = e->glyph;
    e->alt_length[0] = 1;
    e->alt_count = pair ? 2 : 1;
}

// Clearing the pointer matters, as SymbolSegEntryUpdate frees whatever new_sample it still finds
// before storing another.
void DropSample(WordSegEntry* e) {
    SampleFree(e->new_sample);
    e->new_sample = nullptr;
}

// ShapeKeyCheck compares some characters by the form the shape-key lists can
// name: the lists know no 1, C, O, S, U, V, W, X or Z.
uint8_t FoldedForShapeKeys(uint8_t c) {
    switch (c) {
        case '1':
            return 'l';
        case 'C':
        case 'O':
        case 'S':
        case 'U':
        case 'V':
        case 'W':
        case 'X':
        case 'Z':
            return CodeToLower(c);
        default:
            return c;
    }
}

struct Build {
    REPage* page;
    WordRecord* word;
    uint16_t flags;
    uint8_t worst;

    PostProcContext* Verify() const {
        return static_cast<PostProcContext*>(Ctx()->post_proc);
    }

    // ChecksRun marks a score below 96 doubtful before it comes here; a confirmed crossbar takes
    // that mark off and settles the glyph. At 96 or above the mark is set instead, and the glyph
    // stays open even with the crossbar. Alternatives already in the entry, or a failed crossbar
    // test, leave it open at once.
    uint8_t HCheck(WordSegEntry* e) {
        GlyphRecord* g = e->glyph;
        if (e->alt_count > 0 ||
            GlyphHCrossbarTest(g->bytes_per_row, static_cast<uint16_t>(GlyphHeight(g)), g->bitmap) !=
                'H') {
            return 1;
        }
        AltSelf(e);
        if (g->score >= kFixedScore) {
            e->entry_flags |= kEntryDoubtful;
            return 1;
        }
        e->entry_flags = static_cast<uint8_t>(e->entry_flags & ~kEntryDoubtful);
        return 0;
    }

    // Only fi is tested: if its shape decides for a plain f, the entry is settled. Any other
    // outcome leaves it open with the unconfirmed flag.
    uint8_t LigatureCheck(WordSegEntry* e, uint8_t c) {
        GlyphRecord* g = e->glyph;
        if (c == kCodeLigatureFi &&
            ShapeDecideRtfl(g->bitmap, g->bytes_per_row, static_cast<int16_t>(GlyphHeight(g))) ==
                'f') {
            DropSample(e);
            return 0;
        }
        e->entry_flags |= kEntryLigatureUnconfirmed;
        return 1;
    }

    // Compares the reading with the characters the shape-key lists propose for the glyph's
    // features. A reading not among them leaves the glyph open. One among them settles it at score
    // 86 with four proposals, while a score of 87 or a fifth proposal leaves it open and doubtful.
    uint8_t ShapeKeyCheck(WordSegEntry* e, uint8_t c) {
        GlyphRecord* g = e->glyph;
        std::array<uint8_t, kFeatureBufBytes> fb{};
        uint16_t r = FeaturesExtractMemo(g, word->high_size, fb.data());
        if (r == kFeaturesRefused) {
            return 1;
        }
        if ((r & 1) == 0) {
            DropSample(e);
            return 0;
        }
        ShapeDescription d;
        ShapeKeyCompute(fb.data(), &d);
        uint8_t codes[kShapeCodesMax];
        uint16_t n = 0;
        ShapeKeyCandidates(&d, &n, codes);
        uint8_t folded = FoldedForShapeKeys(c);
        if (std::find(codes, codes + n, folded) == codes + n) {
            return 1;
        }
        DropSample(e);
        if (g->score < 87 && n < 5) {
            AltSelf(e);
            return 0;
        }
        e->entry_flags |= kEntryDoubtful;
        return 1;
    }

    // Returns 1 to leave the glyph open and 0 to settle it. The order counts: samples first, then
    // scores bad enough to open at once, then the check for the kind of character. LigatureCheck,
    // for one, is reached only with scores below 96.
    uint8_t ChecksRun(WordSegEntry* e, uint16_t check_flags) {
        RecognitionContext* ctx = Ctx();
        GlyphRecord* g = e->glyph;
        if ((check_flags & kSegConsultSamples) != 0 &&
            SymbolSegEntryUpdate(page, word, g, e) != 0) {
            return 0;
        }
        // Code and score are read only now, because the sample step may have rewritten both even
        // when it returned 0.
        uint8_t c = GlyphCode(g);
        int s = g->score;
        int l = LineL();
        if (c == 'm' && ctx->sample_matches > 1) {
            return 1;
        }
        if (s < kFixedScore) {
            e->entry_flags |= kEntryDoubtful;
        }
        // The limits scale with the line but have a floor. With a line value of 20 an upper-case
        // letter opens above 80; with 10 the product is 40 and the floor of 67 decides.
        if ((CodeIsUpper(c) && s > 4 * l && s > 67) || (c == 'n' && s > 3 * l && s > 67) ||
            ((c == 'w' || c == 'W') && AloneInWord(g) && s >= 49) ||
            (c == 'L' && (check_flags & kSegFinalLOpen) != 0)) {
            return 1;
        }
        if (c == 'H') {
            return HCheck(e);
        }
        if (Ligature(c) && s < kFixedScore) {
            return LigatureCheck(e, c);
        }
        if (CodeIsAlnum(c)) {
            return ShapeKeyCheck(e, c);
        }
        if (s < kGoodEnoughScore) {
            DropSample(e);
            e->match_sample = nullptr;
            return 0;
        }
        return 1;
    }

    // Whether a recognized glyph is worth trying to split; *kind is 4 for an
    // L that ends the word.
    uint8_t SplitWorth(const GlyphRecord* g, uint8_t* kind) {
        RecognitionContext* ctx = Ctx();
        int s = g->score;
        int l = LineL();
        uint8_t c = ReadCode(page, g);
        bool ends = g->next == nullptr;
        *kind = c == 'L' && ends ? kKindFinalL : 0;
        const RELine* line = CurLine();
        int h = GlyphHeight(g);
        bool near_low = line != nullptr && std::abs(h - line->low_size) < std::abs(h - line->high_size);
        // Any one clause is enough. For a plain small letter and a line value of 20, a score of 61
        // opens only as the word's worst, 77 opens by being above both 60 and 76, and 81 by being
        // above 80; 86 opens on any line. A reject in the word makes worst 255, so the worst-glyph
        // clause then fails for lower scores.
        bool open = s >= 86 || (3 * l < s && s > 48 && s == worst) || (4 * l < s && s > 67) ||
                    (3 * l < s && s > 76) || (s >= 76 && CodeIsUpper(c) && near_low) ||
                    (c == 'H' && s > 48) || (Ligature(c) && s > 32 && s > 2 * l) ||
                    (c == kCodeLigatureFi && s >= 33 && s > 3 * l / 2) ||
                    ((c == kCodeLigatureFfi || c == kCodeLigatureFfl) && s >= 49 && s > 2 * l) ||
                    ((c == 'w' || c == 'W') && s > 48 && s > 3 * l / 2 && AloneInWord(g)) ||
                    (c == '&' && s > 48 && s > 2 * l) ||
                    (c == 'L' && ends && s >= 58 && LowLetterCount(word) > 0);
        if (open) {
            return 1;
        }
        if (ctx->degraded == 0 || (GlyphCode(g) != kCodeSeeAlternates && s < 49)) {
            return 0;
        }
        bool two_codes = false;
        GlyphSampleCheck(page, word, const_cast<GlyphRecord*>(g), &two_codes);
        return two_codes ? 1 : 0;
    }

    bool Tall(const GlyphRecord* g) const {
        int h = GlyphHeight(g);
        return h > kTallFrom && h > 2 * word->high_size;
    }

    bool ReadAgain(GlyphRecord* g) {
        return GlyphRecognize(page, g, static_cast<uint16_t>(std::min(GlyphHeight(g), 255))) !=
               kCodeReject;
    }

    // Tries a second recognition if the glyph is unusually tall, then the samples if the flags
    // allow. A glyph with alternates goes into slot 0 beforehand, since SymbolSegEntryUpdate looks
    // for an alternative of length 1 there.
    uint8_t RejectEntry(WordSegEntry* e) {
        GlyphRecord* g = e->glyph;
        e->state = kOpen;
        if (g->alt_offset != 0) {
            AltSelf(e);
        }
        if (Tall(g) && ReadAgain(g)) {
            return kSettled;
        }
        if ((flags & kSegConsultSamples) != 0 && SymbolSegEntryUpdate(page, word, g, e) != 0) {
            return kSettled;
        }
        return kOpen;
    }

    uint8_t WideEntry(WordSegEntry* e) {
        if (Tall(e->glyph) && ReadAgain(e->glyph)) {
            return kSettled;
        }
        AltSelf(e);
        return kOpen;
    }

    // Judges an m by its neighbours. Alone it is implausible, at either end of a longer word
    // plausible, and between two consonants implausible unless one of them reads s. Otherwise a
    // score of 49 or more still has to show fewer than 4 runs across the middle row.
    bool MPlausible(const GlyphRecord* g) {
        const GlyphRecord* p = g->prev;
        const GlyphRecord* n = g->next;
        if (p == nullptr && n == nullptr) {
            return false;
        }
        if (p == nullptr || n == nullptr) {
            return true;
        }
        if (LetterVowelClass(p) == 0 && LetterVowelClass(n) == 0 && GlyphCode(p) != 's' &&
            GlyphCode(n) != 's') {
            return false;
        }
        if (g->bitmap == nullptr || g->score < 49) {
            return true;
        }
        return MidRowRunsCount(g) < 4;
    }

    uint8_t MDecide(WordSegEntry* e) {
        RecognitionContext* ctx = Ctx();
        GlyphRecord* g = e->glyph;
        uint8_t open = 0;
        if (g->score < 20 && (g->prev != nullptr || g->next != nullptr)) {
            open = 0;
        } else if (ctx->first_identify != 0) {
            open = ChecksRun(e, flags);
        } else if (MPlausible(g) && g->score < 49) {
            open = 0;
        } else {
            // Passing 0 instead of the word's flags keeps ChecksRun from consulting the samples.
            open = ChecksRun(e, 0);
        }
        if (open != 0) {
            AltSelf(e);
            return kOpen;
        }
        return kSettled;
    }

    // Changes the glyph in place; the caller marks the entry settled whatever comes out. A glyph
    // already read as something other than m can become '!' or take a matching sample's code,
    // while a reject or an m goes through the stem test and then the bar test.
    void NarrowCheck(WordSegEntry* e) {
        GlyphRecord* g = e->glyph;
        uint8_t c = ReadCode(page, g);
        int h = GlyphHeight(g);
        int w = GlyphWidth(g);
        int low = word->low_size;
        if (c != kCodeReject && c != 'm') {
            if (CharShapeHas(c, kShapeVerticalBar) && g->next == nullptr &&
                ShapeDecideDotStem(g, g->bytes_per_row, static_cast<uint16_t>(h)) == '!') {
                g->code = '!';
                return;
            }
            const RELine* line = CurLine();
            int mean = line != nullptr ? line->mean_score : 96;
            // The line's mean is not capped here as it is in LineL. A mean of 20 lets scores above
            // 60 through to the samples; with no line the limit is 288, which no score held in a
            // byte passes.
            if ((flags & kSegConsultSamples) == 0 || g->score < 49 || g->score <= 3 * mean) {
                return;
            }
            SampleProbe p = SampleProbeMake(page, word, g);
            SampleFree(p.sample);
            GlyphSample* x = p.match;
            uint8_t c1 = p.code;
            uint8_t c2 = p.code2;
            if (x != nullptr && c1 != kCodeReject && c1 != kCodeRejectedPiece && c1 != 255 &&
                (c2 == kSampleSingle || c2 == 0)) {
                g->code = c1;
                SampleOccurrenceAdd(word, x, g);
            }
            return;
        }
        uint8_t decided = ShapeDecideDotStem(g, g->bytes_per_row, static_cast<uint16_t>(h));
        if (decided != kCodeReject) {
            // Height decides what a stem becomes. With a low_size of 20, heights from 21 take the
            // stem test's character, heights up to 13 (39 < 40) the comma or apostrophe code, and
            // 14 to 20 leave the glyph unchanged.
            if (h > low) {
                g->code = decided == '1' ? 194 : decided;
                g->score = kFixedScore;
            } else if (3 * h < 2 * low) {
                g->code = kCommaOrApostrophe;
                g->score = kFixedScore;
            }
            return;
        }
        if ((c == 'm' && GlyphSolidBarTest(g) == kCodeBarLookalike) || (h > 6 * w && h > low)) {
            g->code = kCodeBarLookalike;
        }
    }

    bool BulletUnlessPunct(GlyphRecord* g, WordSegEntry* e) {
        const RELine* line = CurLine();
        bool first_word = line != nullptr && line->first_word == word;
        uint8_t c = GlyphCode(g);
        if (!first_word && (CharShapeHas(c, kShapePunctuation) || c == '*')) {
            return false;
        }
        return BulletRecognize(Verify(), page, word, g, e, static_cast<uint16_t>(GlyphHeight(g)),
                               flags);
    }
};

// Glyphs in the word's chain, counted up to one past its glyph count.
int ChainLength(const WordRecord* word) {
    // Stopping one past the count bounds the walk even for a chain that loops, and one extra is
    // enough for the caller to see that the chain is too long.
    int n = 0;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr && n <= word->glyph_count;
         g = g->next) {
        ++n;
    }
    return n;
}

// A new_sample from an earlier round is overwritten here, not freed, so it must have been released
// or taken over before a rebuild.
void EntryInit(WordSegEntry* e, GlyphRecord* g) {
    *e = WordSegEntry{};
    e->glyph = g;
    e->alt_chosen = 255;
    e->alt_marked = 255;
}

bool Narrow(int h, int w) {
    // The width test comes first and so guards the division against 0. The remainder is dropped:
    // 39 by 10 gives 3 and is not narrow, 40 by 10 is.
    return w < 5 || h / w >= 4;
}

bool Flat(int h, int w) {
    // At height 4, a width of 19 gives 4 and is not flat, while 20 gives 5 and is. A height of 0
    // or less counts as flat without dividing.
    return h < 5 && (h <= 0 || w / h > 4);
}

bool ChainMember(const GlyphRecord* g) {
    return (g->flags & kGlyphContinues) != 0 ||
           (g->prev != nullptr && (g->prev->flags & kGlyphContinues) != 0);
}

// Whether the glyph is a piece of a letter drawn apart: at least half the
// x-height tall, and joined with the glyph before or after it, it reads a
// letter well, and much better than it reads alone. On light print an 'h' or
// 'n' falls apart into a stem and an arch that read 'l' and 'r'; a sample of
// such a piece must not make other pieces letters, nor a piece take a
// sample's reading.
bool JoinReadsLetter(REPage* page, const WordRecord* word, const GlyphRecord* glyph) {
    // Marks, dots and specks are no such pieces: a piece of a letter is
    // about as tall as the letters of the x-height. A glyph the fonts cannot
    // read fairly is left to the sample: the sample's reading is a guess
    // like any other there.
    if (2 * GlyphHeight(glyph) < word->low_size || glyph->score > kFixedScore) {
        return false;
    }
    const std::array<const GlyphRecord*, 2> firsts{glyph->prev, glyph};
    for (const GlyphRecord* first : firsts) {
        if (first == nullptr) {
            continue;
        }
        const uint8_t joined = JoinedLetterScore(page, first, word->high_size, word->low_size);
        if (JoinedReadsBetter(joined, glyph->score)) {
            return true;
        }
    }
    return false;
}

}  // namespace

uint8_t WordWorstScore(const WordRecord* word) {
    int worst = 0;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        if (GlyphCode(g) == kCodeReject) {
            return 255;
        }
        worst = std::max<int>(worst, g->score);
    }
    return static_cast<uint8_t>(worst);
}

uint16_t LowLetterCount(const WordRecord* word) {
    static constexpr char kLow[] = "abcdehiklmnorstuvwxz";
    uint16_t n = 0;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        uint8_t c = GlyphCode(g);
        // The test for 0 is needed because strchr also finds the string's closing zero and would
        // count such a glyph.
        if (c != kCodeReject && g->score < 97 && c != 0 && std::strchr(kLow, c) != nullptr) {
            ++n;
        }
    }
    return n;
}

bool CandidatesAllCode(const ClassCandidate* list, uint16_t n, uint8_t code) {
    if (n < 2) {
        return false;
    }
    for (uint16_t i = 0; i < n; ++i) {
        if (list[i].code != code) {
            return false;
        }
    }
    return true;
}

bool QuestionMarkShape(const GlyphRecord* glyph) {
    if (!GlyphLowerGapTest(glyph)) {
        return false;
    }
    const GlyphRecord* n = glyph->next;
    return n == nullptr || GlyphCode(n) == ')' || GlyphCode(n) == ']' || GlyphCode(n) == '}';
}

// Gives 2 for a non-letter, 1 for a vowel and 0 for a consonant. An r after a, i or o and a w
// after o count as vowels, and an r after a non-letter gives 2. MPlausible treats only 0 as a
// consonant.
uint8_t LetterVowelClass(const GlyphRecord* glyph) {
    uint8_t c = GlyphCode(glyph);
    if (!CodeIsLetter(c)) {
        return 2;
    }
    c = CodeToLower(c);
    if (std::strchr("aeiouy", c) != nullptr) {
        return 1;
    }
    const GlyphRecord* p = glyph->prev;
    if (c == 'r') {
        if (p == nullptr) {
            return 0;
        }
        uint8_t pc = CodeToLower(GlyphCode(p));
        if (!CodeIsLetter(pc)) {
            return 2;
        }
        return pc == 'a' || pc == 'i' || pc == 'o' ? 1 : 0;
    }
    if (c == 'w') {
        return p != nullptr && CodeToLower(GlyphCode(p)) == 'o' ? 1 : 0;
    }
    return 0;
}

uint16_t MidRowRunsCount(const GlyphRecord* glyph) {
    int h = GlyphHeight(glyph);
    if (glyph->bitmap == nullptr || h < 2) {
        return 0;
    }
    return RowPairRunsCount(glyph->bytes_per_row, glyph->bitmap, static_cast<uint16_t>(h / 2), 0,
                            static_cast<uint16_t>(h));
}

// Returns 1 whenever the two readings differ, but records the difference in the sample only if
// they do not share one of the tested shape classes and the glyph's code is at most 128. The first
// differing code keeps the slot: a repeat raises its count, up to 255, and another code changes
// nothing.
int SampleConflictNote(GlyphSample* match, const REPage* page, const GlyphRecord* glyph,
                       uint8_t c1) {
    uint8_t reading = ReadCode(page, glyph);
    if (reading == c1) {
        return 0;
    }
    auto both = [&](uint8_t bit) { return CharShapeHas(reading, bit) && CharShapeHas(c1, bit); };
    if (reading > 128 || both(kShapeRound) || both(kShapeVerticalBar) ||
        both(kShapePunctuation)) {
        return 1;
    }
    if (match->conflict_code == 0) {
        match->conflict_code = reading;
        match->conflict_count = 1;
    } else if (match->conflict_code == reading && match->conflict_count < 255) {
        ++match->conflict_count;
    }
    return 1;
}

// Turns one glyph into several records, using a sample that reads as more than one character. The
// records are new allocations from the page's record heap, not linked into the word, and pass to
// the caller; on failure the result is null and the count 0.
GlyphRecord* GlyphChainFromSample(REPage* page, const GlyphRecord* glyph,
                                  const GlyphSample* match, uint8_t d, uint8_t* count) {
    *count = 0;
    uint8_t codes[kSampleChainMax] = {};
    uint8_t scores[kSampleChainMax] = {};
    int n = 0;
    const GlyphRecord* mg = match->glyph;
    uint8_t style = static_cast<uint8_t>(mg != nullptr ? mg->flags & kStyleBits : 0);
    if (match->code2 == 0) {
        if (mg == nullptr || mg->alt_offset == 0 || page->alt_pool == nullptr ||
            mg->alt_offset + kAltStringBytes > kAltPoolBytes) {
            return nullptr;
        }
        for (; n < kSampleChainMax && page->alt_pool[mg->alt_offset + n] != 0; ++n) {
            codes[n] = page->alt_pool[mg->alt_offset + n];
            scores[n] = static_cast<uint8_t>(std::min(255, 8 * d));
        }
    } else {
        // Half the square of d is added to the scores of the sample's own glyphs: a d of 5 adds 25
        // / 2 = 12, so a glyph scoring 30 gives 42. The other case uses 8 * d alone, here 40.
        int base = d * d / 2;
        int s1 = mg != nullptr ? mg->score : 0;
        int s2 = mg != nullptr && mg->next != nullptr ? mg->next->score : s1;
        codes[0] = match->code;
        codes[1] = match->code2;
        scores[0] = static_cast<uint8_t>(std::min(254, base + s1));
        scores[1] = static_cast<uint8_t>(std::min(254, base + s2));
        n = 2;
    }
    if (n == 0) {
        return nullptr;
    }
    GlyphRecord* records[kSampleChainMax] = {};
    for (int i = 0; i < n; ++i) {
        void* mem = nullptr;
        if (MemHeapAlloc(static_cast<MemHeapId>(page->record_heap), sizeof(GlyphRecord), &mem) !=
                0 ||
            mem == nullptr) {
            for (int k = 0; k < i; ++k) {
                MemHeapFree(static_cast<MemHeapId>(page->record_heap), records[k],
                            sizeof(GlyphRecord));
            }
            return nullptr;
        }
        records[i] = static_cast<GlyphRecord*>(mem);
    }
    for (int i = 0; i < n; ++i) {
        GlyphRecord* r = records[i];
        *r = *glyph;
        r->code = codes[i];
        r->score = scores[i];
        // Each record is a copy of the whole glyph, bounds and bitmap pointer included, but must
        // not keep pointing to its alternates string, which belongs to the glyph as one piece.
        r->alt_offset = 0;
        r->flags = static_cast<uint8_t>((r->flags & ~(kStyleBits | kGlyphContinues)) | style |
                                        (i + 1 < n ? kGlyphContinues : 0));
        r->prev = i > 0 ? records[i - 1] : nullptr;
        r->next = i + 1 < n ? records[i + 1] : nullptr;
    }
    *count = static_cast<uint8_t>(n);
    return records[0];
}

// Returns 1 when a sample settles the glyph and 0 when it does not. A 0 does not mean that nothing
// changed: the glyph may have a new code, or the entry a new alternative. The probe's sample
// belongs to the entry from here on; finish frees it, and the returns after this point that skip
// finish leave it in new_sample.
int SymbolSegEntryUpdate(REPage* page, WordRecord* word, GlyphRecord* glyph,
                         WordSegEntry* entry) {
    SampleProbe p = SampleProbeMake(page, word, glyph);
    if (p.sample == nullptr) {
        return 0;
    }
    if (entry->new_sample != nullptr) {
        SampleFree(entry->new_sample);
    }
    entry->new_sample = p.sample;
    GlyphSample* match = p.match;
    uint8_t d = p.score;
    uint8_t c1 = p.code;
    uint8_t c2 = p.code2;
    entry->match_sample = match;
    auto finish = [&](bool occurrence) {
        if (occurrence) {
            SampleOccurrenceAdd(word, match, glyph);
        }
        DropSample(entry);
    };
    if (match == nullptr) {
        finish(false);
        return 0;
    }
    if (c1 == 255 && d > 5) {
        finish(false);
        return 0;
    }
    if (c1 == kCodeRejectedPiece) {
        finish(true);
        return 0;
    }
    if (c1 == kCodeReject) {
        return 0;
    }
    if (c2 != kSampleSingle && (c2 != 0 || c1 == 255)) {
        uint8_t n = 0;
        GlyphRecord* chain = GlyphChainFromSample(page, glyph, match, d, &n);
        if (chain != nullptr) {
            // The chain goes into slot 0, where AltSelf looks for a two-glyph alternative to move
            // to slot 1.
            entry->alt_first[0] = chain;
            entry->alt_length[0] = n;
            entry->alt_count = std::max<uint8_t>(entry->alt_count, 1);
            finish(true);
            // A d of 6 settles the glyph as this chain; from 7 on the chain stays only as an
            // alternative.
            return d < 7 ? 1 : 0;
        }
        if (glyph->alt_offset != 0 && entry->alt_count > 0 && entry->alt_length[0] == 1) {
            entry->alt_first[0] = glyph;
        }
        return 0;
    }
    const GlyphRecord* mg = match->glyph;
    int fresh = c2 == kSampleSingle ? std::min(254, d * d / 2 + (mg != nullptr ? mg->score : 0))
                                    : std::min(255, 8 * d);
    uint8_t old = ReadCode(page, glyph);
    if (old != c1 && JoinReadsLetter(page, word, glyph)) {
        finish(false);
        return 0;
    }
    bool noted = false;
    if (d > 0 && (c2 == kSampleSingle || d >= 6 || glyph->score < kFixedScore)) {
        noted = SampleConflictNote(match, page, glyph, c1) != 0;
    }
    if (noted) {
        if (GlyphCode(glyph) == kCodeSeeAlternates && glyph->alt_offset != 0) {
            GlyphAltsFirstReplace(page, glyph, c1);
        } else {
            uint8_t was = GlyphCode(glyph);
            glyph->code = c1;
            GlyphAltsSet(page, glyph, was);
        }
    } else {
        glyph->code = c1;
        uint8_t style = static_cast<uint8_t>(mg != nullptr ? mg->flags & kStyleBits : 0);
        glyph->flags = static_cast<uint8_t>((glyph->flags & ~kStyleBits) | style);
    }
    if (fresh < glyph->score) {
        glyph->score = static_cast<uint8_t>(fresh);
    }
    entry->glyph = glyph;
    AltSelf(entry);
    finish(true);
    // A changed reading from a match with d above 6 stays in the glyph but does not settle it.
    return old != c1 && d > 6 ? 0 : 1;
}

namespace {

// Both rounds: entries initialised, a lone bullet settles the word, chains
// and narrow or tall glyphs are settled; the first round judges every other
// glyph, a later round only the rejects.
uint16_t EntriesFill(REPage* page, WordRecord* word, WordSegEntry* entries, uint16_t flags,
                     bool first_round, uint16_t* unknown_count, uint16_t* open_count,
                     uint16_t* l_position) {
    *unknown_count = 0;
    *open_count = 0;
    *l_position = 0;
    // Entries are written by index with no other bound, so a chain longer than glyph_count is
    // refused before anything is written to the table.
    if (ChainLength(word) > word->glyph_count) {
        return 0;
    }
    Build b{page, word, flags, WordWorstScore(word)};
    uint16_t n = 0;
    for (GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next, ++n) {
        WordSegEntry* e = &entries[n];
        EntryInit(e, g);
        int h = GlyphHeight(g);
        int w = GlyphWidth(g);
        uint8_t c = GlyphCode(g);
        bool good_a = first_round && c == 'a' && g->score < 48;
        if (word->glyph_count == 1 && h < kBulletWordBelow && !good_a &&
            b.BulletUnlessPunct(g, e)) {
            e->state = kSettled;
            return static_cast<uint16_t>(n + 1);
        }
        if (ChainMember(g)) {
            e->state = kSettled;
        } else if (Narrow(h, w)) {
            b.NarrowCheck(e);
            e->state = kSettled;
        } else if (first_round && Flat(h, w) && c == kCodeReject) {
            g->code = '_';
            g->score = kFixedScore;
            e->state = kSettled;
        } else if (c == kCodeReject) {
            e->state = b.RejectEntry(e);
            if (e->state == kOpen) {
                ++*unknown_count;
                ++*open_count;
            }
        } else if (!first_round) {
            e->state = kSettled;
        } else if (c == 'm' ||
                   (c == kCodeSeeAlternates && GlyphAltCode(page->alt_pool, g) == 'm')) {
            e->state = b.MDecide(e);
            if (e->state == kOpen) {
                ++*open_count;
            }
        } else {
            uint8_t kind = 0;
            // ChecksRun runs only for a glyph worth splitting, so other glyphs do not reach the
            // samples from here. The final-L mark travels to it inside the flags.
            bool open = b.SplitWorth(g, &kind) != 0 &&
                        b.ChecksRun(e, static_cast<uint16_t>(flags | kind)) != 0;
            e->state = open ? b.WideEntry(e) : kSettled;
            if (e->state == kOpen) {
                ++*open_count;
                // Only one glyph can end the word, so one position is enough; 0 is also what
                // remains when there is no such L.
                if (kind == kKindFinalL) {
                    *l_position = n;
                }
            }
        }
    }
    return n;
}

}  // namespace

// The table needs room for glyph_count entries. The result is the number of entries filled: 1 for
// a lone bullet, and 0 for an empty word or a chain longer than its count.
uint16_t WordSegEntriesBuild(REPage* page, WordRecord* word, WordSegEntry* entries,
                             uint16_t flags, uint16_t* unknown_count, uint16_t* open_count,
                             uint16_t* l_position) {
    return EntriesFill(page, word, entries, flags, true, unknown_count, open_count, l_position);
}

// The final-L position is dropped, because a later round does not run SplitWorth and so leaves it
// at 0.
uint16_t WordSegEntriesRebuild(REPage* page, WordRecord* word, WordSegEntry* entries,
                               uint16_t flags, uint16_t* unknown_count, uint16_t* open_count) {
    uint16_t l_position = 0;
    return EntriesFill(page, word, entries, flags, false, unknown_count, open_count, &l_position);
}

}  // namespace qel
