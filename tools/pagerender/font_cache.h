// Fonts at a size and resolution: FreeType faces for drawing and HarfBuzz
// fonts for shaping, opened once per file and size, with a cache of drawn
// glyphs (8-bit coverage at a quarter-pixel horizontal phase).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "font_list.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;
struct hb_font_t;
struct hb_blob_t;

namespace pagerender {

// One font file at one point size; the index into FontCache::fonts() is the
// font number the layout and the ground truth use.
struct SizedFont {
    std::string family;
    std::string path;
    Style style = Style::kRegular;
    double size_pt = 0;
    bool fixed_pitch = false;
    double em_x = 0;  // the em in horizontal pixels
    double em_y = 0;  // the em in vertical pixels
    FT_FaceRec_* ft = nullptr;
    hb_font_t* hb = nullptr;
};

// A drawn glyph: coverage 0..255, its top-left corner relative to the pen
// position on the baseline (left to the right, top upward from the baseline).
struct GlyphBitmap {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> coverage;
};

// Horizontal glyph positions are drawn at this many phases per pixel.
constexpr int kPhases = 4;

class FontCache {
  public:
    FontCache(int dpi_x, int dpi_y);
    ~FontCache();
    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;

    // The font number of a file at a size, or -1 when the file cannot be
    // opened as a font (the reason in *error).
    int Open(const std::string& family, const std::string& path, Style style, double size_pt,
             std::string* error);

    const SizedFont& font(int id) const { return *fonts_[static_cast<size_t>(id)]; }
    size_t size() const { return fonts_.size(); }
    int dpi_x() const { return dpi_x_; }
    int dpi_y() const { return dpi_y_; }

    // The glyph drawn without hinting, its origin moved right by phase/kPhases px.
    const GlyphBitmap& Draw(int font, uint32_t glyph, int phase);

  private:
    struct FileData;
    const FileData* LoadFile(const std::string& path, std::string* error);

    int dpi_x_;
    int dpi_y_;
    FT_LibraryRec_* library_ = nullptr;
    std::map<std::string, std::unique_ptr<FileData>> files_;
    std::vector<std::unique_ptr<SizedFont>> fonts_;
    std::map<std::tuple<int, uint32_t, int>, GlyphBitmap> glyphs_;
};

}  // namespace pagerender
