/*
 * Works out from a truth record which pixels may carry ink and what the page reads, then compares
 * both with the image and with the record's own text. CheckTruth marks each box that lies on the
 * page in one coverage map shared by glyphs, pictures, rules and noise. Stray ink is counted only
 * after all marking is done, because a pixel is stray when no box of any sort covers it. The glyph
 * text is joined up in the same walk over the zones and compared last.
 */
#include "truth_check.h"

namespace pagerender {
namespace {

// Half-open pixel box: x1 and y1 lie one past the last column and row, so 3, 5, 4, 6 is the single
// pixel (3, 5).
struct IntBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Leaves b untouched when v is not an array of exactly four; fractions are cut off towards zero.
bool ReadBox(const JsonValue& v, IntBox* b) {
    if (v.type != JsonValue::Type::kArray || v.array.size() != 4) {
        return false;
    }
    b->x0 = static_cast<int>(v.array[0].number);
    b->y0 = static_cast<int>(v.array[1].number);
    b->x1 = static_cast<int>(v.array[2].number);
    b->y1 = static_cast<int>(v.array[3].number);
    return true;
}

// Does no bounds check of its own, so callers pass the box through on_page first.
void Mark(std::vector<uint8_t>& covered, int width, const IntBox& b) {
    for (int y = b.y0; y < b.y1; ++y) {
        for (int x = b.x0; x < b.x1; ++x) {
            covered[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                1;
        }
    }
}

// Needs a non-empty box, since the last row and column are y1 - 1 and x1 - 1. Blank rows inside
// the box do not matter.
bool Tight(const Bitmap& image, const IntBox& b) {
    auto row_has_ink = [&](int y) {
        for (int x = b.x0; x < b.x1; ++x) {
            if (image.Get(x, y)) {
                return true;
            }
        }
        return false;
    };
    auto col_has_ink = [&](int x) {
        for (int y = b.y0; y < b.y1; ++y) {
            if (image.Get(x, y)) {
                return true;
            }
        }
        return false;
    };
    return row_has_ink(b.y0) && row_has_ink(b.y1 - 1) && col_has_ink(b.x0) && col_has_ink(b.x1 - 1);
}

}  // namespace

TruthCheck CheckTruth(const Bitmap& image, const JsonValue& truth) {
    TruthCheck r;
    std::vector<uint8_t> covered(
        static_cast<size_t>(image.width) * static_cast<size_t>(image.height), 0);
    // Counts each failing box as a side effect, so it is called once per box. Callers test ReadBox
    // first, which keeps unreadable boxes out of the count.
    auto on_page = [&](const IntBox& b) {
        const bool ok = b.x0 >= 0 && b.y0 >= 0 && b.x1 <= image.width && b.y1 <= image.height &&
                        b.x0 < b.x1 && b.y0 < b.y1;
        r.boxes_off_page += ok ? 0 : 1;
        return ok;
    };
    std::string text;
    for (const auto& zone : truth["zones"].array) {
        IntBox zb;
        if (zone["kind"].string == "picture" && ReadBox(zone["box"], &zb) && on_page(zb)) {
            Mark(covered, image.width, zb);
        }
        if (zone["lines"].array.empty()) {
            continue;
        }
        // Lines end in a newline already, so this one leaves a blank line between zones: "ab" and
        // "cd" give "ab\n\ncd\n".
        text += text.empty() ? "" : "\n";
        for (const auto& line : zone["lines"].array) {
            const auto& words = line["words"].array;
            for (size_t w = 0; w < words.size(); ++w) {
                text += w ? " " : "";
                for (const auto& glyph : words[w]["glyphs"].array) {
                    ++r.glyphs;
                    text += glyph["text"].string;
                    IntBox gb;
                    // The glyph's text and count are already recorded here, so a glyph without a
                    // box still takes part in the text comparison.
                    if (!ReadBox(glyph["box"], &gb) || !on_page(gb)) {
                        continue;
                    }
                    ++r.glyphs_with_ink;
                    r.loose_boxes += Tight(image, gb) ? 0 : 1;
                    Mark(covered, image.width, gb);
                }
            }
            text += "\n";
        }
    }
    for (const auto& rule : truth["rules"].array) {
        IntBox b;
        if (ReadBox(rule["box"], &b) && on_page(b)) {
            Mark(covered, image.width, b);
        }
    }
    for (const auto& speck : truth["noise"]["specks"].array) {
        IntBox b;
        if (ReadBox(speck, &b) && on_page(b)) {
            Mark(covered, image.width, b);
        }
    }
    for (const auto& p : truth["noise"]["pepper"].array) {
        // A pepper point is widened to a box of one pixel so that it goes through the same check
        // and marking.
        const IntBox b{
            static_cast<int>(p.array.at(0).number), static_cast<int>(p.array.at(1).number),
            static_cast<int>(p.array.at(0).number) + 1, static_cast<int>(p.array.at(1).number) + 1};
        if (on_page(b)) {
            Mark(covered, image.width, b);
        }
    }
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.Get(x, y) &&
                !covered[static_cast<size_t>(y) * static_cast<size_t>(image.width) +
                         static_cast<size_t>(x)]) {
                ++r.stray_ink;
            }
        }
    }
    if (text != truth["text"].string) {
        // Finds the first differing byte, not character: "abc" against "abd" gives 2. When one
        // text is the start of the other, i stops at the shorter length.
        size_t i = 0;
        while (i < text.size() && i < truth["text"].string.size() &&
               text[i] == truth["text"].string[i]) {
            ++i;
        }
        r.text_mismatch = "differs at byte " + std::to_string(i);
    }
    return r;
}

}  // namespace pagerender
