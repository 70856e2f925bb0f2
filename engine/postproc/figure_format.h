// The page's own number format. A page writes its figures one way: the
// decimal sign and the sign between thousands are the same in every figure.
// Its sure figures say which is which (both signs in one figure, "42,335.01",
// or one sign between groups of three, "1,250,000"); a figure whose one
// decimal sign is the other one ("191,27" on a page of "42,335.01") was
// misread, often from broken print, and takes the page's sign where its
// image may be that sign: a period is a round dot on the baseline, a comma
// has a tail below it.
#pragma once

#include <cstdint>

#include "postproc/postproc_context.h"

namespace qel {

// The page's decimal sign, '.' or ',', from its sure figures; 0 when they
// do not say or disagree.
uint8_t PageDecimalSign(const REPage* page);

// The figures whose decimal sign disagrees with the page's set right;
// answers the number of signs changed.
int PageNumberFormatApply(REPage* page);

}  // namespace qel
