// Runs a layout analysis on a page image and reads back the zones it found:
// tesseract's automatic page segmentation (its hOCR blocks), or our engine
// through its command-line runner's --regions listing. Both run in a private
// temporary folder with argument lists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zones.h"

namespace layouteval {

// `tesseract IMAGE BASE --psm 1 hocr`, one thread; the carea and picture blocks.
std::optional<std::vector<FoundZone>> TesseractZones(const std::string& tesseract,
                                                     const std::string& image, std::string* error);

// `qelrun --regions [EXTRA...] -o TMP/out.vqf IMAGE`; the regions of the
// first page (in the pixels of the straightened page).
std::optional<std::vector<FoundZone>> EngineZones(const std::string& qelrun,
                                                  const std::string& image, std::string* error,
                                                  const std::vector<std::string>& extra = {});

}  // namespace layouteval
