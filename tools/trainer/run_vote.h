// The parts of a written vq.db that the measurements read (font sets,
// shape-key sets, class trees, class-to-font map), and the class vote of
// line font identification over one line's glyphs: shape-key candidates,
// class-tree distances, class votes per word, font votes per word, and the
// run's list of fonts to score.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "classifier/vqdb_format.h"
#include "samples.h"

namespace trainer {

struct DbParts {
    std::vector<std::vector<uint8_t>> fonts;  // sets 1..N-3
    std::vector<uint8_t> shape_key_lists;      // set N-2
    std::vector<uint8_t> shape_key_index;      // set N-1
    std::vector<uint8_t> symbols;              // set N
    std::array<std::vector<uint8_t>, qel::kClassTreeCount> trees;
    std::array<uint16_t, qel::kPrototypeClassCount> class_fonts{};
    size_t file_bytes = 0;
};

// Splits a written database; false (with a message) when its directory does
// not fit the file.
bool DbPartsRead(const std::vector<uint8_t>& db, DbParts* parts, std::string* error);

// The class character's tree (index into DbParts::trees), -1 when none.
int ClassTreeIndex(uint8_t class_char);

// The glyph's best class character by the shape key's candidates and their
// class trees (mode 2), with its least node distance and the distance of
// every class (255: not met). Answers 127 when no candidate's tree recorded
// a node.
uint8_t ClassDistances(const DbParts& db, const uint8_t* features, int* least,
                       std::array<uint8_t, qel::kPrototypeClassCount>* distances);

// The fonts the class vote lets font identification score for a line
// (samples in reading order, words starting at first_of_word), best first:
// at most 8, each above 7/10 of the first's vote.
std::vector<uint16_t> RunVoteFonts(const DbParts& db, const std::vector<const Sample*>& line);

}  // namespace trainer
