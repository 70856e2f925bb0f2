// The standard corpus: a fixed set of pages in the evaluation fonts at 10 to
// 12 points, clean and degraded, in one and two columns, that accuracy and
// speed figures are quoted on. Changing it changes every quoted figure.
#pragma once

#include <string>
#include <vector>

#include "font_list.h"
#include "page_options.h"
#include "page_render.h"

namespace pagerender {

struct CorpusPage {
    std::string name;         // file prefix inside the corpus folder
    std::string degradation;  // the preset's name
    PageOptions options;
    PageContent content;
};

std::vector<CorpusPage> StandardCorpus();

// Writes every page of the standard corpus into dir (which must exist) and a
// list of the pages (corpus.txt); false and the reason in *error.
bool WriteStandardCorpus(const std::string& dir, const FontList& fonts, std::string* error);

}  // namespace pagerender
