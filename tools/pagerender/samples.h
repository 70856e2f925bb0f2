// Built-in page content: prose (our own sentences and the Gettysburg Address,
// which is in the public domain), business letters, tables of numbers and
// runs of punctuation and digits, written in the document markup. The seed
// picks sentences and numbers, so every page differs and each is repeatable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pagerender {

// The names accepted by SampleMarkup.
const std::vector<std::string>& SampleNames();

// Marked-up text for a page of the named kind ("prose", "letter", "table",
// "punctuation", "mixed"); more than a page, the typesetter stops when full.
// Answers an empty string for an unknown name.
std::u32string SampleMarkup(const std::string& name, uint64_t seed);

// A paragraph of `sentences` of our own sentences (UTF-8), chosen by the seed
// and the paragraph's number; the same arguments give the same paragraph.
std::string SampleParagraph(uint64_t seed, uint64_t number, int sentences);

}  // namespace pagerender
