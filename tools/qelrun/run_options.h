// The runner's command line: input image files, an optional document whose
// pages come first, the export format and output path, and the engine's
// program and temp folders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qelrun {

struct RunOptions {
    std::string program_dir;  // empty: DefaultProgramDir()
    std::string temp_dir;     // empty: $TMPDIR, else /tmp
    std::string document;     // a VQF/VQX document opened first, or empty
    std::vector<std::string> inputs;
    uint16_t format = 12;
    std::string output;
    uint16_t locate_method = 1;  // 1 columns, 2 one column
    bool regions = false;        // print every page's located regions to stdout
    bool text = false;           // print (or write to output) the recognized text
    bool pictures = true;        // locate picture regions (off: read them as text)
    bool degraded = false;       // recognize in degraded quality (no line dropped as not text)
    bool help = false;
};

// Parses argv; false with a message in error for a bad command line.
bool RunOptionsParse(const std::vector<std::string>& args, RunOptions* out, std::string* error);
// The public format code of a name ("vqf", "vqx", "rtf", ...) or a number
// 1-15; 0 for an unknown one.
uint16_t FormatCodeOf(const std::string& name);
const char* UsageText();

}  // namespace qelrun
