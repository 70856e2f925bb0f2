/*
 * Judges one proposed split of a glyph into pieces and records it as an alternative of the glyph's
 * entry in the word. SplitJudge measures the chain of pieces, drops splits that look like junk,
 * lets Judge merge pieces that together form one character, measures again and stores what is
 * left. Then it decides whether the entry is closed to further splits and whether an earlier
 * alternative becomes a reject. Scores are better the lower they are. The chain passes to
 * SplitJudge, which either frees it or hands it to the entry, and the context's two block counters
 * record how often splitting was tried and how often it went badly.
 */
#include "passes/split_judge.h"

#include <algorithm>
#include <cstring>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_geometry.h"
#include "classifier/letter_pairs.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "passes/glyph_segmenter.h"

namespace qel {
namespace {

// A split is confident when no piece scores above this, or when the mean of the pieces is below
// kConfidentMeanBelow.
constexpr uint8_t kConfidentPieceScore = 24;
constexpr int kConfidentMeanBelow = 25;
// Above this mean a split counts as hard for the block and is tested for junk; the same bound
// decides when a reject's alternate is still believed in O() and when a first alternative is poor
// in SplitReject.
constexpr int kDoubtfulMean = 96;
constexpr int kClassifyPerPieceMax = 10;
constexpr int kRoundMeanBelow = 48;
constexpr uint8_t kCodeFraction = 190;  // a piece of a fraction or a mark read as one
constexpr uint8_t kCodeRound = 217;     // o, O or 0
constexpr uint8_t kCodeBar = 191;       // l, I or 1
constexpr uint8_t kFixedScore = 96;
constexpr uint8_t kStarScore = 45;
constexpr uint8_t kPageStepRelabel = 2;

bool Has(uint8_t code, uint8_t bits) {
    return CharShapeHas(code, bits);
}

// The code a glyph reads, a 207 through its first alternate.
uint8_t Reads(const REPage* page, const GlyphRecord* g) {
    const uint8_t c = GlyphCode(g);
    return c == kCodeSeeAlternates ? GlyphAltCode(page->alt_pool, g) : c;
}

// An alt_offset of 0 means the glyph has no alternates, so nothing is left to read it by.
bool BareReject(const GlyphRecord* g) {
    return GlyphCode(g) == kCodeReject && g->alt_offset == 0;
}

void PiecesFree(REPage* page, GlyphRecord* pieces) {
    while (pieces != nullptr) {
        // The link is read before the record goes back, as it cannot be relied on afterwards.
        GlyphRecord* next = pieces->next;
        GlyphRecordFree(page, pieces);
        pieces = next;
    }
}

// The first ':' or ';' among the glyph's alternates, 0 when none.
uint8_t AltColonFind(const REPage* page, const GlyphRecord* g) {
    // The whole string of kAltStringBytes must lie inside the pool before the loop reads it; a
    // zero byte may end it sooner.
    if (g->alt_offset == 0 || page->alt_pool == nullptr ||
        g->alt_offset + kAltStringBytes > kAltPoolBytes) {
        return 0;
    }
    for (uint16_t i = 0; i < kAltStringBytes; ++i) {
        const uint8_t c = page->alt_pool[g->alt_offset + i];
        if (c == 0) {
            break;
        }
        if (c == ':' || c == ';') {
            return c;
        }
    }
    return 0;
}

// The first piece and the third piece lie like a percent sign's rings
// beside the middle slash: the first ends at least a third of the slash's
// height above its bottom, the third starts at least that far below its
// top.
bool PercentLayout(const GlyphRecord* a, const GlyphRecord* slash, const GlyphRecord* c) {
    // Rows count downwards. With a slash 20 high the third is 6: the first piece must end 6 rows
    // or more above the slash's bottom, the third start 6 or more below its top.
    const int third = GlyphHeight(slash) / 3;
    return a->rect.bottom <= slash->rect.bottom - third && c->rect.top >= slash->rect.top + third;
}

// Repairs a doubtful split by merging neighbours in the chain. `pieces` follows the head of the
// chain, which changes when a merge keeps a later piece, so the caller must take the head from
// here again afterwards.
struct Judge {
    REPage* page;
    WordRecord* word;
    WordSegEntry* entry;
    GlyphRecord* pieces;
    // Set when a merge that is convincing in itself, such as two v's making a w, went through;
    // SplitJudge then treats the split as confident whatever its mean.
    bool made_confident = false;

    // What the unsplit glyph was read as, the evidence the repairs weigh the pieces against. A
    // reject gives its first alternate only when it has one and scores below 96; otherwise the
    // reject code itself comes back.
    uint8_t O() const {
        const GlyphRecord* g = entry->glyph;
        const uint8_t c = GlyphCode(g);
        if (c == kCodeSeeAlternates ||
            (c == kCodeReject && g->alt_offset != 0 && g->score < kDoubtfulMean)) {
            return GlyphAltCode(page->alt_pool, g);
        }
        return c;
    }

    // Merges the pieces first..last into `keep` (one of them), which takes
    // the merged image and `code`; the others leave the chain and go back to
    // the record heap. False (nothing changed) when no merged image can be
    // made.
    bool Merge(GlyphRecord* first, GlyphRecord* last, GlyphRecord* keep, uint8_t code) {
        // The merged image is made before a piece is freed, so a failure here can leave the chain
        // as it was.
        GlyphRecord* merged = GlyphsMerge(page, first, last);
        if (merged == nullptr) {
            return false;
        }
        // The neighbours are saved first because the loop below may free `first` and `last`,
        // whichever is not `keep`.
        GlyphRecord* before = first->prev;
        GlyphRecord* after = last->next;
        for (GlyphRecord* g = first; g != nullptr;) {
            GlyphRecord* next = g == last ? nullptr : g->next;
            if (g != keep) {
                GlyphRecordFree(page, g);
            }
            g = next;
        }
        keep->prev = before;
        keep->next = after;
        if (before != nullptr) {
            before->next = keep;
        } else {
            // No piece came before, so `keep` is the new head even when it was the second piece,
            // as with a mark merged into a following '?'.
            pieces = keep;
        }
        if (after != nullptr) {
            after->prev = keep;
        } else {
            // `keep` is now the last piece of the chain and must not carry the flag it had while
            // another piece followed it.
            keep->flags = static_cast<uint8_t>(keep->flags & ~kGlyphPieceOfSplit);
        }
        // Only the box and the image come from the merged record. The score stays that of `keep`,
        // so the choice of the piece to keep also chooses the score, unless Merged sets another.
        keep->rect = merged->rect;
        keep->bytes_per_row = merged->bytes_per_row;
        keep->bitmap = merged->bitmap;
        keep->code = code;
        keep->alt_offset = 0;
        GlyphRecordFree(page, merged);
        return true;
    }

    // Merge with its consequences: a score of -1 keeps the one `keep` has, and neither the score
    // nor the confidence changes when the merge failed.
    void Merged(GlyphRecord* first, GlyphRecord* last, GlyphRecord* keep, uint8_t code,
                bool confident, int score = -1) {
        if (Merge(first, last, keep, code)) {
            if (score >= 0) {
                keep->score = static_cast<uint8_t>(score);
            }
            made_confident = made_confident || confident;
        }
    }

    // Picks the repair by the length of the chain: one piece may turn into a colon, two and three
    // have their own tables, and four or more are left to BracketRepair.
    void PairRepair() {
        GlyphRecord* p1 = pieces;
        const uint8_t o = O();
        const uint8_t c1 = Reads(page, p1);
        if (p1->next == nullptr) {
            if (Has(c1, kShapeSmallMark)) {
                if (uint8_t colon = AltColonFind(page, p1); colon != 0) {
                    p1->code = colon;
                }
            }
            return;
        }
        GlyphRecord* p2 = p1->next;
        const uint8_t c2 = Reads(page, p2);
        if (p2->next == nullptr) {
            TwoRepair(p1, p2, c1, c2, o);
            return;
        }
        GlyphRecord* p3 = p2->next;
        if (p3->next == nullptr) {
            ThreeRepair(p1, p2, p3, c1, c2, Reads(page, p3), o);
        }
    }

    // The first branch that fits wins, so the order counts. Where the pair alone is weak evidence,
    // as '(' with '3' or a bar with a mark, the glyph's own reading `o` must agree.
    void TwoRepair(GlyphRecord* p1, GlyphRecord* p2, uint8_t c1, uint8_t c2, uint8_t o) {
        auto vv = [](uint8_t c) { return c == 'v' || c == 'V'; };
        if (Has(c1, kShapeSmallMark) && c2 == '?') {
            // The '?' is kept, not the mark, so that the merged glyph has the score of the piece
            // that was recognised.
            Merged(p1, p2, p2, '?', false);
        } else if (Has(c1, kShapePunctuation) && c2 == kCodeFraction) {
            Merged(p1, p2, p2, kCodeFraction, false);
        } else if (c1 == kCodeFraction && Has(c2, kShapePunctuation)) {
            Merged(p1, p2, p1, kCodeFraction, false);
        } else if ((c1 == '>' && c2 == '<') || (c1 == ')' && c2 == '(')) {
            Merged(p1, p2, p1, 'X', true);
        } else if (c1 == '(' && c2 == ')') {
            Merged(p1, p2, p1, kCodeRound, true);
        } else if (c1 == '[' && (c2 == ')' || c2 == '>')) {
            Merged(p1, p2, p1, 'D', true);
        } else if (c1 == '[' && c2 == ']') {
            // A pair of square brackets is taken for no character: the merge gives a reject with
            // the worst score, 255.
            Merged(p1, p2, p1, kCodeReject, false, 255);
        } else if (c1 == '(' && c2 == '3' && Has(o, kShapeRound)) {
            // An italic A can fall apart into a mark and a '4'. It is put back only if the '4' is
            // not itself italic and scores worse than the whole glyph did.
            Merged(p1, p2, p1, kCodeRound, false);
        } else if (Has(c1, kShapeSmallMark) && c2 == '4' && o == 'A' &&
                   (word->flags & kWordItalic) != 0 && (p2->flags & kGlyphItalic) == 0 &&
                   p2->score > entry->glyph->score) {
            Merged(p1, p2, p1, 'A', false);
        } else if (vv(c1) && vv(c2)) {
            Merged(p1, p2, p1, 'w', true);
        } else if ((Has(c1, kShapeVerticalBar) || c1 == ']') && Has(c2, kShapePunctuation) &&
                   Has(o, kShapeVerticalBar)) {
            Merged(p1, p2, p1, kCodeBar, false, kFixedScore);
        } else if (Has(c1, kShapePunctuation) &&
                   (Has(c2, kShapeVerticalBar) || c2 == ']' || c2 == '[') &&
                   Has(o, kShapeVerticalBar)) {
            Merged(p1, p2, p1, kCodeBar, false, kFixedScore);
        } else if (c1 == ':' && c2 == ')' && o == ')') {
            Merged(p1, p2, p1, ')', false);
        } else if (Has(c1, kShapeSmallMark) && Has(c2, kShapeSmallMark)) {
            MarksRepair(p1, p2, c1, c2, o);
        }
    }

    // Two small marks, tried from the strongest evidence to the weakest: the glyph itself read as
    // a colon or semicolon, one among the first piece's alternates, then a character composed of
    // the two stacked marks.
    void MarksRepair(GlyphRecord* p1, GlyphRecord* p2, uint8_t c1, uint8_t c2, uint8_t o) {
        if (o == ':' || o == ';') {
            Merged(p1, p2, p1, o, true);
            return;
        }
        if (uint8_t colon = AltColonFind(page, p1); colon != 0) {
            Merged(p1, p2, p1, colon, true);
            return;
        }
        const uint8_t codes[2] = {c1, c2};
        if (uint8_t c = StackedMarksCompose(p1, codes); c != kCodeReject) {
            Merged(p1, p2, p1, c, false);
            return;
        }
        // Nothing joined the marks though the glyph read as a letter or digit, or the page step is
        // 2: the scores are doubled, which raises the mean taken after the repairs. A score of 40
        // becomes 80, one of 130 stops at 255 so that it fits the byte.
        if (CodeIsAlnum(o) || PageStep() == kPageStepRelabel) {
            for (GlyphRecord* p : {p1, p2}) {
                p->score = static_cast<uint8_t>(std::min(255, 2 * p->score));
            }
        }
    }

    static uint8_t PageStep() {
        const RecognitionContext* ctx = RecognizerContextGet();
        return ctx != nullptr ? ctx->page_step : 0;
    }

    void ThreeRepair(GlyphRecord* p1, GlyphRecord* p2, GlyphRecord* p3, uint8_t c1, uint8_t c2,
                     uint8_t c3, uint8_t o) {
        // Bar, v, bar is an M. An 'i' is ruled out on either side although it may have the bar's
        // shape bit.
        const bool bars = Has(c1, kShapeVerticalBar) && Has(c3, kShapeVerticalBar) && c1 != 'i' &&
                          c3 != 'i' && (c2 == 'v' || c2 == 'V');
        const bool ring1 = Has(c1, kShapeRound);
        const bool ring3 = Has(c3, kShapeRound);
        if (bars) {
            Merged(p1, p3, p1, 'M', true);
        } else if (c1 == '(' && c3 == ')' && Has(o, kShapeRound)) {
            Merged(p1, p3, p1, kCodeRound, false);
        } else if (o == '%' && ring1 && c2 == '/' && ring3) {
            // Here the glyph was read as '%' already, so two rings around a slash are enough.
            // Without that reading the next branch makes do with one ring but asks for the layout
            // as well.
            Merged(p1, p3, p1, '%', true);
        } else if (c2 == '/' && (ring1 || ring3) && PercentLayout(p1, p2, p3)) {
            Merged(p1, p3, p1, '%', true);
        }
    }

    // Brackets among more than two pieces: '[' ')' and '[' '>' are a D, '('
    // ')' and '(' with a mark and ')' a ring. Only the codes a split keeps
    // are looked at.
    void BracketRepair() {
        // `i` is the position in the chain as it stands after merges. It keeps every piece that is
        // looked at within the first kSplitCodesKept, which is why the mark's branch tests i + 2
        // for the closing bracket.
        int i = 0;
        for (GlyphRecord* p = pieces; p != nullptr && p->next != nullptr && i < kSplitCodesKept;
             p = p->next, ++i) {
            const uint8_t a = Reads(page, p);
            GlyphRecord* q = p->next;
            const uint8_t b = Reads(page, q);
            if (a == '[' && (b == ')' || b == '>')) {
                // Merge is called directly, not Merged: a bracket pair inside a longer chain adds
                // no confidence, and the merged piece keeps the score of the opening bracket.
                Merge(p, q, p, 'D');
            } else if (a == '(' && b == ')') {
                Merge(p, q, p, kCodeRound);
            } else if (a == '(' && Has(b, kShapePunctuation) && q->next != nullptr &&
                       i + 2 < kSplitCodesKept && Reads(page, q->next) == ')') {
                Merge(p, q->next, p, kCodeRound);
            }
        }
    }
};

// SplitJunk: a one-glyph word split into more than three pieces most of
// which are rejects, punctuation or bars.
bool SplitJunk(const REPage* page, const WordRecord* word, GlyphRecord* pieces, int n) {
    // Splits of three pieces or fewer are never junk, nor are those in a word with other glyphs.
    if (word->glyph_count != 1 || n <= 3) {
        return false;
    }
    int s = 0;
    for (const GlyphRecord* p = pieces; p != nullptr; p = p->next) {
        const uint8_t c = Reads(page, p);
        if (GlyphCode(p) == kCodeReject || Has(c, kShapePunctuation) || Has(c, kShapeVerticalBar)) {
            ++s;
        }
    }
    // At least half of the pieces must be poor: two of four are enough, five need three.
    return s > 1 && n <= 2 * s;
}

// SplitDashStar: 0, 1 (the pieces are too wide for the glyph) or 2 (the
// glyph, a reject, became '*').
int SplitDashStar(const REPage* page, const WordRecord* word, WordSegEntry* entry,
                  GlyphRecord* pieces, int n) {
    GlyphRecord* g = entry->glyph;
    const int w = GlyphWidth(g);
    // `s` is the width reckoned for a full piece: a high_size of 30 gives 20. A glyph twice as
    // wide or more has room for several characters and is left alone.
    const int s = word->high_size != 0 ? 2 * word->high_size / 3 : word->low_size;
    if (n <= 2 || w >= 2 * s) {
        return 0;
    }
    // `k` collects the signs of a star: punctuation at either end and an x, X or K between.
    // Another letter or digit in the middle sets it back to 0, and three are needed.
    int k = 0;
    int wide = 0;
    int i = 0;
    for (const GlyphRecord* p = pieces; p != nullptr; p = p->next, ++i) {
        const uint8_t c = Reads(page, p);
        const bool end = i == 0 || p->next == nullptr;
        if (end) {
            if (Has(c, kShapePunctuation)) {
                ++k;
            }
        } else if (c == 'x' || c == 'X' || c == 'K') {
            ++k;
        } else if (CodeIsAlnum(c)) {
            k = 0;
        }
        // The room the pieces would take: a mark or bar a third of `s`, any other piece, rejects
        // included, the whole of it.
        if (GlyphCode(p) == kCodeReject) {
            wide += s;
        } else if (Has(c, kShapeSmallMark) || Has(c, kShapeVerticalBar)) {
            wide += s / 3;
        } else {
            wide += s;
        }
    }
    if (k > 2 && GlyphCode(g) == kCodeReject) {
        g->code = '*';
        g->score = kStarScore;
        g->alt_offset = 0;
        return 2;
    }
    // With s = 20 and w = 30 the limit is 36: three letters reckoned at 60 are too wide, two bars
    // and a letter at 32 still fit.
    return w + s / 3 < wide ? 1 : 0;
}

// The test for 0 is needed because strchr finds the string's own terminator and would call code 0
// round.
bool RoundLike(uint8_t c, const char* digits) {
    return CharShapeHas(c, kShapeRound) || (c != 0 && std::strchr(digits, c) != nullptr);
}

void MakeReject(GlyphRecord* g, int score = -1) {
    g->code = kCodeReject;
    g->alt_offset = 0;
    if (score >= 0) {
        g->score = static_cast<uint8_t>(score);
    }
}

// SplitReject: true when it rejected (the entry's first alternative made a
// reject, or the entry closed).
bool SplitReject(const REPage* page, WordSegEntry* entry, const SplitPieces& info, uint16_t index,
                 int l_position) {
    // The split has been stored by now, so when alt_index is 0 this first alternative is the very
    // split being judged.
    GlyphRecord* first = entry->alt_count > 0 ? entry->alt_first[0] : nullptr;
    const bool single = first != nullptr && entry->alt_length[0] == 1;
    bool rejected = false;
    if (info.confident && single) {
        const uint8_t c = Reads(page, first);
        // A confident split overrules a single glyph that is poor both in itself and beside the
        // pieces: against a mean of 20 a score of 100 is rejected, one of 90 is not, as it does
        // not pass 96.
        if (c == '&' || (first->score > kDoubtfulMean && first->score > 3 * info.mean)) {
            MakeReject(first);
            rejected = true;
        }
    }
    if (info.n == 2) {
        const uint8_t a = info.codes[0];
        const uint8_t b = info.codes[1];
        if (single && a == 'd' && (b == 'e' || b == 's') && Reads(page, first) == '&') {
            MakeReject(first);
            rejected = true;
        }
        // Two round halves with a fair mean are what a round character cut in two gives. The entry
        // is closed so that no more splits are asked for; the alternatives stay.
        if (RoundLike(a, "3896") && RoundLike(b, "896") && info.mean < kRoundMeanBelow &&
            !info.confident) {
            EntryClose(entry);
            rejected = true;
        }
        // At l_position an 'L' loses to a bar followed by a small mark. The 'i' is excluded, and
        // 255 makes the reject the worst possible score.
        if (first != nullptr && Reads(page, first) == 'L' && l_position == index &&
            Has(a, kShapeVerticalBar) && a != 'i' && Has(b, kShapeSmallMark)) {
            MakeReject(first, 255);
            rejected = true;
        }
        const uint8_t fc = single ? Reads(page, first) : 0;
        const bool pair = (a == 'r' && b == 'i') || (a == 't' && b == 'i') ||
                          (Has(a, kShapeVerticalBar) && Has(b, kShapeVerticalBar));
        // A ligature that splits into r and i, t and i, or two bars becomes a reject, but only
        // when the entry's chosen alternative is not number 0.
        if ((fc == kCodeLigatureFi || fc == kCodeLigatureFl) && pair && entry->alt_chosen != 0) {
            MakeReject(first, 255);
            rejected = true;
        }
    } else if (info.n == 3) {
        if (RoundLike(info.codes[0], "96") && RoundLike(info.codes[1], "96") &&
            RoundLike(info.codes[2], "96") && info.mean < kRoundMeanBelow && !info.confident) {
            EntryClose(entry);
            rejected = true;
        }
    }
    return rejected;
}

// SplitSameAsPrevious: the previous alternative reads the same codes (as
// far as a split keeps them), none a reject.
bool SplitSameAsPrevious(const REPage* page, const WordSegEntry* entry, uint8_t alt_index,
                         const SplitPieces& info) {
    // Needs an alt_index of 1 or more, which the caller tests first along with equal lengths.
    const GlyphRecord* p = entry->alt_first[alt_index - 1];
    const int n = std::min(info.n, kSplitCodesKept);
    for (int i = 0; i < n; ++i, p = p->next) {
        if (p == nullptr || info.codes[i] == kCodeReject || Reads(page, p) != info.codes[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

void BlockSegTry(RecognitionContext* ctx) {
    // Both counters are halved before the first would wrap, which keeps their ratio: 65535 tries
    // with 30000 hard ones become 32767 and 15000, and the new try is then added.
    if (ctx->block_seg_tries == UINT16_MAX) {
        ctx->block_seg_tries /= 2;
        ctx->block_seg_hard /= 2;
    }
    ++ctx->block_seg_tries;
}

void BlockSegHard(RecognitionContext* ctx) {
    // Hard tries never pass the tries, so BlockSegTry has to run first for the same split, as
    // SplitJudge does.
    if (ctx->block_seg_hard < ctx->block_seg_tries) {
        ++ctx->block_seg_hard;
    }
}

// SplitJudge can close one entry twice in a call, for a confident split that also matches the
// compare buffer, so both steps must bear repeating.
void EntryClose(WordSegEntry* entry) {
    entry->state = kEntryClosed;
    GlyphSplitStateRelease(&entry->seg_state);
}

// Measures the chain, and may also change it: see the slash below. It runs once on the split as
// given and again after repairs, since merges alter the count, the codes and the scores.
SplitPieces SplitPiecesInfo(const REPage* page, const WordRecord* word, GlyphRecord* pieces) {
    SplitPieces info{};
    int sum = 0;
    bool all_sure = true;
    for (GlyphRecord* p = pieces; p != nullptr; p = p->next) {
        uint8_t c = Reads(page, p);
        // In an upright word a slanted bar or '[' is a slash, so the piece itself is relabelled
        // and its alternates dropped.
        if ((p->flags & kGlyphItalic) != 0 && (word->flags & kWordItalic) == 0 &&
            (Has(c, kShapeVerticalBar) || c == '/' || c == '[')) {
            p->code = '/';
            p->alt_offset = 0;
            c = '/';
        }
        // Only the first codes are kept, while `n` counts all pieces; whoever reads `codes` must
        // stop at the smaller of the two.
        if (info.n < kSplitCodesKept) {
            info.codes[info.n] = c;
        }
        ++info.n;
        sum += p->score;
        all_sure = all_sure && p->score <= kConfidentPieceScore;
        info.mark = info.mark || Has(c, kShapeMarkOrDash) || c == ';' || c == ':';
        info.bare_reject = info.bare_reject || BareReject(p);
    }
    // Whole division: scores of 24, 24 and 26 give 24, which is confident though one piece is
    // above 24. An empty chain gives a mean of 0 but is not confident.
    info.mean = info.n != 0 ? sum / info.n : 0;
    info.confident = info.n != 0 && (all_sure || info.mean < kConfidentMeanBelow);
    return info;
}

// No word of prose holds more glyphs than this: a longer one is words run on
// (in tightly tracked print the word spaces close up and a line may come as
// one word).
constexpr uint16_t kRunOnWordGlyphs = 24;

// Returns kSplitStop to end the rounds, kSplitNoSearch when the split as given had a reject
// without alternates, otherwise 0. The caller must not use `pieces` afterwards except through the
// entry, since repairs may have freed some and an early return frees all.
uint8_t SplitJudge(REPage* page, WordRecord* word, WordSegEntry* entries, uint16_t count,
                   uint16_t index, uint8_t alt_index, GlyphRecord* pieces, int l_position,
                   uint16_t /*split_flag*/) {
    RecognitionContext* ctx = RecognizerContextGet();
    if (ctx == nullptr || index >= count) {
        PiecesFree(page, pieces);
        return kSplitStop;
    }
    WordSegEntry* entry = &entries[index];
    BlockSegTry(ctx);
    if (pieces == nullptr) {
        EntryClose(entry);
        // A glyph the segmenter cannot split stops the rounds of its word,
        // but in words run on it says nothing about the glyphs of the other
        // words: they are still asked, and the glyph does not count against
        // the block (a line of such glyphs would otherwise cut the block's
        // rounds short).
        if (count > kRunOnWordGlyphs) {
            return 0;
        }
        BlockSegHard(ctx);
        // The rounds stop only if the entry has no alternative from an earlier split.
        return entry->alt_count == 0 ? kSplitStop : 0;
    }
    SplitPieces info = SplitPiecesInfo(page, word, pieces);
    if (!info.bare_reject && info.mean <= kDoubtfulMean) {
        // A good split still counts as hard when it cost too much classifying: 33 calls for three
        // pieces give 11, over the limit of 10, while 32 give 10 and pass.
        if (ctx->classify_count / info.n > kClassifyPerPieceMax) {
            BlockSegHard(ctx);
        }
    } else {
        BlockSegHard(ctx);
        if (SplitJunk(page, word, pieces, info.n)) {
            PiecesFree(page, pieces);
            EntryClose(entry);
            return kSplitStop;
        }
        if (int r = SplitDashStar(page, word, entry, pieces, info.n); r != 0) {
            PiecesFree(page, pieces);
            EntryClose(entry);
            // A result of 2 means the glyph itself has become '*', so no further round is wanted;
            // 1 only drops this split.
            return r == 2 ? kSplitStop : 0;
        }
    }
    // A split with a mark in it is easily had from specks or broken strokes, so it is dropped when
    // an alternative the entry holds is clearly better. The mean is capped to fit 16 bits.
    if (info.mark &&
        SegAltClearlyBetter(page, entry, static_cast<uint16_t>(std::min(info.mean, 65535)))) {
        PiecesFree(page, pieces);
        EntryClose(entry);
        return 0;
    }
    Judge judge{page, word, entry, pieces};
    // A confident split is stored as it is; repairs could only replace readings that are already
    // good.
    if (!info.confident) {
        judge.PairRepair();
        if (judge.pieces->next != nullptr && judge.pieces->next->next != nullptr) {
            judge.BracketRepair();
        }
        // The first piece may have been merged away, and the old pointer would then lead to a
        // freed record.
        pieces = judge.pieces;
        // The flags of the split as given stay; count, codes and scores are
        // those of the pieces left.
        SplitPieces after = SplitPiecesInfo(page, word, pieces);
        // A merge can remove a reject or make a new one, yet the return value at the end goes by
        // the split as it was given.
        after.mark = info.mark;
        after.bare_reject = info.bare_reject;
        after.confident = after.confident || judge.made_confident;
        info = after;
    }
    // Tested before the store, so a split beyond the entry's array is freed here instead of being
    // written past its end.
    if (alt_index >= kSegAlternatives) {
        PiecesFree(page, pieces);
        EntryClose(entry);
        return 0;
    }
    // From here on the entry holds the chain, so none of the returns below frees it.
    entry->alt_first[alt_index] = pieces;
    entry->alt_length[alt_index] = static_cast<uint8_t>(std::min(info.n, 255));
    entry->alt_count = static_cast<uint8_t>(std::max<int>(entry->alt_count, alt_index + 1));
    if (info.confident) {
        EntryClose(entry);
        entry->entry_flags = static_cast<uint8_t>(entry->entry_flags & ~kEntryDoubtful);
    }
    if (CompareBufferEquals(info.codes,
                                static_cast<uint16_t>(std::min(info.n, kSplitCodesKept)))) {
        EntryClose(entry);
        return 0;
    }
    // Comes after the store because it judges the entry's first alternative against this split;
    // when it acts, the comparison with the previous alternative is skipped.
    if (SplitReject(page, entry, info, index, l_position)) {
        return 0;
    }
    // A doubtful split that reads just as the one before it shows that further splitting brings
    // nothing new, so the entry is closed.
    if (alt_index != 0 && !info.confident && entry->alt_length[alt_index - 1] == info.n &&
        SplitSameAsPrevious(page, entry, alt_index, info)) {
        EntryClose(entry);
    }
    return info.bare_reject ? kSplitNoSearch : 0;
}

}  // namespace qel
