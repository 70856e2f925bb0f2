// How well a database reads: glyphs of held-out lines (training faces' own
// validation lines, the evaluation families, the stress faces) read with the
// engine's FontClassify against the set that reads their line best (the run
// quality of font identification), tabled per tier, resolution and
// degradation, with the score distributions and the section sizes.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "classifier/vqdb_writer.h"
#include "font_sets.h"
#include "samples.h"

namespace trainer {

// The tables for the validation lines of a build (printed into its report),
// read from the written database.
bool EvalReport(const std::vector<Sample>& samples, const std::vector<uint8_t>& db,
                const std::vector<FontSet>& sets, int jobs, std::ostream& out, std::string* error);

// `trainer --evaluate DB`: renders held-out lines of every tier and prints
// the tables. Answers the process exit code.
int EvaluateCommand(const std::string& db_path, const std::string& source,
                    const std::string& words, bool full, int jobs);

}  // namespace trainer
