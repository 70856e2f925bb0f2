/*
 * Runs the whole path from options and text to files. Text or a layout's markup becomes a
 * Document, which is typeset into a Layout and then scanned into a bitmap and its truth;
 * RenderLayout and RenderPage differ only in where the Document comes from. WritePage then stores
 * the finished page under one prefix.
 */
#include "page_render.h"

#include <fstream>

#include "cp1252.h"
#include "document.h"
#include "font_cache.h"
#include "layout.h"
#include "layouts.h"
#include "samples.h"
#include "scanner.h"
#include "tiff_io.h"
#include "typesetter.h"

namespace pagerender {
namespace {

// One check at the end covers a failed open, write or flush. Closing first matters: buffered text
// may reach the disk only then, and a full disk would otherwise go unseen.
bool WriteText(const std::string& path, const std::string& text, std::string* error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

// The same font cache, made for this page's resolution, serves typesetting and scanning. Only
// typesetting can fail here.
bool RenderDocument(const PageOptions& options, const Document& doc, const FontList* fonts,
                    RenderedPage* page, std::string* error) {
    FontCache cache(options.dpi_x, options.dpi_y);
    Layout layout;
    if (!Typeset(doc, options, fonts, cache, &layout, error)) {
        return false;
    }
    Scan(layout, options, cache, &page->image, &page->truth);
    return true;
}

}  // namespace

bool RenderLayout(const PageOptions& given, const std::string& layout, const FontList* fonts,
                  RenderedPage* page, std::string* error) {
    PageOptions options = given;
    std::u32string markup;
    // Runs before validation so that the values the layout sets are range-checked too.
    if (!LayoutPage(layout, options.seed, &options, &markup)) {
        *error = "unknown layout " + layout;
        return false;
    }
    return ValidateOptions(options, error) &&
           RenderDocument(options, ParseMarkup(FilterToCp1252(markup)), fonts, page, error);
}

bool RenderPage(const PageOptions& options, const PageContent& content, const FontList* fonts,
                RenderedPage* page, std::string* error) {
    if (!ValidateOptions(options, error)) {
        return false;
    }
    Document doc;
    if (content.text.empty()) {
        // An unknown sample name shows as empty markup.
        const std::u32string markup = SampleMarkup(content.sample, options.seed);
        if (markup.empty()) {
            *error = "unknown sample " + content.sample;
            return false;
        }
        doc = ParseMarkup(markup);
    } else {
        const std::u32string text = FilterToCp1252(content.text);
        doc = content.markup ? ParseMarkup(text) : ParsePlain(text);
    }
    return RenderDocument(options, doc, fonts, page, error);
}

// Sets the truth's image field, hence the non-const page. The field holds the bare file name:
// prefix "out/p" gives "p.tif". It must be set before the JSON is made.
bool WritePage(RenderedPage& page, const std::string& prefix, std::string* error) {
    const std::string tif = prefix + ".tif";
    const size_t slash = tif.find_last_of('/');
    page.truth.image = slash == std::string::npos ? tif : tif.substr(slash + 1);
    const PageOptions& o = page.truth.options;
    // Written in this order up to the first failure, which leaves the earlier files in place.
    return WriteTiff(tif, page.image, o.dpi_x, o.dpi_y, o.compression, error) &&
           WriteText(prefix + ".json", TruthToJson(page.truth), error) &&
           WriteText(prefix + ".txt", EncodeUtf8(PageText(page.truth)), error);
}

}  // namespace pagerender
