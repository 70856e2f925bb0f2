/*
 * Turns the font set list into checked records that point at font files, and lists the faces kept
 * for measuring only. FontSetsLoad resolves each listed face through the font list and stops at
 * the first bad line, naming file and line number. Since it makes ids run 1, 2, ... without gaps,
 * the set with id n sits at index n - 1, and since it refuses mixed styles, style_bits can answer
 * from the first member. QuickLenders relies on the loaded order, and FaceFileCheck alone opens a
 * font file.
 */
#include "font_sets.h"

#include <fstream>
#include <sstream>

namespace trainer {
namespace {

constexpr int kMaxFontSets = 155;

// Carriage returns count as blanks, so a list with Windows line ends parses the same. A string of
// nothing but blanks comes back empty.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) {
        return {};
    }
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Empty pieces are kept: "1 | serif |" gives three fields, the last one empty, and an empty string
// gives one empty field rather than none. FontSetsLoad can therefore check the field count before
// it looks at the contents.
std::vector<std::string> Split(const std::string& s, const std::string& sep) {
    std::vector<std::string> out;
    size_t from = 0;
    while (true) {
        size_t at = s.find(sep, from);
        out.push_back(Trim(s.substr(from, at == std::string::npos ? std::string::npos : at - from)));
        if (at == std::string::npos) {
            return out;
        }
        from = at + sep.size();
    }
}

struct StyleWord {
    const char* suffix;
    pagerender::Style style;
};
// The order matters: the first suffix that fits is taken, and "Foo Bold Italic" ends in " Italic"
// as well, so the longer suffix has to come before it.
constexpr StyleWord kStyleWords[] = {
    {" Bold Italic", pagerender::Style::kBoldItalic},
    {" Regular", pagerender::Style::kRegular},
    {" Bold", pagerender::Style::kBold},
    {" Italic", pagerender::Style::kItalic},
};

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

uint8_t FontSet::style_bits() const {
    if (members.empty()) {
        return 0;
    }
    pagerender::Style s = members[0].style;
    return static_cast<uint8_t>((pagerender::IsBold(s) ? 1 : 0) | (pagerender::IsItalic(s) ? 2 : 0));
}

std::string HeldOutFace::name() const {
    // Indexed by the value of pagerender::Style, so the order must match the enum.
    static const char* kNames[] = {"Regular", "Bold", "Italic", "Bold Italic"};
    return file.family + " " + kNames[static_cast<int>(file.style)];
}

// A list that cannot be opened leaves *sets as it was; a later failure leaves in it the sets read
// before the bad line, so the result counts only after true.
bool FontSetsLoad(const std::string& ids_path, const pagerender::FontList& fonts,
                  std::vector<FontSet>* sets, std::string* error) {
    std::ifstream in(ids_path);
    if (!in) {
        *error = "cannot read the font set list " + ids_path;
        return false;
    }
    sets->clear();
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string text = Trim(line);
        if (text.empty() || text[0] == '#') {
            continue;
        }
        std::string where = ids_path + ":" + std::to_string(number) + ": ";
        auto fields = Split(text, "|");
        if (fields.size() != 3) {
            *error = where + "want id | class | face";
            return false;
        }
        FontSet set;
        char* end = nullptr;
        long id = std::strtol(fields[0].c_str(), &end, 10);
        // Missing digits, trailing characters, gaps, repeats and wrong order all fail here: with
        // two sets loaded, only id 3 passes.
        if (end == fields[0].c_str() || *end != '\0' ||
            id != static_cast<long>(sets->size()) + 1 || id > kMaxFontSets) {
            *error = where + "font set ids run 1, 2, ... up to " + std::to_string(kMaxFontSets);
            return false;
        }
        set.id = static_cast<uint16_t>(id);
        set.klass = fields[1];
        if (set.klass != "serif" && set.klass != "sans" && set.klass != "mono") {
            *error = where + "class '" + set.klass + "' is not serif, sans or mono";
            return false;
        }
        set.face = fields[2];
        for (const std::string& face : Split(fields[2], "+")) {
            const StyleWord* sw = nullptr;
            for (const StyleWord& w : kStyleWords) {
                if (EndsWith(face, w.suffix)) {
                    sw = &w;
                    break;
                }
            }
            if (sw == nullptr) {
                *error = where + "'" + face + "' ends in no style (Regular, Bold, Italic, Bold Italic)";
                return false;
            }
            std::string family = face.substr(0, face.size() - std::string(sw->suffix).size());
            const pagerender::FontFamily* fam = fonts.Find(family);
            if (fam == nullptr || fam->set != "training") {
                *error = where + "'" + family + "' is no training family of the font list";
                return false;
            }
            // files is indexed by the style's value, and an empty path marks a style the family
            // lacks.
            const std::string& path = fam->files[static_cast<size_t>(sw->style)];
            if (path.empty()) {
                *error = where + "'" + family + "' has no such style";
                return false;
            }
            if (!set.members.empty() && set.members[0].style != sw->style) {
                *error = where + "the faces of one set share their style";
                return false;
            }
            set.members.push_back(FaceFile{fam->family, fam->package, path, sw->style});
        }
        sets->push_back(std::move(set));
    }
    if (sets->empty()) {
        *error = ids_path + ": no font sets";
        return false;
    }
    return true;
}

std::vector<HeldOutFace> HeldOutFaces(const pagerender::FontList& fonts, const std::string& tier) {
    std::vector<HeldOutFace> out;
    for (const pagerender::FontFamily* f : fonts.Select(tier, "")) {
        for (size_t s = 0; s < 4; ++s) {
            if (!f->files[s].empty()) {
                out.push_back(HeldOutFace{
                    tier, f->klass,
                    FaceFile{f->family, f->package, f->files[s], static_cast<pagerender::Style>(s)}});
            }
        }
    }
    return out;
}

bool FaceFileCheck(const FaceFile& f, std::string* error) {
    // One byte is read as well, because an empty file opens without an error.
    std::ifstream in(f.path, std::ios::binary);
    char c = 0;
    if (!in || !in.get(c)) {
        *error = "cannot read the font " + f.path + " (" + f.family + "): install the package " +
                 f.package + " (scripts/install-deps.sh)";
        return false;
    }
    return true;
}

// Lenders come only from the sets after the trained ones. A set is listed once for each trained
// set it lends to: with trained = 2, per_set = 1 and sets 1 and 2 both regular sans, the next
// regular sans set appears twice. With nothing beyond the trained sets the result is empty.
std::vector<FontSet> QuickLenders(const std::vector<FontSet>& sets, size_t trained, size_t per_set) {
    std::vector<FontSet> out;
    for (size_t q = 0; q < trained && q < sets.size(); ++q) {
        size_t found = 0;
        for (size_t r = trained; r < sets.size() && found < per_set; ++r) {
            if (sets[r].klass == sets[q].klass && sets[r].style_bits() == sets[q].style_bits()) {
                out.push_back(sets[r]);
                ++found;
            }
        }
    }
    return out;
}

}  // namespace trainer
