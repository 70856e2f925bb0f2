#include "passes/word_scripts.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "classifier/char_tables.h"
#include "classifier/glyph_classify.h"
#include "classifier/glyph_edit.h"
#include "classifier/recognizer.h"
#include "classifier/word_seg_entries.h"
#include "foundation/mem_heap.h"
#include "passes/glyph_components.h"
#include "passes/record_release.h"

namespace qel {
namespace {

// Word flags a split-off word does not inherit.
constexpr uint16_t kWordSplitCleared = 0x0020 | 0x0040 | 0x4000;
// A glyph before a raised one that reads this poorly or worse does not
// vouch for the line it sits on.
constexpr uint8_t kFirmScore = 67;
constexpr int kScriptHighMin = 11;
constexpr uint16_t kRaisedPiecesMax = 3;  // pieces of a raised glyph read one by one // lower words
                                          // have no baseline of their own
constexpr uint16_t kDefaultTenthsDivisor = 30;  // a page without a resolution counts as 300 dpi

int Baseline(const WordRecord* w) {
    return w->rect.top + w->baseline_offset;
}

bool ReadsClosingMark(uint8_t r) {
    return CharShapeHas(r, kShapeMarkOrDash) ||
           (r != 0 && std::strchr(")}]&", static_cast<char>(r)) != nullptr);
}

// Unlinks the glyph from its word and hands it over to be given back.
void GlyphTakeOut(WordRecord* word, GlyphRecord* g, RemovedRecords* removed) {
    GlyphUnlink(word, g);
    g->next = nullptr;
    g->prev = nullptr;
    if (removed != nullptr) {
        removed->Glyph(g);
    }
}

// A new word record holding a copy of the word; null without room.
WordRecord* WordCopyTake(REPage* page, const WordRecord* word) {
    void* mem = nullptr;
    if (MemHeapAlloc(static_cast<MemHeapId>(page->record_heap), sizeof(WordRecord), &mem) != 0 ||
        mem == nullptr) {
        return nullptr;
    }
    auto* copy = static_cast<WordRecord*>(mem);
    *copy = *word;
    return copy;
}

// Cuts the glyph chain of `word` before `from`, which becomes the first glyph
// of `into`, linked after `word` in the line.
void WordCutBefore(RELine* line, WordRecord* word, GlyphRecord* from, WordRecord* into) {
    from->prev->next = nullptr;
    from->prev = nullptr;
    into->first_glyph = from;
    into->blanks_before = 0;
    into->next = word->next;
    word->next = into;
    if (line != nullptr && line->word_count < UINT16_MAX) {
        ++line->word_count;
    }
}

// The word's sizes from the height of a mark read as its only text.
void MarkSizesSet(const REPage* page, WordRecord* word, int height) {
    const int h = std::clamp(height, 0, 255);
    word->high_size = static_cast<uint8_t>(h);
    word->low_size = static_cast<uint8_t>(h);
    int divisor = page->y_dpi / 10;
    if (divisor == 0) {
        divisor = kDefaultTenthsDivisor;
    }
    word->size = static_cast<uint8_t>(std::min((h * 96 / divisor + 5) / 10, 255));
}

// A small ring: a round reading (or a degree sign) lower than the word's
// x-height.
bool SmallRing(const REPage* page, const WordRecord* word, const GlyphRecord* g) {
    const uint8_t r = BaseReading(page, g);
    return (CharShapeHas(r, kShapeRound) || r == kCodeDegree) && GlyphHeight(g) < word->low_size;
}

// Glyph boxes of more pixels than this are not looked into for a loop.
constexpr int kLoopCellsMax = 48 * 48;

// Whether the glyph's ink closes a loop: a white pixel of its box that no
// path of white pixels (four-connected) joins to the box's edge.
bool ClosesLoop(const GlyphRecord* g) {
    const int w = GlyphWidth(g);
    const int h = GlyphHeight(g);
    if (g->bitmap == nullptr || g->rect.left < 0 || w < 3 || h < 3 || w * h > kLoopCellsMax ||
        g->bytes_per_row < (g->rect.left % 8 + w + 7) / 8) {
        return false;
    }
    std::array<uint8_t, kLoopCellsMax> seen{};
    std::array<uint16_t, kLoopCellsMax> stack{};
    int top = 0;
    auto visit = [&](int x, int y) {
        const int at = y * w + x;
        if (seen[static_cast<size_t>(at)] == 0 && !GlyphInkAt(g, g->rect.left + x, y)) {
            seen[static_cast<size_t>(at)] = 1;
            stack[static_cast<size_t>(top++)] = static_cast<uint16_t>(at);
        }
    };
    for (int x = 0; x < w; ++x) {
        visit(x, 0);
        visit(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        visit(0, y);
        visit(w - 1, y);
    }
    while (top > 0) {
        const int at = stack[static_cast<size_t>(--top)];
        const int x = at % w;
        const int y = at / w;
        if (x > 0)
            visit(x - 1, y);
        if (x + 1 < w)
            visit(x + 1, y);
        if (y > 0)
            visit(x, y - 1);
        if (y + 1 < h)
            visit(x, y + 1);
    }
    for (int y = 1; y + 1 < h; ++y) {
        for (int x = 1; x + 1 < w; ++x) {
            if (seen[static_cast<size_t>(y * w + x)] == 0 && !GlyphInkAt(g, g->rect.left + x, y)) {
                return true;
            }
        }
    }
    return false;
}

// A ring of a percent sign: lower than the word's x-height, read as a round
// character or a degree sign, or (whatever it was read as) closing a loop.
bool PercentRing(const REPage* page, const WordRecord* word, const GlyphRecord* g) {
    return GlyphHeight(g) < word->low_size && (SmallRing(page, word, g) || ClosesLoop(g));
}

// A percent sign in three pieces, however they were read: a small raised
// ring, then a stroke reaching from the middle of that ring or higher down
// to the middle of the next ring or lower and overlapping both, then a
// small lowered ring to the right of the first.
bool PercentPieces(const REPage* page, const WordRecord* word, const GlyphRecord* a) {
    const GlyphRecord* s = a->next;
    const GlyphRecord* b = s != nullptr ? s->next : nullptr;
    if (b == nullptr || !PercentRing(page, word, a) || !PercentRing(page, word, b)) {
        return false;
    }
    const int base = Baseline(word);
    const int mid = base - word->high_size / 2;
    const int cap = base - word->high_size;
    const bool raised = std::abs(a->rect.bottom - mid) < std::abs(a->rect.bottom - base);
    const bool lowered = std::abs(b->rect.top - mid) < std::abs(b->rect.top - cap);
    return raised && lowered && a->rect.left < b->rect.left &&
           s->rect.top <= a->rect.top + GlyphHeight(a) / 2 &&
           s->rect.bottom >= b->rect.bottom - GlyphHeight(b) / 2 && s->rect.left < a->rect.right &&
           s->rect.right > b->rect.left;
}

}  // namespace

WordRecord* WordScriptSplit(REPage* page, RELine* line, WordRecord* word, uint16_t mode) {
    if (page == nullptr || word == nullptr || word->first_glyph == nullptr) {
        return nullptr;
    }
    const bool raised = mode == kWordSuperscript;
    const int base = Baseline(word);
    const int quarter = word->high_size / 4;
    auto low = [&](const GlyphRecord* g) { return g->rect.bottom - base > quarter; };
    auto high = [&](const GlyphRecord* g) { return base - g->rect.bottom > quarter; };
    auto starts = [&](const GlyphRecord* g) {
        if (!raised) {
            const uint8_t r = BaseReading(page, g);
            return low(g) && r != 'y' && r != 'g';
        }
        // A sign raised by its design (a closing quote before a footnote's
        // digit) does not start raised text, nor does a glyph too small for
        // it (a tick of a closing quote read as a letter) unless it reads
        // round (a ring, to be read as a degree sign).
        if (!RaisedGlyphText(page, g, word->high_size) ||
            (8 * GlyphHeight(g) <= 3 * word->high_size &&
             !CharShapeHas(BaseReading(page, g), kShapeRound))) {
            return false;
        }
        const GlyphRecord* p = g->prev;
        return high(g) || (p != nullptr && p->score < kFirmScore && IsBaseGlyph(page, p) &&
                           p->rect.bottom > g->rect.bottom + quarter);
    };
    GlyphRecord* tail = nullptr;
    GlyphRecord* mark = nullptr;
    for (GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        if (tail == nullptr) {
            tail = starts(g) ? g : nullptr;
            continue;
        }
        if (raised && high(g)) {
            continue;
        }
        if (g->next == nullptr && !low(g) && ReadsClosingMark(BaseReading(page, g))) {
            mark = g;
            break;
        }
        // Anything else ends the tail; it may start one of its own.
        tail = starts(g) ? g : nullptr;
    }
    if (tail == nullptr || tail == word->first_glyph) {
        return nullptr;
    }
    return TailSplit(page, line, word, tail, mark, mode, base);
}

WordRecord* TailSplit(REPage* page, RELine* line, WordRecord* word, GlyphRecord* tail,
                      GlyphRecord* mark, uint16_t mode, int base) {
    const bool raised = mode == kWordSuperscript;
    WordRecord* tail_word = WordCopyTake(page, word);
    if (tail_word == nullptr) {
        return nullptr;
    }
    WordCutBefore(line, word, tail, tail_word);
    tail_word->flags = static_cast<uint16_t>((word->flags & ~kWordSplitCleared) | mode);
    if (raised && CharShapeHas(BaseReading(page, tail), kShapeRound) &&
        5 * GlyphHeight(tail) < 6 * GlyphWidth(tail)) {
        tail->code = kCodeDegree;
    }
    WordRecord* mark_word = mark != nullptr ? WordCopyTake(page, word) : nullptr;
    if (mark_word != nullptr) {
        WordCutBefore(line, tail_word, mark, mark_word);
        // The mark closes the text it follows: no blank before it.
        mark_word->flags =
            static_cast<uint16_t>(word->flags & ~(kWordSuperscript | kWordSubscript));
    }
    for (WordRecord* w : {word, tail_word, mark_word}) {
        if (w != nullptr) {
            WordBoundsUpdate(w);
            BaselineOffsetSet(w, base);
        }
    }
    return tail_word;
}

WordRecord* SmallLoweredDigitSplit(REPage* page, RELine* line, WordRecord* word) {
    const int hs = word->high_size;
    if (page == nullptr || word == nullptr || word->first_glyph == nullptr || hs < kScriptHighMin) {
        return nullptr;
    }
    GlyphRecord* last = word->first_glyph;
    while (last->next != nullptr) {
        last = last->next;
    }
    GlyphRecord* mark = nullptr;
    GlyphRecord* digit = last;
    if (last->prev != nullptr && ReadsClosingMark(BaseReading(page, last))) {
        mark = last;
        digit = last->prev;
    }
    // Read as a digit, misread as a letter that sits on the baseline or as
    // a sign (a colon, a question mark), or not read at all: its size and
    // place decide. A descender letter, a comma or a semicolon reaches below
    // the baseline by its design.
    const uint8_t r = BaseReading(page, digit);
    const bool descender = CharShapeHas(r, kShapeGroupA) && !CharShapeHas(r, kShapeGroupB);
    const bool descends = descender || r == ',' || r == ';';
    if (digit == word->first_glyph || descends) {
        return nullptr;
    }
    // The baseline of the letters before it, without the digit's own bottom.
    int sum = 0;
    int n = 0;
    for (const GlyphRecord* g = word->first_glyph; g != digit; g = g->next) {
        if (IsBaseGlyph(page, g)) {
            sum += g->rect.bottom;
            ++n;
        }
    }
    if (n == 0) {
        return nullptr;
    }
    const int base = sum / n;
    const int below = digit->rect.bottom - base;
    const int under_cap = digit->rect.top - (base - hs);
    if (below <= hs / 6 || below < 2 || 4 * GlyphHeight(digit) > 3 * hs ||
        2 * GlyphHeight(digit) < hs || base - digit->rect.top <= hs / 3 || under_cap <= hs / 3 ||
        (mark != nullptr && mark->rect.bottom - base > hs / 4)) {
        return nullptr;
    }
    return TailSplit(page, line, word, digit, mark, kWordSubscript, base);
}

void DegreePercentFix(REPage* page, WordRecord* word, RemovedRecords* removed) {
    if (page == nullptr || word == nullptr) {
        return;
    }
    const int base = Baseline(word);
    const int high = word->high_size;
    const int mid = base - high / 2;
    const int cap = base - high;
    for (GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        if (PercentPieces(page, word, g)) {
            GlyphRecord* stroke = g->next;
            GlyphRecord* ring = stroke->next;
            g->code = '%';
            GlyphTakeOut(word, stroke, removed);
            GlyphTakeOut(word, ring, removed);
            continue;
        }
        if (!CharShapeHas(BaseReading(page, g), kShapeRound) || GlyphHeight(g) >= word->low_size) {
            continue;
        }
        const int bottom = g->rect.bottom;
        const int top = g->rect.top;
        if (std::abs(bottom - mid) < std::abs(bottom - base)) {
            // A small raised ring: the first of a percent sign's three
            // pieces when a slash and a small lowered ring follow it.
            GlyphRecord* slash = g->next;
            GlyphRecord* ring = slash != nullptr ? slash->next : nullptr;
            bool percent = false;
            if (slash != nullptr && ring != nullptr && BaseReading(page, slash) == '/' &&
                SmallRing(page, word, ring)) {
                const int slash_mid = (slash->rect.top + slash->rect.bottom) / 2;
                percent = std::abs(ring->rect.top - slash_mid) <
                          std::abs(ring->rect.top - slash->rect.top);
            }
            if (percent) {
                g->code = '%';
                GlyphTakeOut(word, slash, removed);
                GlyphTakeOut(word, ring, removed);
            } else {
                g->code = kCodeDegree;
            }
        } else if (std::abs(top - mid) < std::abs(top - cap)) {
            // A small lowered ring after a slash after a small raised ring
            // (one the pass above left, being read otherwise).
            GlyphRecord* slash = g->prev;
            GlyphRecord* ring = slash != nullptr ? slash->prev : nullptr;
            if (slash == nullptr || ring == nullptr || BaseReading(page, slash) != '/' ||
                !SmallRing(page, word, ring)) {
                continue;
            }
            const int slash_mid = (slash->rect.top + slash->rect.bottom) / 2;
            if (std::abs(ring->rect.bottom - slash_mid) <
                    std::abs(ring->rect.bottom - slash->rect.bottom) ||
                (ring->flags & kGlyphContinues) != 0) {
                ring->code = '%';
                GlyphTakeOut(word, slash, removed);
                GlyphTakeOut(word, g, removed);
                g = ring;
            }
        }
    }
}

// A raised glyph read poorly that holds pieces set side by side (a small
// trade mark's T and M, one glyph because the line's letters join pieces
// that close) is read piece by piece: the pieces take its place when every
// one of them reads a letter or digit well. True when they did.
bool RaisedPiecesRead(REPage* page, WordRecord* word, GlyphRecord* glyph, RemovedRecords* removed) {
    GlyphRecord* pieces = nullptr;
    uint16_t components = 0;
    if (glyph->score <= kGoodEnoughScore ||
        GlyphComponentsCut(page, glyph, &pieces, &components) != 0 || pieces == nullptr) {
        return false;
    }
    const auto size = static_cast<uint16_t>(GlyphHeight(glyph));
    bool good = components <= kRaisedPiecesMax;
    GlyphRecord* last = pieces;
    for (GlyphRecord* p = pieces; p != nullptr; p = p->next) {
        last = p;
        p->flags = static_cast<uint8_t>((p->flags & ~kGlyphPieceOfSplit) |
                                        (glyph->flags & (kGlyphBold | kGlyphItalic)));
        p->font_id = glyph->font_id;
        p->alt_offset = 0;
        if (!good) {
            continue;
        }
        good = (p->prev == nullptr || p->prev->rect.right <= p->rect.left) &&
               GlyphRecognize(page, p, size) != kCodeReject && CodeIsAlnum(p->code & 0xFF) &&
               p->score <= kGoodEnoughScore;
    }
    if (!good) {
        for (GlyphRecord* p = pieces; p != nullptr;) {
            GlyphRecord* next = p->next;
            p->prev = p->next = nullptr;
            GlyphRecordFree(page, p);
            p = next;
        }
        return false;
    }
    WordGlyphRunReplace(word, glyph, glyph, pieces, last);
    glyph->prev = glyph->next = nullptr;
    if (removed != nullptr) {
        removed->Glyph(glyph);
    }
    WordBoundsUpdate(word);
    MarkSizesSet(page, word, size);
    return true;
}

void SymbolWordRead(REPage* page, RELine* line, WordRecord* word, RemovedRecords* removed) {
    RecognitionContext* ctx = RecognizerContextGet();
    if (page == nullptr || word == nullptr || word->first_glyph == nullptr || ctx == nullptr) {
        return;
    }
    // The symbol set is read at the line's sizes, and with the word in hand.
    void* const was_line = ctx->cur_line;
    void* const was_word = ctx->cur_word;
    ctx->cur_line = line;
    ctx->cur_word = word;
    GlyphRecord* first = word->first_glyph;
    uint8_t score = 255;
    if (first->next == nullptr) {
        const uint8_t code = SymbolMarkClassify(first, &score);
        if (code == kCodeReject) {
            RaisedPiecesRead(page, word, first, removed);
        } else {
            first->score = score;
            if (code == kCodeTradeMark) {
                first->code = 'T';
                GlyphInsertAfter(page, word, first, 'M');
                MarkSizesSet(page, word, GlyphHeight(first));
            } else {
                first->code = code;
            }
        }
    } else {
        GlyphRecord* last = first;
        while (last->next != nullptr) {
            last = last->next;
        }
        GlyphRecord* merged = GlyphsMerge(page, first, last);
        if (merged != nullptr) {
            merged->prev = merged->next = nullptr;
            merged->font_id = first->font_id;
            merged->flags = static_cast<uint8_t>(first->flags & (kGlyphBold | kGlyphItalic));
            const uint8_t code = SymbolMarkClassify(merged, &score);
            if (code == kCodeReject) {
                GlyphRecordFree(page, merged);
            } else {
                merged->score = score;
                GlyphRecord* rest = first->next;
                if (code == kCodeTradeMark) {
                    // T and M share the mark's image; the old first record
                    // is reused for the M.
                    merged->code = 'T';
                    *first = *merged;
                    first->code = 'M';
                    first->prev = merged;
                    merged->next = first;
                    merged->flags |= kGlyphContinues;
                    MarkSizesSet(page, word, GlyphHeight(merged));
                } else {
                    merged->code = code;
                    first->next = nullptr;
                    if (removed != nullptr) {
                        removed->Glyph(first);
                    }
                }
                word->first_glyph = merged;
                while (rest != nullptr) {
                    GlyphRecord* next = rest->next;
                    rest->prev = rest->next = nullptr;
                    if (removed != nullptr) {
                        removed->Glyph(rest);
                    }
                    rest = next;
                }
                WordBoundsUpdate(word);
            }
        }
    }
    ctx->cur_line = was_line;
    ctx->cur_word = was_word;
}

void ScriptsSplit(REPage* page, RELine* line, const WordBaseEntry* entries, uint32_t count,
                  RemovedRecords* removed) {
    if (page == nullptr || line == nullptr || entries == nullptr) {
        return;
    }
    WordRecord* w = line->first_word;
    for (uint32_t k = 0; k < count && w != nullptr; ++k) {
        // Words split off are linked after w: the walk goes on past them.
        WordRecord* const next = w->next;
        GlyphRecord* g = entries[k].off_glyph;
        const int quarter = w->high_size / 4;
        const int base = Baseline(w);
        if (g == nullptr) {
            if ((w->flags & kWordSuperscript) != 0) {
                SymbolWordRead(page, line, w, removed);
            } else if ((w->flags & kWordSubscript) == 0) {
                SmallLoweredDigitSplit(page, line, w);
            }
        } else if (!WordHasGlyph(w, g)) {
            // The glyph is no longer the word's: nothing to measure against.
        } else if (g->rect.bottom - base > quarter) {
            WordScriptSplit(page, line, w, kWordSubscript);
        } else if (base - g->rect.bottom > quarter ||
                   (g->prev != nullptr && g->prev->score < kFirmScore &&
                    IsBaseGlyph(page, g->prev) &&
                    g->prev->rect.bottom > g->rect.bottom + quarter)) {
            if (WordRecord* tail = WordScriptSplit(page, line, w, kWordSuperscript);
                tail != nullptr) {
                SymbolWordRead(page, line, tail, removed);
            } else {
                DegreePercentFix(page, w, removed);
            }
        } else {
            DegreePercentFix(page, w, removed);
        }
        w = next;
    }
}

}  // namespace qel
