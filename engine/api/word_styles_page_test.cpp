// Styles and point sizes of rendered pages as the public getters give them:
// the page renderer sets bold and italic words and runs and a bold heading
// (its JSON truth names each word's font, style and size), the page is
// recognized once through the job, and every word of the recognized lines
// (its place estimated along its line from its characters) is matched to the
// truth word its box overlaps most.
//
// Extra faces can be measured by hand: STYLE_PAGE_FACES="Go;P052" runs the
// style page in each of them too and prints its figures, at 11 pt or at each
// size of STYLE_PAGE_SIZES="8;11;14".
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/first_pass_test_support.h"
#include "analysis/truth_json_test_support.h"
#include "api/engine_test_env.h"
#include "qel.h"

namespace qel {
namespace {

// Text is rendered to a page image with a JSON truth, recognized, and then both sides are reduced
// to lines of words and compared. RenderAndRecognize leaves the image and the truth in the
// fixture's directory; TruthWords reads the truth, RecognizedWords rebuilds words from the public
// getters, and Compare tallies the pairs into a Figures, whose ratios the tests hold against
// limits. Measure therefore has to follow a render in the same test. One suite varies face and
// degradation for the styles, another varies point size and resolution, and a last test recognizes
// one page twice.
constexpr int kStepLimit = 100000;
constexpr uint16_t kPicturesOff = 5;
// Bits of the value QelStyleAttrGet returns; Compare tests each one on its own.
constexpr uint16_t kAttrBold = 0x0001;
constexpr uint16_t kAttrItalic = 0x0002;

// A word as the renderer set it. It stays plain with size 0 when its font number is outside the
// truth's font list.
struct TWord {
    testing::TruthBox box;
    std::string text;
    bool bold = false;
    bool italic = false;
    double size = 0;
};
struct TLine {
    testing::TruthBox box;
    std::vector<TWord> words;
};

// Flattens the truth's zones into one list of lines in file order; the zones themselves are not
// kept, since Compare finds lines by their boxes alone.
std::vector<TLine> TruthWords(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    testing::JsonValue root = testing::JsonParser(text).Parse();
    struct Font {
        double size;
        std::string style;
    };
    // Filled before the zones are read and in the file's order, because each word names its font
    // by its index in this list.
    std::vector<Font> fonts;
    for (const testing::JsonValue& f : root["fonts"].items) {
        fonts.push_back({f["size_pt"].number, f["style"].text});
    }
    std::vector<TLine> lines;
    for (const testing::JsonValue& z : root["zones"].items) {
        for (const testing::JsonValue& l : z["lines"].items) {
            TLine line;
            line.box = testing::BoxOf(l["box"]);
            for (const testing::JsonValue& w : l["words"].items) {
                TWord word;
                word.box = testing::BoxOf(w["box"]);
                word.text = w["text"].text;
                const auto font = static_cast<size_t>(w["font"].number);
                if (font < fonts.size()) {
                    // A substring search, so a style holding both words sets both flags.
                    word.bold = fonts[font].style.find("bold") != std::string::npos;
                    word.italic = fonts[font].style.find("italic") != std::string::npos;
                    word.size = fonts[font].size;
                }
                line.words.push_back(word);
            }
            lines.push_back(line);
        }
    }
    return lines;
}

// A recognized word: its characters' style (the run of its first letter or
// digit) and its place along the line, estimated from its characters.
struct OWord {
    std::string text;
    // Left and right columns in the same page coordinates as the line's rectangle, so they can be
    // laid against truth boxes.
    int x0 = 0;
    int x1 = 0;
    uint16_t attributes = 0;
    uint16_t size = 0;
};
struct OLine {
    QelRect rect{};
    std::vector<OWord> words;
};

// Spreads the style runs of each line over a table with one entry per character, then splits the
// text at blanks and takes each word's style from that table.
std::vector<OLine> RecognizedWords(QelPage page) {
    std::vector<OLine> out;
    for (uint16_t r = 0; r < QelPageRgnTotalGet(page); ++r) {
        QelRegion region = QelPageRgnNGet(page, r);
        for (uint16_t n = 0; n < QelRgnLineTotalGet(region); ++n) {
            QelLine line = QelRgnLineNGet(region, n);
            OLine o;
            QelLineRectGet(line, &o.rect);
            char buffer[1100] = {};
            const uint16_t length = QelLineTextGet(line, buffer);
            // Characters that no style run covers keep attributes 0 and size 0.
            std::vector<std::pair<uint16_t, uint16_t>> styles(length, {0, 0});
            for (uint16_t k = 0; k < QelLineStyleRunTotalGet(line); ++k) {
                uint16_t start = 0;
                uint16_t run = 0;
                QelStyle style = QelLineStyleRunNGet(line, k, &start, &run);
                // The second test keeps a run that reaches past the text from writing beyond the
                // table.
                for (uint32_t i = start; i < uint32_t{start} + run && i < length; ++i) {
                    styles[i] = {QelStyleAttrGet(style), QelStylePtSizeGet(style)};
                }
            }
            const int width = o.rect.right - o.rect.left;
            // The loop header has no step: a blank moves i on by one, a word moves it to the
            // word's end.
            for (uint16_t i = 0; i < length;) {
                if (buffer[i] == ' ') {
                    ++i;
                    continue;
                }
                uint16_t end = i;
                while (end < length && buffer[end] != ' ') {
                    ++end;
                }
                OWord w;
                w.text.assign(buffer + i, end - i);
                // Leading punctuation is passed over, so a word such as "(port" takes the style of
                // its p. A word without letters or digits falls back to its first character.
                uint16_t at = i;
                // isalnum is undefined for negative values, which a plain char above 127 can have;
                // hence the cast.
                while (at < end && std::isalnum(static_cast<unsigned char>(buffer[at])) == 0) {
                    ++at;
                }
                at = at < end ? at : i;
                w.attributes = styles[at].first;
                w.size = styles[at].second;
                // Every character counts as equally wide. With left 100, width 600 and 30
                // characters, a word at positions 10 to 13 gets 300 to 380. The length cannot be 0
                // here, as the loop would not have run.
                w.x0 = o.rect.left + width * i / length;
                w.x1 = o.rect.left + width * end / length;
                o.words.push_back(w);
                i = end;
            }
            out.push_back(o);
        }
    }
    return out;
}

// Length shared by two intervals, 0 when they are apart or only touch: 0..10 and 6..20 share 4.
int Overlap(int a0, int a1, int b0, int b1) {
    return std::max(0, std::min(a1, b1) - std::max(a0, b0));
}

// Counts of one comparison. The tp, fp and fn fields count words styled in both, only in ours and
// only in the truth; a word plain on both sides adds to none of them.
struct Figures {
    int matched = 0;
    int truth_words = 0;
    int bold_tp = 0, bold_fp = 0, bold_fn = 0;
    int italic_tp = 0, italic_fp = 0, italic_fn = 0;
    int size_near = 0;
    std::map<int, int> sizes;  // our words' sizes
    // Text of the differing words, for the failure messages.
    std::string misses;

    // With nothing to count the ratio is 1, so a page without bold words, read without any, passes
    // instead of dividing by zero.
    static double Ratio(int good, int bad) {
        return good + bad == 0 ? 1.0 : double(good) / (good + bad);
    }
    double BoldPrecision() const { return Ratio(bold_tp, bold_fp); }
    double BoldRecall() const { return Ratio(bold_tp, bold_fn); }
    double ItalicPrecision() const { return Ratio(italic_tp, italic_fp); }
    double ItalicRecall() const { return Ratio(italic_tp, italic_fn); }
    // Unlike Ratio this gives 0 when nothing matched, so an unread page cannot pass as good sizes.
    double SizeShare() const { return matched == 0 ? 0 : double(size_near) / matched; }
    int CommonSize() const {
        int best = 0;
        int count = 0;
        for (const auto& [s, n] : sizes) {
            // The map runs from small to large and only a higher count replaces the best, so on a
            // tie the smaller size wins. Without any words the answer is 0.
            if (n > count) {
                best = s;
                count = n;
            }
        }
        return best;
    }
    std::string Summary() const {
        char b[256];
        std::snprintf(b, sizeof b,
                      "%d of %d words matched; bold P %.2f R %.2f (%d/%d/%d); italic P %.2f R "
                      "%.2f (%d/%d/%d); size within 1 pt %.2f",
                      matched, truth_words, BoldPrecision(), BoldRecall(), bold_tp, bold_fp,
                      bold_fn, ItalicPrecision(), ItalicRecall(), italic_tp, italic_fp, italic_fn,
                      SizeShare());
        return b;
    }
};

// Goes through the recognized lines, not the truth. A truth word that nothing was matched to shows
// only in truth_words and lowers no recall, which is why the tests first demand that nine tenths
// of the words are matched.
Figures Compare(const std::vector<TLine>& truth, const std::vector<OLine>& ours) {
    Figures f;
    for (const TLine& t : truth) {
        f.truth_words += static_cast<int>(t.words.size());
    }
    for (const OLine& o : ours) {
        const TLine* best = nullptr;
        int best_area = 0;
        for (const TLine& t : truth) {
            // The product is 0 as soon as the boxes miss each other in one direction, so a line
            // that touches no truth line finds no partner and is skipped.
            const int area = Overlap(o.rect.left, o.rect.right, t.box.x0, t.box.x1) *
                             Overlap(o.rect.top, o.rect.bottom, t.box.y0, t.box.y1);
            if (area > best_area) {
                best_area = area;
                best = &t;
            }
        }
        if (best == nullptr) {
            continue;
        }
        // The public getters give no word boxes: a line read into as many
        // words as its truth pairs them in order, any other line by the
        // places estimated from the characters.
        const bool in_order = o.words.size() == best->words.size();
        for (size_t n = 0; n < o.words.size(); ++n) {
            const OWord& w = o.words[n];
            // Paired in order, the partner is fixed here and the loop below leaves it alone;
            // otherwise it starts empty and goes to the truth word with the widest overlap.
            const TWord* tw = in_order ? &best->words[n] : nullptr;
            int most = 0;
            for (const TWord& c : best->words) {
                const int x = Overlap(w.x0, w.x1, c.box.x0, c.box.x1);
                if (!in_order && x > most) {
                    most = x;
                    tw = &c;
                }
            }
            // Reached when the estimated place overlaps no truth word; such a word is left out of
            // every count.
            if (tw == nullptr) {
                continue;
            }
            ++f.matched;
            const bool bold = (w.attributes & kAttrBold) != 0;
            const bool italic = (w.attributes & kAttrItalic) != 0;
            // Each bool adds 0 or 1. A word bold in the truth but read plain raises bold_fn alone.
            f.bold_tp += bold && tw->bold;
            f.bold_fp += bold && !tw->bold;
            f.bold_fn += !bold && tw->bold;
            f.italic_tp += italic && tw->italic;
            f.italic_fp += italic && !tw->italic;
            f.italic_fn += !italic && tw->italic;
            // One point off still counts: for a truth of 11, sizes 10 to 12 are near and 9 is not.
            f.size_near += std::abs(w.size - tw->size) <= 1.0;
            ++f.sizes[w.size];
            if (bold != tw->bold || italic != tw->italic || std::abs(w.size - tw->size) > 1.0) {
                // A bold word read as plain at 11 points appears as " [harbour b read harbour
                // 11pt]".
                f.misses += " [" + tw->text + (tw->bold ? " b" : "") + (tw->italic ? " i" : "") +
                            " read " + w.text + (bold ? " b" : "") +
                            (italic ? " i" : "") + " " + std::to_string(w.size) + "pt]";
            }
        }
    }
    return f;
}

// Mixed styles: bold and italic words and runs inside paragraphs, a bold
// heading.
constexpr const char* kStyleText =
    "# Notes from the Harbour\n"
    "\n"
    "The survey of the \\bnorth harbour\\b began in spring, when the \\iwater was\\i calm "
    "and the boats stayed in port. Every \\bmorning\\b the team measured the depth at "
    "\\ififteen\\i points along the old wall, and wrote the \\bfigures\\b down in a "
    "\\ismall green book\\i kept for that purpose. Later the \\bresults were compared\\b "
    "with the \\icharts\\i of the town, and most of them agreed within a few inches. "
    "Where they did not, the \\bdivers\\b went down again and \\ichecked\\i the stones "
    "by hand, which took \\bthree more weeks\\b of careful work. The \\ilast report\\i was "
    "sent to the \\bharbour master\\b before the \\iautumn storms\\i began, and the "
    "\\bnew charts\\b were printed in \\idecember\\i.\n";

// Plain prose for the point sizes.
constexpr const char* kSizeText =
    "The survey of the north harbour began in spring, when the water was calm and the "
    "boats stayed in port. Every morning the team measured the depth along the old wall "
    "and wrote the figures down in a small green book.\n";

class WordStylesPageTest : public testing::EngineTest {
  protected:
    void SetUp() override {
        // The base fixture goes first, because the next line already uses its client_.
        testing::EngineTest::SetUp();
        ASSERT_EQ(QelClientLocatePicturesSet(client_, kPicturesOff), 0);
    }
    // Renders the text with the options and recognizes the page once.
    QelPage RenderAndRecognize(const char* body, const std::vector<std::string>& options) {
        const std::string text = dir_.file("body.txt");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the renderer opens it.
        std::ofstream(text) << body;
        std::vector<std::string> argv = {"--text", text, "--markup", "--ragged"};
        // The caller's options follow the common ones, so each test adds only its face, size,
        // resolution or degradation.
        argv.insert(argv.end(), options.begin(), options.end());
        std::string error;
        EXPECT_TRUE(testing::RenderPage(dir_, argv, &error)) << error;
        // The public page handle is the record's own pointer under another type.
        QelPage page = reinterpret_cast<QelPage>(InsertLocked());
        EXPECT_EQ(QelImageFileRead(QelPageImageGet(page), dir_.file("page.tif").c_str(), 1, 0), 0);
        EXPECT_EQ(Recognize(page), QelRecognizeDone);
        return page;
    }
    // Recognition runs in steps, and 0 means there is more to do. Any other status ends the loop
    // and is returned, whether it is the finished code or an error; a page still unfinished at the
    // step limit returns 0, which fails the callers' check.
    QelStatus Recognize(QelPage page) {
        QelStatus st = 0;
        for (int i = 0; i < kStepLimit && st == 0; ++i) {
            st = QelPageRecognize(page, client_);
        }
        return st;
    }
    // Reads page.json as the last render left it, so the page passed in must be the one from that
    // render.
    Figures Measure(QelPage page) {
        return Compare(TruthWords(dir_.file("page.json")), RecognizedWords(page));
    }
    // Holds the body text, the page image and its truth for one test.
    scrivix::testing::TempDir dir_;
};

// The face is a borrowed pointer, so its characters must live as long as the test parameters: a
// literal, or a string in the static list of StyleCases.
struct StyleCase {
    const char* face;
    bool degraded;
    int points = 11;
};

// Test names take no blanks or punctuation, so those are dropped from the face, and the size is
// added only when it is not 11. Noto Sans at 11 points gives NotoSansClean, at 14 points and
// degraded NotoSans14ptDegraded.
std::string CaseName(const StyleCase& c) {
    std::string n = c.face;
    n.erase(std::remove_if(n.begin(), n.end(),
                           [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) == 0; }),
            n.end());
    return n + (c.points != 11 ? std::to_string(c.points) + "pt" : "") +
           (c.degraded ? "Degraded" : "Clean");
}

// Lightly degraded: a slight blur and ragged edges.
const std::vector<std::string> kLightDegradation = {"--blur", "0.7", "--roughness", "10"};

class WordStylesFaceTest : public WordStylesPageTest,
                           public ::testing::WithParamInterface<StyleCase> {};

TEST_P(WordStylesFaceTest, BoldAndItalicWordsReadAsTheirTruthStyle) {
    const StyleCase& c = GetParam();
    std::vector<std::string> options = {"--font", c.face, "--size", std::to_string(c.points)};
    if (c.degraded) {
        options.insert(options.end(), kLightDegradation.begin(), kLightDegradation.end());
    }
    QelPage page = RenderAndRecognize(kStyleText, options);
    const Figures f = Measure(page);
    // Printed for passing cases too, so that the figures of extra faces can be read off.
    std::printf("%s: %s\n", CaseName(c).c_str(), f.Summary().c_str());
    // Nine tenths in whole numbers: 100 truth words need 90 matched. The test stops here
    // otherwise, as ratios over a few words would say little.
    ASSERT_GE(f.matched * 10, f.truth_words * 9) << f.Summary();
    EXPECT_GE(f.BoldPrecision(), 0.9) << f.Summary() << f.misses;
    EXPECT_GE(f.BoldRecall(), 0.9) << f.Summary() << f.misses;
    EXPECT_GE(f.ItalicPrecision(), 0.9) << f.Summary() << f.misses;
    EXPECT_GE(f.ItalicRecall(), 0.9) << f.Summary() << f.misses;
}

// The fixed cases come first, then each extra face at each size, clean and degraded: two faces at
// three sizes add up to twelve cases, less those already present.
std::vector<StyleCase> StyleCases() {
    std::vector<StyleCase> cases = {
        {"Liberation Serif", false},
        {"Liberation Serif", true},
        {"Noto Sans", false},
        {"Noto Sans", true},
        {"Caladea", true},
        {"Go Mono", false},
    };
    // Static because the cases keep pointers into these strings after the function returns. The
    // list is filled only while empty and before any pointer is taken; a later push_back could
    // move the strings and leave those pointers dangling.
    static std::vector<std::string> extra;
    if (const char* env = std::getenv("STYLE_PAGE_FACES"); env != nullptr && extra.empty()) {
        std::stringstream ss(env);
        for (std::string face; std::getline(ss, face, ';');) {
            if (!face.empty()) {
                extra.push_back(face);
            }
        }
    }
    std::vector<int> sizes;
    if (const char* env = std::getenv("STYLE_PAGE_SIZES"); env != nullptr) {
        std::stringstream ss(env);
        for (std::string size; std::getline(ss, size, ';');) {
            // atoi gives 0 for text that is no number, and the range test then drops it along with
            // sizes outside 6 to 72.
            const int points = std::atoi(size.c_str());
            if (points >= 6 && points <= 72) {
                sizes.push_back(points);
            }
        }
    }
    if (sizes.empty()) {
        sizes.push_back(11);
    }
    for (const std::string& face : extra) {
        for (const int points : sizes) {
            for (const bool degraded : {false, true}) {
                const StyleCase c{face.c_str(), degraded, points};
                // Compared by name rather than by field, since two cases with one name would clash
                // when the suite is registered.
                const bool known = std::any_of(cases.begin(), cases.end(), [&](const StyleCase& k) {
                    return CaseName(k) == CaseName(c);
                });
                if (!known) {
                    cases.push_back(c);
                }
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Faces, WordStylesFaceTest, ::testing::ValuesIn(StyleCases()),
                         [](const ::testing::TestParamInfo<StyleCase>& i) {
                             return CaseName(i.param);
                         });

// The resolution is kept as text because it goes straight into the renderer's arguments.
struct SizeCase {
    int points;
    const char* dpi;
};

class WordSizesTest : public WordStylesPageTest, public ::testing::WithParamInterface<SizeCase> {};

// The body face whose high characters stand at 0.72 of its size, where the
// point sizes' scale is set (30 pixels at 300 dpi are 10 points).
constexpr const char* kSizeFace = "DejaVu Sans";

TEST_P(WordSizesTest, WordsGetTheirTruthPointSize) {
    const SizeCase& c = GetParam();
    // SIZE_PAGE_FACE measures another face by hand.
    const char* face =
        std::getenv("SIZE_PAGE_FACE") != nullptr ? std::getenv("SIZE_PAGE_FACE") : kSizeFace;
    QelPage page = RenderAndRecognize(
        kSizeText, {"--font", face, "--size", std::to_string(c.points), "--dpi", c.dpi});
    const Figures f = Measure(page);
    std::printf("%d pt at %s dpi: %s, common size %d\n", c.points, c.dpi, f.Summary().c_str(),
                f.CommonSize());
    ASSERT_GE(f.matched * 10, f.truth_words * 9) << f.Summary();
    EXPECT_GE(f.SizeShare(), 0.95) << f.Summary() << f.misses;
    // Stricter than the share above: a page read one point too large throughout would pass that
    // test and fail here.
    EXPECT_EQ(f.CommonSize(), c.points) << f.Summary();
}

INSTANTIATE_TEST_SUITE_P(Sizes, WordSizesTest,
                         ::testing::Values(SizeCase{8, "300"}, SizeCase{10, "300"},
                                           SizeCase{12, "300"}, SizeCase{14, "300"},
                                           SizeCase{18, "300"}, SizeCase{24, "300"},
                                           SizeCase{10, "200"}, SizeCase{12, "400"}),
                         [](const ::testing::TestParamInfo<SizeCase>& i) {
                             // The resolution belongs in the name because 10 and 12 points each
                             // occur at two resolutions.
                             return std::to_string(i.param.points) + "pt" + i.param.dpi + "dpi";
                         });

// The same page recognized twice gives the same styles and sizes.
TEST_F(WordStylesPageTest, APageReadTwiceGivesTheSameStylesAndSizes) {
    QelPage page = RenderAndRecognize(kStyleText, {"--font", "Carlito", "--size", "10"});
    // Flattens a page to one string per word, such as harbour/1/10 for a bold word at 10 points,
    // so that a single vector comparison covers text, style and size.
    auto styles = [](QelPage p) {
        std::vector<std::string> out;
        for (const OLine& l : RecognizedWords(p)) {
            for (const OWord& w : l.words) {
                out.push_back(w.text + "/" + std::to_string(w.attributes) + "/" +
                              std::to_string(w.size));
            }
        }
        return out;
    };
    const std::vector<std::string> first = styles(page);
    // Two empty lists would compare equal, so the first pass must have found words.
    ASSERT_FALSE(first.empty());
    // The same page record is recognized again without a new render or image read, so whatever the
    // first pass left in it must not alter the second result.
    ASSERT_EQ(Recognize(page), QelRecognizeDone);
    EXPECT_EQ(styles(page), first);
}

}  // namespace
}  // namespace qel
