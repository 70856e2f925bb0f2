// The text of a page whose images repeat: rows of five-digit numbers, eight
// to a row, drawn from a fixed sequence, and one line of prose. Rendered
// with every glyph at a whole pixel (pagerender --whole-pixels) at a small
// size, the dense table repeats its ten images exactly and the page is
// adaptive.
#pragma once

#include <cstdint>
#include <string>

namespace qel::testing {

inline std::string RepeatingDigitTable(int rows) {
    std::string body;
    uint32_t x = 12345;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < 8; ++col) {
            x = x * 1103515245u + 12345u;
            body += (col > 0 ? "  " : "") + std::to_string(10000 + (x >> 8) % 90000);
        }
        body += "\n";
    }
    return body + "Typed pages repeat their letters, and the summer farm ground corn.\n";
}

}  // namespace qel::testing
