/*
 * Turns an argument list into a filled RunOptions or an error message, and holds the help text.
 * RunOptionsParse walks the arguments once from left to right and stores each option as it meets
 * it; rules that span several options are checked only after the last argument. Format names pass
 * through FormatCodeOf, where 0 means no match, which the parser reports as an error. Nothing here
 * opens a file or prints.
 */
#include "run_options.h"

#include <cstdlib>

namespace qelrun {
namespace {

struct FormatName {
    const char* name;
    uint16_t code;
};

// Names match exactly, case included. The codes run from 1 to kLastFormat without a gap, so a
// plain number in that range names an entry too.
constexpr FormatName kFormatNames[] = {
    {"rtf", 1},   {"text", 2}, {"text-lines", 3}, {"wk1", 4},   {"amipro", 5},
    {"csv", 6},   {"xls", 7},  {"columns", 8},    {"word", 9},  {"wp50", 10},
    {"wp51", 11}, {"vqf", 12}, {"vqx", 13},       {"tabs", 14}, {"html", 15},
};

// Has to equal the highest code in kFormatNames; otherwise a format could be chosen by name but
// not by number.
constexpr uint16_t kLastFormat = 15;

}  // namespace

uint16_t FormatCodeOf(const std::string& name) {
    for (const FormatName& f : kFormatNames) {
        if (name == f.name) {
            return f.code;
        }
    }
    char* end = nullptr;
    // The whole string has to be a number: "15" gives 15, "15x" leaves end at the x and gives 0,
    // and "16" is out of range and gives 0.
    long v = std::strtol(name.c_str(), &end, 10);
    if (!name.empty() && end != nullptr && *end == '\0' && v >= 1 && v <= kLastFormat) {
        return static_cast<uint16_t>(v);
    }
    return 0;
}

const char* UsageText() {
    // Kept by hand: a new option, default or format name in the code above or below has to be
    // repeated in this text.
    return "usage: qelrun [options] -o OUTPUT [IMAGE...]\n"
           "       qelrun -r [options] [-o OUTPUT] IMAGE...\n"
           "       qelrun --text [options] [-o TEXTFILE] IMAGE...\n"
           "  -o, --output PATH     file to export to (required unless -r or --text is\n"
           "                        given); with --text the file the text goes to\n"
           "      --text            print the recognized text of every page as UTF-8 on\n"
           "                        standard output (or into -o): the regions in reading\n"
           "                        order, a blank line between regions; nothing is\n"
           "                        exported and other messages go to stderr\n"
           "  -n, --no-pictures     locate no picture regions: every region is read as text\n"
           "      --degraded        recognize in degraded quality: no line is dropped as not\n"
           "                        text, and rejects are voted a font and read again\n"
           "  -r, --regions         print each page's located regions to standard output:\n"
           "                        'page N', then 'text|picture LEFT TOP RIGHT BOTTOM'\n"
           "                        per region in reading order (pixels, right and\n"
           "                        bottom exclusive); other messages go to stderr\n"
           "  -m, --locate-method N 1 (default: columns apart) or 2 (one column)\n"
           "  -f, --format NAME     vqf (default), vqx, rtf, text, text-lines, wk1, amipro,\n"
           "                        csv, xls, columns, word, wp50, wp51, tabs, html, or 1-15\n"
           "  -d, --document PATH   open a VQF/VQX document first; its pages come first\n"
           "  -p, --program DIR     engine program folder (vq.db, dict/general.us)\n"
           "  -t, --temp DIR        folder in which the engine makes its private temp folder\n"
           "  -h, --help            this text\n"
           "Every page of every IMAGE (TIFF, DCX, PCX, BMP) is read into a page of the\n"
           "engine, deskewed, located and recognized; then all pages are exported in the\n"
           "chosen format.\n";
}

bool RunOptionsParse(const std::vector<std::string>& args, RunOptions* out, std::string* error) {
    *out = RunOptions{};
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it again as an option. The value is taken as it stands: "-o -r" makes the output
        // "-r".
        auto value = [&](std::string* into) {
            if (i + 1 >= args.size()) {
                *error = "option " + a + " needs a value";
                return false;
            }
            *into = args[++i];
            return true;
        };
        if (a == "-h" || a == "--help") {
            // Returns before the checks at the end, so "-h" alone succeeds without input or
            // output. An error in an earlier argument still comes first.
            out->help = true;
            return true;
        }
        if (a == "-r" || a == "--regions") {
            out->regions = true;
        } else if (a == "--text") {
            out->text = true;
        } else if (a == "-n" || a == "--no-pictures") {
            out->pictures = false;
        } else if (a == "--degraded") {
            out->degraded = true;
        } else if (a == "-o" || a == "--output") {
            if (!value(&out->output)) {
                return false;
            }
        } else if (a == "-m" || a == "--locate-method") {
            std::string method;
            if (!value(&method)) {
                return false;
            }
            // Comparing the whole string leaves just "1" or "2", so the digit arithmetic below
            // needs no further range check.
            if (method != "1" && method != "2") {
                *error = "locate method must be 1 or 2, not " + method;
                return false;
            }
            out->locate_method = static_cast<uint16_t>(method[0] - '0');
        } else if (a == "-p" || a == "--program") {
            if (!value(&out->program_dir)) {
                return false;
            }
        } else if (a == "-t" || a == "--temp") {
            if (!value(&out->temp_dir)) {
                return false;
            }
        } else if (a == "-d" || a == "--document") {
            if (!value(&out->document)) {
                return false;
            }
        } else if (a == "-f" || a == "--format") {
            std::string name;
            if (!value(&name)) {
                return false;
            }
            // Stored before the test, so after an unknown name the struct holds format 0.
            out->format = FormatCodeOf(name);
            if (out->format == 0) {
                *error = "unknown format " + name;
                return false;
            }
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            *error = "unknown option " + a;
            return false;
        } else {
            // A lone "-" and an empty argument also land here and are kept as input names.
            out->inputs.push_back(a);
        }
    }
    // These checks wait for the end because options may come in any order.
    if (out->text && out->regions) {
        *error = "--text and --regions both print to standard output";
        return false;
    }
    if (out->output.empty() && !out->regions && !out->text) {
        *error = "no output file (-o)";
        return false;
    }
    // A document alone is input enough, as in "-d doc.vqf -o b.vqx".
    if (out->inputs.empty() && out->document.empty()) {
        *error = "no input file";
        return false;
    }
    return true;
}

}  // namespace qelrun
