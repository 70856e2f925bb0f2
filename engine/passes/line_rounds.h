// The two classification rounds of a line group. The first reads every
// glyph against the group's font and keeps the feature vectors of up to 40
// rejects; the second reads again what is not settled, against the main font
// and then its linked fonts. Between them the rejects are cut into their
// connected pieces.
#pragma once

#include <cstdint>

#include "classifier/classifier_state.h"
#include "classifier/recognition_context.h"
#include "qel.h"

namespace qel {

constexpr uint16_t kStoredRejectsMax = 40;
constexpr uint32_t kGroupBufferBytes = 3834;  // 40 vectors and one feature buffer
constexpr uint8_t kSettledScoreAtMost = 75;

// A font and its linked fonts, acquired for a round. While held, the
// context's font set, its slot and the linked-font blocks name them.
class LineFontSet {
  public:
    LineFontSet() = default;
    ~LineFontSet() { Release(); }
    LineFontSet(const LineFontSet&) = delete;
    LineFontSet& operator=(const LineFontSet&) = delete;
    // False (nothing held) when the font cannot be had.
    bool Acquire(int16_t font);
    void Release();
    int16_t font() const { return font_; }
    const uint8_t* block() const { return block_; }

  private:
    int16_t font_ = 0;
    uint16_t slot_ = 0;
    const uint8_t* block_ = nullptr;
    void* linked_[4] = {};
    uint16_t linked_slots_[4] = {};
    int16_t linked_ids_[4] = {};
    bool own_linked_ = false;
};

// The vectors the first round keeps for its rejects, found again by glyph.
struct StoredRejects {
    uint8_t* buffer = nullptr;  // kGroupBufferBytes, or null without one
    GlyphRecord* glyphs[kStoredRejectsMax] = {};
    uint16_t count = 0;
    uint8_t* VectorOf(const GlyphRecord* g) const;
    void Forget(const GlyphRecord* g);
};

// The sizes of a short line that looks mis-measured are taken from the line
// before it.
void ShortLineSizesFix(RELine* first, RELine* end);
// 0, or 0x1404 when the font cannot be had. *worst receives the highest
// candidate total read.
Status FirstRound(REPage* page, RELine* first, RELine* end, StoredRejects* stored, int* worst);
Status SecondRound(REPage* page, RELine* first, RELine* end, StoredRejects* stored);
// Rereads the figures of the group with the page's fonts: a word of figures
// has few shapes to identify a font by, and the font its line was read in
// may take one figure of an untrained face for another ('3' for '8').
// Each digit of a figure word takes the best digit reading of the fonts the
// page has met when it differs from the kept one and scores under three
// quarters of it. With `rejects` a figure's unread glyphs, and a single
// letter among more digits, are read so too (only once the lines are read:
// a glyph read so early changes how the group is judged). Answers the words
// changed.
uint16_t FigureWordsReread(REPage* page, RELine* first, RELine* end, bool rejects = false);
// The same, rejects included, over every block of the page once its lines
// are read: the fonts met on later lines may read the figures of earlier
// ones better.
uint16_t PageFiguresReread(REPage* page);

// Cuts the group's rejects into their connected pieces.
void RejectsSplit(REPage* page, RELine* first, RELine* end);

}  // namespace qel
