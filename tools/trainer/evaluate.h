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

// What one-set reading could reach on a line, per glyph: read right by the
// set that reads the most of the line right, by the set whose reading of
// the glyph scores best, by some set.
constexpr uint8_t kCeilingLineSet = 1;
constexpr uint8_t kCeilingGlyphSet = 2;
constexpr uint8_t kCeilingAnySet = 4;
std::vector<uint8_t> LineCeilings(const std::vector<const Sample*>& glyphs,
                                  const std::vector<std::vector<uint8_t>>& fonts);

// The tables for the validation lines of a build (printed into its report),
// read from the written database.
bool EvalReport(const std::vector<Sample>& samples, const std::vector<uint8_t>& db,
                const std::vector<FontSet>& sets, int jobs, std::ostream& out, std::string* error);

// `trainer --evaluate DB`: renders held-out lines of every tier and prints
// the tables. Answers the process exit code.
int EvaluateCommand(const std::string& db_path, const std::string& source,
                    const std::string& words, bool full, int jobs);

}  // namespace trainer
