// Font identification on rendered lines: a database trained here from pages
// of six training faces (three styles of one family, two of another, a fixed
// pitch face), then every line of other pages in those faces identified in
// page order, the first by the vote and the rest against the page's fonts
// as they are adopted. A line is right when it gets its truth's face, or a
// face linked with it either way. The figures are printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "classifier/char_tables.h"
#include "classifier/font_slot_cache.h"
#include "classifier/glyph_edit.h"
#include "classifier/line_font_identify.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"
#include "glyph_database.h"
#include "glyph_harvest.h"
#include "passes/line_figures.h"
#include "passes/pass_frame.h"

namespace qel::testing {
namespace {

struct Face {
    const char* family;
    pagerender::Style style;
};
// The order matters: face f becomes font set f + 1, its page is pages[f], and the heading test
// picks its faces by index.
const Face kFaces[] = {
    {"Liberation Serif", pagerender::Style::kRegular},
    {"Liberation Serif", pagerender::Style::kBold},
    {"Liberation Serif", pagerender::Style::kItalic},
    {"Liberation Sans", pagerender::Style::kRegular},
    {"Liberation Sans", pagerender::Style::kBold},
    {"Liberation Mono", pagerender::Style::kRegular},
};
// Must equal the length of kFaces, as it bounds the loops and tells the builder how many sets to
// make.
constexpr int kFaceCount = 6;

// When building fails db stays empty and pages may be short, so tests check db before they index
// pages.
struct LineCorpus {
    std::vector<uint8_t> db;
    std::vector<std::vector<HarvestedLine>> pages;  // one per face
    std::string error;
};

// Built once and shared by the tests. Training pages use seeds 31 and 33 at 10 and 12 pt, and the
// pages to identify use 777 at 11 pt, so neither their text seed nor their size was trained on.
const LineCorpus& TheLines() {
    static std::unique_ptr<LineCorpus> corpus = [] {
        auto c = std::make_unique<LineCorpus>();
        auto fonts = pagerender::FontList::Load(pagerender::DefaultFontListPath(), &c->error);
        if (!fonts) {
            return c;
        }
        std::vector<HarvestedGlyph> train;
        for (int f = 0; f < kFaceCount; ++f) {
            pagerender::RenderedPage page;
            for (double size : {10.0, 12.0}) {
                if (!RenderProse(*fonts, kFaces[f].family, size, 21 + static_cast<uint64_t>(size),
                                 &page, &c->error, kFaces[f].style)) {
                    return c;
                }
                // Training needs only the glyphs, so these pages are flattened; the 11 pt page
                // below keeps its lines and words.
                auto g = HarvestPage(page, f);
                train.insert(train.end(), g.begin(), g.end());
            }
            if (!RenderProse(*fonts, kFaces[f].family, 11, 777, &page, &c->error,
                             kFaces[f].style)) {
                return c;
            }
            c->pages.push_back(HarvestLines(page, f));
        }
        MemStateReset();
        VqdbContents db;
        // The database is written only after a successful build. Otherwise db stays empty and the
        // tests stop with the stored error.
        if (GlyphDatabaseBuild(train, kFaceCount, &db, &c->error)) {
            VqdbWrite(db, &c->db, &c->error);
        }
        return c;
    }();
    return *corpus;
}

class RenderedLinesTest : public RecognizerTest {
  protected:
    void SetUp() override {
        TheLines();  // builds before the memory manager starts for the test
        RecognizerTest::SetUp();
    }
    // The line pass as the recognize job runs it, without a post-processing
    // run (no word is looked up); *records gets the page's lines as built.
    static void LinePassRun(REPage* page, RecognitionContext* ctx, std::vector<RELine*>* records) {
        // The pointers are taken before the pass starts, so records[i] still belongs to the i-th
        // harvested line whatever the pass does with the list.
        for (RELine* l = page->first_block->first_line; l != nullptr; l = l->next) {
            records->push_back(l);
        }
        ASSERT_EQ(LinePassBegin(page, ctx, 0, nullptr), 0);
        Status st = 0;
        // The step limit turns a pass that does not finish into a failed check instead of a hang.
        // Any nonzero status ends the loop, and only kLinePassDone is accepted.
        for (int i = 0; i < 10000 && st == 0; ++i) {
            st = LinePassStep(page, ctx);
        }
        EXPECT_EQ(st, kLinePassDone);
    }
    // A recognition page of one block holding the harvested lines.
    REPage* PageOf(PageBuilder* pb, const std::vector<HarvestedLine>& lines) {
        // Makes one line record for each harvested line, in the same order; the tests rely on this
        // when they compare by index.
        REBlock* block = pb->Block({0, 0, 30000, 30000});
        for (const HarvestedLine& hl : lines) {
            RELine* line = pb->Line(block, {0, 0, 30000, 30000}, hl.high, hl.low);
            // No font is given, so any face a line ends up with has to be found by identification.
            line->font_id = 0;
            for (const auto& word : hl.words) {
                WordRecord* w = pb->Word(line);
                // The measured sizes are put on the line only; the word starts with none of its
                // own.
                w->high_size = 0;
                w->low_size = 0;
                for (const HarvestedGlyph& h : word) {
                    // Only the rectangle and the pixels go into the page. The true code stays in
                    // the harvested line, for comparison afterwards.
                    GlyphRecord* g = pb->Append(w, h.rect);
                    std::copy(h.bits.begin(), h.bits.end(), g->bitmap);
                }
            }
            // Replaces the page-sized placeholder rectangle. HarvestLines keeps no line without
            // words, so first_word is there.
            line->rect = line->first_word->rect;
        }
        return pb->page();
    }
    // A link may be stored with either font, so both are tried: for 1 and 2, the slot of 1 is
    // searched for 2, then the slot of 2 for 1. A font without a slot is passed over, so this has
    // to be asked while the context is open and its fonts are still loaded.
    static bool Linked(const RecognitionContext* ctx, uint16_t a, uint16_t b) {
        for (uint16_t x : {a, b}) {
            uint16_t y = x == a ? b : a;
            uint16_t slot = FontSlotFind(static_cast<int16_t>(x));
            if (slot == 0) {
                continue;
            }
            for (uint16_t link : ctx->font_slots[slot].links) {
                if (link == y) {
                    return true;
                }
            }
        }
        return false;
    }
};

// Calls the identification directly, line by line, and keeps up the context fields that it reads
// between lines.
TEST_F(RenderedLinesTest, LinesGetTheirFaceOrALinkedOne) {
    const LineCorpus& c = TheLines();
    ASSERT_FALSE(c.db.empty()) << c.error;
    std::string path = Write(c.db);
    int total = 0;
    int right = 0;
    int exact = 0;
    for (int f = 0; f < kFaceCount; ++f) {
        // Each face gets a fresh context, so fonts adopted on one page cannot help or mislead the
        // next.
        RecognitionContext* ctx = nullptr;
        ASSERT_EQ(RecognizerOpen(&ctx, path.c_str()), 0);
        ASSERT_EQ(RecognizerTablesLock(ctx), 0);
        ClassifierStateReset();
        ctx->alt_pool_next = kAltPoolFirst;
        PageBuilder pb;
        REPage* page = PageOf(&pb, c.pages[static_cast<size_t>(f)]);
        ctx->next_block = page->first_block;
        int page_total = 0;
        int page_right = 0;
        uint16_t truth = static_cast<uint16_t>(f + 1);
        bool first = true;
        std::vector<RELine*> lines;
        // The lines are listed first so that the loop below visits each of them once, independent
        // of the list's links.
        for (RELine* l = page->first_block->first_line; l != nullptr; l = l->next) {
            lines.push_back(l);
        }
        for (RELine* l : lines) {
            uint16_t mean = 30;
            uint32_t quality = 0;
            // The current font stays 0 until some line has been identified. If the first line gets
            // no font, the next one is again treated as the first.
            ctx->cur_font_id = first ? 0 : ctx->cur_font_id;
            int16_t font =
                LineFontIdentify(page->alt_pool, l, l->next, &mean, first ? 1 : 0, &quality);
            // Set whether or not a font was found, so the next call sees its true predecessor.
            ctx->prev_group = l;
            if (font > 0) {
                first = false;
                // A line without a font leaves the last identified one in place for the lines that
                // follow.
                ctx->cur_font_id = static_cast<uint16_t>(font);
            }
            ++page_total;
            // Equality is tested first, so Linked is only asked about two different fonts.
            bool ok =
                font > 0 && (font == truth || Linked(ctx, static_cast<uint16_t>(font), truth));
            page_right += ok ? 1 : 0;
            // Counts a subset of the right lines, since a truth of at least 1 also satisfies font
            // > 0.
            exact += font == truth ? 1 : 0;
        }
        ExpectPageSound(page);
        std::printf("  %-17s %-7s lines %3d, face or link %3d (%5.1f %%)\n", kFaces[f].family,
                    pagerender::StyleName(kFaces[f].style), page_total, page_right,
                    100.0 * page_right / std::max(page_total, 1));
        total += page_total;
        right += page_right;
        // Unlocks what RecognizerTablesLock took at the top of the loop, before the context is
        // closed.
        RecognizerTablesUnlock(ctx);
        RecognizerClose(ctx);
    }
    std::printf("rendered lines: %d, their face or a linked one %d (%.1f %%), their face %d\n",
                total, right, 100.0 * right / std::max(total, 1), exact);
    RecordProperty("lines_face_or_link_percent", std::to_string(100.0 * right / total));
    EXPECT_GT(total, 150);
    // Compares in whole numbers to avoid rounding: 200 lines need at least 190 right.
    EXPECT_GE(right * 100, total * 95);
}

// Runs the complete line pass, so it checks the glyph readings as well as the faces, over the same
// pages as the test above.
TEST_F(RenderedLinesTest, TheLinePassReadsLinesInTheirFace) {
    const LineCorpus& c = TheLines();
    ASSERT_FALSE(c.db.empty()) << c.error;
    std::string path = Write(c.db);
    int total = 0, right = 0, glyphs = 0, glyphs_right = 0, rejects = 0;
    for (int f = 0; f < kFaceCount; ++f) {
        RecognitionContext* ctx = nullptr;
        ASSERT_EQ(RecognizerOpen(&ctx, path.c_str()), 0);
        ClassifierStateReset();
        PageBuilder pb;
        const std::vector<HarvestedLine>& lines = c.pages[static_cast<size_t>(f)];
        REPage* page = PageOf(&pb, lines);
        std::vector<RELine*> records;
        // LinePassRun asserts inside a helper, which by itself would only return from the helper;
        // the wrapper makes the test stop as well.
        ASSERT_NO_FATAL_FAILURE(LinePassRun(page, ctx, &records));
        uint16_t mean = LineHistoryMean();
        ExpectPageSound(page);
        auto truth = static_cast<uint16_t>(f + 1);
        int page_right = 0;
        for (size_t i = 0; i < records.size(); ++i) {
            uint16_t font = records[i]->font_id;
            // The conditional covers the whole "or", so a line adds 1 at most.
            page_right += font == truth || Linked(ctx, font, truth) ? 1 : 0;
            // The position runs on across words, so glyphs are compared by their order in the line
            // and a different split into words does no harm. A lost or added glyph shifts the
            // comparison for the rest of that line.
            size_t k = 0;
            std::vector<uint8_t> codes;
            for (const auto& word : lines[i].words) {
                for (const HarvestedGlyph& h : word) {
                    codes.push_back(h.code);
                }
            }
            for (WordRecord* w = records[i]->first_word; w != nullptr; w = w->next) {
                for (GlyphRecord* g = w->first_glyph; g != nullptr && k < codes.size();
                     g = g->next) {
                    uint8_t read = GlyphCode(g) == kCodeSeeAlternates
                                       ? GlyphAltCode(page->alt_pool, g)
                                       : GlyphCode(g);
                    // Demands the exact code: unlike in the rendered glyph test, a look-alike or
                    // the other case counts as wrong here.
                    glyphs_right += read == codes[k] ? 1 : 0;
                    rejects += read == kCodeReject ? 1 : 0;
                    ++k;
                }
            }
            // Adds the truth's glyph count, not the number compared, so glyphs missing from the
            // page count as misreadings.
            glyphs += static_cast<int>(codes.size());
        }
        std::printf("  %-17s %-7s lines %3zu, face or link %3d; mean line score %d\n",
                    kFaces[f].family, pagerender::StyleName(kFaces[f].style), records.size(),
                    page_right, mean);
        total += static_cast<int>(records.size());
        right += page_right;
        // The pass is ended and the page released while the context is still open, and the faces
        // were compared before that because Linked reads the font slots.
        EXPECT_EQ(LinePassEnd(page, ctx), 0);
        RecognizerPageRelease(ctx);
        RecognizerClose(ctx);
    }
    std::printf(
        "line pass over rendered pages: %d lines, face or link %d (%.1f %%); %d glyphs, "
        "read as the truth %d (%.1f %%), rejects %d\n",
        total, right, 100.0 * right / std::max(total, 1), glyphs, glyphs_right,
        100.0 * glyphs_right / std::max(glyphs, 1), rejects);
    EXPECT_GE(right * 100, total * 95);
    // The limit is lower than for lines: of 1000 glyphs, 930 must be read exactly.
    EXPECT_GE(glyphs_right * 100, glyphs * 93);
}

// A heading in one face over lines in another face of the page (a bold
// heading over regular text, a fixed-pitch address over a letter's text):
// the block's first group is identified in the heading's face, and the lines
// after it must not stay read in that face.
TEST_F(RenderedLinesTest, LinesAfterAHeadingInAnotherFaceGetTheirOwnFace) {
    const LineCorpus& c = TheLines();
    ASSERT_FALSE(c.db.empty()) << c.error;
    std::string path = Write(c.db);
    struct Case {
        int heading;  // face of the block's first lines
        size_t heading_lines;
        int body;  // face of the rest
    };
    // Indices into kFaces: one line of bold serif over regular serif, and two lines of the
    // fixed-pitch face over regular sans.
    const Case kCases[] = {{1, 1, 0}, {5, 2, 3}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(std::string(kFaces[k.heading].family) + " over " + kFaces[k.body].family);
        const auto& head = c.pages[static_cast<size_t>(k.heading)];
        const auto& body = c.pages[static_cast<size_t>(k.body)];
        // Leaves at least nine body lines: with two heading lines the body page needs eleven or
        // more.
        ASSERT_GT(body.size(), k.heading_lines + 8);
        // Both pages are set alike, so the body's own first lines give way to
        // the heading's and the lines keep their places.
        std::vector<HarvestedLine> lines(head.begin(),
                                         head.begin() + static_cast<ptrdiff_t>(k.heading_lines));
        lines.insert(lines.end(), body.begin() + static_cast<ptrdiff_t>(k.heading_lines),
                     body.end());
        RecognitionContext* ctx = nullptr;
        ASSERT_EQ(RecognizerOpen(&ctx, path.c_str()), 0);
        ClassifierStateReset();
        PageBuilder pb;
        REPage* page = PageOf(&pb, lines);
        std::vector<RELine*> records;
        ASSERT_NO_FATAL_FAILURE(LinePassRun(page, ctx, &records));
        ExpectPageSound(page);
        auto truth = static_cast<uint16_t>(k.body + 1);
        int body_lines = 0, in_face = 0, glyphs = 0, glyphs_right = 0;
        // Starts after the heading, whose own face and readings are not scored. The index is
        // shared with lines, which was joined in the same order.
        for (size_t i = k.heading_lines; i < records.size(); ++i) {
            ++body_lines;
            uint16_t font = records[i]->font_id;
            in_face += font == truth || Linked(ctx, font, truth) ? 1 : 0;
            std::vector<uint8_t> codes;
            for (const auto& word : lines[i].words) {
                for (const HarvestedGlyph& h : word) {
                    codes.push_back(h.code);
                }
            }
            // Starts again at 0 for each line, so a glyph lost in one line does not shift the
            // comparison in the next.
            size_t n = 0;
            for (WordRecord* w = records[i]->first_word; w != nullptr; w = w->next) {
                for (GlyphRecord* g = w->first_glyph; g != nullptr && n < codes.size();
                     g = g->next) {
                    uint8_t read = GlyphCode(g) == kCodeSeeAlternates
                                       ? GlyphAltCode(page->alt_pool, g)
                                       : GlyphCode(g);
                    glyphs_right += read == codes[n] ? 1 : 0;
                    ++n;
                }
            }
            glyphs += static_cast<int>(codes.size());
        }
        std::printf("  %-17s over %-17s: body lines %d, in their face or a link %d; glyphs %d, "
                    "read as the truth %d\n",
                    kFaces[k.heading].family, kFaces[k.body].family, body_lines, in_face, glyphs,
                    glyphs_right);
        // With only nine body lines all nine must be in their face, since 8 * 100 is below 9 * 90;
        // of twenty lines, two may fail.
        EXPECT_GE(in_face * 100, body_lines * 90);
        EXPECT_GE(glyphs_right * 100, glyphs * 93);
        EXPECT_EQ(LinePassEnd(page, ctx), 0);
        RecognizerPageRelease(ctx);
        RecognizerClose(ctx);
    }
}

}  // namespace
}  // namespace qel::testing
