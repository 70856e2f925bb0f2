// Harvesting: renders lines of text in one face with the page renderer's
// library, measures every line's high and low sizes with the engine's own
// line metrics, cuts each glyph as the projection path would meet it (the
// glyph's columns over the line's rows, the ink of other glyphs masked) and
// labels it with its engine code when the cell holds exactly one truth glyph.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "font_sets.h"
#include "samples.h"
#include "truth.h"

namespace trainer {

// The characters the trainer knows, as (Unicode, engine code): the printable
// Windows-1252 repertoire that has an engine code (through the inverse of the
// engine's GlyphCodeAnsiTable), minus the codes a prototype may not carry.
struct Repertoire {
    std::vector<std::pair<char32_t, uint8_t>> chars;
    uint8_t CodeOf(char32_t c) const;  // 0 when none
};
const Repertoire& TrainerRepertoire();

// The engine codes of the five ligatures fi, fl, ff, ffi, ffl.
constexpr uint8_t kLigatureCodes[5] = {201, 202, 203, 204, 205};

struct HarvestJob {
    FaceFile face;
    uint16_t set = 0;  // written into every sample
    int dpi = 300;
    double pt = 10;
    uint8_t degrade = kClean;
    bool ligatures = true;
    bool kerning = true;
    uint64_t seed = 1;
    int lines = 12;
    int validation_every = 5;  // every n-th line is held out (0: none, 1: all)
};

struct HarvestStats {
    int lines = 0;
    int glyphs = 0;     // truth glyphs
    int labelled = 0;   // samples made
    int shared = 0;     // cells holding more than one glyph
    int refused = 0;    // no features (too small, too large, too complex)
    std::set<char32_t> missing;  // repertoire characters the face lacks
    // Touching neighbours in a word: (left code, right code, band 0-4 of the
    // junction's middle in fifths of the left glyph's height).
    std::vector<std::array<uint8_t, 3>> junctions;
};

// The piece-acceptance table (2866 bytes) from the junctions of touching
// pairs: a band bit is set where at least 1 % of a pair's junctions fell;
// pairs never seen touching take the middle bands.
std::vector<uint8_t> JunctionBandTable(const std::vector<std::array<uint8_t, 3>>& junctions);
// The table index of a character (second = 127) or a pair.
uint16_t CharPairIndex(uint8_t first, uint8_t second);

// The dictionary words the text is made of (UTF-8 lines of a word list).
bool WordsLoad(const std::string& path, std::vector<std::u32string>* words, std::string* error);

// Text of about `chars` characters in the characters the face has.
std::u32string TrainingText(const std::vector<std::u32string>& words,
                            const std::set<char32_t>& missing, uint64_t seed, size_t chars);

// The repertoire characters a font file lacks; false when it cannot be opened.
bool FaceMissingChars(const std::string& path, std::set<char32_t>* missing, std::string* error);

// Runs of neighbours in a word with no blank column between them (two f's
// whose bars touch, an f set close to an fi glyph) that spell a ligature:
// the projection path meets each as one glyph, which the engine reads as the
// ligature code. Glyphs the renderer set as one ligature glyph are single
// glyphs and not listed here.
struct LigatureRun {
    pagerender::Box box;  // the run's glyph boxes together
    uint8_t code = 0;     // one of kLigatureCodes
    bool first_of_word = false;
};
std::vector<LigatureRun> LigatureRuns(const pagerender::TruthLine& line);

bool Harvest(const HarvestJob& job, const std::vector<std::u32string>& words,
             std::vector<Sample>* out, HarvestStats* stats, std::string* error);

}  // namespace trainer
