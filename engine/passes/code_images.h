// One reading, two images. On a page of one face every copy of a character
// prints as the same image, so where the places read as one code fall into a
// strong group of images read well and a clearly different group that
// matches itself but reads poorly, the weak group is usually another
// character the classifier took for that code ('3' read as '8' all over a
// table). In page step 8 the weak group is read again with its code left
// out: its places take that reading where their words then verify or, in
// figures and addresses that the dictionary cannot judge, where the image
// reads it clearly better.
#pragma once

#include <cstdint>
#include <vector>

#include "passes/image_agreement.h"
#include "qel.h"

namespace qel {

// One place of a code on the page: its image and how well it was read
// (0 best).
struct CodePlace {
    GlyphImage image;
    uint8_t score = 255;
};

// The groups of places (all read as one code) that differ from the code's
// strong group: places of one image that match each other, at least two,
// read clearly worse than the strong group (the most places of one image
// read with confidence) and of its size, yet clearly another image and near
// no confident image of the code. Each group lists indices into `places`.
std::vector<std::vector<size_t>> CodeWeakGroups(const std::vector<CodePlace>& places);

// A word whose letters stand on both sides of a sign of addresses, paths
// or code ('@', '.', '/', '_', ':' and the like; not a hyphen, an
// apostrophe or a quote): no word of the dictionary, which cannot judge
// its letters. Such a word that fails
// verification takes a weak group's reading where the image reads it
// clearly better, as figures do.
bool WordJoinsLettersBySign(const WordRecord* w);

// The pass over the page; the count of glyphs that changed.
int CodeImagesPass(REPage* page);

}  // namespace qel
