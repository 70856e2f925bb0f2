// Recognized engine pages made from page renderer ground truth, without
// recognition: every text zone becomes a region whose lines carry the truth's
// words with their fonts, sizes, bold, italic and underline; tables become
// table rows placed by tab stops; dotted leaders become dot-leader lines and a
// right stop with a "." leader; pictures are cut from the image into Group 4
// files that picture regions name.
#pragma once

#include <string>

#include "font_list.h"
#include "page_render.h"
#include "qel.h"

namespace exportpages {

// Appends the page to the client (a new last page, unlocked again).
// picture_dir receives the picture files. False with the reason in *error.
bool AddRenderedPage(QelClient client, const pagerender::RenderedPage& page,
                     const pagerender::FontList& fonts, const std::string& picture_dir,
                     std::string* error);

// The page's text as the writers must keep it, UTF-8: the truth's zones in
// reading order (pictures have none), words joined by a blank, lines by a line
// end, zones by a blank line.
std::string TruthText(const pagerender::PageTruth& truth);

}  // namespace exportpages
