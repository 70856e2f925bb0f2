// One harvested glyph as the engine meets it: its feature vector made with
// the engine's own extraction and the line's high size as the engine's line
// metrics measure it, its label (an engine character code), its size and the
// conditions it was rendered under. Samples are plain bytes, so worker
// processes hand them back through files unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trainer {

// Degradations of a harvest, in the renderer's named presets.
enum Degrade : uint8_t { kClean = 0, kThin, kHeavy, kBroken, kTouching, kNoisy, kDegradeCount };
const char* DegradeName(uint8_t d);

struct Sample {
    uint8_t features[84];  // FeatureVector
    uint8_t code;          // engine character code
    uint8_t high;          // the line's high size
    uint8_t low;           // the line's low size
    uint8_t degrade;
    uint16_t dpi;
    uint16_t height;  // glyph rows after trimming
    uint16_t width;   // glyph columns
    uint16_t set;     // font set id (training) or face number (held-out faces)
    uint8_t pt10;     // point size x 10 / 4 (6-36 pt fit a byte)
    uint8_t validation;
    uint32_t line;  // a line number unique within one harvest of one face
    uint8_t first_of_word;
    uint8_t baseline_gap;  // rows from the glyph's bottom to the line's baseline estimate
    uint16_t pad;
};
static_assert(sizeof(Sample) == 108, "samples are written as plain bytes");

inline double SamplePoints(const Sample& s) {
    return s.pt10 * 4 / 10.0;
}

// Drops the samples whose ink is implausibly sized for their code: height
// far below, or height or width far above (as ratios to the line's high
// size, so every size and resolution compares), the median of the code's samples in the
// same set. A thin or broken rendering can leave a few pixels of a glyph (a
// dot-sized 't'), and noise in the glyph's columns can stretch a cell; such
// samples would teach prototypes of one code the size of another. Small
// glyphs are judged by their own code's samples, so periods and commas keep
// their size. Returns the number dropped; the order of the rest is kept.
size_t DropImplausibleSizes(std::vector<Sample>* samples);

bool SamplesWrite(const std::string& path, const std::vector<Sample>& samples, std::string* error);
bool SamplesRead(const std::string& path, std::vector<Sample>* samples, std::string* error);

}  // namespace trainer
