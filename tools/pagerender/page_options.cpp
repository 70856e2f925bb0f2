/*
 * Turns a preset name into a set of scanner defects and checks a page's options before anything is
 * rendered. Both functions answer false on bad input; a preset then leaves its output untouched,
 * and validation puts the reason in the error string.
 */
#include "page_options.h"

#include <cmath>
#include <string>

namespace pagerender {

// Starts from the defaults and replaces *out as a whole, so fields a preset does not name go back
// to their defaults. Adjust single fields after the call, not before.
bool DegradationPreset(const std::string& name, Degradation* out) {
    Degradation d;
    // The defaults are the clean setting, so nothing is changed here.
    if (name == "clean") {
    } else if (name == "thin") {
        d.blur_sigma = 1.0, d.threshold = 185, d.roughness = 20;
    } else if (name == "heavy") {
        d.blur_sigma = 1.0, d.threshold = 70, d.roughness = 20;
    } else if (name == "broken") {
        d.blur_sigma = 0.8, d.threshold = 170, d.roughness = 30, d.dropout = 4;
    } else if (name == "touching") {
        d.blur_sigma = 1.4, d.threshold = 55, d.roughness = 15;
    } else if (name == "noisy") {
        d.blur_sigma = 0.8, d.threshold = 128, d.roughness = 30, d.salt = 0.01, d.pepper = 0.0002,
        d.specks = 40;
    } else {
        return false;
    }
    *out = d;
    return true;
}

// Stops at the first range that fails, so only one reason is reported. *error is not written when
// all pass.
bool ValidateOptions(const PageOptions& o, std::string* error) {
    auto fail = [&](const std::string& why) {
        *error = why;
        return false;
    };
    if (o.dpi_x < 50 || o.dpi_x > 1200 || o.dpi_y < 50 || o.dpi_y > 1200) {
        return fail("resolution must be 50 to 1200 dpi");
    }
    if (o.page_width_in < 1 || o.page_width_in > 20 || o.page_height_in < 1 ||
        o.page_height_in > 20) {
        return fail("page size must be 1 to 20 inches");
    }
    // More than half an inch must remain each way: on a page 8.5 inches wide the margin must be
    // below 4, since 2 * 4 already reaches 8.5 - 0.5.
    if (o.margin_in < 0 || 2 * o.margin_in >= o.page_width_in - 0.5 ||
        2 * o.margin_in >= o.page_height_in - 0.5) {
        return fail("margins leave no room for text");
    }
    if (o.columns < 1 || o.columns > 3) {
        return fail("columns must be 1 to 3");
    }
    // Written as a negated range because a NaN fails both comparisons and is so refused; size_pt <
    // 6 || size_pt > 36 would let it through. The skew, blur, dropout, salt and pepper checks use
    // the same form.
    if (!(o.size_pt >= 6 && o.size_pt <= 36)) {
        return fail("point size must be 6 to 36");
    }
    if (o.tracking < kTrackingMin || o.tracking > kTrackingMax) {
        return fail("tracking must be " + std::to_string(kTrackingMin) + " to " +
                    std::to_string(kTrackingMax) + " hundredths of an em");
    }
    if (!(std::fabs(o.skew_degrees) <= 45)) {
        return fail("skew must be within 45 degrees");
    }
    const Degradation& d = o.degradation;
    if (d.threshold < 1 || d.threshold > 255 || d.roughness < 0 || d.roughness > 255) {
        return fail("threshold must be 1 to 255 and roughness 0 to 255");
    }
    if (!(d.blur_sigma >= 0 && d.blur_sigma <= 3) || !(d.dropout >= 0 && d.dropout <= 100)) {
        return fail("blur must be 0 to 3 pixels and dropout 0 to 100");
    }
    if (!(d.salt >= 0 && d.salt <= 0.5) || !(d.pepper >= 0 && d.pepper <= 0.05) || d.specks < 0 ||
        d.specks > 10000) {
        return fail("salt must be 0 to 0.5, pepper 0 to 0.05 and specks 0 to 10000");
    }
    return true;
}

}  // namespace pagerender
