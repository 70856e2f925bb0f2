/*
 * Loads font files into memory, opens them at a point size in both FreeType and HarfBuzz, and
 * draws glyphs to coverage bitmaps. Open gets the bytes from LoadFile, builds both fonts over that
 * one buffer and returns an index into fonts_. Draw takes that index and keeps its results in
 * glyphs_. Both libraries borrow the buffers, so files_ must outlive the fonts.
 */
#include "font_cache.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ot.h>
#include <hb-ft.h>
#include <hb.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace pagerender {

// The blob points into bytes without copying, so the vector must not be resized once the blob
// exists. The destructor body runs before the members go, so HarfBuzz lets go of the buffer before
// it is freed.
struct FontCache::FileData {
    std::vector<unsigned char> bytes;
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    ~FileData() {
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
};

FontCache::FontCache(int dpi_x, int dpi_y) : dpi_x_(dpi_x), dpi_y_(dpi_y) {
    FT_Init_FreeType(&library_);
}

FontCache::~FontCache() {
    // Fonts go first because they read from the buffers in files_, and the library goes last
    // because the faces belong to it.
    for (auto& f : fonts_) {
        hb_font_destroy(f->hb);
        FT_Done_Face(f->ft);
    }
    fonts_.clear();
    files_.clear();
    FT_Done_FreeType(library_);
}

const FontCache::FileData* FontCache::LoadFile(const std::string& path, std::string* error) {
    auto it = files_.find(path);
    if (it != files_.end()) {
        return it->second.get();
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // Opening at the end makes tellg the file size. A file that did not open counts as -1 and
    // fails the range test, as does an empty one.
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    constexpr std::streamoff kMaxFontFile = 64 << 20;
    if (size <= 0 || size > kMaxFontFile) {
        *error = "cannot read the font file " + path;
        return nullptr;
    }
    auto data = std::make_unique<FileData>();
    data->bytes.resize(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(data->bytes.data()), size)) {
        *error = "cannot read the font file " + path;
        return nullptr;
    }
    data->blob = hb_blob_create(reinterpret_cast<const char*>(data->bytes.data()),
                                static_cast<unsigned>(data->bytes.size()), HB_MEMORY_MODE_READONLY,
                                nullptr, nullptr);
    data->face = hb_face_create(data->blob, 0);
    const FileData* raw = data.get();
    files_.emplace(path, std::move(data));
    return raw;
}

int FontCache::Open(const std::string& family, const std::string& path, Style style, double size_pt,
                    std::string* error) {
    // The family is not compared, so a hit keeps the name given at the first opening. The same
    // file under another style gets its own number.
    for (size_t i = 0; i < fonts_.size(); ++i) {
        if (fonts_[i]->path == path && fonts_[i]->size_pt == size_pt && fonts_[i]->style == style) {
            return static_cast<int>(i);
        }
    }
    if (library_ == nullptr) {
        *error = "FreeType could not start";
        return -1;
    }
    const FileData* data = LoadFile(path, error);
    if (data == nullptr) {
        return -1;
    }
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library_, data->bytes.data(), static_cast<FT_Long>(data->bytes.size()),
                           0, &face) != 0) {
        *error = "not a font file FreeType can read: " + path;
        return -1;
    }
    // FreeType takes sizes in 1/64 point, so 10.5 pt becomes 672.
    const auto size26 = static_cast<FT_F26Dot6>(std::lround(size_pt * 64));
    if (!FT_IS_SCALABLE(face) || FT_Set_Char_Size(face, 0, size26, static_cast<FT_UInt>(dpi_x_),
                                                  static_cast<FT_UInt>(dpi_y_)) != 0) {
        FT_Done_Face(face);
        *error = "font cannot be scaled: " + path;
        return -1;
    }
    auto f = std::make_unique<SizedFont>();
    f->family = family;
    f->path = path;
    f->style = style;
    f->size_pt = size_pt;
    f->fixed_pitch = FT_IS_FIXED_WIDTH(face);
    f->em_x = size_pt * dpi_x_ / 72.0;
    f->em_y = size_pt * dpi_y_ / 72.0;
    f->ft = face;
    if (FT_IS_SFNT(face)) {
        f->hb = hb_font_create(data->face);
        hb_ot_font_set_funcs(f->hb);
    } else {
        // Type 1 faces (such as xfonts-scalable's): HarfBuzz reads only
        // OpenType tables, so it shapes through FreeType's own functions.
        f->hb = hb_ft_font_create_referenced(face);
    }
    // The em in 1/64 pixel: 12 pt at 300 dpi is 50 px, so the scale is 3200.
    hb_font_set_scale(f->hb, static_cast<int>(std::lround(f->em_x * 64)),
                      static_cast<int>(std::lround(f->em_y * 64)));
    fonts_.push_back(std::move(f));
    return static_cast<int>(fonts_.size() - 1);
}

const GlyphBitmap& FontCache::Draw(int font, uint32_t glyph, int phase) {
    const auto key = std::make_tuple(font, glyph, phase);
    auto it = glyphs_.find(key);
    if (it != glyphs_.end()) {
        return it->second;
    }
    GlyphBitmap bm;
    FT_Face face = fonts_[static_cast<size_t>(font)]->ft;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        // The shift is in 1/64 pixel and must come before rendering: phase 3 of 4 gives 48, three
        // quarters of a pixel.
        FT_Outline_Translate(&face->glyph->outline, phase * 64 / kPhases, 0);
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& src = face->glyph->bitmap;
            bm.left = face->glyph->bitmap_left;
            bm.top = face->glyph->bitmap_top;
            bm.width = static_cast<int>(src.width);
            bm.height = static_cast<int>(src.rows);
            bm.coverage.resize(static_cast<size_t>(bm.width) * static_cast<size_t>(bm.height));
            for (int y = 0; y < bm.height; ++y) {
                // Source rows lie pitch bytes apart, which can differ from the width; the copy
                // packs them. It is needed because the next load into this face reuses the slot.
                const unsigned char* row = src.buffer + static_cast<ptrdiff_t>(y) * src.pitch;
                std::copy(row, row + bm.width,
                          bm.coverage.begin() + static_cast<ptrdiff_t>(y) * bm.width);
            }
        }
    }
    // A glyph that failed to load or render is stored as an empty bitmap and not tried again. Map
    // references survive later insertions.
    return glyphs_.emplace(key, std::move(bm)).first->second;
}

}  // namespace pagerender
