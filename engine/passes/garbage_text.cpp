#include "passes/garbage_text.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "classifier/char_tables.h"
#include "classifier/glyph_edit.h"
#include "classifier/handle_blocks.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "passes/pass_steps.h"
#include "passes/record_release.h"
#include "passes/word_baselines.h"
#include "passes/word_scripts.h"

namespace qel {
namespace {

constexpr uint8_t kCodeNoiseRead = 247;
constexpr uint8_t kCodeSquareBullet = 254;
constexpr uint8_t kCodeBullet = 223;
constexpr uint16_t kBlockTextKept = 0x0100;
constexpr uint16_t kBlockNotWorthSplitting = 0x0008;
constexpr uint16_t kOptionDraft = 0x0001;
constexpr int kSmallLineHigh = 16;  // lines lower than this are small print
constexpr int kUnreadMean = 128;    // a line's mean score when no glyph is read
constexpr int kRightMarginGap = 4;  // words this far right of the text edge are the margin's
constexpr int kLineEndGap = 24;
constexpr int kLeftMarginGap = 4;
constexpr int kBulletGap = 8;
constexpr uint8_t kCodeQuoteFirst = 0x91;  // the single and double curly quotes
constexpr uint8_t kCodeQuoteLast = 0x94;
constexpr int kLoneMarkSlack = 2;    // pixels
constexpr int kRowSlack = 2;         // pixels
constexpr int kMarksAloneReach = 4;  // x-heights: a word of marks this near a word is no speck
constexpr int kLoneMarkReach = 4;    // quarters of the x-height: a word this near may own a mark

bool ReadsReject(uint8_t r) {
    return r == kCodeReject || r == kCodeNoiseRead;
}
bool ReadsThin(uint8_t r) {
    return CharShapeHas(r, kShapeVerticalBar) || r == 'i' || r == '!';
}
bool ReadsMark(uint8_t r) {
    return CharShapeHas(r, kShapePunctuation) || r == '"';
}
bool Suspect(const WordRecord* w) {
    return (w->flags & kWordSuspect) != 0;
}

// A dash or underscore much wider than high and low against the word's
// capitals.
bool FlatDash(uint8_t r, const GlyphRecord* g, const WordRecord* w) {
    const int h = GlyphHeight(g);
    return (r == '-' || r == '_') && 2 * h < GlyphWidth(g) && 4 * h < w->high_size;
}

// What the word classes know of a word: its glyph kinds and mean score; or
// an answer found while walking its glyphs.
struct WordKinds {
    uint32_t n = 0;
    uint32_t rejects = 0;
    uint32_t thin = 0;
    uint32_t marks = 0;
    uint32_t alnum = 0;
    uint32_t mean = 0;
    int early = -1;  // an answer, -1 none
};

WordKinds WordKindsOf(const REPage* page, const RELine* line, const WordRecord* word,
                      bool noise_class) {
    WordKinds k;
    k.n = WordGlyphTotal(word);
    uint32_t sum = 0;
    uint32_t scored = 0;
    const bool alone = line != nullptr && line->first_word == word && word->next == nullptr;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        const uint8_t r = BaseReading(page, g);
        if (r == kCodeSquareBullet) {
            k.early = kWordClean;
            return k;
        }
        if (k.n == 1) {
            if (r == kCodeBullet) {
                k.early = noise_class && alone ? kWordNoise : kWordClean;
                return k;
            }
            if (FlatDash(r, g, word)) {
                k.early = kWordClean;
                return k;
            }
            if (noise_class && alone && ReadsMark(r)) {
                k.early = kWordNoise;
                return k;
            }
        }
        if (ReadsReject(r)) {
            ++k.rejects;
        } else {
            sum += g->score;
            ++scored;
        }
        k.thin += ReadsThin(r) ? 1 : 0;
        k.marks += ReadsMark(r) ? 1 : 0;
        k.alnum += CodeIsAlnum(r) ? 1 : 0;
    }
    k.mean = scored > 0 ? sum / scored : sum;
    return k;
}

// The rules the two word classes share; `doubtful` is the answer of a word
// that is likely noise.
uint8_t WordKindsClass(const WordKinds& k, const WordRecord* word, uint8_t doubtful) {
    const uint32_t n = k.n;
    const uint32_t m = k.mean;
    if (n == k.rejects || m > 96) {
        return kWordNoise;
    }
    if (n < 3 && k.rejects > 0 && (k.alnum == 0 || m > 48 || k.thin + k.marks > 0)) {
        return kWordNoise;
    }
    const uint32_t bad = k.thin + k.marks + k.rejects;
    if (n >= 3 && k.rejects > 0 && (bad * 10 > n * 8 || n > k.alnum * 3) && m >= 68) {
        return doubtful;
    }
    if (n < 4) {
        const bool spaced =
            word->blanks_before > 8 || (word->next != nullptr && word->next->blanks_before > 8);
        if ((bad > 0 && Suspect(word) && m > 64) || (k.marks + k.rejects > 1 && m > 64) ||
            (m > 67 && k.alnum < n + k.thin) || (bad == n && m > 64 && spaced)) {
            return doubtful;
        }
        return kWordClean;
    }
    if ((bad == n && m > 64) || (2 * k.alnum <= n && m > 64)) {
        return doubtful;
    }
    return kWordClean;
}

// ---- Removal ----

void LineEmpty(RELine* line, RemovedRecords* removed) {
    WordRecord* w = line->first_word;
    line->first_word = nullptr;
    line->word_count = 0;
    while (w != nullptr) {
        WordRecord* next = w->next;
        w->next = nullptr;
        removed->Word(w);
        w = next;
    }
}

// Takes `from` and every word after it out of the line.
void LineCutFrom(RELine* line, WordRecord* from, RemovedRecords* removed) {
    WordRecord** at = &line->first_word;
    while (*at != nullptr && *at != from) {
        at = &(*at)->next;
    }
    if (*at == nullptr) {
        return;
    }
    *at = nullptr;
    for (WordRecord* w = from; w != nullptr;) {
        WordRecord* next = w->next;
        w->next = nullptr;
        removed->Word(w);
        if (line->word_count > 0) {
            --line->word_count;
        }
        w = next;
    }
}

// Takes the line's first words out while `out` holds for them; the first
// word left gets no gap before it.
template <typename Out>
void LineCutLeading(RELine* line, RemovedRecords* removed, Out out) {
    bool cut = false;
    while (line->first_word != nullptr && out(line->first_word)) {
        WordRecord* w = line->first_word;
        line->first_word = w->next;
        w->next = nullptr;
        removed->Word(w);
        if (line->word_count > 0) {
            --line->word_count;
        }
        cut = true;
    }
    if (cut && line->first_word != nullptr) {
        line->first_word->blanks_before = 0;
    }
}

// Empties the block. It stays in the page's chain, which the split of a
// sparse page's joined blocks walks; the stages after the word pass take
// blocks without lines out of the chain and lower the page's count then.
void BlockDrop(REBlock* block, RemovedRecords* removed) {
    for (RELine* l = block->first_line; l != nullptr; l = l->next) {
        LineEmpty(l, removed);
    }
    block->first_line = nullptr;
    block->line_count = 0;
}

struct LineFigures {
    uint32_t mean = 0;
    LineGlyphCounts c;
    uint32_t bad() const { return c.thin + c.marks + c.rejects; }
};

LineFigures FiguresOf(const REPage* page, const RELine* line) {
    LineFigures f;
    f.mean = LineGlyphStats(page, line, &f.c);
    return f;
}

// Whether the block is mostly short words (of few letters, or of several
// marks).
bool BlockMostlyShort(const REPage* page, const REBlock* block) {
    uint32_t words = 0;
    uint32_t short_words = 0;
    for (const RELine* l = block->first_line; l != nullptr; l = l->next) {
        for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            if (Suspect(w)) {
                continue;
            }
            ++words;
            uint32_t n = 0;
            uint32_t alnum = 0;
            for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                ++n;
                alnum += CodeIsAlnum(BaseReading(page, g)) ? 1 : 0;
            }
            const uint32_t other = n - alnum;
            if (alnum < 3 || (n < 6 && other >= 2) ||
                (n < 7 && (w->flags & (kWordVerified1 | kWordVerified2)) != 0) ||
                (n < 5 && other >= 1 && w->high_size < kSmallLineHigh)) {
                ++short_words;
            }
        }
    }
    return words <= short_words + 2;
}

// The block rule: true when the block was dropped.
bool BlockNoiseDrop(const REPage* page, REBlock* block, uint32_t empty_lines,
                    RemovedRecords* removed) {
    if ((block->flags & kBlockNotWorthSplitting) == 0) {
        LineGlyphCounts sum;
        for (const RELine* l = block->first_line; l != nullptr; l = l->next) {
            const LineFigures f = FiguresOf(page, l);
            sum.glyphs += f.c.glyphs;
            sum.rejects += f.c.rejects;
            sum.thin += f.c.thin;
            sum.marks += f.c.marks;
            sum.alnum += f.c.alnum;
        }
        const uint32_t g = sum.glyphs;
        const uint32_t r = sum.rejects;
        const uint32_t k = sum.marks;
        const uint32_t bad = sum.thin + k + r;
        const bool drop =
            (r > g / 5 && bad * 10 > g * 8) || (r > 0 && bad * 10 >= g * 7 && k + r >= g / 2) ||
            (r > g / 5 && bad * 10 > g * 6 && empty_lines >= BlockLineTotal(block) / 2) ||
            (g < 5 && k == g) || (g == 1 && sum.alnum == 0);
        if (!drop) {
            return false;
        }
    }
    BlockDrop(block, removed);
    return true;
}

// Defined with the lone marks below.
void LineDropKeepingPieces(const REPage* page, REBlock* block, RELine* line,
                           RemovedRecords* removed);

void LinesNoiseDrop(const REPage* page, REBlock* block, int64_t d, int64_t block_mean,
                    uint32_t small_drops, RemovedRecords* removed) {
    for (RELine* l = block->first_line; l != nullptr; l = l->next) {
        if (l->first_word == nullptr) {
            continue;
        }
        const LineFigures f = FiguresOf(page, l);
        const int64_t m = f.mean;
        const uint32_t g = f.c.glyphs;
        const uint32_t r = f.c.rejects;
        if (m > d - block_mean / 2 && f.bad() > g / 2) {
            LineDropKeepingPieces(page, block, l, removed);
        } else if (small_drops > 0 && l->high_size < kSmallLineHigh &&
                   (r > g / 10 || f.bad() > g / 2 || m > 64 || (r > 10 && m > 48 && m > d - 10))) {
            LineDropKeepingPieces(page, block, l, removed);
        }
    }
}

// Whether the line is a second take of another line of the block: the other
// line holds its whole box, at least half as tall as the other's (not a
// strip of marks or a thin line of small print beside the letters), and
// reads better. The line finder took pieces of that line's print (the tops
// of broken letters, its marks) a second time as a line of their own.
bool LineCopiesAnother(const REBlock* block, const RELine* line) {
    const QelRect& a = line->rect;
    const int32_t height = a.bottom - a.top;
    for (const RELine* o = block->first_line; o != nullptr; o = o->next) {
        const QelRect& b = o->rect;
        if (o != line && o->first_word != nullptr && b.left <= a.left && a.right <= b.right &&
            b.top <= a.top && a.bottom <= b.bottom && height < b.bottom - b.top &&
            2 * height >= b.bottom - b.top && o->mean_score < line->mean_score) {
            return true;
        }
    }
    return false;
}

void GarbageLinesDrop(const REPage* page, REBlock* block, RELine* const* garbage, uint32_t lines,
                      RemovedRecords* removed) {
    uint32_t emptied = 0;
    uint32_t small_drops = 0;
    int64_t mean_sum = 0;
    for (uint32_t i = 0; i < lines; ++i) {
        RELine* l = garbage[i];
        if (l == nullptr || l->first_word == nullptr) {
            continue;
        }
        const LineFigures f = FiguresOf(page, l);
        const uint32_t m = f.mean;
        const uint32_t g = f.c.glyphs;
        const uint32_t r = f.c.rejects;
        const uint32_t bad = f.bad();
        const bool mostly_bad = f.c.alnum < g / 2 || bad * 10 > g * 6;
        bool drop = m >= 97 || (r > g / 5 && (bad * 10 > g * 8 || (m > 57 && mostly_bad))) ||
                    (r > g / 10 && m > 67 && mostly_bad) || r == g ||
                    (mostly_bad && LineCopiesAnother(block, l));
        if (!drop && l->high_size < kSmallLineHigh &&
            (r > g / 5 || bad > g / 3 || l->mean_score > 144)) {
            drop = true;
            ++small_drops;
        }
        if (drop) {
            LineDropKeepingPieces(page, block, l, removed);
            ++emptied;
            mean_sum += m;
        }
    }
    if (emptied == 0) {
        return;
    }
    const int64_t d = mean_sum / emptied;
    int64_t score_sum = 0;
    int64_t largest = 0;
    const uint32_t all = BlockLineTotal(block);
    for (const RELine* l = block->first_line; l != nullptr; l = l->next) {
        score_sum += l->mean_score;
        largest = std::max<int64_t>(largest, l->mean_score);
    }
    const int64_t block_mean = all > 0 ? score_sum / all : 0;
    if ((block_mean * 3 < d && d - block_mean / 2 < largest) || small_drops > 0) {
        LinesNoiseDrop(page, block, d, block_mean, small_drops, removed);
    }
}

void DegradedLinesDrop(const REPage* page, RELine* const* garbage, uint32_t lines,
                       RemovedRecords* removed) {
    for (uint32_t i = 0; i < lines; ++i) {
        RELine* l = garbage[i];
        if (l == nullptr || l->first_word == nullptr) {
            continue;
        }
        const LineFigures f = FiguresOf(page, l);
        const uint32_t m = f.mean;
        const uint32_t g = f.c.glyphs;
        const uint32_t r = f.c.rejects;
        const uint32_t k = f.c.marks;
        const uint32_t bad = f.bad();
        if (m == kLineOfNoise || (r > g / 5 && bad * 10 > g * 8) ||
            (r > 0 && bad * 10 > g * 8 && k > g / 2 && m >= 49) ||
            (r > g / 5 && m > 57 && (f.c.alnum < g / 2 || bad * 10 > g * 6)) || r == g ||
            (k == g && g < 5) || (bad == g && m > 76 && f.c.thin < k + r)) {
            LineEmpty(l, removed);
        }
    }
}

// A good word: not suspect, more than `more_than` glyphs, and clean.
bool GoodWord(const REPage* page, const WordRecord* w, uint32_t more_than) {
    return !Suspect(w) && WordGlyphTotal(w) > more_than && WordClass(page, w) == kWordClean;
}

bool HoldsAlnum(const REPage* page, const WordRecord* w) {
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        if (CodeIsAlnum(BaseReading(page, g))) {
            return true;
        }
    }
    return false;
}

// Whether a word stands in the line as the words before it stand: the word
// before it holds a letter or digit, the two share their baseline (or their
// top and bottom), and the space between them is no wider than an x-height
// or a space between two words before them. A table's last column or a
// line's last word read badly is text there, not specks after the text.
bool StandsInRow(const REPage* page, const RELine* line, const WordRecord* w) {
    const WordRecord* prev = nullptr;
    int widest = line->low_size;
    for (const WordRecord* x = line->first_word; x != nullptr && x != w; x = x->next) {
        if (prev != nullptr) {
            widest = std::max<int>(widest, x->rect.left - prev->rect.right);
        }
        prev = x;
    }
    if (prev == nullptr || prev->next != w || !HoldsAlnum(page, prev) ||
        w->rect.left - prev->rect.right > widest) {
        return false;
    }
    const int tol = std::max(kRowSlack, line->low_size / 8);
    const bool bases =
        w->baseline_offset != kBaselineOffsetMax && prev->baseline_offset != kBaselineOffsetMax &&
        std::abs(w->rect.top + w->baseline_offset - (prev->rect.top + prev->baseline_offset)) <=
            tol;
    return bases || (std::abs(w->rect.top - prev->rect.top) <= tol &&
                     std::abs(w->rect.bottom - prev->rect.bottom) <= tol);
}

void RightMarginCut(const REPage* page, REBlock* block, RemovedRecords* removed) {
    int edge = INT_MIN;
    for (const RELine* l = block->first_line; l != nullptr; l = l->next) {
        for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            if (GoodWord(page, w, 3)) {
                edge = std::max<int>(edge, w->rect.right);
            }
        }
    }
    if (edge == INT_MIN) {
        return;
    }
    const int from = edge + kRightMarginGap;
    uint32_t good = 0;
    uint32_t clean = 0;
    uint32_t noise = 0;
    uint32_t other = 0;
    for (const RELine* l = block->first_line; l != nullptr; l = l->next) {
        for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            if (w->rect.left < from || StandsInRow(page, l, w)) {
                continue;
            }
            const uint8_t c = WordClass(page, w);
            if (c == kWordClean) {
                const GlyphRecord* g = w->first_glyph;
                const uint32_t n = WordGlyphTotal(w);
                if (n >= 2 || (n == 1 && CodeIsAlnum(BaseReading(page, g)) && g->score < 24)) {
                    ++good;
                }
                clean += Suspect(w) ? 0 : 1;
            } else if (c == kWordNoise) {
                ++noise;
            } else {
                ++other;
            }
        }
    }
    const uint32_t rest = noise + other;
    if (!(good < noise && (good * 5 < rest || (noise > 8 && good * 4 < rest && clean * 8 < rest) ||
                           (noise > 20 && good * 3 < noise && clean == 0)))) {
        return;
    }
    for (RELine* l = block->first_line; l != nullptr; l = l->next) {
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            if (w->rect.left >= from && !StandsInRow(page, l, w)) {
                LineCutFrom(l, w, removed);
                break;
            }
        }
    }
}

void LineEndsCut(const REPage* page, RELine* const* end_suspects, uint32_t lines,
                 RemovedRecords* removed) {
    int edge = 0;
    for (uint32_t i = 0; i < lines; ++i) {
        RELine* l = end_suspects[i];
        if (l == nullptr || l->first_word == nullptr) {
            continue;
        }
        WordRecord* first = l->first_word;
        if (first->next == nullptr) {
            if (WordGlyphTotal(first) > 2 && WordClass(page, first) == kWordNoise) {
                LineEmpty(l, removed);
            }
            continue;
        }
        WordRecord* last = first;
        while (last->next != nullptr) {
            last = last->next;
        }
        const uint32_t n = WordGlyphTotal(last);
        const uint8_t c = WordClass(page, last);
        if ((n >= 3 && c == kWordNoise && !StandsInRow(page, l, last)) ||
            (n <= 2 && c != kWordClean && last->blanks_before >= 2)) {
            LineCutFrom(l, last, removed);
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                if (GoodWord(page, w, 2)) {
                    edge = std::max<int>(edge, w->rect.right);
                }
            }
        }
    }
    if (edge == 0) {
        return;
    }
    for (uint32_t i = 0; i < lines; ++i) {
        RELine* l = end_suspects[i];
        if (l == nullptr) {
            continue;
        }
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            if (w->rect.left > edge + kLineEndGap && WordClass(page, w) != kWordClean &&
                !StandsInRow(page, l, w)) {
                LineCutFrom(l, w, removed);
                break;
            }
        }
    }
}

// A raised word that opens its line (a footnote's mark, found with the
// line's baselines) is text, not a speck of the margin.
bool OpeningMark(const RELine* line, const WordRecord* w) {
    return w == line->first_word && (w->flags & kWordSuperscript) != 0;
}

void LeftMarginCut(const REPage* page, REBlock* block, RemovedRecords* removed) {
    int edge = INT_MAX;
    for (const RELine* l = block->first_line; l != nullptr; l = l->next) {
        for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            if (GoodWord(page, w, 2)) {
                edge = std::min<int>(edge, w->rect.left);
                break;
            }
        }
    }
    if (edge == INT_MAX) {
        return;
    }
    uint32_t marks = 0;
    uint32_t good = 0;
    uint32_t noise = 0;
    uint32_t other = 0;
    int bullets = INT_MAX;  // the left edge of the leftmost mark that opens its line
    for (const RELine* l = block->first_line; l != nullptr; l = l->next) {
        for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            if (w->rect.right + kLeftMarginGap > edge || OpeningMark(l, w)) {
                continue;
            }
            const uint8_t c = WordClass(page, w);
            const uint32_t n = WordGlyphTotal(w);
            if (n == 1 && c == kWordClean && WordMarkClass(page, w) != 0) {
                ++marks;
                if (w == l->first_word) {
                    bullets = std::min<int>(bullets, w->rect.left);
                }
            } else if (c == kWordClean && n >= 2) {
                ++good;
            } else if (c == kWordNoise) {
                ++noise;
            } else if (c == kWordPoorLetters) {
                ++other;
            }
        }
    }
    const uint32_t rest = noise + other;
    int limit = INT_MIN;  // words whose right edge + gap <= limit go
    int gap = 0;
    if (marks + good < noise && (marks + good) * 5 < rest) {
        limit = edge;
        gap = kLeftMarginGap;
    } else if (marks > 0 && good < noise && bullets < edge && good * 5 < rest) {
        limit = bullets;
        gap = kBulletGap;
    }
    if (limit == INT_MIN) {
        return;
    }
    for (RELine* l = block->first_line; l != nullptr; l = l->next) {
        LineCutLeading(l, removed, [&](const WordRecord* w) {
            return w->rect.right + gap <= limit && !OpeningMark(l, w);
        });
    }
}

// ---- Lone marks ----

// A speck is most often read as a full stop, a comma or an apostrophe: marks
// that are words of their own only when set apart, and that stand at the foot
// (full stop, comma) or hang at the head (apostrophe, quotes) of the line's
// x-height band.
bool FootMark(uint8_t r) {
    return r == '.' || r == ',';
}
bool HeadMark(uint8_t r) {
    return r == '\'' || r == '`' || r == '"' || (r >= kCodeQuoteFirst && r <= kCodeQuoteLast);
}

// Whether the word w (null is none) ends with a full stop.
bool EndsWithStop(const REPage* page, const WordRecord* w) {
    const GlyphRecord* last = w != nullptr ? w->first_glyph : nullptr;
    while (last != nullptr && last->next != nullptr) {
        last = last->next;
    }
    return last != nullptr && BaseReading(page, last) == '.';
}

// The band of the line's text near a place: the baseline, x-height and
// capital height of the nearest word of two glyphs or more with a letter or
// digit and a known baseline.
struct TextBand {
    int base = 0;
    int x_height = 0;
    int cap = 0;
};

bool LineBandNear(const REPage* page, const RELine* line, const WordRecord* mark, TextBand* band) {
    int best = INT_MAX;
    for (const WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        if (w == mark || w->baseline_offset == kBaselineOffsetMax || w->first_glyph == nullptr ||
            w->first_glyph->next == nullptr) {
            continue;
        }
        bool alnum = false;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr && !alnum; g = g->next) {
            alnum = CodeIsAlnum(BaseReading(page, g));
        }
        const int cap = w->high_size != 0 ? w->high_size : line->high_size;
        if (!alnum || cap == 0) {
            continue;
        }
        const int d = w->rect.left > mark->rect.right ? w->rect.left - mark->rect.right
                                                      : mark->rect.left - w->rect.right;
        if (d >= best) {
            continue;
        }
        best = d;
        const int low = w->low_size != 0 ? w->low_size : line->low_size;
        band->base = w->rect.top + w->baseline_offset;
        band->cap = cap;
        band->x_height = low != 0 && low < cap ? low : cap * 2 / 3;
    }
    return best != INT_MAX;
}

// Whether the mark's glyph sits where its reading stands against the band.
bool MarkSitsOnBand(uint8_t r, const GlyphRecord* g, const TextBand& b) {
    const int tol = std::max(kLoneMarkSlack, b.x_height / 5);
    const int mid = b.base - b.x_height / 2;
    const int top = g->rect.top;
    const int bottom = g->rect.bottom;
    if (FootMark(r)) {
        return top >= mid - tol && top <= b.base + tol && bottom >= b.base - tol &&
               bottom <= b.base + b.x_height / 2 + tol;
    }
    return bottom <= mid + tol && top >= b.base - b.cap - 2 * tol &&
           top <= b.base - b.x_height + tol;
}

// Whether the word w (null is none) is at most `reach` from the mark, and
// when `text` is asked, holds a letter or digit.
bool WordWithin(const REPage* page, const WordRecord* w, const WordRecord* mark, int reach,
                bool text) {
    if (w == nullptr || (text && !HoldsAlnum(page, w))) {
        return false;
    }
    const int gap = w->rect.left >= mark->rect.right ? w->rect.left - mark->rect.right
                                                     : mark->rect.left - w->rect.right;
    return gap <= reach;
}

// Takes one word out of its line; the word after it keeps the wider of the
// two gaps (none at the line's start).
void LineWordCut(RELine* line, WordRecord* prev, WordRecord* w, RemovedRecords* removed) {
    WordRecord* next = w->next;
    (prev != nullptr ? prev->next : line->first_word) = next;
    w->next = nullptr;
    if (next != nullptr) {
        next->blanks_before = prev == nullptr ? 0 : std::max(next->blanks_before, w->blanks_before);
    }
    removed->Word(w);
    if (line->word_count > 0) {
        --line->word_count;
    }
}

// Marks a speck is read as: the stops and quotes and the middle dot, on a
// glyph no wider than high (a quote mark: than twice its height); a dash,
// tilde or underscore read so is no speck.
bool DotMark(uint8_t r, const GlyphRecord* g) {
    const bool doubled = r == '"' || r == 0x93 || r == 0x94;
    return (FootMark(r) || HeadMark(r) || r == kCodeBullet) &&
           GlyphWidth(g) <= (doubled ? 2 : 1) * GlyphHeight(g);
}

// A middle dot is read for a bullet when it is no larger than a full stop: a
// bullet is at least twice a stop's size, over two fifths of the x-height.
bool DotTooSmallForBullet(const GlyphRecord* g, int x_height) {
    return 5 * std::max(GlyphWidth(g), GlyphHeight(g)) < 2 * x_height;
}

// A dot under a sixth of the x-height each way is smaller than any stop.
bool DotTooSmallForStop(const GlyphRecord* g, int x_height) {
    return 6 * std::max(GlyphWidth(g), GlyphHeight(g)) < x_height;
}

// Whether the glyph's middle stands in the middle half of the x-height band,
// where a middle dot stands.
bool DotAtMidBand(const GlyphRecord* g, const TextBand& b) {
    const int middle = (g->rect.top + g->rect.bottom) / 2;
    const int mid = b.base - b.x_height / 2;
    return middle >= mid - b.x_height / 4 && middle <= mid + b.x_height / 4;
}

// The span of a block's good words from left to right, and the three lines
// whose text (their first word with a letter or digit) starts furthest left,
// with where it starts.
struct TextColumn {
    int left;
    int right;
    int starts[3];
    const RELine* lines[3];
    // Where the text of the block's lines other than `line` starts, as two
    // of them at least reach: one line starting further left than the rest
    // does not move the edge.
    int LeftBeside(const RELine* line) const {
        int seen = 0;
        for (int i = 0; i < 3; ++i) {
            if (lines[i] != nullptr && lines[i] != line && ++seen == 2) {
                return starts[i];
            }
        }
        return INT_MAX;
    }
};

// Whether a one-glyph word read as a mark specks are read as stands where
// that mark stands in text. A stop or quote close after a word (a gap of up
// to half the x-height) is punctuation of that word, whatever it was read as
// (a comma read as an apostrophe, a hyphen as a stop). Otherwise a stop or
// comma is out of place: it ends the word before it. A quote or apostrophe
// hugs a word on either side and sits at the head of the band. A dot the size of a stop read as a
// bullet is a middle dot: it stands at the middle of the band between two words of text and is no
// smaller than a stop; at the foot of the band it is a stop, close to a word or, inside the block's
// text column, up to two x-heights before the next one. A larger bullet is left to the block and
// line rules, and so is a mark on a line without text unless it is a stop with no word of text
// within reach before it.
// *stop is set when the word is a dot read as a bullet that stands as a stop.
bool DotWordInPlace(const REPage* page, const RELine* line, const WordRecord* prev,
                    const WordRecord* w, const TextColumn& column, bool* stop) {
    *stop = false;
    const GlyphRecord* g = w->first_glyph;
    const uint8_t r = BaseReading(page, g);
    TextBand band;
    const bool has_band = LineBandNear(page, line, w, &band);
    const int x_height = has_band ? band.x_height : line->low_size;
    const int reach = std::max(kLoneMarkSlack, x_height * kLoneMarkReach / 4);
    const int close = std::max(kLoneMarkSlack, reach / 2);
    if ((FootMark(r) || r == kCodeBullet) && EndsWithStop(page, prev) &&
        !WordWithin(page, prev, w, kLoneMarkSlack, false)) {
        return false;  // a word's own stop ends it: a second one set apart is a speck
    }
    if (r != kCodeBullet && WordWithin(page, prev, w, close, false)) {
        return true;
    }
    if (HeadMark(r)) {
        const bool near =
            WordWithin(page, prev, w, reach, false) || WordWithin(page, w->next, w, reach, false);
        return near && (!has_band || MarkSitsOnBand(r, g, band));
    }
    if (r == kCodeBullet) {
        if (!has_band || !DotTooSmallForBullet(g, x_height)) {
            return true;
        }
        if (DotTooSmallForStop(g, x_height)) {
            return false;
        }
        if (MarkSitsOnBand('.', g, band)) {
            // A stop read as a dot: it is close to a word, or, inside the
            // block's text column, a wide space before the next (its mark
            // above may have been lost).
            *stop = WordWithin(page, w->next, w, close, false) ||
                    (w->rect.left >= column.left && w->rect.right <= column.right &&
                     WordWithin(page, w->next, w, 2 * reach, false));
            return *stop;
        }
        return DotAtMidBand(g, band) && WordWithin(page, prev, w, reach, true) &&
               WordWithin(page, w->next, w, reach, true);
    }
    // A stop or comma not at the foot, or not close after a word.
    return !has_band && WordWithin(page, prev, w, reach, true);
}

// The left edge of the block's text (where its first good words start) and
// the right edge (where its good words end).
TextColumn BlockTextColumn(const REPage* page, const REBlock* block) {
    TextColumn c{INT_MAX, INT_MIN, {INT_MAX, INT_MAX, INT_MAX}, {nullptr, nullptr, nullptr}};
    for (const RELine* l = block->first_line; l != nullptr; l = l->next) {
        int start = INT_MAX;  // the line's first word with a letter or digit
        for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            if (GoodWord(page, w, 2)) {
                c.left = std::min<int>(c.left, w->rect.left);
                c.right = std::max<int>(c.right, w->rect.right);
            }
            if (start == INT_MAX && HoldsAlnum(page, w)) {
                start = w->rect.left;
            }
        }
        const RELine* line = l;
        for (int i = 0; i < 3 && start != INT_MAX; ++i) {
            if (start < c.starts[i]) {
                std::swap(start, c.starts[i]);
                std::swap(line, c.lines[i]);
            }
        }
    }
    return c;
}

// Marks specks are read as, in words of several: those of a lone mark, a
// colon, a semicolon, a degree sign and a tilde, each on a glyph less than
// twice as wide as high (a dash read as a stop, or a true tilde, is wider).
bool SpeckMark(uint8_t r, const GlyphRecord* g) {
    return (FootMark(r) || HeadMark(r) || r == kCodeBullet || r == ':' || r == ';' ||
            r == kCodeDegree || r == '~') &&
           GlyphWidth(g) < 2 * GlyphHeight(g);
}

bool MarksOnly(const REPage* page, const WordRecord* w) {
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        if (!SpeckMark(BaseReading(page, g), g)) {
            return false;
        }
    }
    return w->first_glyph != nullptr;
}

// Whether a word of marks specks are read as opens its line left of where
// the text of the block's other lines starts: text starts at the column's
// edge, and a mark that opens a line of text (a quote, an ellipsis) starts
// there too.
bool MarksLeftOfColumn(const REPage* page, const RELine* line, const WordRecord* w,
                       const TextColumn& column) {
    const int edge = column.LeftBeside(line);
    return w == line->first_word && edge != INT_MAX && w->rect.right < edge &&
           !OpeningMark(line, w) && MarksOnly(page, w);
}

// The widest space between two words of the line, the word `w` and its
// spaces left out.
int LineWidestSpace(const RELine* line, const WordRecord* w) {
    int widest = 0;
    for (const WordRecord* a = line->first_word; a != nullptr && a->next != nullptr; a = a->next) {
        if (a != w && a->next != w) {
            widest = std::max<int>(widest, a->next->rect.left - a->rect.right);
        }
    }
    return widest;
}

// Whether a word of several marks specks are read as (or a colon or
// semicolon) stands alone: no word beside it but words of such marks, within four
// x-heights or three of the line's widest spaces between words. The reach is
// wide: on a thin page the engine loses symbols such as a tilde or an
// underscore, and the marks read between them stand two spaces and a glyph
// from the words left.
bool MarksAlone(const REPage* page, const RELine* line, const WordRecord* prev,
                const WordRecord* w) {
    const GlyphRecord* g = w->first_glyph;
    if (!MarksOnly(page, w) ||
        (g->next == nullptr && BaseReading(page, g) != ':' && BaseReading(page, g) != ';')) {
        return false;
    }
    TextBand band;
    const int x_height = LineBandNear(page, line, w, &band) ? band.x_height : line->low_size;
    const int reach =
        std::max({kLoneMarkSlack, x_height * kMarksAloneReach, 3 * LineWidestSpace(line, w)});
    const auto beside = [&](const WordRecord* x) {
        return x != nullptr && !MarksOnly(page, x) && WordWithin(page, x, w, reach, false);
    };
    return !beside(prev) && !beside(w->next);
}

// A word of flat strokes (a dash, an underscore, a tilde: every glyph at
// least twice as wide as high) that the line finder set apart from a line of
// text: it lies inside that line's band, in a space between its words (or
// within an x-height before its first or after its last word), over none of
// them. Returns that line, and sets `after` to the word it follows there
// (null: it opens the line).
RELine* TextLineOfPiece(const REPage* page, REBlock* block, const RELine* line, const WordRecord* w,
                        WordRecord** after) {
    if (w->first_glyph == nullptr) {
        return nullptr;
    }
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        if (GlyphWidth(g) < 2 * GlyphHeight(g)) {
            return nullptr;
        }
    }
    for (RELine* m = block->first_line; m != nullptr; m = m->next) {
        TextBand band;
        if (m == line || m->first_word == nullptr || !LineBandNear(page, m, w, &band)) {
            continue;
        }
        const int tol = std::max(kLoneMarkSlack, band.x_height / 5);
        if (w->rect.top < band.base - band.cap - tol ||
            w->rect.bottom > band.base + band.cap - band.x_height + tol) {
            continue;
        }
        const int reach = std::max(kLoneMarkSlack, band.x_height * kLoneMarkReach / 4);
        WordRecord* before = nullptr;
        bool over = false;
        for (WordRecord* x = m->first_word; x != nullptr && !over; x = x->next) {
            over = x->rect.left < w->rect.right && w->rect.left < x->rect.right;
            if (x->rect.right <= w->rect.left) {
                before = x;
            }
        }
        if (over) {
            continue;
        }
        WordRecord* following = before != nullptr ? before->next : m->first_word;
        if ((before == nullptr && w->rect.right + reach < m->first_word->rect.left) ||
            (following == nullptr && before != nullptr &&
             before->rect.right + reach < w->rect.left)) {
            continue;
        }
        *after = before;
        return m;
    }
    return nullptr;
}

// Drops a garbage line, but puts the pieces of text lines the line finder
// set apart back into their lines: they are text out of place, not noise.
void LineDropKeepingPieces(const REPage* page, REBlock* block, RELine* line,
                           RemovedRecords* removed) {
    WordRecord* prev = nullptr;
    for (WordRecord* w = line->first_word; w != nullptr;) {
        WordRecord* next = w->next;
        WordRecord* after = nullptr;
        RELine* home = TextLineOfPiece(page, block, line, w, &after);
        if (home == nullptr) {
            prev = w;
            w = next;
            continue;
        }
        (prev != nullptr ? prev->next : line->first_word) = next;
        if (line->word_count > 0) {
            --line->word_count;
        }
        WordRecord*& link = after != nullptr ? after->next : home->first_word;
        w->next = link;
        link = w;
        w->blanks_before = after != nullptr ? 1 : 0;
        if (after == nullptr && w->next != nullptr) {
            w->next->blanks_before = std::max<uint8_t>(w->next->blanks_before, 1);
        }
        ++home->word_count;
        home->rect.left = std::min(home->rect.left, w->rect.left);
        home->rect.top = std::min(home->rect.top, w->rect.top);
        home->rect.right = std::max(home->rect.right, w->rect.right);
        home->rect.bottom = std::max(home->rect.bottom, w->rect.bottom);
        w = next;
    }
    LineEmpty(line, removed);
}

// Words read as the marks specks are read as (dotted leaders left out) that
// do not stand where such marks stand in text are specks: a lone mark out of
// its place, marks opening a line left of the text column, and a word of
// several marks with no word beside it. A dot read as a bullet that stands
// as a stop is written as one.
void LoneMarksCut(const REPage* page, REBlock* block, RemovedRecords* removed) {
    const TextColumn column = BlockTextColumn(page, block);
    for (RELine* l = block->first_line; l != nullptr; l = l->next) {
        WordRecord* prev = nullptr;          // the word before, of those kept
        const WordRecord* before = nullptr;  // the word before as the line stood
        for (WordRecord* w = l->first_word; w != nullptr;) {
            WordRecord* next = w->next;
            const GlyphRecord* g = w->first_glyph;
            const bool leader = (w->flags & kWordDottedLeader) != 0;
            const bool dot = g != nullptr && g->next == nullptr && DotMark(BaseReading(page, g), g);
            bool stop = false;
            const bool speck = !leader && g != nullptr &&
                               (MarksLeftOfColumn(page, l, w, column) ||
                                (dot ? !DotWordInPlace(page, l, prev, w, column, &stop)
                                     : MarksAlone(page, l, before, w)));
            before = w;
            if (speck) {
                LineWordCut(l, prev, w, removed);
            } else {
                if (stop) {
                    w->first_glyph->code = '.';
                }
                prev = w;
            }
            w = next;
        }
    }
}

// Page step 8 on one block.
void BlockGarbageRemove(REPage* page, REBlock* block, bool degraded, bool draft,
                        RemovedRecords* removed) {
    const uint32_t lines = BlockLineTotal(block);
    // Two arrays of line pointers, entry i holding line i when it is so
    // marked: the lines whose last word is noisy, and the garbage lines.
    WorkBlock arrays(static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{lines} * 2 * sizeof(RELine*), UINT32_MAX)));
    RELine** end_suspects = arrays.ok() ? arrays.as<RELine*>() : nullptr;
    RELine** garbage = end_suspects != nullptr ? end_suspects + lines : nullptr;
    uint64_t word_total = 0;
    uint64_t weak_total = 0;
    uint32_t empty_lines = 0;
    uint32_t clean_lines = 0;
    bool any_garbage = false;
    uint8_t ends_seen = 0;
    uint32_t i = 0;
    for (RELine* l = block->first_line; l != nullptr; l = l->next, ++i) {
        const uint32_t words = LineWordTotal(l);
        if (words == 0) {
            ++empty_lines;
            continue;
        }
        word_total += words;
        uint32_t weak = 0;
        uint8_t ends = 0;
        LineAnalyze(page, l, &weak, &ends, removed);
        weak_total += weak;
        const bool line_garbage = LineGarbage(l, words, weak);
        if (!line_garbage && (2 * weak < words || l->mean_score < 24) && ends == 0) {
            ++clean_lines;
        }
        if (garbage == nullptr) {
            continue;
        }
        bool marked = line_garbage;
        if ((ends & (kEndLastNoise | kEndLastDoubtful)) != 0) {
            end_suspects[i] = l;
            marked = marked || words == 1;
        }
        if ((ends & kEndFirstNoisy) != 0 &&
            (words == 1 || (end_suspects[i] != nullptr && (words == 2 || weak == words)))) {
            marked = true;
        }
        if (weak == words && (l->font_id == 0 || l->high_size < kSmallLineHigh)) {
            marked = true;
        }
        if (marked) {
            garbage[i] = l;
            any_garbage = true;
        }
        ends_seen |= ends;
    }
    const bool kept = (block->flags & kBlockTextKept) != 0;
    // Degraded quality empties the lines its own rules call noise, then drops
    // the garbage lines left as letter quality does (their pieces of text go
    // back to their lines); it never drops the block nor cuts the margins,
    // which would take words of damaged print.
    if (degraded) {
        if (garbage != nullptr && !kept) {
            DegradedLinesDrop(page, garbage, lines, removed);
            if (any_garbage) {
                GarbageLinesDrop(page, block, garbage, lines, removed);
            }
        }
        return;
    }
    const bool block_rule =
        !kept &&
        (weak_total == word_total ||
         (weak_total + 1 == word_total && clean_lines == 0 && empty_lines > 0) ||
         (weak_total * 10 >= word_total * 7 && clean_lines == 0 && BlockMostlyShort(page, block)));
    if ((block_rule && BlockNoiseDrop(page, block, empty_lines, removed)) || garbage == nullptr ||
        kept) {
        return;
    }
    if (any_garbage) {
        GarbageLinesDrop(page, block, garbage, lines, removed);
    }
    if (draft) {
        return;
    }
    if ((ends_seen & (kEndLastNoise | kEndLastDoubtful)) != 0) {
        RightMarginCut(page, block, removed);
    }
    if ((ends_seen & kEndLastDoubtful) != 0) {
        LineEndsCut(page, end_suspects, lines, removed);
    }
    if ((ends_seen & kEndFirstNoisy) != 0) {
        LeftMarginCut(page, block, removed);
    }
}

}  // namespace

bool WordWeak(const WordRecord* word) {
    return Suspect(word) || WordGlyphTotal(word) < 3;
}

uint8_t WordNoiseClass(const REPage* page, const RELine* line, const WordRecord* word) {
    if (!WordWeak(word)) {
        return kWordClean;
    }
    const WordKinds k = WordKindsOf(page, line, word, true);
    if (k.early >= 0) {
        return static_cast<uint8_t>(k.early);
    }
    return WordKindsClass(k, word, kWordDoubtful);
}

uint8_t WordClass(const REPage* page, const WordRecord* word) {
    const WordKinds k = WordKindsOf(page, nullptr, word, false);
    if (k.early >= 0) {
        return static_cast<uint8_t>(k.early);
    }
    if (k.alnum == k.n && k.n > 1 && k.alnum > k.thin && !Suspect(word)) {
        return kWordClean;
    }
    if (k.alnum == k.n && k.n >= 3 && k.alnum > k.thin + 1 && k.mean >= 97) {
        return kWordPoorLetters;
    }
    return WordKindsClass(k, word, kWordNoise);
}

uint8_t WordMarkClass(const REPage* page, const WordRecord* word) {
    const bool one = word->first_glyph != nullptr && word->first_glyph->next == nullptr;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        const uint8_t r = BaseReading(page, g);
        if (r == kCodeSquareBullet || (one && r == kCodeBullet) ||
            (one && r == '*' && g->score < 64) || (one && FlatDash(r, g, word) && g->score < 67)) {
            return r;
        }
    }
    return 0;
}

uint32_t LineGlyphStats(const REPage* page, const RELine* line, LineGlyphCounts* counts) {
    LineGlyphCounts c;
    uint32_t words = 0;
    uint32_t suspects = 0;
    uint32_t noise = 0;
    uint64_t sum = 0;
    uint32_t scored = 0;
    for (const WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        ++words;
        const bool leader = (w->flags & kWordDottedLeader) != 0;
        uint32_t n = 0;
        uint32_t bad = 0;
        bool firm_alnum = false;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            const uint8_t r = BaseReading(page, g);
            const bool reject = ReadsReject(r);
            const bool mark = ReadsMark(r) || r == kCodeBullet || r == '*';
            const bool alnum = CodeIsAlnum(r);
            ++n;
            bad += (reject ? 1 : 0) + (mark ? 1 : 0) + (!alnum && g->score > 96 ? 1 : 0);
            firm_alnum = firm_alnum || (alnum && g->score < 96);
            if (leader) {
                continue;
            }
            ++c.glyphs;
            if (reject) {
                ++c.rejects;
            } else {
                sum += g->score;
                ++scored;
            }
            c.thin += ReadsThin(r) || r == '/' || r == '\\' ? 1 : 0;
            c.marks += mark ? 1 : 0;
            c.alnum += alnum ? 1 : 0;
        }
        bool word_suspect = Suspect(w);
        bool word_noise = !firm_alnum && bad > n;
        if (leader && n < 4) {
            word_suspect = true;
            word_noise = true;
        }
        suspects += word_suspect ? 1 : 0;
        noise += word_noise ? 1 : 0;
    }
    if (counts != nullptr) {
        *counts = c;
    }
    const uint32_t mean = scored > 0 ? static_cast<uint32_t>(sum / scored) : kUnreadMean;
    if (suspects == words &&
        ((noise == words && words > 1) ||
         (2 * noise > words && mean > 96 && 2 * (c.marks + c.rejects) > c.glyphs))) {
        return kLineOfNoise;
    }
    return mean;
}

bool LineGarbage(const RELine* line, uint32_t words, uint32_t weak) {
    const uint32_t s = line->mean_score;
    const bool small = line->high_size < kSmallLineHigh;
    return (weak == words && s > 64) || s >= 97 || (words * 2 < weak * 3 && s > 95) ||
           (small && 2 * weak > words && s > 53) || (small && weak == words && s > 32);
}

bool LineAnalyze(REPage* page, RELine* line, uint32_t* weak, uint8_t* ends,
                 RemovedRecords* removed) {
    uint32_t n = 0;
    uint8_t e = 0;
    const WordRecord* last = nullptr;
    for (const WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        n += WordWeak(w) ? 1 : 0;
        last = w;
    }
    if (last != nullptr) {
        e = WordNoiseClass(page, line, last);
        if (WordNoiseClass(page, line, line->first_word) != kWordClean) {
            e |= kEndFirstNoisy;
        }
    }
    if (!LineBaselinesAssign(page, line, removed)) {
        *weak = 0;
        *ends = 0;
        return false;
    }
    *weak = n;
    *ends = e;
    return true;
}

void GarbageTextRemove(REPage* page, uint16_t /*mode*/) {
    if (page == nullptr) {
        return;
    }
    RecognitionContext* ctx = RecognizerContextGet();
    const bool degraded = ctx != nullptr && ctx->degraded != 0;
    const bool draft = ctx != nullptr && (ctx->options & kOptionDraft) != 0;
    RemovedRecords removed(page);
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        BlockGarbageRemove(page, b, degraded, draft, &removed);
        // Last, so that the block and line rules still count the marks.
        if ((b->flags & kBlockTextKept) == 0) {
            LoneMarksCut(page, b, &removed);
        }
    }
}

}  // namespace qel
