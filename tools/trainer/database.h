// The database's shared parts, made from the samples of every training set:
// the shape-key sets, the 53 class trees with the class-to-font map, the
// per-font width records; and the input hash kept in the header's free bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "classifier/vqdb_writer.h"
#include "samples.h"

namespace trainer {

struct ShapeKeyStats {
    int keys = 0;
    int samples = 0;
    int longest = 0;
    double mean_length = 0;
    size_t lists_bytes = 0;
    size_t index_bytes = 0;
};

// The character a shape-key list or a class tree names for an engine code:
// letters and digits, with C O S U V W X Z folded to small letters and 1 to l;
// 0 for any other code.
uint8_t ClassCharOf(uint8_t code);

bool ShapeKeySetsBuild(const std::vector<Sample>& samples, qel::VqdbContents* db,
                       ShapeKeyStats* stats, std::string* error);

struct ClassTreeStats {
    int classes = 0;
    int nodes = 0;
    size_t largest_tree = 0;
};

// One class per font set (class number = set id): each tree's leaves name the
// sets whose glyphs of that character lie near the node.
bool ClassTreesBuild(const std::vector<Sample>& samples, uint16_t sets, int max_balls,
                     qel::VqdbContents* db, ClassTreeStats* stats, std::string* error);

// Width records: one per set, from the set's glyph widths at a reference
// high size of 100 pixels.
// The records against the segmenter's own width estimators run on the
// sets' width statistics: differences of the four ratios in 1/64 of the high
// size.
struct WidthCheck {
    long ratios = 0;
    long sum = 0;
    int largest = 0;
    uint16_t largest_set = 0;
};
bool WidthRecordsBuild(const std::vector<Sample>& samples, uint16_t sets,
                       const std::vector<uint8_t>& style_bits, qel::VqdbContents* db,
                       WidthCheck* check, std::string* error);

// 64-bit FNV-1a over byte strings, for the inputs hash.
class InputHash {
  public:
    void Add(const void* data, size_t n);
    void AddString(const std::string& s);
    bool AddFile(const std::string& path);
    uint64_t value() const { return h_; }
    std::string Hex() const;

  private:
    uint64_t h_ = 1469598103934665603ULL;
};

// Header bytes that carry the inputs hash (outside 240-249, which the reader uses).
constexpr size_t kHashAt = 64;
constexpr size_t kHashBytes = 32;
std::string HeaderHash(const std::vector<uint8_t>& db);
void HeaderHashSet(std::vector<uint8_t>* db, const std::string& hex);

}  // namespace trainer
