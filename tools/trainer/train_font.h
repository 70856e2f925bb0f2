// Training one prototype set (a font, or the symbol set) from its harvested
// samples: per-code clusters become prototype records (signature planes,
// size ratios and tolerance, sixteen feature terms chosen by how well they
// keep impostors out), a cluster tree routes every glyph to a leaf of at most
// 16 prototypes, and rounds of the engine's own FontClassify over the
// training samples add prototypes and leaf entries where it still errs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "classifier/vqdb_writer.h"
#include "samples.h"

namespace trainer {

struct TrainOptions {
    uint8_t style_bits = 0;     // 0x01 bold, 0x02 italic
    int max_per_code = 240;     // samples a code's clustering looks at
    int calibration_rounds = 2;
    uint16_t max_prototypes = 500;
    // Glyphs of other faces in the same style: they steer the leaves and,
    // with foreign_shapes, widen the prototypes' levels and tolerances.
    const std::vector<Sample>* foreign = nullptr;
    bool foreign_shapes = false;
    // At most this many prototypes made of clean glyphs of other faces whose
    // letters and digits the set still misreads.
    uint16_t foreign_prototypes = 0;
};

struct TrainStats {
    int codes = 0;
    int prototypes = 0;
    int top_clusters = 0;
    int leaves = 0;
    int largest_leaf = 0;
    int training_errors = 0;  // FontClassify misreads of the training samples, last round
    int training_rejects = 0;
    int training_total = 0;
    int foreign_prototypes = 0;  // prototypes made of other faces' glyphs
    size_t block_bytes = 0;
};

// Trains and writes one prototype block. `samples` are the set's training
// samples (validation lines excluded by the caller).
bool TrainPrototypeBlock(const std::vector<Sample>& samples, const TrainOptions& options,
                         std::vector<uint8_t>* block, TrainStats* stats, std::string* error);

// The look-alike code (AmbiguityCode) of a set of members (characters and
// ligature codes), 0 when no code stands for exactly that set.
uint8_t LookalikeCodeOf(const std::string& members);
// True when a reading names the character: the code itself, or a look-alike
// code that lists it.
bool ReadingCovers(uint8_t reading, uint8_t code);

// The engine's reading of one sample against a block: FontClassify with the
// drivers' limit. best_total gets the winning candidate's total (0xFFFF when
// the list is empty).
uint8_t ClassifySample(const std::vector<uint8_t>& block, const Sample& s, uint16_t* best_total);

}  // namespace trainer
