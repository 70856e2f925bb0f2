#include "passes/italic_reread.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_classify.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "passes/word_recognize.h"
#include "postproc/dict_main.h"
#include "postproc/word_code.h"

namespace qel {
namespace {

// More upright words than italic ones in the line: the word is an italic run
// inside upright text, read against the upright set.
bool LineMostlyUpright(const RELine* line) {
    int upright = 0;
    int italic = 0;
    int n = 0;
    for (const WordRecord* w = line->first_word; w != nullptr && n < line->word_count;
         w = w->next, ++n) {
        ((w->flags & kWordItalic) != 0 ? italic : upright) += 1;
    }
    return upright > italic;
}

// An italic reading below this total is taken as the set's own letter: the
// other sets are not searched for a better one.
constexpr uint16_t kItalicGoodTotal = 48;
constexpr uint16_t kItalicWordGlyphsMax = 32;

ItalicSets g_sets{};

void SetKeep(ItalicSets* sets, int16_t font) {
    for (uint16_t i = 0; i < sets->count; ++i) {
        if (sets->fonts[i] == font) {
            return;
        }
    }
    if (sets->count < kItalicSetsKept) {
        sets->fonts[sets->count++] = font;
    }
}

// The word's upright reading fails: the word is in doubt (suspect, or
// flagged by the verifiers), or one of its glyphs read worse than the own
// font's reading is ever taken at.
bool UprightReadingFails(const WordRecord* word) {
    if ((word->flags & (kWordSuspect | kWordVerified1 | kWordVerified2)) != 0) {
        return true;
    }
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        if (g->score >= kOwnFontBelow && GlyphCode(g) != kCodeNoise) {
            return true;
        }
    }
    return false;
}

// A word with no letter read (a lone sign, a figure) gives the style vote
// nothing to lean on: an italic set's letter would only replace the sign.
bool WordHasLetter(const WordRecord* word) {
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        if (CodeIsLetter(GlyphCode(g))) {
            return true;
        }
    }
    return false;
}

// The letters a ligature's code stands for, or null.
const char* LigatureLetters(uint8_t c) {
    switch (c) {
        case kCodeLigatureFi:
            return "fi";
        case kCodeLigatureFl:
            return "fl";
        case kCodeLigatureFf:
            return "ff";
        case kCodeLigatureFfi:
            return "ffi";
        case kCodeLigatureFfl:
            return "ffl";
        default:
            return nullptr;
    }
}

// Whether the word's letters as now read (ligatures spelled out), stops and
// quotes before and after them left out, are a word of two letters or more
// of the main dictionary. Any other sign, a sign among the letters or too
// many letters is no word (false), nor is a word without a dictionary.
bool WordReadsKnown(const WordRecord* word) {
    uint8_t letters[kWordLookupMaxChars];
    size_t n = 0;
    bool signs_after = false;  // signs read since the first letter
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        const uint8_t c = GlyphCode(g);
        if (c == kCodeNoise) {
            continue;
        }
        const char* spelled = LigatureLetters(c);
        if (spelled == nullptr && !CodeIsLetter(c)) {
            // Only the stops and quotes that close or open a word may
            // stand beside its letters; any other sign is a misreading.
            if (c == 0 || c > 0x7F || std::strchr(".,;:!?'\"()-", c) == nullptr) {
                return false;
            }
            signs_after = signs_after || n > 0;
            continue;
        }
        if (signs_after) {
            return false;
        }
        char one[2] = {static_cast<char>(c), 0};
        for (const char* l = spelled != nullptr ? spelled : one; *l != 0; ++l) {
            if (n == kWordLookupMaxChars - 1) {
                return false;
            }
            letters[n++] = static_cast<uint8_t>(*l);
        }
    }
    // A single letter is always found: it says nothing of the word.
    uint32_t found = 0;
    return n > 1 && DictWordLookupCodes(std::span<const uint8_t>(letters, n), &found) == 0 &&
           found != 0;
}

}  // namespace

void ItalicSetsReset() {
    g_sets = {};
}

const ItalicSets& ItalicSetsOfPage() {
    return g_sets;
}

uint16_t ItalicWordReread(REPage* page, RecognitionContext* ctx, WordRecord* word,
                          ItalicSets* sets) {
    if (sets == nullptr) {
        sets = &g_sets;
    }
    if (page == nullptr || ctx == nullptr || word == nullptr || (word->flags & kWordItalic) == 0) {
        return 0;
    }
    const auto* line = static_cast<const RELine*>(ctx->cur_line);
    if (line == nullptr || !LineMostlyUpright(line) || word->high_size == 0 ||
        !UprightReadingFails(word) || !WordHasLetter(word)) {
        return 0;
    }
    const bool upright_known = WordReadsKnown(word);
    WordJob job = WordJobFill(ctx, page, word);
    // The word's glyphs as they were, so that the word can go back to its
    // upright reading: the re-reading stands only when most of the glyphs
    // asked read better italic (the word leans as a whole, not one letter
    // that an italic set happens to match).
    struct Saved {
        GlyphRecord* at;
        GlyphRecord glyph;
        uint8_t alts[kAltStringBytes];
    };
    Saved saved[kItalicWordGlyphsMax];
    uint16_t asked = 0;
    uint16_t taken = 0;
    for (GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        // A glyph already read with an italic prototype keeps its reading.
        if ((g->flags & kGlyphItalic) != 0 || GlyphCode(g) == kCodeNoise) {
            continue;
        }
        if (asked == kItalicWordGlyphsMax) {
            break;
        }
        Saved& k = saved[asked++];
        k.at = g;
        k.glyph = *g;
        std::fill(k.alts, k.alts + kAltStringBytes, uint8_t{0});
        if (page->alt_pool != nullptr && g->alt_offset != 0 &&
            g->alt_offset <= kAltPoolBytes - kAltStringBytes) {
            std::copy_n(page->alt_pool + g->alt_offset, kAltStringBytes, k.alts);
        }
        ItalicReading r{};
        bool took = sets->count > 0 && GlyphItalicRead(g, &job, sets->fonts, sets->count, &r);
        if ((r.font == 0 || r.total >= kItalicGoodTotal) &&
            sets->full_searches < kItalicFullSearches) {
            ++sets->full_searches;
            // The italic set that reads the word's glyphs best as a whole
            // is asked, not the first that reads one glyph well: the
            // upright sets are never read for it, and the italic ones are
            // read without entering the cache.
            int16_t italic[kVqdbMaxFonts];
            const uint16_t n = ItalicSetsList(italic, kVqdbMaxFonts);
            GlyphRecord* glyphs[kItalicChooseGlyphs];
            uint16_t m = 0;
            for (GlyphRecord* h = g; h != nullptr && m < kItalicChooseGlyphs; h = h->next) {
                if ((h->flags & kGlyphItalic) == 0 && GlyphCode(h) != kCodeNoise) {
                    glyphs[m++] = h;
                }
            }
            const int16_t chosen = ItalicSetChoose(glyphs, m, &job, italic, n);
            if (chosen != 0) {
                took = GlyphItalicRead(g, &job, &chosen, 1, &r, false) || took;
            }
            if (r.font != 0 && r.total < kItalicGoodTotal) {
                SetKeep(sets, r.font);
            }
        }
        taken += took ? 1 : 0;
    }
    // An upright reading that makes a dictionary word was in doubt, not
    // wrong: it gives way only to an italic reading that is a word too.
    if (taken == 0 || (2 * taken >= asked && (!upright_known || WordReadsKnown(word)))) {
        return taken;
    }
    for (uint16_t i = 0; i < asked; ++i) {
        GlyphRecord* g = saved[i].at;
        *g = saved[i].glyph;
        if (page->alt_pool != nullptr && g->alt_offset != 0 &&
            g->alt_offset <= kAltPoolBytes - kAltStringBytes) {
            std::copy_n(saved[i].alts, kAltStringBytes, page->alt_pool + g->alt_offset);
        }
    }
    return 0;
}

}  // namespace qel
