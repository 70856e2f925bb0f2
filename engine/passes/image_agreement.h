// The page's confident glyph images as a second opinion on the words that
// failed verification. A face the database never saw is often misread the
// same way at many places, yet some copies of the same image are read well
// in words that verify. In page step 8 every confident letter or digit of a
// verified word is sampled (equal images kept once per reading); then each
// poorly read glyph of a word that failed verification is matched against
// them, and a glyph whose image is nearly that of a confident copy reading
// another character takes that reading when the word then verifies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qel.h"

namespace qel {

constexpr int kImageRowsMax = 128;
constexpr int kImageColumnsMax = 64;
constexpr int kImageFar = 1000;
constexpr uint8_t kConfidentBelow = 24;  // a letter or digit read this well needs no second look

// A glyph's ink cut to its box: one word of bits a row, the first column
// in the lowest bit.
struct GlyphImage {
    std::vector<uint64_t> rows;
    uint16_t width = 0;
    uint32_t ink = 0;
};

// The glyph's image; false without ink, for a bitmap shorter than its box,
// or for ink over 128 rows or 64 columns.
bool GlyphImageMake(const GlyphRecord* glyph, GlyphImage* out);
// How far two images are apart: the pixels that differ when they lie best
// on each other (a larger one by a pixel may lie a pixel in), in percent of
// their mean ink; kImageFar when their boxes differ by more than a pixel or
// the distance would reach `limit`.
int GlyphImageDistance(const GlyphImage& a, const GlyphImage& b, int limit = kImageFar);
// The ink of an image's rows and of its columns. However two images lie on
// each other, the pixels that differ are at least the differences of their
// rows' ink, row against row, and at least those of their columns': the
// profiles prove most images of one size far apart before their pixels are
// compared. Count k sits at entry k + kProfileLead, zeros around them; a
// count is kept below 128 (a column of all 128 rows counts 127).
constexpr size_t kProfileLead = 8;
struct GlyphImageProfile {
    std::array<uint8_t, kProfileLead + kImageRowsMax + 16> rows{};
    std::array<uint8_t, kProfileLead + kImageColumnsMax + 16> columns{};
};
void GlyphImageProfileMake(const GlyphImage& image, GlyphImageProfile* out);
// True where GlyphImageDistance(a, b, limit) is sure to be kImageFar: their
// boxes differ by more than a pixel, or their profiles differ by as many
// pixels as the limit allows, whichever way the distance would lay them.
bool GlyphImagesApart(const GlyphImage& a, const GlyphImageProfile& pa, const GlyphImage& b,
                      const GlyphImageProfile& pb, int limit);
// A hash of the image, and whether two images are the very same.
uint64_t GlyphImageHash(const GlyphImage& image);
bool GlyphImagesEqual(const GlyphImage& a, const GlyphImage& b);
// A glyph whose image is its own: no chain or piece of a split, no bitmap
// shared with a neighbour.
bool GlyphStandsAlone(const GlyphRecord* glyph);

struct PostProcContext;

// A reading tried for, or given to, one glyph of a word.
struct GlyphChange {
    GlyphRecord* glyph;
    uint8_t code;
};
constexpr size_t kChangesPerWord = 4;

// A word that failed verification, or that verification took only in
// doubt.
bool WordSuspect(const WordRecord* w);
// Verification compares words without case, so it cannot tell a letter
// from its other case: a letter only becomes a letter of its own case.
bool ReadingMayBecome(uint8_t own, uint8_t code);
// Whether the word verifies outright (not only as another text) with the
// n changes made; the word and its glyphs are put back.
bool WordVerifiesWith(PostProcContext* verify, REPage* page, WordRecord* w,
                      const GlyphChange* changes, size_t n);
// Makes the n changes and verifies the word again, writing its outcome.
void WordChangesApply(PostProcContext* verify, REPage* page, WordRecord* w,
                      const GlyphChange* changes, size_t n);
// Gives a suspect word the changes its glyphs' images suggest: all n at
// once where the word then verifies, failing that the first one alone that
// makes it verify. Nothing when there are none, or when the word verifies
// as read (it failed for another reason). Answers whether the word changed.
bool WordChangesTry(PostProcContext* verify, REPage* page, WordRecord* w,
                    const GlyphChange* changes, size_t n);

// Calls `visit` with every word of the page, in reading order.
template <typename Visit>
void PageWordsVisit(REPage* page, Visit visit) {
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                visit(w);
            }
        }
    }
}

// The pass over the page; nothing when the recognizer's context or the
// sample pool cannot be had.
void ImageAgreementPass(REPage* page);

}  // namespace qel
