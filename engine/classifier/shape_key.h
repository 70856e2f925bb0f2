// The shape key: a font-independent description of a glyph's topology made
// from its 9 x 9 zone grid (which background cells open to which sides of
// the glyph, which are enclosed holes, how many of each, and eight relations
// between the openings and the first hole), reduced to a 6-byte key, and the
// lookup of the key in the database's two shape-key sets, which answers the
// characters stored for the same key or for the nearest keys.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace qel {

constexpr size_t kShapeKeyBytes = 6;
constexpr size_t kShapeCounts = 20;
constexpr size_t kShapeCodesMax = 64;  // the callers' answer buffers
constexpr uint16_t kShapeNearLimit = 5;

// Side bits of a background cell.
constexpr uint8_t kOpenLeft = 1;
constexpr uint8_t kOpenTop = 2;
constexpr uint8_t kOpenRight = 4;
constexpr uint8_t kOpenBottom = 8;
constexpr uint8_t kHoleBase = 16;
constexpr uint8_t kInkCell = 0xFF;

// shapeFlags bits.
constexpr uint8_t kRightOpeningLower = 0x01;
constexpr uint8_t kHoleAboveLeftOpening = 0x02;
constexpr uint8_t kHoleAboveRightOpening = 0x04;
constexpr uint8_t kLeftOpeningSplit = 0x08;
constexpr uint8_t kTopOpeningSplit = 0x10;
constexpr uint8_t kRightOpeningSplit = 0x20;
constexpr uint8_t kBottomOpeningSplit = 0x40;
constexpr uint8_t kHoleSplit = 0x80;

// "023456789ABDEFGHIJKLMNPQRTYabcdefghijklmnopqrstuvwxyz": the characters a
// shape-key list can name, by index 0-52.
extern const char kShapeAlphabet[];
constexpr size_t kShapeAlphabetSize = 53;
// The index of a character in the alphabet, -1 when it has none.
int ShapeAlphabetIndex(uint8_t c);

struct ShapeDescription {
    std::array<uint8_t, kShapeKeyBytes> key;  // levels (bytes 0-4), shapeFlags (byte 5)
    std::array<uint8_t, kShapeCounts> cell_counts;
};

using ShapeGrid = std::array<uint8_t, 81>;  // cell (r, c) at 9r + c

// Reads FeatureVector bytes 0-82; the same vector always gives the same
// description.
void ShapeKeyCompute(const uint8_t* features, ShapeDescription* out);

// The steps of ShapeKeyCompute over a cell grid of ink cells (kInkCell) and
// background cells (0 at first).
void ShapeGridSidesMark(ShapeGrid* grid);
void ShapeGridRegionsLabel(ShapeGrid* grid);
void ShapeCountsCompute(ShapeGrid* grid, const uint8_t* features, ShapeDescription* out);
void ShapeFlagsCompute(const ShapeGrid& grid, ShapeDescription* out);
uint8_t ShapeRegionSplitInColumn(uint8_t value, int first_col, int last_col, int first_row,
                                 int last_row, const ShapeGrid& grid);
uint8_t ShapeRegionSplitInRow(uint8_t value, int first_col, int last_col, int first_row,
                              int last_row, const ShapeGrid& grid);

// The distance of two keys: summed level differences plus differing flag
// bits (0-68).
int ShapeKeyDistance(const uint8_t* a, const uint8_t* b);

// The candidate characters of a key in the two sets (ShapeKeyLists,
// ShapeKeyIndex): the list of an equal stored key, else the union of the
// lists of the nearest keys within distance 5. Writes at most 64 codes;
// answers their number. Nothing outside the two spans is read.
uint16_t ShapeKeyLookup(std::span<const uint8_t> lists, std::span<const uint8_t> index,
                        const uint8_t* key, uint8_t* codes);

// The same over the database's sets in FontSlots 0 and 1 of the recognizer;
// no candidates when there is no recognizer or a block cannot be locked.
void ShapeKeyCandidates(const ShapeDescription* description, uint16_t* count, uint8_t* codes);
// The same over two sets in memory (the database builder's), without a
// recognizer.
void ShapeKeyCandidates(const ShapeDescription* description, std::span<const uint8_t> lists,
                        std::span<const uint8_t> index, uint16_t* count, uint8_t* codes);

// True when the two sets keep their layout's rules: ascending first-level
// keys, ascending second-level keys within each group, entry numbers and
// offsets inside the sets, records that fill their groups exactly, list
// indexes 0-52 without repeats.
bool ShapeKeySetsOk(std::span<const uint8_t> lists, std::span<const uint8_t> index);

}  // namespace qel
