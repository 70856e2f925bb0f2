// The word-selection rules of the dictionary builder (see main.cpp for why):
// turns the lines of the full and the common word list into the words and
// word marks of the main dictionary.
#pragma once

#include <string>
#include <vector>

#include "postproc/dict_writer.h"

namespace scrivix {

std::vector<qel::DictWriterWord> SelectDictionaryWords(const std::vector<std::string>& all,
                                                       const std::vector<std::string>& common);

}  // namespace scrivix
