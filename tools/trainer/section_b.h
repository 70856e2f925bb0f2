// Section B of the database: the touching-character segmenter's
// piece-acceptance table (junction bands) and the three morphology tables
// made from the hand-written English lists of data/morphology.txt.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "classifier/vqdb_writer.h"

namespace trainer {

// The prefix, suffix and letter-group tables (540, 1305 and 396 bytes) from
// the lists; a line that breaks their rules is an error naming it.
bool MorphologyRead(const std::string& path, std::array<std::vector<uint8_t>, 3>* tables,
                    std::string* error);

bool SectionBBuild(const std::string& source, const std::vector<uint8_t>& seg_table,
                   qel::VqdbContents* db, std::string* error);

}  // namespace trainer
