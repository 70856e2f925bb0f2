// Shape tests for characters the classifier tells apart poorly: the vertical
// strokes (1 I l i ! t f /), the round letters (c e o) and r against t, f and
// l. They read a glyph's bitmap (row and column ink counts, gaps, bars,
// serifs) and name the character, keep a set of possible stem characters, or
// have no opinion. Beside them, the small tests that look at a glyph with its
// neighbours: the i-dot test, the stem context class, the number context
// tests, the stem run, the round class and the dollar test.
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"
#include "postproc/postproc_context.h"

namespace qel {

// Byte 0: the decided code, 127 when a set of stem characters remains, 0 for
// no opinion. Slots 1-7 stand for ! 1 I i l f t: the character when it stays
// possible, 0 when excluded, 255 when the test said nothing.
struct ShapeResult {
    uint8_t b[8];
};
constexpr uint8_t kShapeUndecided = 127;
constexpr uint8_t kShapeSilent = 255;
// Slot of a stem character (1-7), 0 for any other code.
int ShapeSlotOf(uint8_t code);

// The bitmap of a glyph as the shape tests read it: rows of bytes_per_row
// bytes, 1 = ink, the most significant bit leftmost.
struct GlyphBits {
    const uint8_t* p = nullptr;
    int bpr = 0;
    int h = 0;
    int Cols() const { return 8 * bpr; }
    bool Ink(int x, int r) const {
        return x >= 0 && x < Cols() && r >= 0 && r < h &&
               ((p[r * bpr + x / 8] >> (7 - x % 8)) & 1) != 0;
    }
    int RowCount(int r) const;
    // First and last ink column of a row; an empty row gives Cols(), Cols()-1.
    void RowEdges(int r, int* first, int* last) const;
    // First and last ink column over rows [from, to); false when none.
    bool InkColumns(int from, int to, int* first, int* last) const;
};

int8_t ShapeTestDispatch(uint8_t code, const GlyphRecord* glyph, const WordRecord* word,
                         ShapeResult* out, const PostProcContext* context);
int ShapeResultAllows(uint8_t code, const ShapeResult& r);
int ShapeResultIs(uint8_t code, const ShapeResult& r);
// The tests the classifier asks (declared for it in the classifier's entry
// header) work on the open run's bitmap heap; these take the bitmap itself.
uint8_t ShapeDotStemOf(const GlyphBits& bits, uint8_t glyph_flags);
uint8_t ShapeRtflOf(const GlyphBits& bits);
void ShapeDecideCeo(const GlyphBits& bits, ShapeResult* out);
// Answers the stem kind (0-7, 17, 33, 47) and writes the shape result.
int ShapeDecideStem(const WordRecord* word, const GlyphRecord* glyph, const GlyphBits& bits,
                    ShapeResult* out, const PostProcContext* context);
// The i-dot test: *measure 0 when the glyph's bitmap is not to be read.
Status StemWaistRatio(const GlyphRecord* glyph, const WordRecord* word, const WordWorkBuffer* b,
                      const PostProcContext* context, uint16_t* measure);
int StemContextKind(const WordWorkBuffer* b, const PostProcContext* context);
int DigitSpanContext(const WordWorkBuffer* b);
int NumberContext(const WordWorkBuffer* b, const PostProcContext* context);
void StemRunAfter(const PostProcContext* context, const GlyphRecord* glyph, uint8_t* count,
                  uint8_t* code);
// 1-6, or 0 (no opinion) for a glyph without height.
int RoundClassOf(const PostProcContext* context, const WordRecord* word,
                 const GlyphRecord* glyph);
int DollarShapeTest(const PostProcContext* context, const GlyphRecord* glyph);
int IsStemLikeCode(uint8_t code);
int IsRoundLikeCode(uint8_t code);
// Two alike blots about as high as wide, one well above the other: a colon
// whatever the classifier read.
bool ColonShapeIs(const GlyphBits& bits);
// A dot over a comma: two blocks of rows, the lower taller than it is wide
// and than the upper block by two rows and a quarter or more. The tail of a
// semicolon may print so thin that its comma reads as a second dot; the two
// dots of a colon are alike.
bool SemicolonShapeIs(const GlyphBits& bits);
// A straight stem down the left quarter from a sixth under the top to a
// sixth over the bottom (serifs and rounded corners aside), every row's
// first ink within a sixteenth of the width (at least one pixel) of the
// others, and a bowl beside it above and below the middle (a row crossed
// twice): a B, where the two bowls of an 8 pinch in at its waist (a
// thickened copy fills the waist but for a pixel or two).
bool LeftStemShapeIs(const GlyphBits& bits);
// A bar with an arm at each end, both pointing the same way: '[' or ']',
// else 0.
uint8_t BracketShapeOf(const GlyphBits& bits);
// Two straight strokes meeting at a point about halfway down, their open
// ends on the other side: '<' or '>', else 0. A parenthesis is curved (its
// side runs nearly straight down near the middle and bends at the ends), a
// brace's point sits on straight stems. A heavy stroke blunts the point: it
// may run straight down about as many rows as the stroke is wide.
uint8_t AngleShapeOf(const GlyphBits& bits);
// A blot of spokes about as wide as high: an asterisk, not a ring, caret,
// tilde or pair of quotes. `blunt` (a heavy face's asterisk, its spokes
// merging at the corners) lets four spoke ends on the box's edges do where
// five are wanted, when notches part the spokes.
bool AsteriskShapeIs(const GlyphBits& bits, bool blunt = false);
// Two strokes crossing from corner to corner, as high as wide or nearly: a
// multiplication sign or a letter x, not a round letter or a plus.
bool CrossShapeIs(const GlyphBits& bits);
// A bowl high on the left hung from two straight stems that run down the
// right side: a pilcrow.
bool PilcrowShapeIs(const GlyphBits& bits);
// Tall and narrow, its middle column crossed four or five times: the two
// stacked esses of a section sign.
bool SectionShapeIs(const GlyphBits& bits);
// A small figure low on the right standing on a flat foot, where a
// percent sign has a ring: the 2 of a vulgar half.
bool HalfShapeIs(const GlyphBits& bits);
// A 4, closed or open at its top: a full-width bar low in the glyph, one
// narrow stem on the right under it (a foot may widen its lowest rows), and
// over it a stroke that slants left going down beside the stem.
bool FourShapeIs(const GlyphBits& bits);
// A hash: down a middle column two short bars, each at most a quarter of its
// height, with blank above, between and below them (an 8 is crossed three
// times), and the two stems apart above, between and below the bars.
bool HashShapeIs(const GlyphBits& bits);
// A 3: over the middle third of its height nothing on its left quarter,
// ink on its right quarter above and below the middle, and an arm reaching
// from left of the middle into the right half at mid-height (an S has its
// spine on the left there).
bool ThreeShapeIs(const GlyphBits& bits);
// Whether every row from the glyph's first inked row to its last holds ink
// (no gap under an i's dot or an accent); false for no ink.
bool InkRowsUnbroken(const GlyphBits& bits);
// A stem whose upper fifth stands alone in the left half over one
// closed bowl low in the glyph: a small b. An S encloses nothing, a 6
// curls right at its top, a d has its stem on the right.
bool StemBowlShapeIs(const GlyphBits& bits);
// A ring around a smaller letter: one piece from top to bottom whose middle
// column is crossed four times or more (not an accented e).
bool AtShapeIs(const GlyphBits& bits);
// One short stroke whose middle runs steadily right going down, by at least
// half its height: a grave accent, whatever mark the classifier read. A
// typewriter's grave stands steeper: with `steep` a third of its height
// does (for a mark the classifier also took for a grave).
bool GraveShapeIs(const GlyphBits& bits, bool steep = false);
// One or two solid blots side by side in rows [from, to), each at least
// about as high as wide, with one run of ink on every row (no hole, no
// fork): the strokes of a quote, or a comma. Answers the number of blots, 0
// for any other shape.
int QuoteBlotsOf(const GlyphBits& bits, int from, int to);
// Exactly two blocks of ink rows parted by blank rows: *upper_end is the
// first blank row under the upper block, *lower_start the first row of the
// lower block.
bool TwoRowBlocksOf(const GlyphBits& bits, int* upper_end, int* lower_start);
// A question mark drawn in a glyph `width` pixels wide: a hook over a dot
// that stands apart under it, low, short, about as wide as high and no
// wider than half the glyph, and under the hook's top a row that crosses
// its end and its curve. A 7 is one stroke and its bar runs on into it.
bool QuestionMarkShapeIs(const GlyphBits& bits, int width);
// The accent over a letter, read from its drawing in rows [from, to) (the
// block of rows above the letter's body): two blots side by side are a
// diaeresis, a peak whose legs part going down a circumflex, a closed loop
// a ring, a wide wave a tilde, and one slanted stroke an acute or a grave
// by the way it leans. kAccentNone when the drawing is none of these.
enum AccentMark : uint8_t {
    kAccentNone = 0,
    kAccentAcute,
    kAccentGrave,
    kAccentCircumflex,
    kAccentDiaeresis,
    kAccentTilde,
    kAccentRing,
};
AccentMark AccentMarkOf(const GlyphBits& bits, int from, int to);
// The glyph's bitmap as the open run reads it; empty (p null) without one.
GlyphBits GlyphBitsOf(const PostProcContext* context, const GlyphRecord* glyph);

}  // namespace qel
