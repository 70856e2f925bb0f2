// What the writers share about a page's geometry: twips and point floors,
// paper size and margins of a range of pages, a font face's pitch and family,
// the printed width of a line, picture files beside the output, and the
// dehyphenation of words broken at a line end.
#pragma once

#include <cstdint>

#include "api/client_record.h"
#include "api/export_entry.h"
#include "api/page_record.h"
#include "api/page_region.h"

namespace qel {

constexpr uint16_t kPaperLetter = 1;
constexpr uint16_t kPaperA4 = 2;
constexpr uint16_t kPaperLegal = 3;
constexpr uint16_t kPaperLetterLandscape = 17;
constexpr uint16_t kPaperA4Landscape = 18;
constexpr uint16_t kPaperLegalLandscape = 19;

constexpr uint8_t kFamilyRoman = 0x10;
constexpr uint8_t kFamilySwiss = 0x20;
constexpr uint8_t kFamilyModern = 0x30;
constexpr uint8_t kFamilyScript = 0x40;
constexpr uint8_t kFamilyDecorative = 0x50;
constexpr uint8_t kPitchSerifDefault = 0x12;
constexpr uint8_t kPitchSansDefault = 0x22;
constexpr uint8_t kPitchMonoDefault = 0x31;

constexpr uint16_t kPictureModeEmbedded = 1;
constexpr uint16_t kPictureModeBmp = 8;
constexpr uint16_t kPictureModeAmi = 12;
constexpr uint16_t kPictureModeGif = 13;

inline int32_t PixelsToTwips(int32_t v) {
    return v * 24 / 5;
}
inline uint8_t ExportPointSizeFloor(uint8_t size) {
    return size < 6 ? 6 : size;
}

struct PaperSize {
    int32_t width;
    int32_t height;
};
// 300-dpi units of a paper code; any other code is letter.
PaperSize ExportPaperDims(uint16_t code);

// The pitch-and-family byte of a face from a built-in table of common faces;
// an unknown face leaves *byte as it was. Answers 0.
Status ExportFontPitchGet(const char* face, uint8_t* byte);
// The family of a pitch-and-family byte (its high four bits).
inline uint8_t FamilyOf(uint8_t byte) {
    return static_cast<uint8_t>(byte & 0xF0);
}

// Margins (left, top, right, bottom, 300-dpi units, 150..600 in steps of 30)
// and paper code over the pages first..last (from 1).
void ExportMarginsGet(const ClientRecord* client, uint16_t first, uint16_t last,
                      int16_t margins[4]);
uint16_t ExportPaperSizeGet(const ClientRecord* client, uint16_t first, uint16_t last);

// The printed width of the whole line in page pixels.
uint16_t LineTextWidthGet(const PageLine* line, int32_t scale_x);
// Width of one character (code 32..255) in 1/128 of the point size, by font.
int32_t CharAdvance(uint16_t font, uint8_t ch);

// Writes the picture region's picture file beside the output (Part of every
// writer's picture handling); the counter advances for every picture met.
// path gets the file's full path (kExportPathBytes). Nothing is written for a
// picture mode below 2.
Status ExportPictureFileWrite(ExportJob* job, const PageRegion* region, char* path);
// Reads the region's picture temp file into a new image (the caller destroys it).
Status ExportPictureLoad(const PageRegion* region, ImageRecord** out);
// Whether the region's picture is between 32 and 8192 pixels both ways.
bool ExportPictureSizeOk(const PageRegion* region);

// Dehyphenation.
bool LineEndsWithHyphen(const PageLine* line);
void WordTailCopy(const char* text, char* out);  // out holds 252 bytes
void WordHeadCopy(const char* text, char* out);
bool ExportHyphenJoin(const PageLine* line, const PageLine* next);
constexpr int kWordCopyBytes = 252;

// Whether a character is an ASCII letter.
inline bool IsAsciiLetter(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace qel
