/*
 * Renders a named layout, writes it to disk and reads the truth back from the written JSON, so
 * tests score against the same file the program is given. Each failure is recorded in the running
 * test and returns early, leaving the truth empty.
 */
#include "layout_pages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "font_list.h"
#include "page_render.h"

namespace layouteval {

RenderedLayout RenderLayoutPage(const std::string& name, const std::string& dir) {
    RenderedLayout out;
    std::string error;
    // Loaded by the first call and shared by later ones.
    static const auto fonts = pagerender::FontList::Load(pagerender::DefaultFontListPath(), &error);
    if (!fonts) {
        ADD_FAILURE() << error;
        return out;
    }
    pagerender::PageOptions options;
    pagerender::RenderedPage page;
    const std::string prefix = dir + "/" + name;
    if (!pagerender::RenderLayout(options, name, &*fonts, &page, &error) ||
        !pagerender::WritePage(page, prefix, &error)) {
        ADD_FAILURE() << name << ": " << error;
        return out;
    }
    out.json = prefix + ".json";
    out.image = prefix + ".tif";
    std::ifstream in(out.json, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The paths are already set here, so they stay filled in even when the truth cannot be read.
    auto truth = ReadTruth(text, &error);
    if (!truth) {
        ADD_FAILURE() << name << ": " << error;
        return out;
    }
    out.truth = std::move(*truth);
    return out;
}

}  // namespace layouteval
