// The two searches over trained data: PrototypesSearch descends one font's
// cluster tree to a leaf and scores the leaf's prototypes into a candidate
// list; ClassTreeSearch compares a glyph with one character class's
// signature tree and marks how near each of the 890 prototype classes lies.
// Both work on the glyph's ShapeSignature and integer arithmetic only, and
// keep their state in the classifier state record (classifier_state.h).
#pragma once

#include <cstdint>
#include <span>

#include "classifier/classifier_state.h"

namespace qel {

constexpr uint16_t kTreeNoDistance = 0x7FFF;
constexpr uint16_t kTreeModeLimited = 1;  // at most 40 node expansions
constexpr uint16_t kTreeModeWide = 4;     // wider margins
constexpr size_t kClassDistanceBytes = 890;

// The signature of features 0-79 of a feature vector.
void SignaturePack(const uint8_t* feature_vector, ShapeSignature* out);

// Signature mismatch between a glyph and a prototype's planes (stored as in
// the file): the number of features whose levels differ by 2 or more counted
// once per side that is certain (0-160).
int SignatureMismatch(const ShapeSignature& glyph, const uint8_t* planes);
// Sum of squared level differences between the glyph and a class-tree node's
// planes, 255 when 64 or more features differ in certainty-weighted value.
int SignatureNodeDistance(const ShapeSignature& glyph, const uint8_t* planes);

// Scores the nearest prototypes of a checked font prototype block into list.
// The caller sets the search state's limit, count (0), best total (2L + 1)
// and signature (FontClassify does); the search leaves count, best index and
// best total there. A glyph without height or width ratio finds nothing.
void PrototypesSearch(const uint8_t* font, uint16_t early_stop, ClassCandidate* list,
                      uint8_t* feature_buf);

// For the trainer's measurements: the offset within a checked block of the
// leaf the descent reaches for the glyph in feature_buf (its height and width
// ratios not 0), and the score of one prototype (number 1.. of the block)
// appended to list as the leaf search appends it, with the search state as
// the caller set it (limit, count, best total, signature).
size_t PrototypeLeafFind(const uint8_t* font, uint8_t* feature_buf);
void PrototypeNumberScore(const uint8_t* font, uint32_t number, ClassCandidate* list,
                          uint8_t* feature_buf);

// Searches one class tree. Adds the recorded nodes to *counter and writes
// node distances into class_distances (890 bytes, class c at c - 1, filled
// with 255 by the caller). Answers the least node distance met, 0x7FFF when
// no node was compared. Nodes outside the tree's bytes are never read.
uint16_t ClassTreeSearch(std::span<const uint8_t> tree, uint16_t* counter, uint16_t mode,
                         uint8_t* class_distances, uint8_t* feature_buf);

}  // namespace qel
