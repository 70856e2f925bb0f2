// pagerender: makes test pages with exact ground truth (see UsageText).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli_options.h"
#include "corpus.h"
#include "cp1252.h"
#include "font_list.h"
#include "page_render.h"
#include "whole_pixels.h"

namespace {

// Answers the exit status 1, so that callers can report and leave in one return statement.
int Fail(const std::string& why) {
    std::fprintf(stderr, "pagerender: %s\n", why.c_str());
    return 1;
}

// Numbers pages from 1 with at least three digits: "p" with index 0 of 3 gives "p-001", index 999
// gives "p-1000". A single page keeps the bare prefix.
std::string PagePrefix(const std::string& out, int index, int pages) {
    if (pages == 1) {
        return out;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "-%03d", index + 1);
    return out + buf;
}

}  // namespace

// Help is answered before the font list is loaded, so it works without one. The later modes need
// the fonts, and listing them or writing the corpus ends the run before any page is made.
int main(int argc, char** argv) {
    using namespace pagerender;
    CliOptions cli;
    std::string error;
    if (!ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), &cli, &error)) {
        std::fprintf(stderr, "%s", UsageText());
        return Fail(error);
    }
    if (cli.help) {
        std::printf("%s", UsageText());
        return 0;
    }
    auto fonts =
        FontList::Load(cli.font_list.empty() ? DefaultFontListPath() : cli.font_list, &error);
    if (!fonts) {
        return Fail(error);
    }
    if (cli.list_fonts) {
        for (const auto& f : fonts->families()) {
            std::printf("%-10s %-5s %-18s %s\n", f.set.c_str(), f.klass.c_str(), f.family.c_str(),
                        f.package.c_str());
        }
        return 0;
    }
    if (!cli.corpus_dir.empty()) {
        return WriteStandardCorpus(cli.corpus_dir, *fonts, &error) ? 0 : Fail(error);
    }
    if (!cli.text_file.empty()) {
        std::ifstream in(cli.text_file, std::ios::binary);
        if (!in) {
            return Fail("cannot read " + cli.text_file);
        }
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        cli.content.text = cli.latin1 ? DecodeCp1252(bytes) : DecodeUtf8(bytes);
        // RenderPage takes empty text to mean the built-in sample, so an empty file must be
        // refused here or the sample would be set in its place.
        if (cli.content.text.empty()) {
            return Fail(cli.text_file + " is empty");
        }
    }
    // The choice below tests for a layout first and would drop the whole-pixel request without a
    // word.
    if (cli.whole_pixels && !cli.layout.empty()) {
        return Fail("--whole-pixels sets text or a sample, not a --layout");
    }
    for (int i = 0; i < cli.pages; ++i) {
        PageOptions options = cli.page;
        // Each page has its own seed: a run of three from seed 5 uses 5, 6 and 7, so the third
        // page can be made again alone with seed 7.
        options.seed = cli.page.seed + static_cast<uint64_t>(i);
        RenderedPage page;
        const bool made =
            !cli.layout.empty() ? RenderLayout(options, cli.layout, &*fonts, &page, &error)
            : cli.whole_pixels  ? RenderWholePixelPage(options, cli.content, &*fonts, &page, &error)
                                : RenderPage(options, cli.content, &*fonts, &page, &error);
        // The first failure ends the run; pages already written stay on disk.
        if (!made || !WritePage(page, PagePrefix(cli.out, i, cli.pages), &error)) {
            return Fail(error);
        }
    }
    return 0;
}
