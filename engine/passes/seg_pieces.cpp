/*
 * Turns classifier results into scores and ranks for the pieces a glyph is cut into. PieceClassify
 * fills a piece using the job in the shared segmenter state and penalises what it reads as;
 * PieceAccept and PiecePairCheck then raise the score by testing those readings against the band
 * table or the left neighbour. SplitRankSet and PathRankSet condense a chain's scores into one
 * rank, which the insert functions order by, so ranking has to come before inserting.
 */
#include "passes/seg_pieces.h"

#include <algorithm>

#include "analysis/scratch_pool.h"
#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_classify.h"
#include "classifier/glyph_edit.h"
#include "passes/seg_pools.h"

namespace qel {
namespace {

constexpr uint8_t kScoreMax = 255;
constexpr uint8_t kLookalikeFirst = 176;
constexpr uint8_t kLookalikeLast = 220;
constexpr uint8_t kLigatureF = 197;
constexpr uint8_t kPenaltyM = 25;
constexpr uint8_t kPenaltyLigature = 20;
constexpr int kNonLetterPairWeight = 10;
constexpr int kSplitPieceWeight = 10;
constexpr int kPathPieceBonus = 16;
constexpr uint8_t kBandPairCutoff = 2;  // bands 0..2: an 'I' 'I' pair rejects both pieces

// Worked out in int, so 2 * 200 = 400 is capped at 255 instead of wrapping to 144.
uint8_t ScoreDoubled(uint8_t s) {
    return static_cast<uint8_t>(std::min(2 * s, int{kScoreMax}));
}

uint8_t ScorePlus(uint8_t s, int n) {
    return static_cast<uint8_t>(std::min(s + n, int{kScoreMax}));
}

bool IsLigatureCode(uint8_t c) {
    return c == kLigatureF || (c >= kCodeLigatureFi && c <= kCodeLigatureFfl);
}

uint8_t BandOf(const SegPiece* p) {
    return p->extra < kBandNone ? p->extra : kBandNone;
}

int PieceCount(const SegPiece* p) {
    int n = 0;
    for (; p != nullptr; p = p->next) {
        ++n;
    }
    return n;
}

int ChoiceScore(const SegCutChoice* c) {
    return c->piece != nullptr ? c->piece->score : kScoreMax;
}

bool ChoiceLetter(const SegCutChoice* c) {
    return c->piece != nullptr && CodeIsLetter(GlyphCode(c->piece));
}

// Whether choice b must move in front of choice a.
bool ChoiceBefore(const SegCutChoice* b, const SegCutChoice* a) {
    const int sa = ChoiceScore(a);
    const int sb = ChoiceScore(b);
    if (sb != sa) {
        return sb < sa;
    }
    // Only ties at 255 look at letters. Other ties answer false, which keeps equal choices in list
    // order and lets the swapping in ChoicesSortByScore end.
    return sa == kScoreMax && ChoiceLetter(b) && !ChoiceLetter(a);
}

}  // namespace

int PieceReadings(const SegPiece* piece, const uint8_t* alt_pool, uint8_t out[kPieceReadingsMax]) {
    const uint8_t code = GlyphCode(piece);
    // Code 207 also lies in the look-alike range 176..220, so this test has to come first.
    if (code == kCodeSeeAlternates) {
        const uint16_t at = piece->alt_offset;
        // Offset 0 counts as no string, and the last offset accepted still leaves kAltStringBytes
        // bytes before the end of the pool.
        if (alt_pool == nullptr || at == 0 || at > kAltPoolBytes - kAltStringBytes) {
            return 0;
        }
        int n = 0;
        while (n < kPieceReadingsMax && alt_pool[at + n] != 0) {
            out[n] = alt_pool[at + n];
            ++n;
        }
        return n;
    }
    if (code >= kLookalikeFirst && code <= kLookalikeLast) {
        if (IsLigatureCode(code)) {
            out[0] = 'f';
            return 1;
        }
        const std::array<uint8_t, 4> members = LookalikeMembers(code);
        int n = 0;
        while (n < static_cast<int>(members.size()) && members[static_cast<size_t>(n)] != ' ') {
            out[n] = members[static_cast<size_t>(n)];
            ++n;
        }
        return n;
    }
    out[0] = code;
    return 1;
}

uint8_t PieceFirstReading(const SegPiece* piece, const uint8_t* alt_pool) {
    uint8_t r[kPieceReadingsMax];
    return PieceReadings(piece, alt_pool, r) > 0 ? r[0] : kCodeReject;
}

void PieceScoreAdjust(SegPiece* piece, const uint8_t* alt_pool) {
    uint8_t r[kPieceReadingsMax];
    const int n = PieceReadings(piece, alt_pool, r);
    bool alnum = false;
    for (int i = 0; i < n; ++i) {
        alnum = alnum || CodeIsAlnum(r[i]);
    }
    if (!alnum) {
        piece->score = ScoreDoubled(piece->score);
    }
    const uint8_t code = GlyphCode(piece);
    if (code == 'm') {
        piece->score = ScorePlus(piece->score, kPenaltyM);
    }
    // Comes last so that a reject ends at 255 whatever the steps above made of its score.
    if (code == kCodeReject) {
        piece->score = kScoreMax;
    }
}

void PieceClassify(SegPiece* piece) {
    WordJob* job = SegmenterGet().job;
    if (job == nullptr) {
        piece->code = kCodeReject;
        piece->score = kScoreMax;
        piece->font_id = kScoreMax;
        return;
    }
    SegCounts& counts = SegmenterGet().counts;
    ++counts.classifications;
    ++counts.call_classifications;
    GlyphClassify(piece, job);
    // Copied before PieceScoreAdjust changes the score: an 'm' the classifier scored 40 keeps 40
    // here while its score becomes 65.
    piece->font_id = piece->score;
    PieceScoreAdjust(piece, job->alt_pool);
}

// Works in stages, from the score alone to the pair with the left neighbour. Each failure after
// the first test raises the score, so a second call on the same piece can penalise it again.
int PieceAccept(SegPiece* piece, uint8_t t, const uint8_t* table, const uint8_t* alt_pool) {
    if (piece->score > t) {
        return 1;
    }
    if (IsLigatureCode(GlyphCode(piece))) {
        // A ligature has to score within two fifths of the threshold: for t = 200 the limit is 80,
        // so 90 fails and becomes 110.
        if (piece->score > static_cast<uint8_t>(2 * t / 5)) {
            piece->score = ScorePlus(piece->score, kPenaltyLigature);
            return 1;
        }
    }
    if (t > 100) {
        return 0;
    }
    uint8_t mine[kPieceReadingsMax];
    const int n = PieceReadings(piece, alt_pool, mine);
    const uint8_t band = BandOf(piece);
    // One reading whose single entry has the band's bit is enough. A piece with no readings fails
    // here.
    if (band != kBandNone) {
        bool fits = false;
        for (int i = 0; i < n && !fits; ++i) {
            fits = (SegTableEntry(table, mine[i], kPairSingle) & BandMask(band)) != 0;
        }
        if (!fits) {
            piece->score = ScoreDoubled(piece->score);
            return 1;
        }
    }
    SegPiece* left = piece->next;
    if (left == nullptr || GlyphCode(left) == kCodeReject) {
        return 0;
    }
    // A left neighbour without a band has no cut height to judge the pair by.
    const uint8_t left_band = BandOf(left);
    if (left_band == kBandNone) {
        return 0;
    }
    uint8_t theirs[kPieceReadingsMax];
    const int m = PieceReadings(left, alt_pool, theirs);
    bool tried_ii = false;
    for (int a = 0; a < m; ++a) {
        for (int b = 0; b < n; ++b) {
            // The left neighbour's band, not the piece's own, picks the bit, and the first pair of
            // readings that has it accepts the piece.
            if ((SegTableEntry(table, theirs[a], mine[b]) & BandMask(left_band)) != 0) {
                return 0;
            }
            tried_ii = tried_ii || (theirs[a] == 'I' && mine[b] == 'I');
        }
    }
    piece->score = ScoreDoubled(piece->score);
    // Overrides the doubling above. The left neighbour changes too, so a rank taken from its score
    // before this call no longer matches it.
    if (left_band <= kBandPairCutoff && tried_ii) {
        piece->score = kScoreMax;
        left->score = kScoreMax;
    }
    return 1;
}

void PiecePairCheck(SegPiece* piece, const uint8_t* alt_pool) {
    const SegPiece* left = piece->next;
    if (left == nullptr) {
        return;
    }
    uint8_t mine[kPieceReadingsMax];
    uint8_t theirs[kPieceReadingsMax];
    const int n = PieceReadings(piece, alt_pool, mine);
    const int m = PieceReadings(left, alt_pool, theirs);
    // A pair with a non-letter adds 10, so punctuation on either side prevents the doubling. Lower
    // before upper, such as 'a' 'B', adds nothing. If either piece has no readings, the sum stays
    // 0 and the score doubles.
    int sum = 0;
    for (int a = 0; a < m; ++a) {
        for (int b = 0; b < n; ++b) {
            if (!CodeIsLetter(theirs[a]) || !CodeIsLetter(mine[b])) {
                sum += kNonLetterPairWeight;
            } else if (!(CodeIsLower(theirs[a]) && CodeIsUpper(mine[b]))) {
                sum += LetterPairAllowed(theirs[a], mine[b]);
            }
        }
    }
    if (sum == 0) {
        piece->score = ScoreDoubled(piece->score);
    }
}

bool RectFitsOneCharIn(const WidthBounds& range, int width, int height, int glyph_height) {
    // Also keeps the division by height at the end from dividing by zero.
    if (width <= 0 || height <= 0) {
        return false;
    }
    int max = range.max;
    if (range.min >= 7 || max > 34) {
        max += 3;
    }
    if (width <= max) {
        return true;
    }
    // The width no longer counts here: a range of 10..20 has grown to max 23, and 25 rows pass
    // because 25 >= 23 and 23 + 10 > 25.
    if (height >= max && max + range.min > height) {
        return true;
    }
    // A dash-like stroke.
    return 4 * height <= glyph_height && width / height >= 6;
}

bool RectHoldsTwoCharsIn(const WidthBounds& range, int width, int height) {
    int min = range.min;
    if (min >= 9 && height < 35) {
        min -= 2;
    }
    return width >= 2 * min;
}

int RectFitsOneChar(const QelRect& rect) {
    const int h = rect.bottom - rect.top;
    return RectFitsOneCharIn(WidthRange(h), rect.right - rect.left, h, SegmenterGet().height) ? 1
                                                                                              : 0;
}

int RectHoldsTwoChars(const QelRect& rect) {
    const int h = rect.bottom - rect.top;
    return RectHoldsTwoCharsIn(WidthRange(h), rect.right - rect.left, h) ? 1 : 0;
}

int BoundariesPlausible(const SegBoundary* list) {
    if (list == nullptr || list->next == nullptr) {
        return 0;
    }
    const SegBoundary* prev = nullptr;
    for (const SegBoundary* b = list; b != nullptr; prev = b, b = b->next) {
        const int h = b->bottom - b->top;
        const int w = b->right - b->left;
        const int min = WidthRange(h).min;
        if (w >= min) {
            continue;
        }
        // Only the last boundary may be narrower than the minimum, and it is then judged by its
        // place beside the one before it.
        if (b->next != nullptr || prev == nullptr) {
            return 0;
        }
        // With a minimum of 8 and 10 rows, a width of 6 passes: 5 <= 10, 18 >= 16 and 18 >= 10.
        if (w - 1 > h || 3 * w < 2 * min || 3 * w < h) {
            return 0;
        }
        const int t = prev->top;
        const int bottom = prev->bottom;
        const int middle = bottom - (bottom - t) / 2;
        if (b->top < middle) {
            if (b->top < t + (bottom - t) / 5 || b->bottom > middle) {
                return 0;
            }
        } else if (b->bottom < bottom) {
            return 0;
        }
    }
    return 1;
}

int PathWide(const SegPath* path, uint8_t low_size) {
    if (low_size == 0) {
        return 0;
    }
    return (path->rect.right - path->rect.left) / low_size > 3 ? 1 : 0;
}

void SplitRankSet(SegSplit* split) {
    int sum = 0;
    int n = 0;
    for (const SegPiece* p = split->pieces; p != nullptr; p = p->next) {
        sum += p->score;
        ++n;
    }
    if (n == 0) {
        split->score = kScoreMax;
        return;
    }
    // The share per piece favours fewer cuts: one piece scoring 45 ranks 55, ahead of two scoring
    // 40 each, which rank 60.
    split->score = static_cast<uint16_t>(sum / n + kSplitPieceWeight * n);
}

uint16_t SplitMeanScore(const SegSplit* split) {
    const int n = PieceCount(split->pieces);
    // Counts the pieces anew, so the answer fits only the chain that was ranked. Two pieces at
    // rank 60 give 40; with three more linked in since, the same rank gives 10.
    return static_cast<uint16_t>(std::max(0, split->score - kSplitPieceWeight * n));
}

SegSplit* SplitsInsertByRank(SegSplit* split, SegSplit* list) {
    // Walks the links instead of the records, so inserting at the head needs no case of its own.
    // The head may change, so the caller has to store the answer.
    SegSplit** at = &list;
    while (*at != nullptr && (*at)->score < split->score) {
        at = &(*at)->next;
    }
    split->next = *at;
    *at = split;
    return list;
}

int PathRankSet(SegPath* path) {
    int sum = 0;
    if (path->choices == nullptr) {
        sum = kScoreMax;
    } else if (path->choices->state == kChoiceJudged && path->choices->piece != nullptr) {
        sum = path->choices->piece->score;
    }
    int count = 1;
    for (const SegPiece* p = path->last_piece; p != nullptr; p = p->next) {
        sum += p->score;
        ++count;
    }
    int rank = sum / count;
    // From two cut pieces on, each earns 16, which moves long paths forward and can make the rank
    // negative: two pieces and a judged choice, all scoring 30, give 30 - 32 = -2.
    if (count > 2) {
        rank -= kPathPieceBonus * (count - 1);
    }
    path->score = static_cast<int16_t>(rank);
    return count >= kPathPiecesMax ? 1 : 0;
}

SegPath* PathsInsertByRank(SegPath* path, SegPath* list) {
    SegPath** at = &list;
    while (*at != nullptr && (*at)->score < path->score) {
        at = &(*at)->next;
    }
    path->next = *at;
    *at = path;
    return list;
}

SegCutChoice* ChoicesSortByScore(SegCutChoice* choices) {
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (SegCutChoice** at = &choices; *at != nullptr && (*at)->next != nullptr;
             at = &(*at)->next) {
            SegCutChoice* a = *at;
            SegCutChoice* b = a->next;
            // After the swap the link holds b, whose next is a, so the walk goes on with a and one
            // pass can carry it several places back.
            if (ChoiceBefore(b, a)) {
                a->next = b->next;
                b->next = a;
                *at = b;
                swapped = true;
            }
        }
    }
    return choices;
}

int SplitKnown(const SegSplit* split, const SegSplit* list, const uint8_t* alt_pool) {
    uint8_t codes[kPathPiecesMax];
    int n = 0;
    for (const SegPiece* p = split->pieces; p != nullptr; p = p->next) {
        if (n >= kPathPiecesMax - 1) {
            return 0;
        }
        const uint8_t c = PieceFirstReading(p, alt_pool);
        if (c == kCodeReject) {
            return 0;
        }
        codes[n++] = c;
    }
    for (const SegSplit* s = list; s != nullptr; s = s->next) {
        const SegPiece* p = s->pieces;
        int i = 0;
        for (; i < n && p != nullptr; ++i, p = p->next) {
            if (PieceFirstReading(p, alt_pool) != codes[i]) {
                break;
            }
        }
        // The whole split has matched, though the listed one may have more pieces. This first
        // match decides, even if a later entry would rank better.
        if (i == n) {
            return s->score <= split->score + kSplitPieceWeight ? 1 : 0;
        }
    }
    return 0;
}

SegPiece* SegPieceTake() {
    SegmenterState& seg = SegmenterGet();
    SegPiece* p = seg.piece_free;
    if (p != nullptr) {
        // The next link is read before the reset below overwrites it; the other order would lose
        // the rest of the free list.
        seg.piece_free = p->next;
        *p = SegPiece{};
        return p;
    }
    return SegPoolNew<SegPiece>(seg.side);
}

void SplitPartsAppend(SegState* state, SegSplit* split) {
    // Left plus right is twice the middle, so middles are compared without halving: 10..20 gives
    // 30 and a part at 25..33 gives 58, which lies to the right.
    const int searched = state->rect.left + state->rect.right;
    SegPiece* first = nullptr;
    SegPiece* last = nullptr;
    for (const SegPiece* part = state->separate_parts; part != nullptr; part = part->next) {
        // Parts run rightmost first, so the first one not to the right ends the walk.
        if (part->rect.left + part->rect.right <= searched) {
            break;
        }
        // Copying leaves the state's own chain and its links as they were, so the same parts can
        // go into several splits.
        SegPiece* copy = SegPieceTake();
        *copy = *part;
        copy->next = nullptr;
        copy->prev = last;
        if (last != nullptr) {
            last->next = copy;
        } else {
            first = copy;
        }
        last = copy;
    }
    if (first == nullptr) {
        return;
    }
    // The copies go in front because a chain starts with its rightmost piece. The split's score is
    // left as it was.
    last->next = split->pieces;
    if (split->pieces != nullptr) {
        split->pieces->prev = last;
    }
    split->pieces = first;
}

void OnePieceSplitAdd(SegState* state, SegPiece* pieces) {
    auto* split = SegPoolNew<SegSplit>(state->side);
    split->pieces = pieces;
    split->preliminary = 0;
    // Has to come before the insertion, which orders by this rank. The chain is linked in, not
    // copied, and a null one ranks 255.
    SplitRankSet(split);
    state->splits = SplitsInsertByRank(split, state->splits);
}

}  // namespace qel
