/*
 * Turns the argument list into CliOptions by looking words up in two tables, one for options that
 * take a value and one for plain flags. Arguments are applied from left to right straight into the
 * caller's options, so a later one overrides an earlier one that sets the same field. Number
 * parsing is strict about leftover characters, while most range checks wait for ValidateOptions at
 * the end, when all the settings are known. On failure the options applied so far stay in place.
 */
#include "cli_options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>

#include "layouts.h"

namespace pagerender {
namespace {

// strtod stops at the first character it cannot use, so "11pt" is refused because end falls short.
// The test for an empty string is needed because there nothing is consumed and end would match.
// Ranges are not checked here.
bool ToDouble(const std::string& s, double* v) {
    char* end = nullptr;
    *v = std::strtod(s.c_str(), &end);
    return !s.empty() && end == s.c_str() + s.size();
}

// T is the type of the target field, so a number too large for that field is refused and not cut
// down. Unlike strtod, from_chars takes no leading blanks or plus sign. With trailing characters,
// as in "3x", *v has already been set to 3 when false is returned.
template <typename T>
bool ToInt(const std::string& s, T* v) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// A single number sets both directions: "300" gives 300 by 300, "204x98" gives 204 across and 98
// down. "300x" fails because the part after the x is empty, though dpi_x has been set by then.
bool ParseDpi(const std::string& s, PageOptions* p) {
    const size_t x = s.find('x');
    if (x == std::string::npos) {
        return ToInt(s, &p->dpi_x) && ToInt(s, &p->dpi_y);
    }
    return ToInt(s.substr(0, x), &p->dpi_x) && ToInt(s.substr(x + 1), &p->dpi_y);
}

// Names match exactly, in lower case; an unknown one leaves *c as it was.
bool ParseCompression(const std::string& s, Compression* c) {
    static const std::map<std::string, Compression> names = {{"g4", Compression::kGroup4},
                                                             {"g3", Compression::kGroup3},
                                                             {"packbits", Compression::kPackBits},
                                                             {"lzw", Compression::kLzw},
                                                             {"none", Compression::kNone}};
    auto it = names.find(s);
    if (it == names.end()) {
        return false;
    }
    *c = it->second;
    return true;
}

bool ParsePaper(const std::string& s, PageOptions* p) {
    if (s == "letter") {
        p->page_width_in = 8.5, p->page_height_in = 11;
    } else if (s == "a4") {
        // A4 is 210 by 297 mm; divided by 25.4 mm per inch that is about 8.27 by 11.69 inches. The
        // divisor is a double, so no integer division takes place.
        p->page_width_in = 210 / 25.4, p->page_height_in = 297 / 25.4;
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Written by hand, with no link to the tables in ParseCommandLine: an option added, renamed or
// given another range there must be changed here too.
const char* UsageText() {
    return "usage: pagerender [options]\n"
           "Renders pages as a scanner delivers them: PREFIX.tif (1-bit), PREFIX.json (ground\n"
           "truth: text, boxes of glyphs, words, lines, zones, rules, noise), PREFIX.txt.\n"
           "  -o, --out PREFIX       output prefix (default page)\n"
           "  --pages N              N pages PREFIX-001..., seeds SEED, SEED+1, ...\n"
           "  --text FILE            text to set (UTF-8; --latin1 for Windows-1252)\n"
           "  --markup               the text uses the document markup\n"
           "  --sample NAME          prose, letter, table, punctuation, mixed (default)\n"
           "  --layout NAME          a test layout instead: one-column, two-column,\n"
           "                         three-column, headings, header-footer, sidebar,\n"
           "                         ruled-table, unruled-table, picture, halftone, frame,\n"
           "                         column-rule, underline, leaders, fixed, specks,\n"
           "                         scripts\n"
           "  --font FAMILY          family from the font list (default \"Noto Serif\")\n"
           "  --font-file PATH       any font file for the body text\n"
           "  --mono FAMILY          family for fixed-pitch blocks\n"
           "  --font-list FILE       the font list (default data/fonts.txt)\n"
           "  --list-fonts           print the font list and stop\n"
           "  --size PT              6 to 36 (default 11)\n"
           "  --style S              regular, bold, italic, bold-italic\n"
           "  --ragged | --justify   line endings (default justified)\n"
           "  --columns N            1 to 3\n"
           "  --no-ligatures         set fi, fl, ff, ffi, ffl as separate letters\n"
           "  --tracking N           N hundredths of an em added to every letter's advance\n"
           "                         (-30 to 100; negative closes letters up until they\n"
           "                         touch; default 0)\n"
           "  --whole-pixels         every glyph at a whole-pixel position, so a letter's\n"
           "                         image repeats exactly (as on a typewritten page;\n"
           "                         text and samples, not with --layout)\n"
           "  --no-pictures          leave out picture blocks\n"
           "  --column-rules         vertical rules between the columns\n"
           "  --paper letter|a4      --margin INCHES\n"
           "  --dpi N | NxM          resolution (default 300; --fax is 204x98)\n"
           "  --skew DEGREES         positive turns the page counter-clockwise\n"
           "  --seed N               seed of text choice and noise (default 1)\n"
           "  --degrade PRESET       clean, thin, heavy, broken, touching, noisy\n"
           "  --blur SIGMA --threshold T --roughness R --dropout D\n"
           "  --salt P --pepper P --specks N\n"
           "  --compression C        g4 (default), g3, packbits, lzw, none\n"
           "  --corpus DIR           write the standard corpus into DIR\n";
}

// Returns false with a reason in *error on an unknown option, a missing value or a refused one.
// The tables are built anew on each call because their lambdas hold references to this call's o, p
// and d; making them static would leave those dangling.
bool ParseCommandLine(const std::vector<std::string>& args, CliOptions* o, std::string* error) {
    PageOptions& p = o->page;
    Degradation& d = p.degradation;
    using Setter = std::function<bool(const std::string&)>;
    // A setter returns false to refuse its value. In the form "o->out = v, true" the assignment
    // happens first and the comma then yields true, since any string will do. --degrade and single
    // settings such as --blur write to the same Degradation in command-line order, so put a new
    // degradation option with that in mind.
    const std::map<std::string, Setter> with_value = {
        {"-o", [&](const std::string& v) { return o->out = v, true; }},
        {"--out", [&](const std::string& v) { return o->out = v, true; }},
        {"--pages",
         [&](const std::string& v) {
             // The bounds are checked here, right after parsing; o->pages already holds the number
             // when it is refused.
             return ToInt(v, &o->pages) && o->pages >= 1 && o->pages <= 100000;
         }},
        {"--text", [&](const std::string& v) { return o->text_file = v, true; }},
        {"--sample", [&](const std::string& v) { return o->content.sample = v, true; }},
        {"--layout",
         [&](const std::string& v) {
             // The name is stored after it is found in the list, so a misspelt layout is refused
             // here and o->layout keeps its earlier value.
             const auto& names = LayoutNames();
             return std::find(names.begin(), names.end(), v) != names.end() &&
                    (o->layout = v, true);
         }},
        {"--font", [&](const std::string& v) { return p.family = v, true; }},
        {"--font-file", [&](const std::string& v) { return p.font_file = v, true; }},
        {"--mono", [&](const std::string& v) { return p.mono_family = v, true; }},
        {"--font-list", [&](const std::string& v) { return o->font_list = v, true; }},
        {"--size", [&](const std::string& v) { return ToDouble(v, &p.size_pt); }},
        {"--style",
         [&](const std::string& v) {
             // The style is assigned when ParseStyle recognises the word; otherwise p.style is
             // left alone.
             auto s = ParseStyle(v);
             return s ? (p.style = *s, true) : false;
         }},
        {"--columns", [&](const std::string& v) { return ToInt(v, &p.columns); }},
        {"--paper", [&](const std::string& v) { return ParsePaper(v, &p); }},
        {"--margin", [&](const std::string& v) { return ToDouble(v, &p.margin_in); }},
        {"--dpi", [&](const std::string& v) { return ParseDpi(v, &p); }},
        {"--skew", [&](const std::string& v) { return ToDouble(v, &p.skew_degrees); }},
        {"--seed", [&](const std::string& v) { return ToInt(v, &p.seed); }},
        {"--tracking", [&](const std::string& v) { return ToInt(v, &p.tracking); }},
        {"--degrade", [&](const std::string& v) { return DegradationPreset(v, &d); }},
        {"--blur", [&](const std::string& v) { return ToDouble(v, &d.blur_sigma); }},
        {"--threshold", [&](const std::string& v) { return ToInt(v, &d.threshold); }},
        {"--roughness", [&](const std::string& v) { return ToInt(v, &d.roughness); }},
        {"--dropout", [&](const std::string& v) { return ToDouble(v, &d.dropout); }},
        {"--salt", [&](const std::string& v) { return ToDouble(v, &d.salt); }},
        {"--pepper", [&](const std::string& v) { return ToDouble(v, &d.pepper); }},
        {"--specks", [&](const std::string& v) { return ToInt(v, &d.specks); }},
        {"--compression",
         [&](const std::string& v) { return ParseCompression(v, &p.compression); }},
        {"--corpus", [&](const std::string& v) { return o->corpus_dir = v, true; }},
    };
    // Flags take no value and cannot fail, hence no result. --fax is shorthand for a resolution,
    // so order counts: "--fax --dpi 300" ends at 300 by 300, "--dpi 300 --fax" at 204 by 98.
    const std::map<std::string, std::function<void()>> flags = {
        {"--markup", [&] { o->content.markup = true; }},
        {"--latin1", [&] { o->latin1 = true; }},
        {"--ragged", [&] { p.justify = false; }},
        {"--justify", [&] { p.justify = true; }},
        {"--no-ligatures", [&] { p.ligatures = false; }},
        {"--no-pictures", [&] { p.pictures = false; }},
        {"--column-rules", [&] { p.column_rules = true; }},
        {"--whole-pixels", [&] { o->whole_pixels = true; }},
        {"--fax", [&] { p.dpi_x = 204, p.dpi_y = 98; }},
        {"--list-fonts", [&] { o->list_fonts = true; }},
        {"--help", [&] { o->help = true; }},
        {"-h", [&] { o->help = true; }},
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Flags are looked up first and use up one argument; a name must therefore not stand in
        // both tables, or its setter would not be reached.
        if (auto f = flags.find(a); f != flags.end()) {
            f->second();
            continue;
        }
        auto s = with_value.find(a);
        if (s == with_value.end()) {
            *error = "unknown option " + a;
            return false;
        }
        // Must come before the ++i below, which would otherwise read past the end when the option
        // is the last argument.
        if (i + 1 >= args.size()) {
            *error = a + " needs a value";
            return false;
        }
        // The next argument is taken as the value whatever it looks like, which is what lets
        // "--skew -2" work; it also means "--out --fax" sets the prefix to "--fax". The reference
        // a still names the option after i has moved on, so the message shows both.
        if (!s->second(args[++i])) {
            *error = "bad value for " + a + ": " + args[i];
            return false;
        }
    }
    // Checked after the loop so that the order of options does not affect it. Help, the font list
    // and the corpus skip the page checks, since || stops at the first true. --help does not end
    // the parse early: an unknown option after it still fails.
    return o->help || o->list_fonts || !o->corpus_dir.empty() || ValidateOptions(p, error);
}

}  // namespace pagerender
