/*
 * Turns a 16-bit status code into a message made of its hexadecimal form and a short text.
 * StatusWords looks for the exact code in kPublic first and falls back to FamilyOf, which goes by
 * the high byte alone. Each code therefore gets some wording, and the number stays visible where
 * the words are only general.
 */
#include "status_words.h"

#include <cstdio>

namespace qelrun {
namespace {

struct Word {
    uint16_t code;
    const char* text;
};

// Searched from the front, so the first entry with a code wins and the order matters only for
// duplicates. An entry here takes precedence over the family: 0x2108 reads "file not found", not
// "file error".
constexpr Word kPublic[] = {
    {0x0000, "success"},
    {0xF001, "bad client"},
    {0xF002, "bad code page"},
    {0xF003, "bad image"},
    {0xF004, "bad index"},
    {0xF005, "bad line"},
    {0xF006, "bad locate setting"},
    {0xF007, "bad page"},
    {0xF008, "bad argument"},
    {0xF009, "program or temp folder missing or not writable"},
    {0xF00A, "bad recognize method"},
    {0xF00B, "bad rectangle"},
    {0xF00C, "bad region"},
    {0xF00D, "unknown export format"},
    {0xF00E, "the export writer failed"},
    {0xF00F, "no user dictionary"},
    {0xF014, "engine not started, or started twice"},
    {0xF015, "user dictionary could not be loaded"},
    {0xF016, "the page is being located"},
    {0xF017, "locate finished"},
    {0xF018, "no image to locate"},
    {0xF019, "out of memory"},
    {0xF01C, "recognize finished"},
    {0xF01D, "engine could not be stopped"},
    {0xF01F, "image too large"},
    {0xF020, "image too narrow"},
    {0xF021, "image too short"},
    {0xF022, "image locked"},
    {0xF023, "image not locked"},
    {0xF024, "page not locked"},
    {0xF025, "the image holds no pixels"},
    {0xF026, "a client exists already"},
    {0xF027, "page locked"},
    {0xF028, "a page has no image"},
    {0xF029, "no recognition database (vq.db) in the program folder"},
    {0xF02A, "no main dictionary (dict/general.us) in the program folder"},
    {0xF02B, "bad image width"},
    {0xF02C, "bad image height"},
    {0xF02D, "the page is being recognized"},
    {0xF02F, "not a document of this engine"},
    {0xF030, "no image to deskew"},
    {0xF031, "deskew finished"},
    {0xF032, "the file has no such page"},
    {0xF033, "disk full"},
    {0xF035, "pictures not cut out"},
    {0x2102, "file I/O error or path refused"},
    {0x2103, "unexpected end of file"},
    {0x2106, "file exists already"},
    {0x2107, "disk full"},
    {0x2108, "file not found"},
    {0x2403, "not a readable image file"},
    {0x680E, "no pages to write"},
    {0x6813, "damaged page records"},
};

// The caller appends " error", so these are bare nouns. For example, 0x2299 >> 8 is 0x22, which
// gives "memory".
const char* FamilyOf(uint16_t code) {
    switch (code >> 8) {
        case 0x20:
        case 0x22:
            return "memory";
        case 0x21:
            return "file";
        case 0x24:
            return "image";
        case 0x60:
            return "page store";
        case 0x68:
            return "document";
        default:
            return "internal";
    }
}

}  // namespace

std::string StatusWords(uint16_t code) {
    // "0x", four digits and the terminator take 7 bytes; a 16-bit code needs no more than four
    // digits.
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%04X", static_cast<unsigned>(code));
    for (const Word& w : kPublic) {
        if (w.code == code) {
            return std::string(hex) + " (" + w.text + ")";
        }
    }
    return std::string(hex) + " (" + FamilyOf(code) + " error)";
}

}  // namespace qelrun
