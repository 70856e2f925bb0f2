/*
 * Turns parsed JSON into a TruthPage, checking as it goes: the page size first, then the zones
 * list, then each zone's kind and box. The size must come first because it bounds the box
 * coordinates. The first fault drops the whole page and leaves a reason in *error.
 */
#include "truth_reader.h"

#include <cmath>

#include "json_reader.h"

namespace layouteval {
namespace {

constexpr double kMaxPixels = 1000000;  // no scanned page is wider or taller

bool Coordinate(const pagerender::JsonValue& v, double limit, int32_t* out) {
    // Written as !(v.number >= 0) so that NaN fails as well. With the limit and the whole-number
    // test, the cast to int32_t below cannot overflow or drop a fraction.
    if (v.type != pagerender::JsonValue::Type::kNumber || !(v.number >= 0) || v.number > limit ||
        v.number != std::floor(v.number)) {
        return false;
    }
    *out = static_cast<int32_t>(v.number);
    return true;
}

// A null box (a zone whose ink the scan wiped out) reads as an empty box.
bool ReadBox(const pagerender::JsonValue& v, const TruthPage& page, Box* box) {
    if (v.IsNull()) {
        *box = Box{};
        return true;
    }
    if (v.type != pagerender::JsonValue::Type::kArray || v.array.size() != 4) {
        return false;
    }
    // The limits are inclusive because right and bottom are exclusive edges: on a page 2550 wide,
    // a right edge of 2550 is valid and 2551 is not. Equal edges pass, as an empty box.
    return Coordinate(v.array[0], page.width, &box->x0) &&
           Coordinate(v.array[1], page.height, &box->y0) &&
           Coordinate(v.array[2], page.width, &box->x1) &&
           Coordinate(v.array[3], page.height, &box->y1) && box->x0 <= box->x1 &&
           box->y0 <= box->y1;
}

}  // namespace

std::optional<TruthPage> ReadTruth(std::string_view json, std::string* error) {
    const auto doc = pagerender::ParseJson(json, error);
    if (!doc) {
        return std::nullopt;
    }
    TruthPage page;
    if (!Coordinate((*doc)["width"], kMaxPixels, &page.width) ||
        !Coordinate((*doc)["height"], kMaxPixels, &page.height)) {
        *error = "the truth has no page width and height";
        return std::nullopt;
    }
    page.image = (*doc)["image"].string;
    const auto& zones = (*doc)["zones"];
    if (zones.type != pagerender::JsonValue::Type::kArray) {
        *error = "the truth has no zones list";
        return std::nullopt;
    }
    for (size_t i = 0; i < zones.array.size(); ++i) {
        const auto& z = zones.array[i];
        TruthZone zone;
        zone.kind = z["kind"].string;
        zone.role = z["role"].string;
        // The role may be empty, the kind may not. ReadBox uses the width and height already
        // stored in page.
        if (zone.kind.empty() || !ReadBox(z["box"], page, &zone.box)) {
            *error = "zone " + std::to_string(i + 1) + " has no kind or a bad box";
            // Zones are counted from 1 in the message, so index 0 is reported as zone 1.
            return std::nullopt;
        }
        page.zones.push_back(std::move(zone));
    }
    return page;
}

}  // namespace layouteval
