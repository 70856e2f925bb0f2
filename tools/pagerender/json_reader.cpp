/*
 * Parses JSON text into a tree of JsonValue by recursive descent. ParseJson runs Parser::Value on
 * the whole text; Value looks at one character to choose the kind, and calls itself for the items
 * of arrays and objects. All the methods share one cursor, i_, and each failure sets error and
 * returns false up the chain, where the partly filled tree is dropped.
 */
#include "json_reader.h"

#include <cstdlib>

#include "cp1252.h"

namespace pagerender {
namespace {

// The outermost value has depth 0, so a value at depth 64 is still read and one at depth 65 fails.
constexpr int kMaxDepth = 64;

class Parser {
  public:
    explicit Parser(std::string_view s) : s_(s) {}

    bool Value(JsonValue* v, int depth);
    bool AtEnd() {
        Space();
        return i_ == s_.size();
    }
    std::string error;

  private:
    void Space() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) {
            ++i_;
        }
    }
    // Returns false so that callers can fail in one statement. The offset is the cursor's, which
    // may already be past the character at fault.
    bool Fail(const std::string& why) {
        error = why + " at byte " + std::to_string(i_);
        return false;
    }
    bool Literal(std::string_view word) {
        // substr stops at the end of the text, so a cut-off "tru" compares unequal and nothing is
        // read past the end.
        if (s_.substr(i_, word.size()) != word) {
            return Fail("unexpected text");
        }
        i_ += word.size();
        return true;
    }
    bool Hex4(char32_t* c);
    bool String(std::string* out);
    bool Number(double* out);

    std::string_view s_;
    size_t i_ = 0;
};

bool Parser::Hex4(char32_t* c) {
    if (i_ + 4 > s_.size()) {
        return Fail("short escape");
    }
    *c = 0;
    // Each digit moves the earlier ones up four bits, so 00e9 becomes 0xE9. The length check above
    // lets the loop read without testing for the end.
    for (int k = 0; k < 4; ++k) {
        const char h = s_[i_++];
        *c <<= 4;
        if (h >= '0' && h <= '9') {
            *c |= static_cast<char32_t>(h - '0');
        } else if (h >= 'a' && h <= 'f') {
            *c |= static_cast<char32_t>(h - 'a' + 10);
        } else if (h >= 'A' && h <= 'F') {
            *c |= static_cast<char32_t>(h - 'A' + 10);
        } else {
            return Fail("bad escape");
        }
    }
    return true;
}

// The cursor must be on the opening quote, and ends just past the closing one.
bool Parser::String(std::string* out) {
    ++i_;  // opening quote
    while (i_ < s_.size()) {
        const char c = s_[i_++];
        if (c == '"') {
            return true;
        }
        // Plain char may be signed, and without the cast the bytes of UTF-8 text from 0x80 up
        // would be negative and rejected here.
        if (static_cast<unsigned char>(c) < 0x20) {
            return Fail("control character in string");
        }
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        // A backslash as the last byte leaves the loop and is reported as an unterminated string.
        if (i_ >= s_.size()) {
            break;
        }
        const char e = s_[i_++];
        switch (e) {
            case '"':
            case '\\':
            case '/':
                out->push_back(e);
                break;
            case 'b':
                out->push_back('\b');
                break;
            case 'f':
                out->push_back('\f');
                break;
            case 'n':
                out->push_back('\n');
                break;
            case 'r':
                out->push_back('\r');
                break;
            case 't':
                out->push_back('\t');
                break;
            case 'u': {
                char32_t c32 = 0;
                if (!Hex4(&c32)) {
                    return false;
                }
                // A high surrogate takes the next escape as its low half: d83d and de00 give
                // 0x10000 + 0xF400 + 0x200 = 0x1F600.
                if (c32 >= 0xD800 && c32 <= 0xDBFF && s_.substr(i_, 2) == "\\u") {
                    i_ += 2;
                    char32_t low = 0;
                    if (!Hex4(&low) || low < 0xDC00 || low > 0xDFFF) {
                        return Fail("bad surrogate pair");
                    }
                    c32 = 0x10000 + ((c32 - 0xD800) << 10) + (low - 0xDC00);
                }
                *out += EncodeUtf8(std::u32string(1, c32));
                break;
            }
            default:
                return Fail("bad escape");
        }
    }
    return Fail("unterminated string");
}

bool Parser::Number(double* out) {
    const size_t start = i_;
    while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '-' ||
                              s_[i_] == '+' || s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E')) {
        ++i_;
    }
    // strtod needs a terminated string, which a view does not promise. It must use up the whole
    // run: "-2.5e1" gives -25, while "--1" stops at once and fails.
    const std::string text(s_.substr(start, i_ - start));
    char* end = nullptr;
    *out = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size()) {
        return Fail("bad number");
    }
    return true;
}

bool Parser::Value(JsonValue* v, int depth) {
    if (depth > kMaxDepth) {
        return Fail("nesting too deep");
    }
    Space();
    if (i_ >= s_.size()) {
        return Fail("unexpected end");
    }
    const char c = s_[i_];
    if (c == '{' || c == '[') {
        const bool object = c == '{';
        v->type = object ? JsonValue::Type::kObject : JsonValue::Type::kArray;
        ++i_;
        Space();
        // Empty containers end here because the loop needs an item each time round. That is also
        // why "[1,]" fails: the bracket after the comma is read as a value.
        if (i_ < s_.size() && s_[i_] == (object ? '}' : ']')) {
            ++i_;
            return true;
        }
        while (true) {
            std::string key;
            if (object) {
                Space();
                if (i_ >= s_.size() || s_[i_] != '"' || !String(&key)) {
                    // If String failed, its own message is kept; the general one is for a key that
                    // does not start with a quote.
                    return error.empty() ? Fail("expected a key") : false;
                }
                Space();
                if (i_ >= s_.size() || s_[i_++] != ':') {
                    return Fail("expected ':'");
                }
            }
            JsonValue item;
            if (!Value(&item, depth + 1)) {
                return false;
            }
            if (object) {
                // A repeated key keeps the last value.
                v->object[key] = std::move(item);
            } else {
                v->array.push_back(std::move(item));
            }
            Space();
            if (i_ >= s_.size()) {
                return Fail("unexpected end");
            }
            const char sep = s_[i_++];
            if (sep == (object ? '}' : ']')) {
                return true;
            }
            if (sep != ',') {
                return Fail("expected ','");
            }
        }
    }
    if (c == '"') {
        v->type = JsonValue::Type::kString;
        return String(&v->string);
    }
    if (c == 't' || c == 'f') {
        v->type = JsonValue::Type::kBool;
        v->boolean = c == 't';
        return Literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
        // The type is left alone, as a new JsonValue is already null.
        return Literal("null");
    }
    // Any other character comes here; one that cannot be in a number leaves an empty run, and so
    // "bad number".
    v->type = JsonValue::Type::kNumber;
    return Number(&v->number);
}

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const {
    // One shared null lets lookups be chained through absent members without a test at each step.
    static const JsonValue kNull;
    if (type != Type::kObject) {
        return kNull;
    }
    auto it = object.find(key);
    return it == object.end() ? kNull : it->second;
}

std::optional<JsonValue> ParseJson(std::string_view text, std::string* error) {
    Parser p(text);
    JsonValue v;
    if (!p.Value(&v, 0)) {
        *error = p.error;
        return std::nullopt;
    }
    // Value stops after one complete value, so "[1] x" is caught only here.
    if (!p.AtEnd()) {
        *error = "trailing text after the document";
        return std::nullopt;
    }
    return v;
}

}  // namespace pagerender
