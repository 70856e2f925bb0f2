// The command line of pagerender: options into page options, content and
// what to write.
#pragma once

#include <string>
#include <vector>

#include "page_options.h"
#include "page_render.h"

namespace pagerender {

struct CliOptions {
    PageOptions page;
    PageContent content;
    std::string text_file;
    bool latin1 = false;    // the text file is Windows-1252, not UTF-8
    std::string font_list;  // empty: the source tree's data/fonts.txt
    std::string out = "page";
    int pages = 1;
    std::string corpus_dir;  // --corpus: write the standard corpus there
    std::string layout;      // --layout: a named test layout instead of text
    bool whole_pixels = false;  // --whole-pixels: every glyph at a whole pixel
    bool list_fonts = false;
    bool help = false;
};

// False with the reason in *error for an unknown option or a bad value.
bool ParseCommandLine(const std::vector<std::string>& args, CliOptions* out, std::string* error);

const char* UsageText();

}  // namespace pagerender
