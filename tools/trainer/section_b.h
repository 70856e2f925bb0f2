// Section B of the database: the touching-character segmenter's
// piece-acceptance table and the three morphology tables.
#pragma once

#include <string>

#include "classifier/vqdb_writer.h"

namespace trainer {

bool SectionBBuild(const std::string& source, qel::VqdbContents* db, std::string* error);

}  // namespace trainer
