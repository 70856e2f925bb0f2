// Test support: a small JSON reader for the page renderer's ground truth,
// giving the pixel boxes of its text lines and words and the kind of each
// zone.
#pragma once

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qel::testing {

// Reads the truth file into a tree of values by recursive descent, then walks that tree for what
// the tests need. The parser is one cursor moving forward over the text; objects and arrays call
// back into it for their members. Lookups never fail: an absent key gives a null value with no
// items, empty text and number 0, so the readers chain them without checks.
struct JsonValue {
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> fields;
    // Returns a reference to one shared null value for an absent key, or for a value that is no
    // object, and adds nothing to the map.
    const JsonValue& operator[](const std::string& key) const {
        static const JsonValue none;
        auto it = fields.find(key);
        return it == fields.end() ? none : it->second;
    }
};

class JsonParser {
  public:
    explicit JsonParser(const std::string& s) : s_(s) {}
    // Reads one value and leaves the cursor just past it, so each caller skips the space before
    // the comma or bracket that follows. Empty text gives a null value.
    JsonValue Parse() {
        Skip();
        JsonValue v;
        if (i_ >= s_.size()) {
            return v;
        }
        char c = s_[i_];
        if (c == '{') {
            v.kind = JsonValue::kObject;
            ++i_;
            Skip();
            while (i_ < s_.size() && s_[i_] != '}') {
                std::string key = String();
                Skip();
                ++i_;  // ':'
                // A key met twice keeps its later value.
                v.fields[key] = Parse();
                Skip();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                    Skip();
                }
            }
            ++i_;
        } else if (c == '[') {
            v.kind = JsonValue::kArray;
            ++i_;
            Skip();
            while (i_ < s_.size() && s_[i_] != ']') {
                v.items.push_back(Parse());
                Skip();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                    Skip();
                }
            }
            ++i_;
        } else if (c == '"') {
            v.kind = JsonValue::kString;
            v.text = String();
        } else if (c == 't' || c == 'f' || c == 'n') {
            v.kind = c == 'n' ? JsonValue::kNull : JsonValue::kBool;
            // Truth values are read through the number: 1 for true, 0 for false and null.
            v.number = c == 't' ? 1 : 0;
            while (i_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[i_]))) {
                ++i_;
            }
        } else {
            v.kind = JsonValue::kNumber;
            char* end = nullptr;
            v.number = std::strtod(s_.c_str() + i_, &end);
            // Turns the pointer at which the number ended back into an index, so the cursor lands
            // behind it.
            i_ = static_cast<size_t>(end - s_.c_str());
        }
        return v;
    }

  private:
    void Skip() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) {
            ++i_;
        }
    }
    std::string String() {
        std::string out;
        ++i_;  // opening quote
        while (i_ < s_.size() && s_[i_] != '"') {
            // Steps over the backslash and takes the next character as it is, so an escaped quote
            // does not end the string.
            if (s_[i_] == '\\' && i_ + 1 < s_.size()) {
                ++i_;
            }
            out += s_[i_++];
        }
        ++i_;
        return out;
    }
    // Held by reference: the text must outlive the parser.
    const std::string& s_;
    size_t i_ = 0;
};

// Pixel box [x0, x1) x [y0, y1).
struct TruthBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct TruthLineBoxes {
    TruthBox line;
    std::vector<TruthBox> words;
};

// Items are taken in the order x0, y0, x1, y1, fractions cut off; anything but four items gives
// the empty zero box.
inline TruthBox BoxOf(const JsonValue& v) {
    TruthBox b;
    if (v.items.size() == 4) {
        b = {static_cast<int>(v.items[0].number), static_cast<int>(v.items[1].number),
             static_cast<int>(v.items[2].number), static_cast<int>(v.items[3].number)};
    }
    return b;
}

// The text lines of every zone that is not a picture; rows are multiplied by
// row_scale (2 for a fax page, whose rows the reader doubles).
inline std::vector<TruthLineBoxes> TruthLinesRead(const std::string& path, int row_scale = 1) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // Kept in a named variable because the loops below hold references into the tree.
    JsonValue root = JsonParser(text).Parse();
    std::vector<TruthLineBoxes> out;
    for (const JsonValue& zone : root["zones"].items) {
        if (zone["kind"].text == "picture") {
            continue;
        }
        for (const JsonValue& line : zone["lines"].items) {
            // A missing height reads as 0, and then no line is returned.
            if (root["height"].number * row_scale < 1) {
                continue;
            }
            TruthLineBoxes l;
            l.line = BoxOf(line["box"]);
            // With row_scale 2, rows 50 to 70 become 100 to 140; columns stay.
            l.line.y0 *= row_scale;
            l.line.y1 *= row_scale;
            for (const JsonValue& word : line["words"].items) {
                l.words.push_back(BoxOf(word["box"]));
            }
            out.push_back(l);
        }
    }
    return out;
}

}  // namespace qel::testing

namespace qel::testing {

// The page height the truth is given in.
inline int TruthHeightRead(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // The height is as the file gives it, with no row scale; a file that cannot be opened reads as
    // empty text and gives 0.
    return static_cast<int>(JsonParser(text).Parse()["height"].number);
}

}  // namespace qel::testing
