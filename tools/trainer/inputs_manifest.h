// What a trained database was made from, written beside it as a text file:
// the training mode, the hand-written lists of data/, the word list, every
// source file of the trainer and of the engine and page-renderer code it
// includes (followed through their headers), and every font file with the
// Debian package and version it came from. A database kept in the source tree
// is used only while the inputs it records are the ones that would train it
// now; the check names every input that moved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "font_sets.h"

namespace trainer {

struct ManifestEntry {
    std::string kind;  // "mode", "data", "words", "source" or "font"
    std::string path;  // relative to the source tree for data and sources
    std::string hash;  // 16 hex digits of FNV-1a over the file; the mode's name for "mode"
    std::string note;  // the package and version of a font or word list; not compared
};

struct Manifest {
    std::vector<ManifestEntry> entries;

    std::string Text() const;
    // The hash of Text(), kept in the database header so that a database and
    // its manifest cannot be paired wrongly.
    std::string Hash() const;
};

// Sources of the trainer and everything it includes below source_dir: each
// header reached brings the source file beside it, and an engine entry header
// (*_entry.h) brings the sources that define its functions. Sorted, relative.
std::vector<std::string> TrainerSourceClosure(const std::string& source_dir);

// The manifest of a training run with these inputs; false (with *error) when
// a file cannot be read.
bool ManifestBuild(const std::string& source_dir, const std::string& mode,
                   const std::string& words_path, const std::vector<const FontSet*>& sets,
                   Manifest* out, std::string* error);

// Parses a manifest file's text; false when a line is not of the form Text()
// writes.
bool ManifestParse(const std::string& text, Manifest* out, std::string* error);

// The inputs that differ between a recorded manifest and the current one, a
// line each ("changed", "new" or "gone" with the kind and path); empty when
// they agree on every hash.
std::vector<std::string> ManifestDifferences(const Manifest& recorded, const Manifest& now);

}  // namespace trainer
