/*
 * Makes the markup of named sample pages from a seed. LayoutPage looks the name up in Builders,
 * gives the builder a new Recipe and decodes the UTF-8 it returns. A builder sets the page options
 * it needs and joins pieces from the Recipe, whose paragraph counter and random stream move on
 * with each piece, so the order of calls decides the content.
 */
#include "layouts.h"

#include <functional>
#include <map>

#include "cp1252.h"
#include "prng.h"
#include "samples.h"

namespace pagerender {
namespace {

// Builds one layout's markup from numbered paragraphs of the seed.
class Recipe {
  public:
    explicit Recipe(uint64_t seed) : seed_(seed), rng_(StreamSeed(seed, 0x1A7)) {}

    // Each call uses up one paragraph number, so a page does not ask for the same number twice.
    std::string Para(int sentences) { return SampleParagraph(seed_, next_++, sentences) + "\n\n"; }
    std::string Paras(int count) {
        std::string s;
        for (int i = 0; i < count; ++i) {
            // The length takes a draw from rng_, while the paragraph itself is picked by seed_ and
            // next_.
            s += Para(4 + static_cast<int>(rng_.Below(3)));
        }
        return s;
    }
    // A paragraph with three of its words underlined.
    std::string UnderlinedPara() {
        std::string p = SampleParagraph(seed_, next_++, 5);
        // The later place comes first so that its markers do not shift the earlier one. With 300
        // characters the search starts at 200, then at 152, half of the 304 there are by then.
        for (size_t part : {3, 2}) {
            const size_t at = p.find(' ', p.size() * (part - 1) / part);
            const size_t end = at == std::string::npos ? at : p.find(' ', at + 1);
            if (end != std::string::npos) {
                // The closing marker goes in first; the other order would move the word's end and
                // make this offset wrong.
                p.insert(end, "\\u");
                p.insert(at + 1, "\\u");
            }
        }
        return p + "\n\n";
    }
    // A paragraph with footnote marks (raised digits) after two of its words.
    std::string FootnotedPara(int first_mark) {
        std::string p = SampleParagraph(seed_, next_++, 5);
        // The places are filled from the back, so the marks count down: with first_mark 1, the
        // later word gets 2 and the earlier one 1, which read in order.
        int mark = first_mark + 1;
        for (size_t part : {3, 2}) {
            const size_t at = p.find(' ', p.size() * (part - 1) / part);
            if (at != std::string::npos) {
                p.insert(at, "\\^" + std::to_string(mark--) + "\\^");
            }
        }
        return p + "\n\n";
    }
    // Raised and lowered text inside sentences: a power, chemical formulas,
    // temperatures and shares (whose signs stay on the line), and trade
    // marks both as a raised TM and as the sign itself.
    std::string Formulas() {
        const uint32_t temp = 10 + rng_.Below(30);
        const uint32_t share = 5 + rng_.Below(90);
        const uint32_t side = 2 + rng_.Below(8);
        std::string s =
            "A square of side x has an area of x\\^2\\^ and a cube a volume of x\\^3\\^, ";
        s += "so a side of " + std::to_string(side) + " gives " + std::to_string(side * side) +
             " and " + std::to_string(side * side * side) + ". ";
        s += "Water (H\\_2\\_O) boils at 100\u00b0C; the air held CO\\_2\\_ and O\\_2\\_. ";
        s += "At 25\u00b0C the tank was 50% full, at " + std::to_string(temp) + "\u00b0C it was " +
             std::to_string(share) + "% full. ";
        s += "Scrivix\\^TM\\^ reads the page, and Qel\u2122 and Tarvik\u00ae are ours too.";
        return s + "\n\n";
    }
    // Both kinds have the same rows and differ only in the opening tag. A '|' separates cells, so
    // an item name must not contain one.
    std::string Table(bool ruled) {
        static constexpr const char* kItems[] = {"Paper, A4",       "Toner cartridges",
                                                 "Filing cabinets", "Office chairs",
                                                 "Desk lamps",      "Envelopes"};
        std::string t = ruled ? "[table ruled]\n" : "[table]\n";
        t += "Item | Qty | Unit price | Amount\n";
        for (const char* item : kItems) {
            const uint32_t qty = 1 + rng_.Below(240);
            // Prices are whole cents, so the amount is exact: 12 at 450 cents gives 4.50 and
            // 54.00.
            const uint32_t price = 100 + rng_.Below(40000);
            t += std::string(item) + " | " + std::to_string(qty) + " | " + Money(price) + " | " +
                 Money(price * qty) + "\n";
        }
        return t + "[/table]\n\n";
    }

  private:
    static std::string Money(uint64_t cents) {
        const uint64_t c = cents % 100;
        // Cents below ten need the extra zero: 1205 becomes 12.05, and 1250 becomes 12.50.
        return std::to_string(cents / 100) + (c < 10 ? ".0" : ".") + std::to_string(c);
    }

    uint64_t seed_;
    Prng rng_;
    uint64_t next_ = 0;
};

const char* const kContents[] = {"Introduction",           "The Harbour in Winter",
                                 "Findings of the Survey", "Terms of Supply",
                                 "A Short History",        "Office Procedures",
                                 "Financial Summary",      "Field Observations",
                                 "Notes and Sources",      "Index"};

using Builder = std::function<std::string(Recipe&, PageOptions*)>;

// The map is built on the first call and then shared. In the short builders the comma sets the
// column count first and then returns the text.
const std::map<std::string, Builder>& Builders() {
    static const std::map<std::string, Builder> builders = {
        {"one-column", [](Recipe& r, PageOptions* o) { return o->columns = 1, r.Paras(14); }},
        {"two-column", [](Recipe& r, PageOptions* o) { return o->columns = 2, r.Paras(20); }},
        {"three-column", [](Recipe& r, PageOptions* o) { return o->columns = 3, r.Paras(24); }},
        {"headings",
         [](Recipe& r, PageOptions* o) {
             o->columns = 1;
             std::string s = "= Findings of the Survey\n\n" + r.Paras(1);
             s += "# The Harbour in Winter\n\n" + r.Paras(2);
             s += "## Fishing Boats\n\n" + r.Paras(2);
             return s + "# Terms of Supply\n\n" + r.Paras(4);
         }},
        {"header-footer",
         [](Recipe& r, PageOptions* o) {
             o->columns = 1;
             return "[header Annual Report 2026 - Notes on the Harbour]\n\n" + r.Paras(14) +
                    "[footer Page 12]\n";
         }},
        {"sidebar",
         [](Recipe& r, PageOptions* o) {
             o->columns = 1;
             // The two Para calls are in separate statements because the operands of + may be
             // evaluated in any order, which could swap the paragraphs. Other builders split their
             // text for the same reason.
             std::string s = "[sidebar]\n# At a Glance\n\n" + r.Para(3);
             s += r.Para(2) + "[/sidebar]\n\n";
             return s + r.Paras(14);
         }},
        {"ruled-table",
         [](Recipe& r, PageOptions* o) {
             o->columns = 1;
             std::string s = r.Paras(2);
             s += r.Table(true);
             s += r.Paras(2);
             // The second table has the same items, but its quantities and prices are new draws.
             s += r.Table(true);
             return s + r.Paras(4);
         }},
        {"unruled-table",
         [](Recipe& r, PageOptions* o) {
             o->columns = 1;
             std::string s = r.Paras(2);
             s += r.Table(false);
             s += r.Paras(2);
             s += r.Table(false);
             return s + r.Paras(4);
         }},
        {"picture",
         [](Recipe& r, PageOptions* o) {
             o->columns = 1;
             std::string s = r.Paras(2) + "[picture 10 solid]\n\n";
             return s + r.Paras(8);
         }},
        {"halftone",
         [](Recipe& r, PageOptions* o) {
             o->columns = 1;
             // The same calls as in "picture", with only the word solid left out of the tag.
             std::string s = r.Paras(2) + "[picture 10]\n\n";
             return s + r.Paras(8);
         }},
        {"frame",
         [](Recipe& r, PageOptions* o) {
             o->columns = 1;
             std::string s = r.Paras(2) + "[frame]\n";
             s += r.Para(4);
             s += r.Para(3) + "[/frame]\n\n";
             return s + r.Paras(8);
         }},
        {"column-rule",
         [](Recipe& r, PageOptions* o) {
             o->columns = 2;
             // Apart from this flag the page is built just like "two-column".
             o->column_rules = true;
             return r.Paras(20);
         }},
        {"underline",
         [](Recipe& r, PageOptions* o) {
             o->columns = 1;
             std::string s;
             for (int i = 0; i < 12; ++i) {
                 s += r.UnderlinedPara();
             }
             return s;
         }},
        {"leaders",
         [](Recipe& r, PageOptions* o) {
             o->columns = 1;
             std::string s = "= Contents\n\n[leaders]\n";
             int page = 1;
             for (const char* entry : kContents) {
                 s += std::string(entry) + " | " + std::to_string(page) + "\n";
                 // The step is between 3 and 13, so page numbers always rise: 1, 11, 14, 27 and so
                 // on.
                 page += 3 + (page * 7) % 11;
             }
             return s + "[/leaders]\n\n" + r.Paras(3);
         }},
        {"fixed",
         [](Recipe& r, PageOptions* o) {
             o->columns = 1;
             std::string s = r.Paras(2);
             // The spaces line the columns up on their right edges, at characters 12, 21 and 29.
             // Each total is quantity times price, as in 3 x 19.99 = 59.97, so a changed row needs
             // both kept.
             return s +
                    "[fixed]\nCODE     QTY    PRICE   TOTAL\nA-101     12     4.50   54.00\n"
                    "B-220      3    19.99   59.97\nC-310    140     0.25   35.00\n"
                    "D-404      1   120.00  120.00\n[/fixed]\n\n" +
                    r.Paras(6);
         }},
        {"scripts",
         [](Recipe& r, PageOptions* o) {
             o->columns = 1;
             std::string s = "= Notes on Water and Air\n\n" + r.FootnotedPara(1);
             s += r.Formulas() + r.Paras(2) + r.FootnotedPara(3) + r.Formulas() + "---\n\n";
             // The notes at the foot match the marks in the text: FootnotedPara(1) places 1 and 2,
             // and FootnotedPara(3) places 3 and 4.
             for (int mark = 1; mark <= 4; ++mark) {
                 s += "\\^" + std::to_string(mark) + "\\^ " + r.Para(1);
             }
             return s;
         }},
        {"specks",
         [](Recipe& r, PageOptions* o) {
             o->columns = 1;
             // The markup is built as for "one-column"; only the degradation setting differs.
             o->degradation.specks = 400;
             return r.Paras(14);
         }},
    };
    return builders;
}

}  // namespace

const std::vector<std::string>& LayoutNames() {
    // These are the same names as the keys of Builders, in an order of their own. A new layout
    // must be added in both places, or it is either not listed here or refused by LayoutPage.
    static const std::vector<std::string> names = {
        "one-column",  "two-column",    "three-column", "headings", "header-footer", "sidebar",
        "ruled-table", "unruled-table", "picture",      "halftone", "frame",         "column-rule",
        "underline",   "leaders",       "fixed",        "specks",   "scripts"};
    return names;
}

bool LayoutPage(const std::string& name, uint64_t seed, PageOptions* options,
                std::u32string* markup) {
    // An unknown name returns false with options and markup untouched.
    const auto it = Builders().find(name);
    if (it == Builders().end()) {
        return false;
    }
    // A new Recipe starts again at paragraph 0. Builders do not reset options they have no use
    // for, so column_rules or specks set for one page would carry over if the caller used the same
    // options again.
    Recipe recipe(seed);
    *markup = DecodeUtf8(it->second(recipe, options));
    return true;
}

}  // namespace pagerender
