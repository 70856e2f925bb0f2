// The rules that judge a merged run of glyphs in the context of its pieces
// and neighbours. They encode the usual confusions of broken print: a 'd'
// that is really "cl", an 'm' that is "rn", an 'H' of two bars and a dash, a
// 'y' of a 'v' and its tail, brackets that make an 'O' or a 'D'.
#include <algorithm>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "passes/word_reseg.h"

namespace qel {
namespace {

// A penalty of this size or more turns the merged glyph into a reject. Scores run from good to
// bad, and doubled or raised ones can reach it too: a score of 128 doubled gives 256 and rejects,
// while 127 gives 254 and is only a bad score.
constexpr int kReject = 255;

bool Bar(uint8_t c) {
    return CharShapeHas(c, kShapeVerticalBar);
}
bool Round(uint8_t c) {
    return CharShapeHas(c, kShapeRound);
}
bool Mark(uint8_t c) {
    return CharShapeHas(c, kShapeSmallMark);
}
bool IsBarOrFt(uint8_t c) {
    return Bar(c) || c == 'f' || c == 't';
}
// A full stop passes as a dash once it is more than two wider than high: 9 by 6 does, 8 by 6 does
// not.
bool IsDashLike(const GlyphRecord* g, uint8_t c) {
    return c == '-' || (c == '.' && GlyphWidth(g) > GlyphHeight(g) + 2);
}
// The order of the pieces matters: either the small stroke comes before the body of the letter, or
// the ')' or '3' comes before its mark.
bool YPairTest(uint8_t x, uint8_t y) {
    return ((Mark(x) || x == ':') && (y == 'x' || y == 'v' || y == 127)) ||
           ((x == ')' || x == '3') && Mark(y));
}
int TopsApart(const GlyphRecord* a, const GlyphRecord* b) {
    return std::abs(a->rect.top - b->rect.top);
}

// Letters a narrow arc open to the right and one open to the left read as
// when they stand apart.
bool LeftArc(uint8_t c) {
    return c == '(' || c == '[' || c == '{' || c == 'c' || c == 'C' || c == 't';
}
bool RightArc(uint8_t c) {
    return Bar(c) || c == ')' || c == ']' || c == '}';
}

// The two sides of a small round letter whose thin top and bottom did not
// print (a face of hairlines scanned coarsely): a left arc and a right arc,
// level at top and bottom, each narrow and of the height of the word's small
// letters, close together and together about as wide as high. Apart they
// read as letters that would rise above the small letters (a 't', a dotted
// 'i', an 'l'); these do not, so they are no such letters.
bool ArcsOfSmallRoundLetter(const WordRecord* word, const GlyphRecord* a, const GlyphRecord* b,
                            uint8_t f, uint8_t l, int gap) {
    if (!LeftArc(f) || !RightArc(l) || !DotlessStem(word, a) || !DotlessStem(word, b)) {
        return false;
    }
    // The bounds are products, so no division rounds them. With low_size and h both 20, each piece
    // may be up to 13 wide, the gap up to 5 and the whole from 12 to 25 wide; a height under 16
    // fails.
    const int h = std::max(GlyphHeight(a), GlyphHeight(b));
    const int width = b->rect.right - a->rect.left;
    return h * 5 >= word->low_size * 4 && TopsApart(a, b) <= 2 &&
           std::abs(a->rect.bottom - b->rect.bottom) <= 2 && 3 * GlyphWidth(a) <= 2 * h &&
           3 * GlyphWidth(b) <= 2 * h && gap >= 0 && 4 * gap <= h && 5 * width >= 3 * h &&
           4 * width <= 5 * h;
}

// The two sides of a round capital ('O', 'C', 'G') whose thin top and bottom
// did not print: a narrow arc open to the right and a narrow piece to its
// right (the other arc, the terminals of a 'C', the spur of a 'G'), level at
// top and bottom and as tall as the word's capitals, close together and
// together about as wide as high. Brackets rise above the capitals and
// below the line, so a bracket beside a letter stands taller than it.
bool ArcsOfCapital(const WordRecord* word, const GlyphRecord* a, const GlyphRecord* b, uint8_t f,
                   int gap) {
    // Without a capital height there is nothing to measure against. The reading of the right piece
    // is not asked for, since an arc, a terminal or a spur may read as many things; only its shape
    // and place count.
    if (!LeftArc(f) || word->high_size == 0) {
        return false;
    }
    // With high_size 30 the height must lie from 24 to 33. At a height of 30 each piece may be up
    // to 15 wide, the gap up to 7 and the whole from 18 to 37 wide.
    const int h = std::max(GlyphHeight(a), GlyphHeight(b));
    const int width = b->rect.right - a->rect.left;
    return 5 * h >= 4 * word->high_size && 10 * h <= 11 * word->high_size && TopsApart(a, b) <= 2 &&
           std::abs(a->rect.bottom - b->rect.bottom) <= 2 && 2 * GlyphWidth(a) <= h &&
           2 * GlyphWidth(b) <= h && gap >= 0 && 4 * gap <= h && 5 * width >= 3 * h &&
           4 * width <= 5 * h;
}

// What the rules for one candidate read and write. ContextRulesApply fills it, one of the three
// rule functions sets the penalty, the state or the code, and ContextRulesApply then turns the
// penalty into a score. The pointers lead to the lattice's own records, so a write through them
// outlasts the call.
struct Run {
    ResegLattice* lattice;
    ResegCandidate* cand;
    GlyphRecord* gm;
    GlyphRecord* g[3];  // the run's first glyphs; g[2] is its last for three glyphs
    GlyphRecord* last_glyph;
    uint8_t reading;
    uint8_t first;
    // In a run of two this equals last, because g[1] is then the last glyph.
    uint8_t middle;
    uint8_t last;
    // These two stay 0 when the run has no neighbour on that side.
    uint8_t before;
    uint8_t after;
    GlyphRecord* ga;
    int length;
    // Lowest and highest score of the pieces, taken before the rules run and not updated by
    // RunScoresHigh.
    int lo;
    int hi;
    // 0 leaves the merged glyph's score alone; any other value replaces the score and is not added
    // to it.
    int penalty = 0;

    // Not final: a rejection set before or after it by the same rules wins when the penalty is
    // applied.
    void Certain() { cand->state = kResegCertain; }
    void Pair() { cand->state = kResegMarkPair; }
    void RejectIt() { penalty = kReject; }
    // Gives every piece the worst score among them, so 40, 90 and 60 all become 90. This changes
    // the lattice's glyphs, so a candidate judged later over the same pieces starts from the
    // raised scores.
    void RunScoresHigh() {
        for (int i = cand->first; i <= cand->last; ++i) {
            lattice->glyphs[i]->score = static_cast<uint8_t>(hi);
        }
    }
    bool AllMarks() const {
        const REPage* page = lattice->page;
        for (int i = cand->first; i <= cand->last; ++i) {
            if (!Mark(ResegLetter(page, lattice->glyphs[i]))) {
                return false;
            }
        }
        return true;
    }
};

// Rules for four glyphs or more. The first three tests look at the shape of the run alone and
// return at once; the rest weigh the case of the neighbours and can only make the score worse or
// reject.
void LongRunRules(Run& r) {
    int s = r.gm->score;
    if ((r.reading == 'y' || r.reading == 'v') && r.AllMarks()) {
        r.RunScoresHigh();
        r.Certain();
        return;
    }
    if (r.reading == 'M' && (Bar(r.first) || r.first == '/') && Bar(r.last) && s < 200) {
        r.Certain();
        return;
    }
    if (r.reading == 'H' && Bar(r.first) && Bar(r.last) && s < 200) {
        r.Certain();
        return;
    }
    // The rules below compare letter case with the neighbours, so a run that fills the whole word
    // has nothing to be compared with.
    if (r.before == 0 && r.after == 0) {
        return;
    }
    // A run that looks like an 'i' or 'l' up to a full stop is judged by the left neighbour alone.
    // It takes this branch even when that neighbour is not lower case, and so skips the general
    // rule for capitals.
    if (r.reading == 'L' && (r.first == 'i' || r.first == 'l') && r.last == '.') {
        if (CodeIsLower(r.before)) {
            r.penalty = s * 2;
        }
    } else if (CodeIsLower(r.before) || CodeIsLower(r.after)) {
        // A capital beside a lower-case letter is doubtful, an 'H' most of all. At a score of 60
        // an 'H' goes to 120 and another capital to 85; from 128 and 230 upwards they are
        // rejected.
        if (r.reading == 'H') {
            r.penalty = s * 2;
        } else if (CodeIsUpper(r.reading)) {
            r.penalty = s + 25;
        }
    }
}

// Rules for exactly three glyphs, chosen by what the merged glyph reads as. A reading without a
// case, or pieces that match no test, leave the penalty at 0 and the state as it was.
void ThreeRunRules(Run& r) {
    const GlyphRecord* g1 = r.g[0];
    GlyphRecord* g1w = r.g[0];
    const GlyphRecord* g2 = r.g[1];
    const GlyphRecord* g3 = r.g[2];
    uint8_t f = r.first, m = r.middle, l = r.last;
    int s = r.gm->score;
    switch (r.reading) {
        case 'C':
            if (f == '(') {
                r.Certain();
            } else if (f == 'c' || f == 'e' || f == '4') {
                r.RejectIt();
            }
            break;
        case 'D':
            if ((Bar(f) || f == '{') && m == ':' && l == ')') {
                r.Certain();
            }
            break;
        case 'F':
            if (f == 'k' && m == '\'' && l == '\'') {
                r.RejectIt();
            }
            break;
        case 'H':
            if (Bar(f) && (m == '-' || Mark(m)) && Bar(l) && s < 100) {
                r.Certain();
                // The first bar's own score is doubled, which makes the separate reading dearer.
                // The limit of 100 keeps the result at 198 or less, so it fits the byte.
                if (g1w->score < 100) {
                    g1w->score = static_cast<uint8_t>(g1w->score * 2);
                }
            }
            break;
        case 'N':
            if (Bar(f) && m == 'n' && l == 'f') {
                r.RejectIt();
            }
            break;
        case 'M':
            if ((Bar(f) || f == '/') && Bar(l)) {
                // A 'v' standing on the same line as the first bar is a letter of its own, so the
                // three stay apart. When the feet differ by more than 2, the 'v' can be the middle
                // of an 'M'.
                if (m == 'v' && std::abs(g1->rect.bottom - g2->rect.bottom) <= 2) {
                    r.RejectIt();
                } else if (s < 100) {
                    r.Certain();
                }
            }
            break;
        case 'T':
            if (Mark(f) && Bar(m) && Mark(l)) {
                r.Certain();
            }
            break;
        case 'W':
            // Two well-read letters and an apostrophe standing clearly off from them are kept as
            // three characters.
            if (f == 'f' && m == 't' && l == '\'' && g1->score < 100 && g2->score < 100 &&
                GapBeyondSlack(g2, g3, r.lattice->gap_slack) > 2) {
                r.RejectIt();
            }
            break;
        case 'X':
            if (m == '5') {
                r.RejectIt();
            }
            break;
        case 'm':
            if (f == 'n' && IsBarOrFt(l)) {
                // An 'n' and a stem make an 'm' only when their tops are level; a stem that rises
                // above or starts below the 'n' by 2 or more is a separate letter.
                if (TopsApart(g1, g3) <= 1) {
                    r.Certain();
                } else {
                    r.RejectIt();
                }
            } else if (f != 'n') {
                // A well-read round letter at the end speaks against an 'm'. Otherwise a last
                // piece scoring under 200 costs the merged glyph 20, and a worse one costs
                // nothing, as it is hardly a letter by itself.
                if (Round(l) && g3->score < 100) {
                    r.RejectIt();
                } else if (g3->score < 200) {
                    r.penalty = s + 20;
                }
            }
            break;
        case 's':
            if (Mark(f) && Mark(m) && (l == ':' || l == ';') && s < 150) {
                r.RunScoresHigh();
                r.Certain();
            }
            break;
        case 'v':
            if (r.AllMarks()) {
                r.Certain();
            }
            break;
        case 'w':
            if (f == 'v') {
                r.Certain();
            }
            break;
        case 'y':
            // Only the first two pieces are tested; the third may read as anything.
            if (YPairTest(f, m)) {
                r.RunScoresHigh();
                r.Certain();
            }
            break;
        case kCodeLigatureFfi:
        case kCodeLigatureFfl:
            // When all pieces score under 100 they are good letters by themselves, and the
            // ligature is refused. A first piece read as 'i' does not begin either ligature.
            if (f == 'i' || r.hi < 100) {
                r.RejectIt();
            }
            break;
        case '7':
            if (f == '3' && Mark(m) && Mark(l)) {
                // The merged glyph is renamed, since a '3' followed by two marks is taken for a
                // broken 'y' and not for the figure. Its score is still set from the pieces at the
                // end.
                r.gm->code = 'y';
                r.Certain();
            }
            break;
        case '&':
            if (m == '3' && l == '-' && GapBeyondSlack(g2, g3, r.lattice->gap_slack) > 0) {
                r.RejectIt();
            }
            break;
        default:
            break;
    }
}

// Rules for two glyphs. The round readings and arcs come first, then the switch by reading, then
// the test for a letter with a stray mark. Several tests may fire for one run: a later numeric
// penalty replaces an earlier one, and a rejection outweighs certainty unless a later penalty
// overwrites it.
void TwoRunRules(Run& r) {
    GlyphRecord* g1 = r.g[0];
    GlyphRecord* g2 = r.g[1];
    const GlyphRecord* gm = r.gm;
    uint8_t f = r.first, l = r.last;
    int s = gm->score;
    int g1h = GlyphHeight(g1);
    int tops = TopsApart(g1, g2);
    // No glyph follows the run, so a mark at its end may well be the full stop of the word.
    bool g2_ends_word = r.cand->last + 1 >= r.lattice->count;
    const QelRect& a = g1->rect;
    // The second piece as far from the first as its gap less the page's
    // slack: the rules' gaps are those of print whose letters hold together.
    QelRect b = g2->rect;
    // Only this copy changes; the glyph keeps its place. If a.right is 20 and the gap beyond slack
    // is 3, b.left becomes 23, so a test such as b.left > a.right + 1 asks for a corrected gap
    // over 1. The right edge stays as printed. Tops and bottoms grow downwards.
    b.left = a.right + GapBeyondSlack(g1, g2, r.lattice->gap_slack);
    uint8_t reading = r.reading;
    if (Round(reading)) {
        // Two brackets less than 6 apart form one round letter. Both pieces take the worse of
        // their two scores, so neither keeps an advantage by itself.
        if ((f == '(' || f == '{') && l == ')' && b.left < a.right + 6) {
            r.Certain();
            r.lattice->average = 255;
            g1->score = g2->score = static_cast<uint8_t>(r.hi);
        } else if (f == 'c' && l == ')') {
            if (tops < 3) {
                r.Certain();
            } else {
                r.RejectIt();
            }
        } else if (f == 'c' && Mark(l)) {
            r.Certain();
        } else if (f == 'd' && Bar(l)) {
            r.RejectIt();
        } else if (ArcsKind kind = RunArcsKind(r.lattice, r.cand); kind != kArcsNone) {
            r.Certain();
            // Beside a figure the joined arcs become the figure 0, whatever round letter they were
            // read as. The switch below still goes by the old reading.
            if (kind == kArcsZero) {
                r.gm->code = '0';
            }
        }
    } else if (RunArcsKind(r.lattice, r.cand) == kArcsCapital) {
        // Reached by a 'C' or 'G' that does not count as round; for such readings RunArcsKind can
        // give only the capital kind or none.
        r.Certain();
    }
    switch (reading) {
        case 'C':
            // A mark that ends no lower than one row below the letter's top hangs beside it like a
            // quote, and is not the lower or upper end of a 'C'.
            if (CodeIsAlnum(f) && (Mark(l) || l == 34 || l == 127) && b.bottom <= a.top + 1) {
                r.RejectIt();
            }
            if (f == '(' && (l == ';' || l == ':')) {
                r.Certain();
            }
            break;
        case 'D':
            if (f == '[' && l == ')') {
                r.Certain();
            } else if (Bar(f) && l == '3' && b.left <= a.right + 1) {
                r.Certain();
            }
            break;
        case 'E':
            // An 'e' starting more than 5 rows below the top of the bar is a small letter after a
            // stem, not the arms of an 'E'.
            if (Bar(f) && l == 'e' && b.top > a.top + 5) {
                r.RejectIt();
            } else if (f == 'E' && l == 'E' && a.right + 3 < b.right) {
                r.RejectIt();
            } else if (f == 'r' && Mark(l)) {
                r.RejectIt();
            } else if (f == 'F' && (l == '_' || l == '-')) {
                r.Certain();
            }
            // Tested by itself, after the chain, so a mark standing off from the 'F' is refused
            // whatever the chain decided.
            if (f == 'F' && Mark(l) && a.right < b.left) {
                r.RejectIt();
            }
            break;
        case 'F':
            if (f == 'p' && l == 'r' && g1->score < 50 && g2->score < 50 &&
                a.right + 2 < b.left) {
                r.RejectIt();
            }
            if (f == 'f' && Mark(l)) {
                r.RejectIt();
            }
            // The two dots must end more than a third of the bar's height above its foot, as the
            // arms of an 'F' do: for a bar 30 high, more than 10 rows.
            if (Bar(f) && (l == ':' || l == ';') && b.bottom + g1h / 3 < a.bottom) {
                r.Certain();
            }
            break;
        case 'H':
            // With only two pieces there is no crossbar between the stems, so they stay two
            // letters. ThreeRunRules accepts the 'H' when a dash or mark lies between them.
            if (IsBarOrFt(f) && IsBarOrFt(l)) {
                r.RejectIt();
            }
            if (Bar(f) && l == '4' && b.left > a.right + 1) {
                r.RejectIt();
            } else if ((f == 'L' && Bar(l)) || (f == 'P' && l == 'T') || (f == 'E' && Bar(l)) ||
                       (f == 'r' && Bar(l))) {
                r.RejectIt();
            }
            break;
        case 'L':
            if (f == 'f' && Mark(l) && a.right < b.left) {
                r.RejectIt();
            }
            // The foot of an 'L' neither hangs more than 2 rows below the stem, as a comma does,
            // nor stands more than 3 away from it, as a full stop may.
            if (Bar(f) && Mark(l) && (a.bottom + 2 < b.bottom || a.right + 3 < b.left)) {
                r.RejectIt();
            }
            if (Bar(f) && a.right + 5 < b.left) {
                r.RejectIt();
            }
            if (f == 't' && Mark(l)) {
                r.RejectIt();
            } else if (f == 'i' && Mark(l) && a.right + 3 < b.left) {
                r.RejectIt();
            }
            break;
        case 'M':
            if ((f == 'A' && l == 'f') || (f == 'b' && Bar(l)) || (Bar(f) && l == 'd') ||
                (f == 'h' && l == 'd')) {
                r.RejectIt();
            }
            break;
        case 'R':
            if (f == 'P' && Mark(l) && a.right < b.left) {
                r.RejectIt();
            }
            if (f == 'r' && l == 'e') {
                r.RejectIt();
            }
            break;
        case 'T':
            if (f == '7' && Mark(l) && b.bottom < a.top + 6) {
                r.Certain();
            }
            break;
        case 'U':
            if (f == 'L' && Mark(l) && a.top + g1h / 2 < b.bottom) {
                r.Certain();
            } else if (f == 'L' && Bar(l) && a.right + 1 < b.left) {
                r.RejectIt();
            }
            break;
        case 'V':
            if (f == '1' && l == '/') {
                r.RejectIt();
            } else if (f == '\\' && (l == '/' || Mark(l))) {
                r.Certain();
            }
            // A mark ending within the top rows of the stem is more likely an apostrophe after it
            // than the right arm of a 'V'.
            if (Bar(f) && Mark(l) && b.bottom < a.top + 4) {
                r.RejectIt();
            }
            break;
        case 'a':
            // At the end of a word a fairly well-read 't' and a mark may be a 't' with its full
            // stop. The 'a' stays possible at twice its score, 45 becoming 90.
            if (f == 't' && Mark(l) && g2_ends_word && g1->score < 150) {
                r.penalty = s * 2;
            } else if ((f == 'C' || f == 'c') && Bar(l) && a.right + 1 < b.left) {
                r.RejectIt();
            }
            break;
        case 'b':
            if ((f == 'L' || f == 't') && Bar(l)) {
                r.RejectIt();
            } else if (Bar(f) && (l == '-' || Round(l))) {
                r.RejectIt();
            }
            break;
        case 'c':
            if (IsBarOrFt(f) && Mark(l) && GlyphHeight(gm) < r.lattice->middle) {
                r.Certain();
            }
            break;
        case 'd':
            if (f == 'a' && l == 'l' && g1->score < 50 && g2->score < 50 && a.right < b.left) {
                r.RejectIt();
            } else if (f == 'r' && l == 'j' && a.bottom + 6 < b.bottom) {
                r.RejectIt();
            } else if (f == 'c' && l == 'i' && r.hi < 100) {
                r.RejectIt();
            } else if (s > 2 * (g1->score + g2->score) &&
                       ((f == 'r' && (l == 't' || l == 'i' || l == 'f')) ||
                        (f == 'c' && (l == 'i' || l == 'l')) ||
                        (f == 't' && (l == 'i' || l == 'l')))) {
                // The merged 'd' must not read much worse than its pieces: with pieces at 20 and
                // 25, a 'd' scoring over 90 is refused for these pairs.
                r.RejectIt();
            }
            break;
        case 'f':
            if (f == '/' && Mark(l)) {
                r.Pair();
            } else if (Bar(f) && Mark(l) && b.bottom < a.top + 6) {
                r.Certain();
            }
            break;
        case 'h':
            if (Bar(f)) {
                // The arch of an 'h' starts well below the top of its stem and stands on the same
                // line. For a stem 40 high the second piece must start at least 10 rows lower,
                // with the feet at most 2 apart.
                if (b.top < a.top + g1h / 4 || std::abs(a.bottom - b.bottom) > 2) {
                    r.RejectIt();
                } else if (l != 'a' && l != 's') {
                    r.Certain();
                }
            }
            // The tests from here on can still refuse an 'h' that the one above made certain.
            if (f == 'i' && g1->score < 100) {
                r.RejectIt();
            } else if (b.top < a.top + 1) {
                r.RejectIt();
            }
            if (Bar(f) && l == 'n') {
                r.RejectIt();
            }
            if (f == 'f' && l == 'a' && r.hi < 100) {
                r.RejectIt();
            }
            break;
        case 'i':
            if (Mark(f) && (Bar(l) || l == 'L')) {
                r.Certain();
            }
            break;
        case 'm':
            if (f == 'r' || IsBarOrFt(f)) {
                if (tops < 3) {
                    if (l == 'a' || l == 'o' || (l >= 217 && l <= 220)) {
                        r.RejectIt();
                    } else if (l == 'n' && Mark(r.after) && r.ga != nullptr &&
                               r.ga->rect.bottom + 2 < b.top) {
                        // The mark after the run ends above the top of the 'n', as an apostrophe
                        // does, and here that speaks for keeping the two letters apart.
                        r.RejectIt();
                    }
                } else {
                    r.RejectIt();
                }
            } else if ((f == 'n' || f == 'u') && IsBarOrFt(l) && tops > 2 && g1h < 40) {
                r.RejectIt();
            }
            if (f == 'i' && l == 'n' && a.top + GlyphHeight(g2) / 4 <= b.top) {
                r.RejectIt();
            }
            if (l == 'D' && g2->score < 100) {
                r.RejectIt();
            }
            if (f == 'n' && l == '-') {
                r.RejectIt();
            }
            // Certain for level tops, unless the test of the following mark has already rejected
            // the run; that rejection stands.
            if (f == 't' && l == 'n' && tops < 3) {
                r.Certain();
            }
            if (f == 'a' && (IsBarOrFt(l) || Mark(l))) {
                r.RejectIt();
            }
            break;
        case 'n':
            // The second letter rises above the 'r' by at least a quarter of its height, 6 rows
            // for an 'r' 24 high, and stands apart from it. The two legs of an 'n' would be level.
            if (f == 'r' && (l == 't' || l == 'i') && b.top + g1h / 4 <= a.top &&
                a.right + 1 < b.left) {
                r.RejectIt();
            }
            if (f == 'r' && Mark(l) && g2_ends_word && g1->score < 150) {
                r.penalty = s * 2;
            }
            // Two stems with level tops are the legs of an 'n'. Being certain, the run later takes
            // half the better piece's score.
            if (IsBarOrFt(f) && IsBarOrFt(l) && tops < 2) {
                r.Certain();
            }
            break;
        case 'p':
            if (Bar(f) && l == '3') {
                r.Certain();
            } else if (f == 'n' && l == 's' && (gm->flags & kGlyphContinues) != 0) {
                r.RejectIt();
            }
            break;
        case 'r':
            if (IsBarOrFt(f) && Mark(l)) {
                r.Certain();
            } else if (f == 'r' && Mark(l) && b.top + 7 < a.top) {
                r.RejectIt();
            }
            break;
        case 'u':
            if ((IsBarOrFt(f) || Mark(f)) && (l == ':' || l == 'c' || l == 's' || Bar(l)) &&
                tops < 2) {
                r.Certain();
            }
            break;
        case 'w':
            if (f == 't' && l == 'r' && g1->score < 100 && g2->score < 100) {
                r.penalty = s * 2;
            } else if (f == 'z' && Round(l)) {
                r.RejectIt();
            }
            break;
        case 'y':
            if (f == ')' && l == 'z' && s < 100) {
                r.Certain();
            }
            if ((f == '3' || f == '}') && Mark(l)) {
                r.Certain();
            }
            break;
        case 'z':
            if (f == '7' && Mark(l) && a.right < b.left) {
                r.RejectIt();
            }
            break;
        case kCodeLigatureFi:
        case kCodeLigatureFl:
        case kCodeLigatureFf:
            if (Bar(f) && IsBarOrFt(l)) {
                r.RejectIt();
            } else if ((f == 'r' || f == 't') && Bar(l)) {
                r.RejectIt();
            } else if ((g1->flags & kGlyphContinues) != 0 && g2->bitmap == g1->bitmap) {
                r.RejectIt();
            }
            break;
        case '&':
            if (f == '4' && l == '-' && a.right + 1 < b.left) {
                r.RejectIt();
            } else if (f == 's' && Mark(l) && a.right + 1 < b.left) {
                r.RejectIt();
            }
            break;
        case '%':
            if (f == 'T' && Round(l)) {
                r.RejectIt();
            } else if (Mark(f) && l == '7' && b.left > a.right + 2) {
                r.RejectIt();
            } else if (Mark(f) && l == 's' && a.bottom <= b.top) {
                r.RejectIt();
            }
            break;
        case '?':
            if (Mark(f) && l == '7') {
                r.RejectIt();
            }
            break;
        case '4':
            // A dash or mark before a stem is more likely a sign and a figure than the open left
            // side of a '4'.
            if ((IsDashLike(g1, f) || Mark(f)) && Bar(l)) {
                r.RejectIt();
            }
            if ((Mark(f) || f == '-') && (l == '6' || l == '4')) {
                r.RejectIt();
            }
            break;
        case '/':
            // Two marks, the second reaching down at least nearly to the top of the first, get the
            // good score of a certain run, but the state stays as it was.
            if (Mark(f) && Mark(l) && b.bottom + 2 > a.top) {
                r.penalty = r.lo / 2;
            } else if (f == '/' && Mark(l)) {
                r.Certain();
            } else if (f == 's' && Mark(l)) {
                r.RejectIt();
            }
            break;
        case '3':
            if ((Mark(f) || f == '-') && (l == 'x' || l == 'v') && b.bottom + 2 < a.top &&
                a.right + 1 < b.right) {
                // The letter lies wholly above the mark, as the arms of a 'y' lie above its tail,
                // so the merged glyph is renamed from '3' to 'y'.
                r.gm->code = 'y';
                r.Certain();
            }
            break;
        default:
            break;
    }
    // One piece already reads as the merged letter and the other is a small mark, such as an 'e'
    // and a speck read together as 'e'. Only a run that no rule has settled is marked so, and a
    // rejection still resets it.
    if (r.cand->state == kResegOrdinary && s < 100) {
        if ((Mark(f) && l == reading) || (Mark(l) && f == reading)) {
            r.Pair();
        }
    }
}

// The two sides of a figure 0 whose thin top and bottom did not print,
// beside a figure (the left side, thickest at its middle, may read as a
// stem): level with it at top and bottom, each narrow, close
// together and together narrower than high, as figures are. Brackets
// around a figure stand taller than it.
bool ArcsOfZero(const GlyphRecord* a, const GlyphRecord* b, const GlyphRecord* figure, uint8_t f,
                uint8_t l, int gap) {
    if (figure == nullptr || (!LeftArc(f) && !Bar(f)) || !RightArc(l)) {
        return false;
    }
    // The neighbouring figure sets the scale. If it is 30 high, each side may be up to 20 wide,
    // the gap up to 7 and the whole from 12 to 29 wide, with tops and bottoms within 1 of the
    // figure's.
    const QelRect& d = figure->rect;
    const int h = GlyphHeight(figure);
    const int width = b->rect.right - a->rect.left;
    for (const GlyphRecord* g : {a, b}) {
        if (std::abs(g->rect.top - d.top) > 1 || std::abs(g->rect.bottom - d.bottom) > 1 ||
            3 * GlyphWidth(g) > 2 * h) {
            return false;
        }
    }
    return gap >= 0 && 4 * gap <= h && 5 * width >= 2 * h && width < h;
}

}  // namespace

// Tells whether a run of exactly two glyphs is the two sides of one round character, and which
// kind. It changes nothing, so callers may ask at any time. The kinds are tried in the order small
// letter, zero, capital, and the first that fits is returned.
ArcsKind RunArcsKind(const ResegLattice* lattice, const ResegCandidate* candidate) {
    if (lattice == nullptr || candidate == nullptr || candidate->glyph == nullptr ||
        candidate->last != candidate->first + 1 || candidate->last >= lattice->count) {
        return kArcsNone;
    }
    const REPage* page = lattice->page;
    const uint8_t reading = ResegLetter(page, candidate->glyph);
    const bool round_capital = reading == 'C' || reading == 'G';
    if (!Round(reading) && !round_capital) {
        return kArcsNone;
    }
    // A small 'o' read from pieces as tall as capitals is no letter of the
    // word's; the other round readings may join them as one.
    const bool capital = reading != 'o';
    const GlyphRecord* a = lattice->glyphs[candidate->first];
    const GlyphRecord* b = lattice->glyphs[candidate->last];
    const uint8_t f = ResegLetter(page, a);
    const uint8_t l = ResegLetter(page, b);
    const int gap = GapBeyondSlack(a, b, lattice->gap_slack);
    // Tried before the figure test, so arcs of small-letter size stay a letter even beside a
    // figure. 'C' and 'G' skip both tests and can only come out as capitals.
    if (!round_capital && ArcsOfSmallRoundLetter(lattice->word, a, b, f, l, gap)) {
        return kArcsSmallLetter;
    }
    // A figure on either side will do; the bounds check leaves out the side where the word ends.
    for (int at : {candidate->first - 1, candidate->last + 1}) {
        if (at >= 0 && at < lattice->count) {
            const GlyphRecord* g = lattice->glyphs[at];
            if (!round_capital && CodeIsDigit(ResegLetter(page, g)) &&
                ArcsOfZero(a, b, g, f, l, gap)) {
                return kArcsZero;
            }
        }
    }
    return capital && ArcsOfCapital(lattice->word, a, b, f, gap) ? kArcsCapital : kArcsNone;
}

// Tells whether two pieces are a stem and the open bowl beside it, as in a broken 'b' or 'd', or
// two facing brackets that make a bowl alone. The readings pick the case first, then the measures
// must agree.
bool OpenBowlPieces(const REPage* page, const WordRecord* word, const GlyphRecord* a,
                    const GlyphRecord* b) {
    if (word == nullptr || a == nullptr || b == nullptr) {
        return false;
    }
    const uint8_t f = ResegLetter(page, a);
    const uint8_t l = ResegLetter(page, b);
    // The side left of a 'd''s stem is as often read as a 'c' or a 't' (the
    // top of the arc reaching right); as narrow as a bracket it is no such
    // letter of the face, which is about as wide as the small letters are high.
    const bool narrow_left = (f == 'c' || f == 't') && 3 * GlyphWidth(a) <= 2 * GlyphHeight(a);
    const bool stem_first = (Bar(f) || f == 't') && l == ')';
    const bool stem_last = (f == '(' && (Bar(l) || l == 't')) || (narrow_left && Bar(l));
    if (!stem_first && !stem_last && !(f == '(' && l == ')')) {
        return false;
    }
    // An arc has to reach at least four fifths of the small letters' height: 16 when low_size is
    // 20.
    auto arc = [word](const GlyphRecord* g) {
        return DotlessStem(word, g) && 5 * GlyphHeight(g) >= 4 * word->low_size;
    };
    // A null stem means two facing arcs. The bowl is then a, and both pieces must pass as arcs.
    const GlyphRecord* stem = stem_first ? a : stem_last ? b : nullptr;
    const GlyphRecord* bowl = stem == a ? b : a;
    if (!arc(bowl) || (stem == nullptr && !arc(a)) || (stem == nullptr && !arc(b))) {
        return false;
    }
    // The bowl gives the scale when there is a stem, because the stem may rise far above it or
    // hang below it.
    const int h = stem == nullptr ? std::max(GlyphHeight(a), GlyphHeight(b)) : GlyphHeight(bowl);
    if (stem != nullptr) {
        // The stem is at most half as wide as the bowl is high and covers the bowl's whole height,
        // give or take 2 rows at either end.
        if (2 * GlyphWidth(stem) > h || stem->rect.top > bowl->rect.top + 2 ||
            stem->rect.bottom < bowl->rect.bottom - 2) {
            return false;
        }
    } else if (TopsApart(a, b) > 2 || std::abs(a->rect.bottom - b->rect.bottom) > 2) {
        return false;
    }
    // This is the printed gap, without the page's slack taken off, and it may be wider than for
    // the closed round letters. With h 20 the gap may reach 13 and the whole be 12 to 25 wide.
    const int gap = b->rect.left - a->rect.right;
    const int width = b->rect.right - a->rect.left;
    return gap >= 0 && 3 * gap <= 2 * h && 5 * width >= 3 * h && 4 * width <= 5 * h;
}

bool RunJoinsArcs(const ResegLattice* lattice, const ResegCandidate* candidate) {
    return RunArcsKind(lattice, candidate) != kArcsNone;
}

// Recognises a pair whose second half belongs to the glyph after it. If '1' and '(' are taken as a
// pair and ')' follows, the two brackets may be one '0'. The glyph after the pair must therefore
// exist, and the first glyph must itself read as a figure.
bool PairEndsInSideOfZero(const ResegLattice* lattice, const ResegCandidate* candidate,
                          uint8_t code, uint8_t code2) {
    if (lattice == nullptr || candidate == nullptr || !CodeIsDigit(code) || !LeftArc(code2) ||
        candidate->last != candidate->first + 1 || candidate->last + 1 >= lattice->count) {
        return false;
    }
    const REPage* page = lattice->page;
    const GlyphRecord* figure = lattice->glyphs[candidate->first];
    const GlyphRecord* a = lattice->glyphs[candidate->last];
    const GlyphRecord* b = lattice->glyphs[candidate->last + 1];
    return CodeIsDigit(ResegLetter(page, figure)) &&
           ArcsOfZero(a, b, figure, ResegLetter(page, a), ResegLetter(page, b),
                      GapBeyondSlack(a, b, lattice->gap_slack));
}

// Judges one merged run and writes the verdict into its glyph and state; the rules may also raise
// the pieces' scores and the lattice's average. A run of one glyph, a run past the end of the
// lattice or a candidate without a merged glyph is left as it is.
void ContextRulesApply(ResegLattice* lattice, const ResegNode* node, ResegCandidate* cand) {
    if (lattice == nullptr || cand == nullptr || cand->glyph == nullptr ||
        cand->last <= cand->first || cand->last >= lattice->count) {
        return;
    }
    const REPage* page = lattice->page;
    // The empty braces matter: the neighbours start at 0, ga at null and the penalty at 0, and the
    // code below sets the neighbours only where there are any.
    Run r{};
    r.lattice = lattice;
    r.cand = cand;
    r.gm = cand->glyph;
    r.length = cand->last - cand->first + 1;
    for (int i = 0; i < 3; ++i) {
        // Positions past the run repeat its last glyph, so for two glyphs g[2] equals g[1] and no
        // entry is left null.
        int at = std::min<int>(cand->first + i, cand->last);
        r.g[i] = lattice->glyphs[at];
    }
    r.last_glyph = lattice->glyphs[cand->last];
    r.reading = ResegLetter(page, r.gm);
    r.first = ResegLetter(page, r.g[0]);
    r.middle = ResegLetter(page, r.g[1]);
    r.last = ResegLetter(page, r.last_glyph);
    r.lo = 255;
    r.hi = 0;
    for (int i = cand->first; i <= cand->last; ++i) {
        r.lo = std::min<int>(r.lo, lattice->glyphs[i]->score);
        r.hi = std::max<int>(r.hi, lattice->glyphs[i]->score);
    }
    // The glyph on the path that leads to this run comes before the lattice's own glyph, since the
    // path may have chosen another reading for that place.
    if (node != nullptr && node->parent != nullptr && node->glyph != nullptr) {
        r.before = ResegLetter(page, node->glyph);
    } else if (cand->first > 0) {
        r.before = ResegLetter(page, lattice->glyphs[cand->first - 1]);
    }
    if (cand->last + 1 < lattice->count) {
        r.ga = lattice->glyphs[cand->last + 1];
        r.after = ResegLetter(page, r.ga);
    }
    if (r.length >= 4) {
        LongRunRules(r);
    } else if (r.length == 3) {
        ThreeRunRules(r);
    } else {
        TwoRunRules(r);
    }
    // A certain run takes half of its best piece's score, so it beats each piece: scores of 40 and
    // 90 give 20. This replaces any smaller penalty set by the rules, but not a rejection.
    if (cand->state == kResegCertain && r.penalty < kReject) {
        r.penalty = r.lo / 2;
    }
    if (r.penalty != 0) {
        if (r.penalty >= kReject) {
            // Rejection also takes back the certain or mark-pair state, so a refused run carries
            // no claim from a rule that fired earlier.
            r.gm->code = kCodeReject;
            r.gm->score = 255;
            cand->state = kResegOrdinary;
        } else {
            r.gm->score = static_cast<uint8_t>(r.penalty);
        }
    }
}

}  // namespace qel
