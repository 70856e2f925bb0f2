// Test support: scores a recognition page against the page renderer's truth.
// Ink is counted pixel by pixel: every black pixel inside a truth glyph box of
// a text zone (and outside every rule box) belongs to that glyph, its word,
// its line and its zone; a record of ours "holds" the pixels its glyph
// bitmaps cover.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/segment.h"
#include "analysis/segment_test_support.h"
#include "analysis/truth_json_test_support.h"

namespace qel::testing {

struct TruthGlyph {
    TruthBox box;
    bool underline = false;
};
// The style flags are derived while reading: fixed, bold and italic come from the word's font,
// underline from its glyphs and leader from its text.
struct TruthWord {
    TruthBox box;
    std::string text;
    std::vector<TruthGlyph> glyphs;
    bool fixed = false;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool leader = false;
};
struct TruthLine {
    TruthBox box;
    std::vector<TruthWord> words;
};
struct TruthZone {
    std::string kind;
    std::string role;
    TruthBox box;
    std::vector<TruthLine> lines;
};
struct Truth {
    int width = 0;
    int height = 0;
    std::vector<TruthZone> zones;
    std::vector<TruthBox> rules;
};

// Parses the renderer's JSON into zones, lines, words and glyphs. Only vertical values are
// multiplied by row_scale: with 2, a box from y 10 to 30 becomes 20 to 60 while its x range stays.
// Every box goes through the same scaling, so all of them stay comparable with the image.
inline Truth TruthRead(const std::string& path, int row_scale = 1) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    JsonValue root = JsonParser(text).Parse();
    Truth t;
    t.width = static_cast<int>(root["width"].number);
    t.height = static_cast<int>(root["height"].number) * row_scale;
    auto scaled = [row_scale](TruthBox b) {
        b.y0 *= row_scale;
        b.y1 *= row_scale;
        return b;
    };
    // The fonts are read before the zones because words refer to them by their index in these two
    // parallel lists.
    std::vector<bool> fixed_font;
    std::vector<std::string> style;
    for (const JsonValue& f : root["fonts"].items) {
        fixed_font.push_back(f["fixed_pitch"].number != 0);
        style.push_back(f["style"].text);
    }
    for (const JsonValue& z : root["zones"].items) {
        TruthZone zone;
        zone.kind = z["kind"].text;
        zone.role = z["role"].text;
        zone.box = scaled(BoxOf(z["box"]));
        for (const JsonValue& l : z["lines"].items) {
            TruthLine line;
            line.box = scaled(BoxOf(l["box"]));
            for (const JsonValue& w : l["words"].items) {
                TruthWord word;
                word.box = scaled(BoxOf(w["box"]));
                word.text = w["text"].text;
                auto font = static_cast<size_t>(w["font"].number);
                // A font index past the end of the table leaves the word proportional and without
                // style instead of reading out of range.
                word.fixed = font < fixed_font.size() && fixed_font[font];
                if (font < style.size()) {
                    // Searching for a substring lets one style text that names both bold and
                    // italic set both flags.
                    word.bold = style[font].find("bold") != std::string::npos;
                    word.italic = style[font].find("italic") != std::string::npos;
                }
                // A leader is four or more characters, all of them dots: "...." is one, "..." is
                // an ordinary word. The length test also keeps out empty text, which would pass
                // the dots-only test.
                word.leader = word.text.size() >= 4 &&
                              word.text.find_first_not_of('.') == std::string::npos;
                for (const JsonValue& g : w["glyphs"].items) {
                    // Entries without a box array are dropped, so a word can hold fewer glyphs
                    // than its text has characters.
                    if (g["box"].kind != JsonValue::kArray) {
                        continue;
                    }
                    TruthGlyph glyph;
                    glyph.box = scaled(BoxOf(g["box"]));
                    glyph.underline = g["underline"].number != 0;
                    // One underlined glyph is enough to make the whole word underlined.
                    word.underline = word.underline || glyph.underline;
                    word.glyphs.push_back(glyph);
                }
                line.words.push_back(word);
            }
            zone.lines.push_back(line);
        }
        t.zones.push_back(zone);
    }
    for (const JsonValue& r : root["rules"].items) {
        t.rules.push_back(scaled(BoxOf(r["box"])));
    }
    return t;
}

// Except for ink, which is a fraction from 0 to 1, these are plain counts. A success count is
// meant to be read against its total, and the totals differ: leaders are left out of words_total,
// and glyph_words covers only words whose glyph count can be judged.
struct SegmentScores {
    double ink = 0;          // truth text ink found in glyph bitmaps
    int lines_right = 0;
    int lines_total = 0;
    int zones_line_count_ok = 0;
    int zones_counted = 0;
    int words_exact = 0;
    int words_total = 0;
    int glyph_words_ok = 0;
    int glyph_words = 0;
    int fixed_blocks_ok = 0;
    int fixed_blocks = 0;
    int proportional_flagged = 0;
    int leaders_ok = 0;
    int leaders = 0;
    int underline_ok = 0;    // underlined truth words carrying 0x0004
    int underline_words = 0;
    int underline_false = 0; // 0x0004 on words holding no underlined truth ink
    // Pixels set in our glyphs that no truth glyph owns, such as picture ink or ink under a rule
    // box.
    int non_text_glyph_pixels = 0;
};

// Owner maps: for every pixel the truth glyph (word, line, zone) it belongs
// to, -1 for none; and for every pixel the word and line of ours covering it.
class SegmentScorer {
  public:
    // Builds the owner maps in a fixed order: rule mask, truth ink, then our glyphs. The scorer
    // keeps a reference to truth and pointers into both truth and page, so both must outlive it.
    // The image is read only here.
    SegmentScorer(const Truth& truth, ImageRecord* image, const REPage* page)
        : truth_(truth), w_(image->width), h_(image->height) {
        // The cast comes before the multiplication so that the pixel count is not computed in int.
        size_t n = static_cast<size_t>(w_) * h_;
        truth_word_.assign(n, -1);
        truth_line_.assign(n, -1);
        our_word_.assign(n, -1);
        our_line_.assign(n, -1);
        ImagePixels px(image);
        std::vector<char> rule(n, 0);
        for (const TruthBox& r : truth.rules) {
            for (int y = std::max(r.y0, 0); y < std::min(r.y1, h_); ++y) {
                for (int x = std::max(r.x0, 0); x < std::min(r.x1, w_); ++x) {
                    // The mask must be complete before any glyph is visited, because the ink loop
                    // below skips the pixels it marks.
                    rule[Index(x, y)] = 1;
                }
            }
        }
        for (const TruthZone& z : truth.zones) {
            // Picture zones get no owners, so any glyph of ours over their ink is counted as
            // non-text.
            if (z.kind == "picture") {
                continue;
            }
            for (const TruthLine& l : z.lines) {
                // An id is the position the entry is about to take in its vector, so a value read
                // from an owner map indexes lines_ or words_ directly.
                int line_id = static_cast<int>(lines_.size());
                lines_.push_back(&l);
                for (const TruthWord& w : l.words) {
                    int word_id = static_cast<int>(words_.size());
                    words_.push_back(&w);
                    word_line_.push_back(line_id);
                    // A word is separable when blank columns part all its glyphs and no glyph has
                    // a blank column within it. Only then must cutting at blank columns give the
                    // truth's glyph count. A word without glyphs is not separable.
                    bool separable = !w.glyphs.empty();
                    for (size_t k = 0; k < w.glyphs.size() && separable; ++k) {
                        const TruthBox& g = w.glyphs[k].box;
                        // At least one free column is required: after a glyph ending at x1 = 20, a
                        // next one starting at 20 fails and one starting at 21 passes.
                        if (k > 0 && g.x0 <= w.glyphs[k - 1].box.x1) {
                            separable = false;
                        }
                        // Looks for a column without ink inside the box, as between the two
                        // strokes of a double quote, where one glyph would fall into two pieces.
                        for (int x = g.x0; x < g.x1 && separable; ++x) {
                            bool inked = false;
                            for (int y = g.y0; y < g.y1 && !inked; ++y) {
                                inked = px.Black(x, y);
                            }
                            separable = inked;
                        }
                    }
                    separable_.push_back(separable);
                    for (const TruthGlyph& g : w.glyphs) {
                        for (int y = std::max(g.box.y0, 0); y < std::min(g.box.y1, h_); ++y) {
                            for (int x = std::max(g.box.x0, 0); x < std::min(g.box.x1, w_); ++x) {
                                size_t i = Index(x, y);
                                if (rule[i] == 0 && px.Black(x, y)) {
                                    // Where glyph boxes overlap, the glyph visited last takes the
                                    // pixel, so each pixel has one owner and is counted once.
                                    truth_word_[i] = word_id;
                                    truth_line_[i] = line_id;
                                }
                            }
                        }
                    }
                }
            }
        }
        // Our lines and words are numbered through the whole page, not per block. The counters
        // advance in the loop headers, in step with the push_back calls, so the numbers index
        // our_lines_ and our_words_.
        int our_line = 0;
        int our_word = 0;
        for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
            for (const RELine* l = b->first_line; l != nullptr; l = l->next, ++our_line) {
                our_lines_.push_back(l);
                for (const WordRecord* wd = l->first_word; wd != nullptr; wd = wd->next, ++our_word) {
                    our_words_.push_back(wd);
                    for (const GlyphRecord* g = wd->first_glyph; g != nullptr; g = g->next) {
                        for (int y = g->rect.top; y < g->rect.bottom; ++y) {
                            for (int x = g->rect.left; x < g->rect.right; ++x) {
                                // Glyph rectangles are clipped to the page here because the owner
                                // maps have no room outside it.
                                if (x >= 0 && y >= 0 && x < w_ && y < h_ && GlyphBit(g, x, y)) {
                                    our_word_[Index(x, y)] = our_word;
                                    our_line_[Index(x, y)] = our_line;
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // Must be given the same page as the constructor: the block loop below numbers the lines again
    // and relies on getting the same numbers.
    SegmentScores Score(const REPage* page) const {
        SegmentScores s;
        size_t n = truth_word_.size();
        long ink = 0;
        long found = 0;
        std::map<int, std::map<int, long>> line_hits;  // truth line -> our line -> pixels
        std::map<int, std::map<int, long>> oline_hits; // our line -> truth line -> pixels
        // Words are counted in both directions as well. The forward map finds which word of ours
        // holds most of a truth word; the reverse map shows whether that word also took ink from
        // others.
        std::map<int, std::map<int, long>> word_hits;
        std::map<int, std::map<int, long>> oword_hits;
        std::vector<long> line_ink(lines_.size(), 0);
        std::vector<long> word_ink(words_.size(), 0);
        for (size_t i = 0; i < n; ++i) {
            int tw = truth_word_[i];
            if (tw < 0) {
                if (our_word_[i] >= 0) {
                    ++s.non_text_glyph_pixels;
                }
                continue;
            }
            ++ink;
            int tl = truth_line_[i];
            ++line_ink[static_cast<size_t>(tl)];
            ++word_ink[static_cast<size_t>(tw)];
            // The word and line maps are written together, so this one test covers both.
            if (our_word_[i] >= 0) {
                ++found;
                line_hits[tl][our_line_[i]]++;
                oline_hits[our_line_[i]][tl]++;
                word_hits[tw][our_word_[i]]++;
                oword_hits[our_word_[i]][tw]++;
            }
        }
        // A page without truth ink scores 1.0, which avoids dividing by zero.
        s.ink = ink > 0 ? static_cast<double>(found) / ink : 1.0;
        // Lines: one line of ours holds 99 % of the truth line's ink and no
        // pixel of another truth line.
        for (size_t t = 0; t < lines_.size(); ++t) {
            // A line with no ink of its own, for instance one hidden by a rule box, is left out of
            // the total instead of counting as wrong.
            if (line_ink[t] == 0) {
                continue;
            }
            ++s.lines_total;
            auto it = line_hits.find(static_cast<int>(t));
            if (it == line_hits.end()) {
                continue;
            }
            // On a tie the first entry wins, which is our lowest-numbered line since the map is
            // ordered by key.
            auto best = std::max_element(it->second.begin(), it->second.end(),
                                         [](auto& a, auto& b) { return a.second < b.second; });
            const auto& holds = oline_hits.at(best->first);
            // Integer arithmetic keeps the 99 % limit exact: with 1000 pixels of ink, 990 pass and
            // 989 fail (98900 < 99000). One pixel of another truth line makes holds larger than 1
            // and fails the line.
            if (best->second * 100 >= line_ink[t] * 99 && holds.size() == 1) {
                ++s.lines_right;
            } else if (std::getenv("SEGMENT_DUMP") != nullptr) {
                const TruthBox& b = lines_[t]->box;
                std::printf("  line wrong: truth (%d,%d,%d,%d) best holds %ld of %ld, with %zu truth lines\n",
                            b.x0, b.y0, b.x1, b.y1, best->second, line_ink[t], holds.size());
            }
        }
        // Words: one word of ours holds 99 % of the truth word's ink and no
        // pixel of another truth word.
        for (size_t t = 0; t < words_.size(); ++t) {
            if (word_ink[t] == 0) {
                continue;
            }
            const TruthWord& tw = *words_[t];
            auto it = word_hits.find(static_cast<int>(t));
            // Stays -1 when no glyph of ours touches the word; w is then null below, and the word
            // still counts in its totals.
            int ours = -1;
            bool exact = false;
            if (it != word_hits.end()) {
                auto best = std::max_element(it->second.begin(), it->second.end(),
                                             [](auto& a, auto& b) { return a.second < b.second; });
                ours = best->first;
                exact = best->second * 100 >= word_ink[t] * 99 && oword_hits.at(ours).size() == 1;
            }
            // Leaders have counters of their own, so long runs of dots do not affect the word
            // score.
            if (!tw.leader) {
                ++s.words_total;
                s.words_exact += exact ? 1 : 0;
            }
            const WordRecord* w = ours >= 0 ? our_words_[static_cast<size_t>(ours)] : nullptr;
            // Setting SEGMENT_DUMP prints each word that is not exact, and each underlined word
            // whose best match lacks the flag.
            if (std::getenv("SEGMENT_DUMP") != nullptr &&
                (!exact || (tw.underline && (w == nullptr || (w->flags & kWordUnderline) == 0)))) {
                std::printf("  word %s%s: truth \"%s\" (%d,%d,%d,%d)", exact ? "" : "wrong",
                            tw.underline ? " underlined" : "", tw.text.c_str(), tw.box.x0, tw.box.y0,
                            tw.box.x1, tw.box.y1);
                if (w != nullptr) {
                    std::printf(" ours (%d,%d,%d,%d) flags %04x holds %zu truth words", w->rect.left,
                                w->rect.top, w->rect.right, w->rect.bottom, w->flags,
                                oword_hits.at(ours).size());
                }
                std::printf("\n");
            }
            if (tw.leader) {
                ++s.leaders;
                if (exact && w != nullptr && (w->flags & kWordLeader) != 0) {
                    ++s.leaders_ok;
                }
            }
            if (tw.underline) {
                ++s.underline_words;
                // The match need not be exact here: an underlined word that was split or merged
                // still scores if the word holding most of its ink carries the flag.
                if (w != nullptr && (w->flags & kWordUnderline) != 0) {
                    ++s.underline_ok;
                }
            }
            // Glyph counts are compared only for exact, separable words. In the others a different
            // count could come from touching or broken letters, or from a wrong word cut.
            if (exact && w != nullptr && !tw.leader && separable_[t]) {
                ++s.glyph_words;
                if (w->glyph_count == tw.glyphs.size()) {
                    ++s.glyph_words_ok;
                }
            }
        }
        // Underline on words holding no underlined truth word's ink.
        for (size_t o = 0; o < our_words_.size(); ++o) {
            if ((our_words_[o]->flags & kWordUnderline) == 0) {
                continue;
            }
            // A flagged word of ours that holds no truth ink at all has no entry in the map, so
            // any stays false and it counts as a false underline.
            bool any = false;
            auto it = oword_hits.find(static_cast<int>(o));
            if (it != oword_hits.end()) {
                for (const auto& [tw, px] : it->second) {
                    any = any || words_[static_cast<size_t>(tw)]->underline;
                }
            }
            s.underline_false += any ? 0 : 1;
        }
        // Fixed pitch per block: a block holding mostly fixed-pitch truth ink.
        int oline = 0;
        for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
            long fixed_px = 0;
            long all_px = 0;
            std::vector<double> advances;
            // oline advances in the loop header, so lines skipped by continue are still counted
            // and the numbers keep matching those of the constructor.
            for (const RELine* l = b->first_line; l != nullptr; l = l->next, ++oline) {
                auto it = oline_hits.find(oline);
                if (it == oline_hits.end()) {
                    continue;
                }
                for (const auto& [tl, px] : it->second) {
                    all_px += px;
                    for (const TruthWord& w : lines_[static_cast<size_t>(tl)]->words) {
                        if (w.fixed) {
                            // The first fixed-pitch word makes all of this truth line's pixels
                            // count as fixed. The break below keeps them from being added again
                            // for the next such word, and also means advances come from that one
                            // word.
                            fixed_px += px;
                            for (size_t k = 1; k < w.glyphs.size(); ++k) {
                                // The distance between neighbouring glyph centres: boxes 10 to 20
                                // and 22 to 32 give (22 + 32 - 10 - 20) / 2 = 12. Centres are
                                // compared because box widths differ from letter to letter even at
                                // a fixed pitch.
                                advances.push_back((w.glyphs[k].box.x0 + w.glyphs[k].box.x1 -
                                                    w.glyphs[k - 1].box.x0 - w.glyphs[k - 1].box.x1) /
                                                   2.0);
                            }
                            break;
                        }
                    }
                }
            }
            // More than half of the ink must be fixed: 500 of 1000 pixels is not enough, 501 is.
            bool fixed = all_px > 0 && fixed_px * 2 > all_px;
            bool flagged = (b->flags & kREBlockFixedPitch) != 0;
            if (fixed) {
                ++s.fixed_blocks;
                std::sort(advances.begin(), advances.end());
                // The median, so a few odd distances do not shift it; with an even count it is the
                // upper of the two middle values. A block without neighbouring glyphs gets 0.
                double adv = advances.empty() ? 0 : advances[advances.size() / 2];
                // The block needs both the flag and a pitch within one pixel of the truth.
                if (flagged && std::fabs(b->pitch - adv) <= 1.0) {
                    ++s.fixed_blocks_ok;
                }
            } else if (flagged && all_px > 0) {
                ++s.proportional_flagged;
            }
        }
        // Lines per zone.
        for (const TruthZone& z : truth_.zones) {
            // Tables are left out of this count only; their lines and words are scored above like
            // those of other text.
            if (z.kind == "picture" || z.kind == "table" || z.lines.empty()) {
                continue;
            }
            ++s.zones_counted;
            int ours = 0;
            for (const RELine* l : our_lines_) {
                // A line belongs to the zone that holds its centre, so it may stick out of the
                // zone and still count. Right and bottom edges are exclusive, so a centre on the
                // border of two adjoining zones falls into one of them.
                int cx = (l->rect.left + l->rect.right) / 2;
                int cy = (l->rect.top + l->rect.bottom) / 2;
                if (cx >= z.box.x0 && cx < z.box.x1 && cy >= z.box.y0 && cy < z.box.y1) {
                    ++ours;
                }
            }
            if (ours == static_cast<int>(z.lines.size())) {
                ++s.zones_line_count_ok;
            }
        }
        return s;
    }

  private:
    // Row by row, with the cast first so that the product is computed in size_t; callers must have
    // clipped x and y to the page.
    size_t Index(int x, int y) const { return static_cast<size_t>(y) * w_ + x; }
    const Truth& truth_;
    int w_;
    int h_;
    std::vector<int> truth_word_;
    std::vector<int> truth_line_;
    std::vector<int> our_word_;
    std::vector<int> our_line_;
    std::vector<const TruthLine*> lines_;
    std::vector<const TruthWord*> words_;
    std::vector<int> word_line_;
    // Runs parallel to words_, with one entry for each truth word.
    std::vector<bool> separable_;
    std::vector<const RELine*> our_lines_;
    std::vector<const WordRecord*> our_words_;
};

}  // namespace qel::testing
