// WordStylesVote: votes of the glyphs' style bits per word, runs of undecided
// words and lines resolved from their neighbours, and the slash fix.
#include "passes/word_styles.h"

#include <algorithm>
#include <string_view>
#include <tuple>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "foundation/mem_heap.h"
#include "passes/pass_blocks.h"
#include "passes/pass_steps.h"

namespace qel {
namespace {

constexpr uint8_t kStyleBold = 0x01;  // the bold bit of a glyph style
constexpr int kStyles = 4;
constexpr uint8_t kGoodReadingFrom = '0';
constexpr uint8_t kGoodReadingBelow = 228;
constexpr uint8_t kGoodScoreBelow = 144;
constexpr uint8_t kSecondaryScoreBelow = 96;
constexpr uint16_t kSlashSureFlags = kWordSuspect | kWordVerified1 | kWordVerified2;
constexpr uint16_t kSlashSureGlyphs = 4;

// The reading a glyph votes with: its code, or the first alternate of a 207.
uint8_t VoteReading(const REPage* page, const GlyphRecord* g) {
    const uint8_t code = GlyphCode(g);
    if (code != kCodeSeeAlternates) {
        return code;
    }
    return page->alt_pool != nullptr ? GlyphAltCode(page->alt_pool, g) : kCodeReject;
}

bool SlashLike(uint8_t c) {
    return c == '[' || CharShapeHas(c, kShapeVerticalBar);
}

// An upright word's glyphs read with an italic prototype as a stem or '['
// are most often a slash: they get '/' first and keep their reading as an
// alternate. A sure long word keeps its italic i, l and I.
void SlashFix(REPage* page, WordRecord* word) {
    const bool sure = (word->flags & kSlashSureFlags) == 0 && word->glyph_count >= kSlashSureGlyphs;
    for (GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        if ((g->flags & kGlyphItalic) == 0) {
            continue;
        }
        const uint8_t code = GlyphCode(g);
        if (code != kCodeSeeAlternates) {
            if (!SlashLike(code) || (sure && (code == 'i' || code == 'l' || code == 'I'))) {
                continue;
            }
            g->code = '/';
            g->alt_offset = 0;
            GlyphAltsSet(page, g, code);
            continue;
        }
        if (page->alt_pool == nullptr || g->alt_offset == 0 ||
            g->alt_offset > kAltPoolBytes - kAltStringBytes) {
            continue;
        }
        const uint8_t* s = page->alt_pool + g->alt_offset;
        for (int i = 0; i < kAltStringBytes && s[i] != 0; ++i) {
            if (s[i] == '/' || SlashLike(s[i])) {
                GlyphAltsFirstReplace(page, g, '/');
                break;
            }
        }
    }
}

// Undecided words a..b-1 of a line of n words take the style of their
// neighbours.
void WordRunResolve(WordStyleRecord* records, uint16_t a, uint16_t b, uint16_t n) {
    if (a == 0 && b == n) {
        return;
    }
    const bool has_prev = a > 0;
    const bool has_next = b < n;
    const int8_t prev = has_prev ? records[a - 1].style : kWordStyleUndecided;
    const int8_t next = has_next ? records[b].style : kWordStyleUndecided;
    int8_t v = kWordStyleUpright;
    if (!has_prev) {
        v = next;
    } else if (!has_next || prev == next) {
        v = prev;
    } else {
        int8_t tentative = kWordStyleUndecided;
        for (uint16_t k = a; k < b; ++k) {
            if (records[k].style != kWordStyleUndecided) {
                tentative = records[k].style;
            }
        }
        if (tentative != kWordStyleUndecided) {
            v = tentative;
        } else {
            // The run joins the word it stands closer to.
            const WordRecord* wa = records[a].word;
            const WordRecord* wb = records[b].word;
            v = wb->blanks_before < wa->blanks_before ? next : prev;
        }
    }
    for (uint16_t k = a; k < b; ++k) {
        records[k].style = v;
        records[k].word->flags = static_cast<uint16_t>(records[k].word->flags | v);
    }
}

// The votes of the line's words and its own decision.
void LineVote(REPage* page, MemHeapId heap, LineStyleRecord* record) {
    RELine* line = record->line;
    const uint16_t n = line->word_count;
    if (n == 0) {
        return;
    }
    void* mem = nullptr;
    if (MemHeapAlloc(heap, static_cast<uint32_t>(n) * sizeof(WordStyleRecord), &mem) != kOk ||
        mem == nullptr) {
        return;
    }
    auto* words = static_cast<WordStyleRecord*>(mem);
    uint16_t k = 0;
    for (WordRecord* w = line->first_word; w != nullptr && k < n; w = w->next, ++k) {
        words[k] = {};
        words[k].word = w;
    }
    // A chain shorter than its count: only the words that are there.
    const uint16_t total = k;
    record->words = words;
    record->word_total = total;
    uint32_t upright = 0;
    uint32_t italic = 0;
    int run = -1;
    for (k = 0; k < total; ++k) {
        const int8_t v = WordStyleDecide(page, words[k].word, &words[k]);
        if (v == kWordStyleUndecided) {
            if (run < 0) {
                run = k;
            }
            continue;
        }
        words[k].word->flags = static_cast<uint16_t>(words[k].word->flags | v);
        (v == kWordStyleItalic ? italic : upright) += 1;
        if (run >= 0) {
            WordRunResolve(words, static_cast<uint16_t>(run), k, total);
            run = -1;
        }
    }
    if (run == 0) {
        return;  // no word of the line decided: the line stays undecided
    }
    if (run > 0) {
        WordRunResolve(words, static_cast<uint16_t>(run), total, total);
    }
    record->style_flags = italic > upright ? kLineStyleItalic : 0;
}

// Undecided lines a..b-1 of the page's n lines take the style of the lines
// around them; a run over two blocks splits at the block boundary.
void LineRunResolve(LineStyleRecord* lines, uint32_t a, uint32_t b, uint32_t n) {
    if (a == 0 && b == n) {
        return;
    }
    const bool has_prev = a > 0 && lines[a - 1].style_flags != kLineStyleUndecided;
    const bool has_next = b < n && lines[b].style_flags != kLineStyleUndecided;
    const uint8_t prev = has_prev ? lines[a - 1].style_flags : 0;
    const uint8_t next = has_next ? lines[b].style_flags : 0;
    const bool split = has_prev && has_next && prev != next;
    const uint8_t one = has_prev ? prev : next;  // 0 when neither exists
    for (uint32_t i = a; i < b; ++i) {
        LineStyleRecord& l = lines[i];
        uint8_t v = one;
        if (split) {
            v = l.block_index == lines[a].block_index ? prev : next;
        }
        l.style_flags = v;
        const uint16_t words = std::min<uint16_t>(l.word_total, l.line->word_count);
        for (uint16_t k = 0; k < words && l.words != nullptr; ++k) {
            l.words[k].style = static_cast<int8_t>(v);
            l.words[k].word->flags = static_cast<uint16_t>(l.words[k].word->flags | v);
        }
    }
}

// The word's slant, measured on its ink: the column profile of the word's
// pixels is sharpest when the word is sheared back by its slant, so the
// profile's sharpness (sum of squared column counts) sheared by an italic
// slant (0.15 to 0.25 pixel per row) is compared with its sharpness upright
// and sheared the other way. Italic when clearly sharper sheared forward,
// upright when not, undecided between (the word then takes its neighbours'
// style); kSlantNone for a word too small or without ink.
constexpr int8_t kSlantNone = -2;
constexpr int kShearItalicFrom = 150;  // thousandths of a pixel per row
constexpr int kShearItalicTo = 250;
constexpr int kShearStep = 25;
constexpr int kSlantColumnsMax = 4096;
constexpr int kSlantHeightMin = 8;
constexpr int64_t kSlantInkMin = 60;
// Thousandths of the sharpness upright (gain) and sheared backward (lean).
constexpr int64_t kSlantItalicGain = 1005;
constexpr int64_t kSlantItalicLean = 1060;
constexpr int64_t kSlantUprightGain = 950;
constexpr int64_t kSlantUprightLean = 1000;
constexpr int64_t kSlantSlightGain = 940;
constexpr int64_t kSlantSureGain = 1035;
constexpr int64_t kSlantSlightLean = 1100;
constexpr uint32_t kSlantLettersToCall = 2;
constexpr uint16_t kSlantShortGlyphs = 3;

// Letters drawn of diagonals (v, w, x, y, z, A, 7, slashes): sheared either
// way one of their strokes stands up, so an italic w is as sharp sheared
// back as forward. The slant is measured without them, unless the word has
// too little other ink.
bool SlantNeutral(uint8_t r) {
    constexpr std::string_view kDiagonal = "vwxyzVWXYZA7/\\";
    return r != 0 && kDiagonal.find(static_cast<char>(r)) != std::string_view::npos;
}

// The word's letters and digits that tell its slant: not of diagonals, and
// without a hook to the right at the top (f, r).
uint32_t SlantLetters(const REPage* page, const WordRecord* word) {
    uint32_t n = 0;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        const uint8_t r = VoteReading(page, g);
        n += CodeIsAlnum(r) && !SlantNeutral(r) && r != 'f' && r != 'r' ? 1 : 0;
    }
    return n;
}

// A short word (three glyphs or fewer) with fewer than two letters that
// show a slant: its measure rests on one letter and the hooks of f or r.
bool FewSlantLetters(const REPage* page, const WordRecord* word) {
    return word->glyph_count <= kSlantShortGlyphs && SlantLetters(page, word) < kSlantLettersToCall;
}

// The word's ink as horizontal runs, one per row of a glyph: the shears
// move whole rows, so a run lands on adjacent columns at any shear and the
// column profile is a sum of runs (added as steps, then summed up).
struct SlantRun {
    int32_t up;    // rows above the word's bottom (0 at and below it)
    int32_t from;  // first column, counted from the word's left edge
    int32_t to;    // one past the last column
    bool neutral;  // of a glyph that SlantNeutral leaves out
};
constexpr int kSlantRunsMax = 2048;
constexpr int kSlantRowsMax = 1024;  // rows above the bottom the kept runs may reach

int8_t WordSlantStyle(const REPage* page, const WordRecord* word) {
    const int left = word->rect.left;
    const int bottom = word->rect.bottom;
    const int width = word->rect.right - left;
    const int height = bottom - word->rect.top;
    const int reach = height * kShearItalicTo / 1000 + 1;
    const int span = width + 2 * reach + 1;
    if (width <= 0 || height < kSlantHeightMin || span > kSlantColumnsMax) {
        return kSlantNone;
    }
    // Steps of the column profile (span + 1 entries), then the profile.
    int32_t columns[kSlantColumnsMax + 1];
    SlantRun runs[kSlantRunsMax];
    int run_count = 0;
    int top_up = 0;
    bool runs_kept = true;  // false when the word has more runs (or rows) than fit
    for (const GlyphRecord* g = word->first_glyph; g != nullptr && runs_kept; g = g->next) {
        if (g->bitmap == nullptr) {
            continue;
        }
        const bool neutral = SlantNeutral(VoteReading(page, g));
        GlyphInkRunsEach(g, left, [&](int row, int from, int to) {
            if (run_count == kSlantRunsMax) {
                runs_kept = false;
                return;
            }
            const int up = std::max(0, bottom - (g->rect.top + row));
            if (up >= kSlantRowsMax) {
                runs_kept = false;
                return;
            }
            top_up = std::max(top_up, up);
            runs[run_count++] = {up, from - left, to - left, neutral};
        });
    }
    // The runs that tell the slant first (the profile is a sum, so their
    // order does not matter).
    const int telling = static_cast<int>(
        std::partition(runs, runs + run_count, [](const SlantRun& r) { return !r.neutral; }) - runs);
    bool skip_neutral = true;  // see SlantNeutral
    // Where column 0 of a row `up` rows above the bottom lands when sheared.
    // (Captured by value: the steps' stores cannot change them.)
    auto offset_of = [reach](int up, int shear) {
        return reach - (up * shear + (shear >= 0 ? 500 : -500)) / 1000;
    };
    auto add = [steps = &columns[0], span](int from, int to, int offset) {
        const int a = std::max(0, from + offset);
        const int b = std::min(span, to + offset);
        if (a < b) {
            ++steps[a];
            --steps[b];
        }
    };
    auto sharpness = [&](int shear) {
        std::fill(columns, columns + span + 1, 0);
        if (runs_kept) {
            // Each row's shift is worked out once.
            int32_t offsets[kSlantRowsMax];
            for (int up = 0; up <= top_up; ++up) {
                offsets[up] = offset_of(up, shear);
            }
            const int end = skip_neutral ? telling : run_count;
            for (int i = 0; i < end; ++i) {
                const SlantRun& r = runs[i];
                add(r.from, r.to, offsets[r.up]);
            }
        } else {
            for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
                if (g->bitmap == nullptr || (skip_neutral && SlantNeutral(VoteReading(page, g)))) {
                    continue;
                }
                GlyphInkRunsEach(g, left, [&](int row, int from, int to) {
                    add(from - left, to - left,
                        offset_of(std::max(0, bottom - (g->rect.top + row)), shear));
                });
            }
        }
        int64_t sum = 0;
        int64_t ink = 0;
        int64_t count = 0;
        for (int i = 0; i < span; ++i) {
            count += columns[i];
            sum += count * count;
            ink += count;
        }
        return std::pair<int64_t, int64_t>{sum, ink};
    };
    auto [upright, ink] = sharpness(0);
    if (skip_neutral && ink < kSlantInkMin) {
        skip_neutral = false;
        std::tie(upright, ink) = sharpness(0);
    }
    if (ink < kSlantInkMin || upright == 0) {
        return kSlantNone;
    }
    int64_t italic = 0;
    int64_t mirror = 0;
    for (int shear = kShearItalicFrom; shear <= kShearItalicTo; shear += kShearStep) {
        italic = std::max(italic, sharpness(shear).first);
        mirror = std::max(mirror, sharpness(-shear).first);
    }
    // Italic: sharper sheared than upright, and sharper sheared forward than
    // backward (upright diagonals, as in w, are as sharp either way).
    const bool leans = italic * 1000 >= upright * kSlantItalicGain &&
                       italic * 1000 >= mirror * kSlantItalicLean;
    const bool sure = leans && italic * 1000 >= upright * kSlantSureGain;
    // A slight slant (sans italics lean less than the shears tried) loses a
    // little sharpness against upright but still leans clearly forward
    // rather than back.
    const bool leans_slightly = italic * 1000 >= upright * kSlantSlightGain &&
                                italic * 1000 >= mirror * kSlantSlightLean;
    if (leans || leans_slightly) {
        // Either rests on the letters that show a slant: f and r lean
        // forward upright too (their hook), and in a short word such as
        // "of" or "few" at a small size that hook alone can tip the
        // measure by a few percent. In a short word with fewer than two
        // other letters a slant is called only when it is clearly sharper
        // than upright; with a weaker one the word's neighbours decide.
        // (Italic words misread at this point, "ws" for "was", have few
        // such letters by their reading but a clear slant; longer ones
        // read with few such letters are most often italic words misread.)
        if (sure || !FewSlantLetters(page, word)) {
            return kWordStyleItalic;
        }
        return kWordStyleUndecided;
    }
    if (italic * 1000 < upright * kSlantUprightGain || italic * 1000 < mirror * kSlantUprightLean) {
        return kWordStyleUpright;
    }
    return kWordStyleUndecided;
}

}  // namespace

int8_t WordStyleDecide(REPage* page, WordRecord* word, WordStyleRecord* record) {
    record->word = word;
    record->style = kWordStyleUndecided;
    record->plain_votes = 0;
    record->bold_votes = 0;
    uint32_t primary[kStyles] = {};
    uint32_t secondary[kStyles] = {};
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        const uint8_t r = VoteReading(page, g);
        const int style = g->flags & kStyleBits;
        const bool good = r != kCodeReject && r >= kGoodReadingFrom && r < kGoodReadingBelow &&
                          g->score < kGoodScoreBelow;
        if (good) {
            // Round letters and 'e' look alike in every style: they vote less.
            (CharShapeHas(r, kShapeRound) || r == 'e' ? secondary : primary)[style] += 1;
        } else if (r != kCodeReject && !CharShapeHas(r, kShapePunctuation) &&
                   g->score < kSecondaryScoreBelow) {
            secondary[style] += 1;
        }
    }
    // A style with votes of its own takes its weak votes too; one without
    // takes half of them, and its sibling (the same slant, the other weight)
    // takes them all when it has any.
    uint32_t merged[kStyles];
    std::copy(primary, primary + kStyles, merged);
    for (int s = 0; s < kStyles; ++s) {
        const int sibling = s ^ kStyleBold;
        if (primary[s] > 0) {
            merged[s] += secondary[s];
            continue;
        }
        merged[s] = secondary[s] / 2;
        if (merged[sibling] != 0) {
            merged[sibling] += secondary[s];
        }
    }
    int best = 0;
    for (int s = 1; s < kStyles; ++s) {
        if (merged[s] > merged[best]) {
            best = s;
        }
    }
    if (merged[best] == 0) {
        const int8_t slant = WordSlantStyle(page, word);
        record->style = slant == kSlantNone ? kWordStyleUndecided : slant;
        return record->style;
    }
    const uint32_t plain = merged[0] + merged[2];
    const uint32_t bold = merged[1] + merged[3];
    record->plain_votes = static_cast<uint16_t>(std::min<uint32_t>(plain, UINT16_MAX));
    record->bold_votes = static_cast<uint16_t>(std::min<uint32_t>(bold, UINT16_MAX));
    const uint32_t italic = merged[2] + merged[3];
    const uint32_t upright = merged[0] + merged[1];
    const int8_t slant = WordSlantStyle(page, word);
    if (slant != kSlantNone) {
        // The word's own slant decides; its glyph votes only tell whether an
        // upright word's italic strokes are slashes.
        record->style = slant;
        if (slant == kWordStyleUndecided && italic != upright && FewSlantLetters(page, word)) {
            // A slant measured on too few letters to tell: the glyph votes
            // give the side the word leans to when its neighbours differ.
            record->style = italic > upright ? kWordStyleItalic : kWordStyleUpright;
        }
        if (slant == kWordStyleUpright && italic > 0 && italic < 3 && italic < upright) {
            SlashFix(page, word);
        }
        return slant;
    }
    if (plain + bold < 2) {
        record->style = static_cast<int8_t>(best & ~kStyleBold);
        return kWordStyleUndecided;
    }
    if (italic < upright && italic < 3) {
        record->style = kWordStyleUpright;
        if (italic > 0) {
            SlashFix(page, word);
        }
        return kWordStyleUpright;
    }
    if (italic == 1 && upright == 1) {
        return kWordStyleUndecided;
    }
    record->style = kWordStyleItalic;
    return kWordStyleItalic;
}

LineStyleTable* WordStylesVote(REPage* page, RecognitionContext* ctx) {
    if (ctx == nullptr) {
        return nullptr;
    }
    PassStyleHeapDestroy(ctx);
    if (page == nullptr) {
        return nullptr;
    }
    MemHeapId heap = 0;
    if (MemHeapCreate(kHeapZeroFill, kStyleHeapFirst, kStyleHeapGrow, &heap) != kOk) {
        return nullptr;
    }
    ctx->style_heap = heap;
    uint32_t n = 0;
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            ++n;
        }
    }
    void* table_mem = nullptr;
    void* lines_mem = nullptr;
    if (MemHeapAlloc(heap, sizeof(LineStyleTable), &table_mem) != kOk ||
        (n > 0 && MemHeapAlloc(heap, n * static_cast<uint32_t>(sizeof(LineStyleRecord)),
                               &lines_mem) != kOk)) {
        PassStyleHeapDestroy(ctx);
        return nullptr;
    }
    auto* table = static_cast<LineStyleTable*>(table_mem);
    auto* lines = static_cast<LineStyleRecord*>(lines_mem);
    table->line_count = n;
    table->lines = lines;
    uint32_t i = 0;
    uint16_t block = 0;
    int64_t run = -1;
    for (REBlock* b = page->first_block; b != nullptr; b = b->next, ++block) {
        for (RELine* l = b->first_line; l != nullptr && i < n; l = l->next, ++i) {
            LineStyleRecord& r = lines[i];
            r = {};
            r.style_flags = kLineStyleUndecided;
            r.block_index = block;
            r.line = l;
            if (l->word_count == 0 || l->first_word == nullptr) {
                continue;
            }
            LineVote(page, heap, &r);
            if (r.style_flags == kLineStyleUndecided) {
                if (run < 0) {
                    run = i;
                }
            } else if (run >= 0) {
                LineRunResolve(lines, static_cast<uint32_t>(run), i, n);
                run = -1;
            }
        }
    }
    if (run >= 0) {
        LineRunResolve(lines, static_cast<uint32_t>(run), n, n);
    }
    return table;
}

LineStyleTable* LineStylesGet(const RecognitionContext* ctx) {
    if (ctx == nullptr || ctx->style_heap == 0 || ctx->line_styles == nullptr) {
        return nullptr;
    }
    return static_cast<LineStyleTable*>(ctx->line_styles);
}

WordStyleRecord* LineWordStyle(const LineStyleRecord* line, uint16_t k, const WordRecord* word) {
    if (line == nullptr || line->words == nullptr) {
        return nullptr;
    }
    if (k < line->word_total && line->words[k].word == word) {
        return &line->words[k];
    }
    for (uint16_t i = 0; i < line->word_total; ++i) {
        if (line->words[i].word == word) {
            return &line->words[i];
        }
    }
    return nullptr;
}

void WordStyleScan(REPage* page) {
    RecognitionContext* ctx = RecognizerContextGet();
    if (ctx != nullptr) {
        ctx->line_styles = WordStylesVote(page, ctx);
    }
}

}  // namespace qel
