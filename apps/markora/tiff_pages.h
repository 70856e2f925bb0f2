// Counts the pages of a TIFF file (either byte order) by walking its chain of
// image file directories. Never reports: a file that cannot be opened or is no
// TIFF gives 0, a damaged chain the pages counted before the damage, and a
// chain that comes back to a directory already counted ends there.
#pragma once

#include <cstdint>
#include <string>

namespace markora {

uint16_t CountTiffPages(const std::string& path);
// The same over bytes in memory (the fuzz target's entry).
uint16_t CountTiffPagesInBytes(const uint8_t* data, size_t size);

}  // namespace markora
