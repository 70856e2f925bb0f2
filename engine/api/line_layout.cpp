/*
 * Works out the paragraph layout of a column's lines from their edges, sizes and first words, and
 * leaves it as flag bits on the text runs. Run cuts the lines into stretches of like size;
 * Dispatch sends one or two lines straight to Single or Pair and longer stretches through
 * SpacingSplit, which cuts again where the baseline distance jumps. Block then picks a marking
 * method by how the right edges, centres and left edges agree. The steps share the line groups'
 * flags, to which bits are added as the decisions fall. RunsTakeBits must come last, since it
 * copies the finished bits from the groups to their runs and may split off a list label as a run
 * of its own.
 */
#include "api/line_layout.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "analysis/glyph_code_tables.h"
#include "api/result_runs.h"

namespace qel {
namespace {

// The limits below are compared with rect coordinates, edge differences or widths, except
// kRightSizeFactor, which multiplies a line's size.
constexpr int32_t kNarrowParagraph = 100;
constexpr int32_t kSameEdge = 8;
constexpr int32_t kIndentMin = 32;
constexpr int32_t kWideBlock = 1201;
constexpr int32_t kRightSizeFactor = 40;
// Caps the width / 8 tolerance in Single: a column 800 wide allows margins to differ by less than
// 100, one 1600 wide by less than 150 and not 200.
constexpr int32_t kCentreTolerance = 150;
constexpr int32_t kLabelSecondWord = 150;
constexpr int32_t kLabelLineReach = 200;
constexpr int32_t kNestedEdges = 21;
constexpr int32_t kNestedOverhang = 150;
constexpr int32_t kNestedOverhangDiff = 75;
constexpr int32_t kLongerLine = 10;
constexpr int32_t kNearRight = 12;
constexpr int32_t kSmallSize = 16;
constexpr int32_t kRightsClose = 40;
constexpr int32_t kLeftsDiffer = 4;
constexpr int32_t kRightProfile1 = 10;
constexpr int32_t kLeftsAligned = 20;
constexpr int32_t kShifted = 20;
constexpr int32_t kBackLeft = 12;
constexpr int32_t kIndentStep = 13;
// Applies to left + right, which is twice the centre, so 20 here means that the centre itself may
// move by 10.
constexpr int32_t kCentres = 20;
constexpr int32_t kFarFromExtent = 76;
constexpr int32_t kJustifiedEarlyStop = 32;
constexpr int32_t kRightMove = 12;
constexpr int32_t kStartsAtLeft = 10;
constexpr int32_t kLabelLeft = 13;
constexpr int32_t kLabelTextEdge = 9;
constexpr int32_t kItemEdge = 12;
constexpr int32_t kItemSecondWord = 8;
constexpr int32_t kMixedStep = 12;
constexpr int32_t kMixedReach = 40;
constexpr int32_t kHeadingMargin = 32;
constexpr int32_t kShortNumberGap = 150;
constexpr int32_t kCloseChange = 8;
constexpr int32_t kCloseBigChange = 12;
// A line starting with this code makes MixedBlockMark look for hanging items before it compares
// any left edges.
constexpr uint8_t kCodeListBullet = 249;

bool IsBullet(uint8_t c) {
    return c == '-' || c == '*' || c == kCodeBullet;
}

bool IsLower(uint8_t c) {
    return c >= 'a' && c <= 'z';
}

bool IsUpper(uint8_t c) {
    return c >= 'A' && c <= 'Z';
}

// Holds the lines of one column for one analysis. Lines are named by their index in g_, and a
// range a..b includes both ends. Marks are ORed into the group flags, so a later decision adds to
// an earlier one and does not replace it, unless Clear is called first.
class LineLayout {
  public:
    LineLayout(RunGroup* first, RunGroup* last, int32_t left, int32_t right, MemHeapId heap,
               const ResultPageValues& values)
        : L_(left), R_(right), heap_(heap), v_(values) {
        // The walk includes last. A null first leaves the list empty, and a last that is never met
        // lets the walk run to the end of the chain.
        for (RunGroup* g = first; g != nullptr; g = g->next) {
            g_.push_back(g);
            if (g == last) {
                break;
            }
        }
    }

    // Answers kOk for an empty column, otherwise the status of moving the bits to the runs, which
    // is the one step here that can fail.
    Status Run() {
        int n = static_cast<int>(g_.size());
        if (n == 0) {
            return kOk;
        }
        // A column under 100 wide has too little room to compare line ends, so each line becomes a
        // ragged paragraph of its own.
        if (R_ - L_ < kNarrowParagraph) {
            for (int i = 0; i < n; ++i) {
                Mark(i, kLineRagged | kLineParagraphEnd);
            }
        } else {
            int s = 0;
            for (int i = 1; i < n; ++i) {
                // Sizes are compared with the stretch's first line, not the previous one, so a
                // slow drift still splits: for 20, 22, 23 the second line joins (2 apart) and the
                // third starts a new stretch (3 apart). A line also joins, whatever its size, when
                // the line before is flagged as going on or when it stands beside an initial of
                // the stretch.
                bool join = std::abs(Size(i) - Size(s)) < 3 ||
                            (LastWord(i - 1)->flags & kWordLineGoesOn) != 0 || BesideInitial(s, i);
                if (!join) {
                    Dispatch(s, i - 1);
                    s = i;
                }
            }
            Dispatch(s, n - 1);
        }
        return RunsTakeBits();
    }

  private:
    // --- the lines' measures ---
    int32_t Left(int i) const { return g_[i]->rect.left; }
    int32_t Right(int i) const { return g_[i]->rect.right; }
    int32_t Top(int i) const { return g_[i]->rect.top; }
    int32_t Bottom(int i) const { return g_[i]->rect.bottom; }
    // Serves as the unit for gaps and indents, so that limits such as "three sizes" grow with the
    // print.
    int32_t Size(int i) const { return g_[i]->smallest_size; }
    uint8_t Code(int i) const { return g_[i]->first_code; }
    WordRecord* Word(int i) const { return g_[i]->first_word; }
    WordRecord* LastWord(int i) const { return g_[i]->last_run->last_word; }
    int32_t W(int i) const { return WordWidth(Word(i)); }
    int Last() const { return static_cast<int>(g_.size()) - 1; }
    bool Has(int i) const { return i >= 0 && i <= Last(); }
    bool Initial(int i) const { return (g_[i]->first_run->flags & kLineInitial) != 0; }
    bool GoesOn(int i) const { return (LastWord(i)->flags & kWordLineGoesOn) != 0; }
    void Mark(int i, uint16_t bits) { g_[i]->flags = static_cast<uint16_t>(g_[i]->flags | bits); }
    void Clear(int i, uint16_t bits) { g_[i]->flags = static_cast<uint16_t>(g_[i]->flags & ~bits); }
    void End(int i) { Mark(i, kLineParagraphEnd); }
    bool Ends(int i) const { return (g_[i]->flags & kLineParagraphEnd) != 0; }

    // Null for a line of one word. The test is against the line's last word, so the word chain is
    // not followed past the line's end.
    const WordRecord* SecondWord(int i) const {
        const WordRecord* w = Word(i);
        return w == LastWord(i) ? nullptr : w->next;
    }
    int32_t SecondWordLeft(int i) const {
        const WordRecord* w = SecondWord(i);
        // For left edges of 0 or more, -10 lies outside the 8 and 9 tolerances used against it.
        // Two lines without a second word would still compare as equal, so a caller comparing two
        // results must first know that one of them has such a word.
        return w == nullptr ? -10 : w->rect.left;
    }
    bool LeftSameAsNext(int i) const {
        // Has looks at the whole column, not at the block in hand: asked for a block's last line,
        // this compares it with the first line of the next block. The column's last line answers
        // false.
        return Has(i + 1) && std::abs(Left(i) - Left(i + 1)) < kSameEdge;
    }
    bool RightSameAsNext(int i) const {
        return Has(i + 1) && std::abs(Right(i) - Right(i + 1)) < kSameEdge;
    }
    // The next line's first word would have fitted at the end of line i with
    // k sizes to spare before the edge.
    bool Fits(int i, int n, int32_t k, int32_t edge) const {
        // For a right edge of 400, size 20, k 3 and a next word 90 wide: 400 + 60 + 90 = 550,
        // which is under an edge of 600. The word would have fitted, so the line was broken early
        // and probably ends a paragraph.
        return Right(i) + k * Size(i) + W(n) < edge;
    }
    bool Fits(int i, int n, int32_t k) const { return Fits(i, n, k, R_); }
    bool NotLower(int i) const { return !IsLower(Code(i)); }
    bool SecondNotLower(int i) const {
        const WordRecord* w = SecondWord(i);
        return w != nullptr && !IsLower(WordFirstCode(w));
    }
    bool OneGlyphBullet(int i) const { return Word(i)->glyph_count == 1 && IsBullet(Code(i)); }
    // Line i lies beside an initial of a line from `from` on.
    bool BesideInitial(int from, int i) const {
        // A line counts as beside an initial while its top is above the bottom of the initial's
        // line. Such lines are pushed in by the initial, so their left edges and sizes say nothing
        // about paragraphs.
        for (int j = from; j < i; ++j) {
            if (Initial(j) && Top(i) < Bottom(j)) {
                return true;
            }
        }
        return false;
    }
    bool Beside(int i) const { return BesideInitial(0, i); }

    // Needs a <= b. Spacing can only be compared with two baseline distances, hence three lines,
    // so shorter stretches skip that step.
    void Dispatch(int a, int b) {
        if (a == b) {
            Single(a);
        } else if (b == a + 1) {
            Pair(a, b);
        } else {
            SpacingSplit(a, b);
        }
    }

    // --- one and two lines ---
    void Single(int a) {
        int32_t indent = Left(a) - L_;
        int32_t gap = R_ - Right(a);
        int32_t width = R_ - L_;
        if (indent >= kIndentMin) {
            if (Word(a)->glyph_count == 1 && IsBullet(Code(a)) && SecondWord(a) != nullptr) {
                Mark(a, kLineListItem | kLineHanging | kLineParagraphEnd);
            } else if (gap < kIndentMin && width >= kWideBlock &&
                       std::max(Size(a) * kRightSizeFactor, width / 2) < indent) {
                Mark(a, kLineRight | kLineParagraphEnd);
            } else if (std::abs(gap - indent) >= std::min(width / 8, kCentreTolerance)) {
                Mark(a, kLineRagged | kLineParagraphEnd);
            } else {
                Mark(a, kLineCentred | kLineParagraphEnd);
            }
            return;
        }
        const WordRecord* second = SecondWord(a);
        // Takes an unindented line for a labelled item when the first word is followed closely by
        // a widely spaced second one that is not in lower case. The reach of over 200 keeps a line
        // that is hardly more than its label from counting.
        if (second != nullptr && second->rect.left - Word(a)->rect.left < kLabelSecondWord &&
            second->blanks_before >= 2 && !IsLower(WordFirstCode(second)) &&
            Right(a) - Word(a)->rect.left > kLabelLineReach) {
            Mark(a, kLineListItem | kLineHanging | kLineParagraphEnd);
        } else {
            Mark(a, kLineRagged | kLineParagraphEnd);
        }
    }

    // True when one line overhangs the other on both sides by similar amounts, as centred lines
    // do. For 100..500 over 150..445 the overhangs are 50 and 55, 5 apart. Lines with both edges
    // within 21 are refused, because they look the same as full lines.
    bool Nested(int a, int b) const {
        bool both_close = std::abs(Left(a) - Left(b)) <= kNestedEdges &&
                          std::abs(Right(a) - Right(b)) <= kNestedEdges;
        bool a_wider = Left(a) < Left(b) && Right(a) > Right(b);
        bool b_wider = Left(b) < Left(a) && Right(b) > Right(a);
        if (both_close || !(a_wider || b_wider)) {
            return false;
        }
        int32_t lo = std::abs(Left(a) - Left(b));
        int32_t ro = std::abs(Right(a) - Right(b));
        return std::abs(lo - ro) < 2 * Size(a) || (lo > kNestedOverhang && ro > kNestedOverhang &&
                                                   std::abs(lo - ro) < kNestedOverhangDiff);
    }

    // Tries the cases in order, and the first that returns wins: unrelated lines, an item with its
    // text below, two centred lines, then the left edges. If a is flagged as going on, the
    // unrelated case is skipped and the two lines are weighed together.
    void Pair(int a, int b) {
        if (!GoesOn(a)) {
            bool apart = Right(a) <= Left(b) || Right(b) <= Left(a);
            if (std::abs(Size(a) - Size(b)) >= 2 || apart) {
                Single(a);
                Single(b);
                // Single judges b without knowing a. When the sizes differ by just 2 and the left
                // edges nearly agree, a centred b under a ragged a takes the alignment of a
                // instead.
                if (std::abs(Size(a) - Size(b)) == 2 && std::abs(Left(a) - Left(b)) <= 5 &&
                    (g_[b]->flags & kLineCentred) != 0 && (g_[a]->flags & kLineRagged) != 0) {
                    Clear(b, kLineCentred);
                    Mark(b, kLineRagged);
                }
                End(b);
                return;
            }
        }
        // b starts under the second word of a, and a had no room for b's first word, so b carries
        // on the text after a label. An initial in a produces the same shape, so it gets no item
        // bits.
        if (std::abs(Left(b) - SecondWordLeft(a)) <= kSameEdge && Right(a) + W(b) > R_) {
            Mark(a, kLineJustified);
            if (!Initial(a)) {
                Mark(a, kLineListItem | kLineHanging);
            }
            End(b);
            return;
        }
        if (Nested(a, b)) {
            int32_t lo = std::abs(Left(a) - Left(b));
            int32_t ro = std::abs(Right(a) - Right(b));
            bool same_style = (Word(b)->flags & 0x0003) == (LastWord(a)->flags & 0x0003);
            // A centred line grows by half a word on each side. If a with half of b's first word
            // would reach at least 10 past b, the break was forced and the two lines are one
            // paragraph. With a ending at 500 and a word 80 wide that is 540, so b may end at 530
            // at most. Otherwise each line is a paragraph.
            if (!IsBullet(Code(b)) && lo <= kNestedOverhang && ro <= kNestedOverhang &&
                W(b) / 2 + Right(a) >= Right(b) + 10 && same_style) {
                Mark(a, kLineCentred);
                End(b);
            } else {
                Mark(a, kLineCentred | kLineParagraphEnd);
                Mark(b, kLineCentred | kLineParagraphEnd);
            }
            return;
        }
        int32_t s = 3 * Size(a);
        if (std::abs(Left(b) - Left(a)) <= s) {
            // The > 0 test keeps out a line without a second word, whose -10 would match another
            // -10.
            if (SecondWordLeft(a) > 0 &&
                std::abs(SecondWordLeft(a) - SecondWordLeft(b)) <= kSameEdge) {
                // Second words in line are not enough by themselves, since ordinary text can align
                // by chance. It takes a wide blank after the first word, or a single-glyph bullet
                // on both lines, to make two items.
                if (SecondWord(a)->blanks_before >= 2 || (OneGlyphBullet(a) && OneGlyphBullet(b))) {
                    Mark(a, kLineListItem | kLineHanging | kLineParagraphEnd);
                    Mark(b, kLineListItem | kLineHanging | kLineParagraphEnd);
                    return;
                }
            } else if (!GoesOn(a) && (Right(b) - Left(b)) - (Right(a) - Left(a)) > kLongerLine &&
                       NotLower(b)) {
                Mark(a, kLineJustified | kLineParagraphEnd);
                Mark(b, kLineJustified);
            }
        } else if (Left(b) - Left(a) > s) {
            // b is indented by more than three sizes. If it also reaches at least as far right as
            // a, it opens a new paragraph; if it stops short, it is the indented remainder of a
            // hanging paragraph begun by a.
            if (Right(b) >= Right(a)) {
                End(a);
                Mark(b, kLineFirstIndent);
            } else {
                Mark(a, kLineHanging);
                if (std::abs(Left(b) - SecondWordLeft(a)) <= kSameEdge) {
                    Mark(a, kLineListItem);
                }
            }
        } else {
            // a is the indented line here. It still ends its own paragraph if b's first word would
            // have fitted after it with three sizes to spare.
            Mark(a, kLineFirstIndent);
            if (Fits(a, b, 3) && !GoesOn(a)) {
                End(a);
            }
        }
        // The left-edge cases that did not return arrive here with their bits kept; what follows
        // adds an alignment and the paragraph ends.
        bool lefts_differ = std::abs(Left(a) - Left(b)) >= kLeftsDiffer;
        bool rights_close = std::abs(Right(a) - Right(b)) <= kRightsClose;
        if (R_ - Right(a) < kNearRight && Size(a) < kSmallSize && !IsBullet(Code(b)) &&
            (lefts_differ || rights_close)) {
            Mark(a, kLineJustified);
            End(b);
            return;
        }
        Mark(a, kLineRagged);
        // When a had no room for b's first word and five sizes more, b continues it and only b
        // ends a paragraph. A bullet on b starts a new paragraph whatever the room.
        if (!Fits(a, b, 5) && !IsBullet(Code(b))) {
            End(b);
        } else {
            End(a);
            Mark(b, kLineRagged | kLineParagraphEnd);
        }
    }

    // --- three lines and more ---
    int32_t BaselineOf(int i) const { return WordBaselineRow(Word(i)); }

    // Cuts a stretch where the baseline distance changes by more than one and a half sizes of its
    // first line. At size 20 the limit is 30: baselines 0, 40, 80, 160, 200 have distances 40, 40,
    // 80, 40, so the jump to 80 closes the first three lines as a block.
    void SpacingSplit(int a, int b) {
        int s = a;
        bool have = false;
        int32_t prev = 0;
        for (int i = a; i < b; ++i) {
            int32_t d = BaselineOf(i + 1) - BaselineOf(i);
            if (!have) {
                prev = d;
                have = true;
                continue;
            }
            if (2 * std::abs(d - prev) > 3 * Size(s)) {
                // A narrower distance means that line i belongs with the lines after it, so the
                // cut falls before i and the new distance is kept as the measure. A wider one puts
                // the cut after i, and the wide gap must not become the measure of the next block,
                // so have is reset.
                if (d < prev) {
                    if (i - 1 >= s) {
                        Block(s, i - 1);
                    }
                    s = i;
                    prev = d;
                } else {
                    Block(s, i);
                    s = i + 1;
                    have = false;
                }
                continue;
            }
            prev = d;
        }
        if (s <= b) {
            Block(s, b);
        }
    }

    // A cut can leave one or two lines, so those cases are sent back to Single and Pair; the tests
    // further down index at least three lines. The right edges are asked first, and centres and
    // left edges only count when they show no pattern.
    void Block(int a, int b) {
        if (a == b) {
            Single(a);
            return;
        }
        if (b == a + 1) {
            Pair(a, b);
            return;
        }
        int profile = RightEdgeProfile(a, b);
        if (profile == 1) {
            ProfileAlignedRights(a, b);
        } else if (profile == 2) {
            JustifiedBlockMark(a, b);
        } else {
            int centres = CentresAlignedTest(a, b);
            if (centres == 0) {
                if (LeftsAlignedTest(a, b)) {
                    LeftAlignedBlockMark(a, b);
                } else {
                    MixedBlockMark(a, b);
                }
                // Comes after the marking because it copies the first line's finished bits to the
                // other bullet lines.
                BulletRunsFix(a, b);
            } else if (centres == 1) {
                CentredBlockMark(a, b);
            } else {
                CentredBothEdges(a, b);
            }
        }
    }

    // Answers 1 when neighbouring right edges stay within 10 while the left edges vary, 2 when at
    // least four lines end close to the next line or the one after it, and 0 otherwise. The 2
    // needs a block of five lines or more, as the last line is not counted.
    int RightEdgeProfile(int a, int b) const {
        int count = b - a + 1;
        bool rights = true;
        int same_left = 0;
        int streak = 0;
        bool four = false;
        int close = 0;
        for (int i = a; i < b; ++i) {
            rights = rights && std::abs(Right(i) - Right(i + 1)) <= kRightProfile1;
            if (LeftSameAsNext(i)) {
                ++same_left;
                four = four || ++streak >= 3;
            } else {
                streak = 0;
            }
            // Looking at the next line but one lets a single odd line pass: with right edges 600,
            // 540, 600 the first line still counts as close.
            bool near = std::abs(Right(i) - Right(i + 1)) < kSameEdge ||
                        (i + 2 <= b && std::abs(Right(i) - Right(i + 2)) < kSameEdge);
            close += near ? 1 : 0;
        }
        // For five lines at most two of the four neighbouring pairs may share a left edge, and
        // four lines in a row with the same left edge rule the pattern out, since that would be
        // flush text.
        if (rights && same_left <= count - 3 && !four) {
            return 1;
        }
        return close >= 4 ? 2 : 0;
    }

    // Right edges that agree fit justified as well as right-aligned text, so the left edges
    // decide. The block is taken as right-aligned only when they are neither aligned, nor aligned
    // after the first line, nor mostly the same.
    void ProfileAlignedRights(int a, int b) {
        if (LeftsAlignedTest(a, b)) {
            Mark(a, kLineJustified);
            End(b);
            return;
        }
        if (LeftsAlignedTest(a + 1, b)) {
            if (Left(a) - Left(a + 1) > kShifted) {
                Mark(a, kLineJustified | kLineFirstIndent);
            } else if (Left(a + 1) - Left(a) > kShifted) {
                Mark(a, kLineJustified | kLineHanging);
                if (std::abs(Left(a + 1) - SecondWordLeft(a)) <= kSameEdge) {
                    Mark(a, kLineListItem);
                }
            } else {
                Mark(a, kLineJustified);
            }
            End(b);
            return;
        }
        if (LeftSameAsNext(a) && MostLeftsSameTest(a, b)) {
            int p = a;
            for (int i = a + 1; i <= b; ++i) {
                if (Left(i) < Left(i - 1) - kBackLeft) {
                    if (LeftsAlignedTest(i, b)) {
                        Mark(p, kLineJustified);
                        End(b);
                    }
                    return;
                }
                // A step to the right opens a paragraph only if the following line returns to the
                // left edge from before the step. Without that check a change of margin would read
                // as a first-line indent.
                if (Left(i) - Left(i - 1) >= kIndentStep && Has(i + 1) && i + 1 <= b &&
                    std::abs(Left(i + 1) - Left(i - 1)) <= kSameEdge) {
                    ParagraphClose(p, i - 1, R_, true);
                    Mark(i, kLineFirstIndent);
                    p = i;
                }
            }
            return;
        }
        RightAlignedBlockMark(a, b);
    }

    // Compares neighbours, not the whole range, so a slow drift such as 100, 118, 136 passes.
    // Lines beside an initial are left out, and a range of one line is aligned.
    bool LeftsAlignedTest(int a, int b) const {
        for (int i = a + 1; i <= b; ++i) {
            if (!Beside(i) && std::abs(Left(i) - Left(i - 1)) > kLeftsAligned) {
                return false;
            }
        }
        return true;
    }

    bool MostLeftsSameTest(int a, int b) const {
        int apart = 0;
        for (int i = a; i < b; ++i) {
            apart += LeftSameAsNext(i) ? 0 : 1;
        }
        return apart <= 2;
    }

    int CentresAlignedTest(int a, int b) const {
        for (int i = a + 1; i <= b; ++i) {
            // The last pair is held a little tighter: a change of exactly 20 passes inside the
            // block but fails at its last line.
            int32_t change = std::abs((Left(i) + Right(i)) - (Left(i - 1) + Right(i - 1)));
            if (change > kCentres || (i == b && change >= kCentres)) {
                return 0;
            }
        }
        int both = 0;
        for (int i = a; i < b; ++i) {
            both += LeftSameAsNext(i) && RightSameAsNext(i) ? 1 : 0;
        }
        return both > (b - a) - both ? 2 : 1;
    }

    // Handles lines that share centres because they are full. If the first two start together, the
    // block is one justified paragraph; otherwise the line before the first pair that does is
    // taken as a centred heading and the justified text begins after it.
    void CentredBothEdges(int a, int b) {
        if (LeftSameAsNext(a)) {
            Mark(a, kLineJustified);
            End(b);
            return;
        }
        for (int i = a + 1; i < b; ++i) {
            if (LeftSameAsNext(i)) {
                Mark(i - 1, kLineCentred | kLineParagraphEnd);
                Mark(i, kLineJustified);
                End(b);
                return;
            }
        }
    }

    // Hanging items from line g: answers the last line of the items, or -1.
    int HangingItemsFind(int g, int b) const {
        // Both words of the first line must not be in lower case, which also makes sure that a
        // second word exists and that the edge taken from it below is real.
        if (!NotLower(g) || !SecondNotLower(g)) {
            return -1;
        }
        int items = 1;
        int last = g;
        int32_t edge = SecondWordLeft(g);
        for (int i = g + 1; i <= b; ++i) {
            // Tested before the check for a new item, so a line starting at the text edge counts
            // as a continuation even if its words could pass for a label and text.
            if (std::abs(Left(i) - edge) <= kItemEdge) {
                // The previous line stopped although this line's first word and four sizes more
                // would have fitted within this line's right edge, so the item was over and this
                // line is not its continuation.
                if (Right(i - 1) + 4 * Size(i) + W(i) < Right(i)) {
                    break;
                }
                last = i;
                continue;
            }
            if (NotLower(i) && SecondNotLower(i) &&
                std::abs(SecondWordLeft(i) - edge) <= kItemSecondWord) {
                ++items;
                // The edge follows the newest item, which lets the text edge shift by up to 8 from
                // item to item.
                edge = SecondWordLeft(i);
                last = i;
                continue;
            }
            break;
        }
        // One item alone is no list. With two or more the answer is greater than g, so a caller
        // that continues after it always moves forward.
        return items >= 2 ? last : -1;
    }

    // Expects the range that HangingItemsFind answered. The items are measured against their own
    // widest line, not the column edge, so that a list narrower than the column is not called
    // ragged just for that.
    void HangingItemsMark(int g, int last) {
        int32_t right = 0;
        for (int i = g; i <= last; ++i) {
            right = std::max(right, Right(i));
        }
        int32_t edge = SecondWordLeft(g);
        int start = g;
        // Runs one past last so that the final item is closed by the same code as the others.
        for (int i = g + 1; i <= last + 1; ++i) {
            bool new_item = i > last || std::abs(Left(i) - edge) > kItemEdge;
            if (!new_item) {
                continue;
            }
            Mark(start, kLineListItem | kLineHanging);
            ParagraphClose(start, i - 1, right, false);
            if (i <= last) {
                edge = SecondWordLeft(i);
                start = i;
            }
        }
    }

    // Splits a block whose right edges mostly agree. A clearly short line ends a paragraph, and a
    // single indented line starts one. The first line needs its own handling, since an initial or
    // an indent there has no line before it to compare with.
    void JustifiedBlockMark(int a, int b) {
        Mark(a, kLineJustified);
        int from = a;
        if (Initial(a)) {
            int i = a;
            // Left edges beside the initial are no guide, so only a right edge more than 20 short
            // ends a paragraph here. The general walk then resumes from the last of these lines.
            while (i + 1 <= b && Top(i + 1) < Bottom(a)) {
                if (Right(i + 1) < Right(i) - kShifted && !GoesOn(i)) {
                    End(i + 1);
                    if (i + 2 <= b) {
                        Mark(i + 2, kLineJustified);
                    }
                }
                ++i;
            }
            from = i;
        } else if (std::abs(Left(a) - Left(a + 1)) > kShifted && LeftSameAsNext(a + 1)) {
            // The second and third lines agree and the first stands apart, so the first line
            // carries the indent. An outdented first line is not marked hanging when the lines
            // turn out to be a list of items.
            if (Left(a + 1) <= Left(a)) {
                Mark(a, kLineFirstIndent);
            } else if (HangingItemsFind(a, b) < 0) {
                Mark(a, kLineHanging);
            }
        }
        for (int g = from; g + 1 <= b; ++g) {
            int n = g + 1;
            // With right edges 600, 600, 420 the third line is 180 short of the one before and
            // ends the paragraph; a drop of 20 or less is taken as normal unevenness.
            if (Right(n) < Right(g) - kShifted) {
                End(n);
                if (n + 1 <= b) {
                    Mark(n + 1, kLineJustified);
                    ParagraphStartIndent(n + 1, b);
                }
            } else if (!Beside(n) && std::abs(Left(n) - Left(g)) > kShifted && n + 1 <= b &&
                       std::abs(Left(n + 1) - Left(g)) <= kBackLeft) {
                // n alone is shifted and the line after it returns to the edge of g, so n is the
                // first line of a new paragraph and g ends the old one, even though g may be full.
                End(g);
                Mark(n, kLineJustified);
                ParagraphStartIndent(n, b);
            }
        }
        End(b);
    }

    // Called for a line that has just opened a paragraph. It can only compare with the next line,
    // so a paragraph opened by the block's last line gets no indent bit.
    void ParagraphStartIndent(int s, int b) {
        if (s + 1 > b) {
            return;
        }
        if (Left(s + 1) < Left(s) - kShifted) {
            Mark(s, kLineFirstIndent);
        } else if (Left(s + 1) > Left(s) + kShifted && HangingItemsFind(s, b) < 0) {
            Mark(s, kLineHanging);
        }
    }

    // The next line's first word would have fitted in front of line i.
    bool FitsBefore(int i, int32_t width) const { return Left(i) - width > L_; }

    // Right-aligned lines grow to the left, so room for the next line's first word is looked for
    // in front of the line. Room alone is not enough to end a paragraph; the next line must also
    // start with a capital.
    void RightAlignedBlockMark(int a, int b) {
        Mark(a, kLineRight);
        for (int i = a; i < b; ++i) {
            if (FitsBefore(i, W(i + 1)) && IsUpper(Code(i + 1))) {
                End(i);
                Mark(i + 1, kLineRight);
            }
        }
        End(b);
    }

    void CentredBlockMark(int a, int b) {
        Mark(a, kLineCentred);
        for (int i = a; i < b; ++i) {
            // Another word would widen a centred line by half on each side, so half its width is
            // what must fit.
            int32_t half = W(i + 1) / 2;
            bool ends = FitsBefore(i, half) && IsUpper(Code(i + 1));
            // Ends a paragraph without needing a capital when the line stays at least 76 inside
            // the page's text on both sides and the half word fits on both. With text from 20, a
            // line starting at 100 is 80 inside, and a word 100 wide would take it to 50.
            if (!ends && v_.locate_state != 1 && Left(i) - v_.text_left >= kFarFromExtent &&
                v_.text_right - Right(i) >= kFarFromExtent && Left(i) - half >= v_.text_left &&
                Right(i) + half <= v_.text_right) {
                ends = true;
            }
            if (ends) {
                End(i);
                Mark(i + 1, kLineCentred);
            }
        }
        End(b);
    }

    // Label lines (a short capital first word before a word not in lower
    // case) outnumbering the continuation lines under their text.
    bool LabelListTest(int a, int b) const {
        // Each line must be either a label line or a continuation under the newest label's text; a
        // single other line makes the answer false. As no label is known at the start, the first
        // line must be one. Three labels with two continuations pass, two with two do not.
        int labels = 0;
        int continuations = 0;
        int item = -1;
        for (int i = a; i <= b; ++i) {
            if (item >= 0 && std::abs(Left(i) - SecondWordLeft(item)) <= kLabelTextEdge) {
                ++continuations;
                continue;
            }
            bool label = Word(i)->glyph_count < 4 && NotLower(i) && SecondNotLower(i) &&
                         (item < 0 ||
                          (std::abs(Left(i) - Left(item)) <= kLabelLeft &&
                           std::abs(SecondWordLeft(i) - SecondWordLeft(item)) <= kLabelTextEdge));
            if (!label) {
                return false;
            }
            ++labels;
            item = i;
        }
        return labels >= 2 && labels > continuations;
    }

    // Relies on LabelListTest having passed for the same range, which is why the labels' positions
    // are not compared with each other again.
    void LabelListMark(int a, int b) {
        int item = -1;
        for (int i = a; i <= b; ++i) {
            bool continuation =
                item >= 0 && std::abs(Left(i) - SecondWordLeft(item)) <= kLabelTextEdge;
            if (!continuation && Word(i)->glyph_count < 4 && NotLower(i) && SecondNotLower(i)) {
                Mark(i, kLineListItem | kLineHanging);
                if (i > a) {
                    End(i - 1);
                }
                item = i;
            }
        }
        End(b);
    }

    // Chooses between three readings of text with a common left edge: justified lines that reach
    // the column's right edge, a list of short lines that each stand alone, and ragged paragraphs
    // split where a line broke early. The counts gathered first decide which one applies.
    void LeftAlignedBlockMark(int a, int b) {
        if (LabelListTest(a, b)) {
            LabelListMark(a, b);
            return;
        }
        int count = b - a + 1;
        int not_lower = 0;
        int fits = 1;  // b counts as a line after which a word would fit
        int at_right = 0;
        int follow = 0;
        int32_t max_right = 0;
        int32_t min_left = 32767;
        for (int i = a; i <= b; ++i) {
            not_lower += NotLower(i) ? 1 : 0;
            if (i < b) {
                fits += Fits(i, i + 1, 0) ? 1 : 0;
                at_right += R_ - Right(i) <= kSameEdge && RightSameAsNext(i) ? 1 : 0;
            }
            if (i > a) {
                follow += std::abs(Right(i) - Right(i - 1)) <= kSameEdge ? 1 : 0;
            }
            max_right = std::max(max_right, Right(i));
            min_left = std::min(min_left, Left(i));
        }
        // Two lines or fewer at the column's edge may be chance, so a single one counts only with
        // two or more lines that end where the line before them did.
        if (at_right > 2 || (at_right == 1 && follow >= 2)) {
            Mark(a, kLineJustified);
            // A first line stopping more than 32 before the edge is a paragraph of its own, such
            // as a heading. The loop below starts at the second line and could not catch it.
            if (R_ - Right(a) > kJustifiedEarlyStop && !RightSameAsNext(a)) {
                End(a);
                Mark(a + 1, kLineJustified);
            }
            for (int i = a + 1; i < b; ++i) {
                if (std::abs(Right(i) - Right(i - 1)) > kRightMove && !RightSameAsNext(i) &&
                    !GoesOn(i)) {
                    End(i);
                    Mark(i + 1, kLineJustified);
                }
            }
            End(b);
            return;
        }
        bool narrow = 2 * (max_right - min_left) < v_.page_width;
        // The lines stand alone when more than four fifths of them had room for the next word: of
        // ten lines, nine must (45 > 40), as eight give only 40. A small narrow block also
        // qualifies if at most one line starts in lower case. Only paragraph ends are set here, no
        // alignment bit.
        if (Left(a) - L_ <= kStartsAtLeft &&
            (5 * fits > 4 * count ||
             (fits >= 1 && count <= 6 && not_lower >= count - 1 && narrow))) {
            for (int i = a; i <= b; ++i) {
                if (NotLower(i)) {
                    End(i);
                }
            }
            End(b);
            return;
        }
        Mark(a, kLineRagged);
        int p = a;
        for (int i = a; i < b; ++i) {
            // Room is measured to the block's longest line, not the column edge, because ragged
            // text may never reach that edge.
            bool closes = Fits(i, i + 1, 2, max_right) && NotLower(i + 1);
            // The first line of a paragraph may end it even before a lower-case word, but it then
            // needs room for twice the width of that word.
            if (!closes && i == p) {
                closes = Right(i) + 2 * W(i + 1) < max_right;
            }
            if (closes) {
                ParagraphClose(p, i, R_, false);
                p = i + 1;
            }
        }
        ParagraphClose(p, b, R_, false);
        ShortNumberLinesMark(a, b);
    }

    // Hanging items from line g close the open paragraph p before them; the
    // walk goes on after them.
    bool HangingItemsTake(int b, int* p, int* g) {
        // On success both p and g move to the line after the items, which can be b + 1; the
        // caller's loop and its closing step both allow for that. On failure neither is touched.
        int last = HangingItemsFind(*g, b);
        if (last < 0) {
            return false;
        }
        if (*p != *g) {
            ParagraphClose(*p, *g - 1, R_, true);
        }
        HangingItemsMark(*g, last);
        *p = *g = last + 1;
        return true;
    }

    void MixedBlockMark(int a, int b) {
        if (LabelListTest(a, b)) {
            LabelListMark(a, b);
            return;
        }
        // An outdented line above a label list is split off as its heading. Reading a + 1 relies
        // on Block passing at least three lines.
        if (Left(a) < Left(a + 1) - kMixedStep && LabelListTest(a + 1, b)) {
            Mark(a, kLineHanging | kLineParagraphEnd);
            LabelListMark(a + 1, b);
            return;
        }
        // p is the first line of the paragraph still open and g the line being compared with its
        // successor n. Lines before p are already closed, and p never passes g, so closing p..g or
        // p..g - 1 at each decision covers each line once.
        int p = a;
        int g = a;
        while (g < b) {
            int n = g + 1;
            if (Code(g) == kCodeListBullet && HangingItemsTake(b, &p, &g)) {
                continue;
            }
            if (std::abs(Left(n) - Left(g)) < kMixedStep) {
                // With equal left edges only the right edges can show a break: n reaches far
                // enough past g that its own first word would have fitted there. A lower-case
                // start on n overrules this, unless n holds an initial.
                if (Right(n) > Right(g) + 2 * Size(n) + W(n) && !GoesOn(g) &&
                    !(IsLower(Code(n)) && !Initial(n))) {
                    ParagraphClose(p, g, R_, false);
                    p = n;
                }
                g = n;
                continue;
            }
            if (Left(n) >= Left(g) + kMixedStep && !Initial(g)) {
                if (std::abs(Left(n) - SecondWordLeft(g)) <= kStartsAtLeft &&
                    HangingItemsTake(b, &p, &g)) {
                    continue;
                }
                // n is indented against g. If the line after n does not share that indent, n is a
                // first line and starts a paragraph; if it does, n must reach well past g before
                // it counts as a start.
                bool starts = !GoesOn(g) && !LeftSameAsNext(n);
                if (!starts) {
                    starts = Right(n) > Right(g) + kMixedReach &&
                             (Right(g) + W(n) + 2 * Size(n) < Right(n) || RightSameAsNext(n));
                }
                if (starts) {
                    ParagraphClose(p, g, R_, false);
                    p = n;
                } else if (Right(n) <= Right(g)) {
                    // n is indented and no longer than g, so g itself opens the paragraph that n
                    // continues. What was open before g is closed without g.
                    if (p != g) {
                        ParagraphClose(p, g - 1, R_, true);
                        p = g;
                    }
                } else if (p != g) {
                    ParagraphClose(p, g, R_, false);
                    p = n;
                } else {
                    Mark(g, kLineHanging);
                }
                g = n;
                continue;
            }
            if (Left(n) >= Left(g) + kMixedStep) {
                if (p != g) {
                    ParagraphClose(p, g - 1, R_, true);
                }
                // g holds an initial, so the lines beside it are indented by the initial and not
                // by a paragraph. They stay with g unless one reaches so far past g that its first
                // word would have fitted there.
                p = g;
                int i = n;
                for (; i <= b && Top(i) < Bottom(g); ++i) {
                    if (Right(g) + W(i) + 2 * Size(i) < Right(i)) {
                        ParagraphClose(p, i - 1, R_, false);
                        p = i;
                    }
                }
                // At least n is taken even if no line stands beside the initial, so the walk
                // cannot stay on the same line.
                g = std::max(n, i - 1);
                continue;
            }
            // n starts 12 or more pixels left of g.
            int32_t margin_left = Left(g) - L_;
            int32_t margin_right = R_ - Right(g);
            bool centred = margin_left > kHeadingMargin && margin_right > kHeadingMargin &&
                           std::abs(margin_left - margin_right) <= kHeadingMargin;
            if (Fits(g, n, 3) && centred && Right(n) > Right(g) + kHeadingMargin && NotLower(n)) {
                if (p != g) {
                    ParagraphClose(p, g - 1, R_, true);
                }
                Mark(g, kLineCentred | kLineParagraphEnd);
                p = n;
            } else if (std::abs(Left(g) - SecondWordLeft(n)) <= kItemSecondWord &&
                       HangingItemsFind(n, b) >= 0) {
                // g starts where the second word of n does, which would suit a first-line indent,
                // but n opens a list of items, so g must be closed before it.
                ParagraphClose(p, g, R_, false);
                p = n;
            } else if (Left(g) >= Right(n)) {
                ParagraphClose(p, g, R_, false);
                p = n;
            } else if (p != g && std::abs(Left(n) - Left(p)) <= 2 * Size(n)) {
                // n continues the open paragraph.
            } else if (!Fits(g, n, 5)) {
                // g had no room for n's first word, so the two belong together, and g, starting
                // further right, is the paragraph's first line. Whatever was open before it ends
                // at g - 1.
                if (p != g) {
                    ParagraphClose(p, g - 1, R_, true);
                }
                p = g;
                bool indent = !(Right(g) + Size(g) >= Right(n) && !GoesOn(g) && !LeftSameAsNext(n));
                if (indent) {
                    Mark(g, kLineFirstIndent);
                }
            } else {
                ParagraphClose(p, g, R_, false);
                p = n;
            }
            g = n;
        }
        // False when hanging items took the block's last line, as p is then b + 1 and nothing is
        // left open.
        if (p <= b) {
            ParagraphClose(p, b, R_, false);
        }
        ShortNumberLinesMark(a, b);
    }

    // Closes the paragraph a..b (`before`: a..b is what comes before the
    // line that starts the next one, measured with the stricter mean).
    void ParagraphClose(int a, int b, int32_t right_edge, bool before) {
        // Callers pass p..g - 1 freely, so an empty range is allowed and does nothing.
        if (a > b) {
            return;
        }
        if (a == b) {
            Single(a);
            return;
        }
        if (b == a + 1) {
            // Two lines give a single right edge to judge. If a stops 8 or more short it is
            // ragged, and if b's first word and five sizes would also have fitted, the lines are
            // two paragraphs.
            if (right_edge - Right(a) >= kSameEdge) {
                Mark(a, kLineRagged);
                if (Fits(a, b, 5, right_edge)) {
                    End(a);
                    Mark(b, kLineRagged);
                }
            } else {
                Mark(a, kLineJustified);
            }
            End(b);
            return;
        }
        int32_t sum = 0;
        int big = 0;
        int lines = 0;
        for (int i = a + 1; i <= b; ++i) {
            // Unevenness is the summed change between neighbouring right edges, with changes under
            // 8 ignored. Right edges 600, 590, 600, 575, 600 add up to 10 + 10 + 25 + 25 = 70, a
            // mean of 14 over five lines: ragged at the limit of 12, justified at the limit of 16
            // used with `before`.
            int32_t change = std::abs(Right(i) - Right(i - 1));
            if (change >= kCloseChange) {
                sum += change;
                big += change > kCloseBigChange ? 1 : 0;
            }
            ++lines;
            // A line flagged as going on although the next word would have fitted has an end that
            // is no measure of the margin, so the counting stops there.
            if (GoesOn(i) && i < b && Fits(i, i + 1, 0, right_edge)) {
                break;
            }
        }
        int32_t mean_limit = before ? 16 : 12;
        bool ragged = false;
        // The range has at least three lines here, so a count of one means that the loop stopped
        // at once. Only the first two right edges are then compared, against two sizes.
        if (lines == 1) {
            ragged = std::abs(Right(a) - Right(a + 1)) >= 2 * Size(a);
        } else {
            // From seven measured lines on, a high mean also needs more than two big changes, so
            // that one or two short lines do not turn a long justified paragraph ragged.
            ragged = sum / (lines + 1) >= mean_limit && (big > 2 || lines + 1 < 7);
        }
        Mark(a, ragged ? kLineRagged : kLineJustified);
        End(b);
    }

    void BulletRunsFix(int a, int b) {
        // Three glyphs or more mean that the bullet was read as part of the first word; a bullet
        // standing alone is not handled here.
        auto bullet_start = [&](int i) { return IsBullet(Code(i)) && Word(i)->glyph_count >= 3; };
        if (!bullet_start(a)) {
            return;
        }
        bool another = false;
        for (int i = a + 1; i <= b && !another; ++i) {
            another = bullet_start(i);
        }
        if (!another) {
            return;
        }
        auto hang = [&](int i) {
            if (i + 1 <= b && Left(i + 1) > Left(i) + kSameEdge && !IsBullet(Code(i + 1))) {
                Mark(i, kLineHanging);
            }
        };
        hang(a);
        // Read after hang(a), so a hanging first item passes that bit on. The paragraph end is
        // left out, or each copied line would end its paragraph at once.
        uint16_t bits = static_cast<uint16_t>(g_[a]->flags & ~kLineParagraphEnd);
        for (int i = a + 1; i <= b; ++i) {
            if (bullet_start(i)) {
                End(i - 1);
                Mark(i, bits);
                hang(i);
            }
        }
    }

    // Gives stretches of three or four short lines starting with a number a paragraph each;
    // shorter or longer stretches are left as they were marked. Runs after the paragraphs are
    // closed and adds to their bits.
    void ShortNumberLinesMark(int a, int b) {
        if (v_.locate_state == 1) {
            return;
        }
        int i = a;
        while (i <= b) {
            int j = i;
            while (j <= b && ShortNumberLine(j, b)) {
                ++j;
            }
            int n = j - i;
            if (n >= 3 && n <= 4) {
                for (int k = i; k < j; ++k) {
                    Mark(k, kLineRagged | kLineParagraphEnd);
                }
            }
            // Moves on by one line when none matched, otherwise the loop would stay at i.
            i = j > i ? j : i + 1;
        }
    }

    bool ShortNumberLine(int i, int b) const {
        if (v_.text_right - Right(i) < kShortNumberGap) {
            return false;
        }
        // The block's last line has no next word to try, so its distance from the text's right
        // edge is enough.
        if (i < b && !Fits(i, i + 1, 0, v_.text_right)) {
            return false;
        }
        return WordMostlyDigits(Word(i));
    }

    // The line bits pass to the runs; a list label that must stand apart
    // becomes a run of its own.
    Status RunsTakeBits() {
        // A failed TextRunCreate ends the walk at once: groups before it have passed on their
        // bits, while the failing group and those after it have not.
        for (RunGroup* g : g_) {
            if ((g->flags & kLineListItem) != 0 &&
                g->first_run->first_word != g->first_run->last_word) {
                TextRun* label = nullptr;
                WordRecord* w = g->first_run->first_word;
                Status st = TextRunCreate(heap_, w, w, &label);
                if (st != kOk) {
                    return st;
                }
                TextRun* rest = g->first_run;
                // The first word must leave the old run before it is measured again, or its box
                // would still include the label.
                rest->first_word = w->next;
                TextRunMeasure(rest);
                // The label now stands first in the group, so it takes over the tab and the
                // table-row bit. The rest gives up its tab and kLineAtTab, since it no longer
                // starts at the tab.
                label->next = rest;
                label->flags = static_cast<uint16_t>(rest->flags & kLineTableRow);
                label->tab = rest->tab;
                label->group = g;
                rest->tab = nullptr;
                rest->flags = static_cast<uint16_t>(rest->flags & ~kLineAtTab);
                g->first_run = label;
                RunGroupFinish(g);
            }
            // Layout bits go to the first run, which is the label if one was split off; the
            // paragraph end goes to the last run, where the line stops.
            g->first_run->flags =
                static_cast<uint16_t>(g->first_run->flags | (g->flags & ~kLineParagraphEnd));
            if ((g->flags & kLineParagraphEnd) != 0) {
                g->last_run->flags |= kLineParagraphEnd;
            }
        }
        return kOk;
    }

    std::vector<RunGroup*> g_;
    int32_t L_;
    int32_t R_;
    MemHeapId heap_;
    // Kept as a reference, so the values must outlive this object; LineLayoutAnalyse uses the
    // object within a single call.
    const ResultPageValues& v_;
};

}  // namespace

// Takes the lines from first to last, both included, with the column's edges. The heap is used
// only for list labels that become runs of their own, and a failure to create one is the only
// error answered.
Status LineLayoutAnalyse(RunGroup* first, RunGroup* last, int32_t left, int32_t right,
                         MemHeapId heap, const ResultPageValues& values) {
    LineLayout layout(first, last, left, right, heap, values);
    return layout.Run();
}

}  // namespace qel
