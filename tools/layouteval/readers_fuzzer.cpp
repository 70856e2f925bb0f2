// Feeds arbitrary bytes to the three readers of outside text (region
// listings, hOCR, truth JSON) and scores whatever they accept: none may
// crash, read out of bounds or loop. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "evaluate.h"
#include "hocr_reader.h"
#include "regions_reader.h"
#include "truth_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string error;
    switch (data[0]) {
        case 'R':
            if (auto pages = layouteval::ReadRegions(text, &error); pages && !pages->empty()) {
                layouteval::Evaluate({}, pages->front().zones);
            }
            break;
        case 'H':
            layouteval::ReadHocr(text, &error);
            break;
        default:
            if (auto page = layouteval::ReadTruth(text, &error)) {
                layouteval::Evaluate(page->zones, {layouteval::FoundZone{false, {0, 0, 100, 100}}});
            }
            break;
    }
    return 0;
}
