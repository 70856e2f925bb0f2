/*
 * Turns the recorded truth of a page into plain text and JSON, and supplies the box arithmetic.
 * TruthToJson drives the output: every helper appends to the one string inside a JsonOut, so the
 * order of calls is the order of the document, and the callers place commas and brackets
 * themselves. Fonts of words, lines and zones are not stored but counted from the glyphs while
 * writing.
 */
#include "truth.h"

#include <algorithm>
#include <cstdio>

#include "cp1252.h"

namespace pagerender {

// Grows this box to the smallest one covering both. Empty boxes are skipped on either side, since
// a default box of zeros would otherwise drag the result to the origin: adding {0,0,0,0} to
// {10,20,30,40} changes nothing.
void Box::Add(const Box& b) {
    if (b.Empty()) {
        return;
    }
    if (Empty()) {
        *this = b;
        return;
    }
    x0 = std::min(x0, b.x0);
    y0 = std::min(y0, b.y0);
    x1 = std::max(x1, b.x1);
    y1 = std::max(y1, b.y1);
}

// The far edges are exclusive, so pixel (5, 7) becomes the box {5, 7, 6, 8}.
void Box::AddPixel(int x, int y) {
    Add(Box{x, y, x + 1, y + 1});
}

std::u32string PageText(const PageTruth& truth) {
    std::u32string text;
    for (const auto& zone : truth.zones) {
        // A zone without lines, such as one holding no text, must not add a separator, or two
        // blank lines would appear in a row.
        if (zone.lines.empty()) {
            continue;
        }
        // Each line already ends in a line end, so one more makes the blank line. Zones "a b" and
        // "c" give "a b\n\nc\n".
        if (!text.empty()) {
            text += U"\n";
        }
        for (const auto& line : zone.lines) {
            for (size_t w = 0; w < line.words.size(); ++w) {
                if (w > 0) {
                    text += U' ';
                }
                // Glyphs count even when their box is empty, so the text keeps characters that
                // scanning wiped out.
                for (const auto& g : line.words[w].glyphs) {
                    text += g.text;
                }
            }
            text += U'\n';
        }
    }
    return text;
}

namespace {

// Appends JSON pieces to one growing string. s() hands out that string for literal text, so direct
// appends and the methods below interleave in call order. Nothing here checks that the result is
// well formed.
class JsonOut {
  public:
    std::string& s() { return s_; }

    void Str(std::u32string_view text) { Str(EncodeUtf8(text)); }
    void Str(const std::string& text) {
        s_ += '"';
        // The bytes are read as unsigned so that UTF-8 bytes from 0x80 up pass through unchanged;
        // as negative chars they would fall under the c < 0x20 test.
        for (unsigned char c : text) {
            if (c == '"' || c == '\\') {
                s_ += '\\';
                s_ += static_cast<char>(c);
            } else if (c == '\n') {
                s_ += "\\n";
            } else if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                s_ += buf;
            } else {
                s_ += static_cast<char>(c);
            }
        }
        s_ += '"';
    }
    // Keeps six significant digits: 0.1234567 is written as 0.123457.
    void Num(double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.6g", v);
        s_ += buf;
    }
    void Int(long long v) { s_ += std::to_string(v); }
    // An element that left no ink becomes null rather than a box of zeros. The method hides the
    // type of the same name inside the class, hence the qualified parameter.
    void Box(const pagerender::Box& b) {
        if (b.Empty()) {
            s_ += "null";
            return;
        }
        s_ += '[';
        Int(b.x0), s_ += ',', Int(b.y0), s_ += ',', Int(b.x1), s_ += ',', Int(b.y1);
        s_ += ']';
    }
    void Key(const char* k) {
        s_ += '"';
        s_ += k;
        s_ += "\":";
    }

  private:
    std::string s_;
};

// The font most of the glyphs are set in (the first of equals), for words,
// lines and zones.
class FontTally {
  public:
    void Add(const TruthWord& w) {
        for (const auto& g : w.glyphs) {
            if (g.font >= 0) {
                // Grows the table to reach this font index and never shrinks it; new entries start
                // at zero. Negative indexes are left out of the count.
                counts_.resize(std::max(counts_.size(), static_cast<size_t>(g.font) + 1), 0);
                ++counts_[static_cast<size_t>(g.font)];
            }
        }
    }
    int Dominant() const {
        int best = -1;
        for (size_t i = 0; i < counts_.size(); ++i) {
            // The strict comparison lets the lowest index win a tie: counts of 2, 5, 5 give 1.
            // With nothing counted the result stays -1, which WriteFont turns into null.
            if (counts_[i] > 0 && (best < 0 || counts_[i] > counts_[static_cast<size_t>(best)])) {
                best = static_cast<int>(i);
            }
        }
        return best;
    }

  private:
    std::vector<int> counts_;
};

// Starts with a comma, so it must follow another field of the same object.
void WriteFont(JsonOut& j, const FontTally& tally) {
    j.s() += ",\"font\":";
    const int f = tally.Dominant();
    if (f < 0) {
        j.s() += "null";
    } else {
        j.Int(f);
    }
}

// Writes fields without enclosing braces or outer commas; TruthToJson supplies both. In these
// lines the comma operator runs the key's append before the value's, and s refers to j's own
// buffer, so both land in order.
void WriteOptions(JsonOut& j, const PageOptions& o) {
    const Degradation& d = o.degradation;
    std::string& s = j.s();
    s += "\"seed\":", j.Int(static_cast<long long>(o.seed));
    s += ",\"skew_degrees\":", j.Num(o.skew_degrees);
    s += ",\"columns\":", j.Int(o.columns);
    s += ",\"justified\":", s += o.justify ? "true" : "false";
    s += ",\"tracking\":", j.Int(o.tracking);
    s += ",\"degradation\":{\"blur_sigma\":", j.Num(d.blur_sigma);
    s += ",\"threshold\":", j.Int(d.threshold);
    s += ",\"roughness\":", j.Int(d.roughness);
    s += ",\"dropout\":", j.Num(d.dropout);
    s += ",\"salt\":", j.Num(d.salt);
    s += ",\"pepper\":", j.Num(d.pepper);
    s += ",\"specks\":", j.Int(d.specks);
    s += "}";
}

// Nests zones, lines, words and glyphs, closing each level with "]}" once its children are
// written. Separators go before an element, and the first gets none, so no trailing comma can
// arise.
void WriteZones(JsonOut& j, const PageTruth& t) {
    std::string& s = j.s();
    s += "\"zones\":[";
    for (size_t z = 0; z < t.zones.size(); ++z) {
        const TruthZone& zone = t.zones[z];
        s += z ? ",\n" : "\n";
        s += "{\"kind\":", j.Str(std::string(ZoneKindName(zone.kind)));
        if (!zone.role.empty()) {
            s += ",\"role\":", j.Str(zone.role);
        }
        s += ",\"box\":", j.Box(zone.box);
        // Counted over all glyphs of the zone rather than from the lines' winners: lines with
        // fonts 0, 0, 1 by 3, 3 and 9 glyphs give the zone font 1.
        FontTally zone_fonts;
        for (const auto& line : zone.lines) {
            for (const auto& word : line.words) {
                zone_fonts.Add(word);
            }
        }
        WriteFont(j, zone_fonts);
        s += ",\"lines\":[";
        for (size_t l = 0; l < zone.lines.size(); ++l) {
            const TruthLine& line = zone.lines[l];
            s += l ? ",\n" : "\n";
            s += " {\"box\":", j.Box(line.box);
            s += ",\"baseline\":", j.Int(line.baseline);
            FontTally line_fonts;
            for (const auto& word : line.words) {
                line_fonts.Add(word);
            }
            WriteFont(j, line_fonts);
            s += ",\"words\":[";
            for (size_t w = 0; w < line.words.size(); ++w) {
                const TruthWord& word = line.words[w];
                std::u32string text;
                for (const auto& g : word.glyphs) {
                    text += g.text;
                }
                s += w ? ",\n" : "\n";
                s += "  {\"text\":", j.Str(text);
                s += ",\"box\":", j.Box(word.box);
                s += ",\"baseline\":", j.Int(word.baseline);
                FontTally word_fonts;
                word_fonts.Add(word);
                WriteFont(j, word_fonts);
                s += ",\"glyphs\":[";
                for (size_t g = 0; g < word.glyphs.size(); ++g) {
                    const TruthGlyph& glyph = word.glyphs[g];
                    s += g ? "," : "";
                    s += "{\"text\":", j.Str(glyph.text);
                    s += ",\"box\":", j.Box(glyph.box);
                    s += ",\"font\":", j.Int(glyph.font);
                    // The text is UTF-32, so size() counts code points: a glyph standing for "fi"
                    // has 2. This flag, like underline and script below, is left out when it does
                    // not apply, and a reader must take absence as no.
                    if (glyph.text.size() > 1) {
                        s += ",\"ligature\":true";
                    }
                    if (glyph.underline) {
                        s += ",\"underline\":true";
                    }
                    if (glyph.script != Script::kNone) {
                        s += ",\"script\":";
                        s += glyph.script == Script::kSuper ? "\"super\"" : "\"sub\"";
                    }
                    s += "}";
                }
                s += "]}";
            }
            s += "]}";
        }
        s += "]}";
    }
    s += "]";
}

}  // namespace

// Puts the page's fields first, then options, fonts, text, zones, rules and noise. The glyphs'
// font numbers are meant as positions in the fonts array, so that array must keep the order of
// t.fonts. The result is copied out of j, whose buffer dies on return.
std::string TruthToJson(const PageTruth& t) {
    JsonOut j;
    std::string& s = j.s();
    s += "{\"format\":\"pagerender-truth 1\",\n\"image\":", j.Str(t.image);
    s += ",\"width\":", j.Int(t.width);
    s += ",\"height\":", j.Int(t.height);
    s += ",\"dpi_x\":", j.Int(t.options.dpi_x);
    s += ",\"dpi_y\":", j.Int(t.options.dpi_y);
    s += ",\n";
    WriteOptions(j, t.options);
    s += ",\n\"fonts\":[";
    for (size_t i = 0; i < t.fonts.size(); ++i) {
        const TruthFont& f = t.fonts[i];
        s += i ? ",\n" : "\n";
        s += "{\"family\":", j.Str(f.family);
        s += ",\"file\":", j.Str(f.file);
        s += ",\"size_pt\":", j.Num(f.size_pt);
        s += ",\"style\":", j.Str(std::string(StyleName(f.style)));
        s += ",\"fixed_pitch\":", s += f.fixed_pitch ? "true" : "false";
        s += "}";
    }
    s += "],\n\"text\":", j.Str(PageText(t));
    s += ",\n";
    WriteZones(j, t);
    s += ",\n\"rules\":[";
    for (size_t i = 0; i < t.rules.size(); ++i) {
        s += i ? ",\n" : "\n";
        // Underlines and free-standing rules share one array, told apart by kind.
        s += "{\"kind\":", j.Str(std::string(t.rules[i].underline ? "underline" : "rule"));
        s += ",\"box\":", j.Box(t.rules[i].box);
        s += "}";
    }
    s += "],\n\"noise\":{\"specks\":[";
    for (size_t i = 0; i < t.specks.size(); ++i) {
        s += i ? "," : "";
        j.Box(t.specks[i]);
    }
    s += "],\n\"pepper\":[";
    for (size_t i = 0; i < t.pepper.size(); ++i) {
        s += i ? "," : "";
        // A pepper pixel is a pair of numbers, unlike a speck, which is a four-number box.
        s += '[', j.Int(t.pepper[i].first), s += ',', j.Int(t.pepper[i].second), s += ']';
    }
    // Closes the pepper array, the noise object and the document, in that order.
    s += "]}}\n";
    return s;
}

}  // namespace pagerender
