// Engine status codes in words, for the runner's messages.
#pragma once

#include <cstdint>
#include <string>

namespace qelrun {

// "0xF032 (the file has no such page)"; internal codes are named by family.
std::string StatusWords(uint16_t code);

}  // namespace qelrun
