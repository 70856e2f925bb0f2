// Reads the blocks of an hOCR page (as tesseract writes it) as found zones:
// every "ocr_carea" is a text zone, every "ocr_photo", "ocr_image" or
// "ocr_graphic" a picture zone, in document order (the reading order the
// program chose). Paragraphs and lines inside a block are not zones.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zones.h"

namespace layouteval {

// The zones, or nothing with the reason in *error (a block without a
// readable "bbox x0 y0 x1 y1" in its title).
std::optional<std::vector<FoundZone>> ReadHocr(std::string_view hocr, std::string* error);

}  // namespace layouteval
