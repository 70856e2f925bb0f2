#include "passes/sign_agreement.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "classifier/char_tables.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "classifier/sample_verify.h"
#include "passes/image_agreement.h"
#include "passes/word_baselines.h"

namespace qel {

namespace {

constexpr int kCopyBelow = 8;  // two places of one image, as the letters' agreement
constexpr int kSignPlacesAtLeast = 3;
constexpr int kBetterBy = 20;        // scores of a sign read well among guesses
constexpr size_t kImagesMax = 4096;  // images of a page kept at most
constexpr int kHeightSlackDivisor = 8;
constexpr int kNoBaseline = -0x8000;
constexpr int kWaveHalfPixels = 3;  // a wave's rise and fall, in half pixels
// Readings a wave's image rules out: dashes, a dot, quotes (the line pass
// reads a small flat stroke as any of them).
constexpr std::string_view kNoWave = "-.'\x96\x97\x91\x92";

// Signs whose image names them wherever they stand. Dots, commas, quotes,
// dashes and bars are told apart by their place and length on the line,
// not by their image, and are left to the line's reading.
bool SignNamedByShape(uint8_t code) {
    constexpr std::string_view kSigns = "?;=@*#%&+<>()[]{}/\\$";
    return code != 0 && kSigns.find(static_cast<char>(code)) != std::string_view::npos;
}

// A wave lies on its side: wider than high, its middle line has a crest
// with lower ground on both sides and a trough with higher ground on both
// sides, a pixel and a half apart or more; a dash's edges only wobble by a
// pixel.
bool ImageIsWave(const GlyphImage& image) {
    const int h = static_cast<int>(image.rows.size());
    const int w = image.width;
    if (w < 2 * h || w < 6 || h < 2) {
        return false;
    }
    // Per column with ink, its top plus its bottom row: twice its middle
    // line, counted downwards.
    std::vector<int> middle;
    middle.reserve(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
        int top = -1;
        int bottom = -1;
        for (int y = 0; y < h; ++y) {
            if (((image.rows[static_cast<size_t>(y)] >> x) & 1) != 0) {
                top = top < 0 ? y : top;
                bottom = y;
            }
        }
        if (top >= 0) {
            middle.push_back(top + bottom);
        }
    }
    const size_t n = middle.size();
    // The lowest and highest middle left of every column and right of it.
    std::vector<int> low_left(n), high_left(n), low_right(n), high_right(n);
    for (size_t i = 0; i < n; ++i) {
        low_left[i] = i == 0 ? middle[i] : std::max(low_left[i - 1], middle[i]);
        high_left[i] = i == 0 ? middle[i] : std::min(high_left[i - 1], middle[i]);
        const size_t r = n - 1 - i;
        low_right[r] = i == 0 ? middle[r] : std::max(low_right[r + 1], middle[r]);
        high_right[r] = i == 0 ? middle[r] : std::min(high_right[r + 1], middle[r]);
    }
    bool crest = false;
    bool trough = false;
    for (size_t i = 0; i < n; ++i) {
        crest = crest || (low_left[i] - middle[i] >= kWaveHalfPixels &&
                          low_right[i] - middle[i] >= kWaveHalfPixels);
        trough = trough || (middle[i] - high_left[i] >= kWaveHalfPixels &&
                            middle[i] - high_right[i] >= kWaveHalfPixels);
    }
    return crest && trough;
}

struct Place {
    GlyphRecord* glyph;
    WordRecord* word;
    uint8_t reading;
    int drop;  // the glyph's bottom below its line's baseline, kNoBaseline unknown
};

struct Copies {
    GlyphImage image;
    std::vector<Place> places;
};

bool WordSuspect(const WordRecord* w) {
    return (w->flags & (kWordSuspect | kWordVerified1)) != 0;
}

// A word of letters only that verification took: its letters are settled.
bool WordSettled(const REPage* page, const WordRecord* w) {
    if (WordSuspect(w)) {
        return false;
    }
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        if (!CodeIsLetter(GlyphCharacter(page, g))) {
            return false;
        }
    }
    return true;
}

// A bracket opens or closes a word: it never stands between two of its
// letters, where on a noisy page a letter's image is often near a
// bracket's ('@', '&' and '/' may).
bool BracketBetweenLetters(const REPage* page, const GlyphRecord* g, uint8_t sign) {
    constexpr std::string_view kBrackets = "()[]{}<>";
    return kBrackets.find(static_cast<char>(sign)) != std::string_view::npos && g->prev != nullptr &&
           g->next != nullptr && CodeIsLetter(GlyphCharacter(page, g->prev)) &&
           CodeIsLetter(GlyphCharacter(page, g->next));
}

// The line's baseline: the median of its words' of two glyphs or more (a
// lone glyph's word takes its baseline from the glyph itself);
// kNoBaseline when none has one.
int LineBaseline(const RELine* l) {
    std::vector<int> bases;
    for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
        if (w->baseline_offset != kBaselineOffsetMax && w->first_glyph != nullptr &&
            w->first_glyph->next != nullptr) {
            bases.push_back(w->rect.top + w->baseline_offset);
        }
    }
    if (bases.empty()) {
        return kNoBaseline;
    }
    const auto mid = bases.begin() + static_cast<std::ptrdiff_t>(bases.size() / 2);
    std::nth_element(bases.begin(), mid, bases.end());
    return *mid;
}

// The page's stand-alone glyphs grouped by image. Only a glyph read as a
// sign starts a group: the others can only be copies of such an image, and
// are compared with those few groups alone.
class PageCopies {
  public:
    // Adds the place to the group of its image; a sign's image without one
    // starts a group when `seed`, any other place is dropped (false).
    bool Add(const Place& place, bool seed) {
        GlyphImage image;
        if ((!seed && groups_.empty()) || !GlyphImageMake(place.glyph, &image)) {
            return false;
        }
        const size_t h = image.rows.size();
        for (size_t r = h > 0 ? h - 1 : 0; r <= h + 1 && r < kRowLists; ++r) {
            for (size_t i : by_rows_[r]) {
                if (GlyphImageDistance(groups_[i].image, image, kCopyBelow) < kCopyBelow) {
                    groups_[i].places.push_back(place);
                    return true;
                }
            }
        }
        if (seed && h < kRowLists && groups_.size() < kImagesMax) {
            by_rows_[h].push_back(groups_.size());
            groups_.push_back(Copies{std::move(image), {place}});
            return true;
        }
        return false;
    }

    std::vector<Copies>& Groups() { return groups_; }

  private:
    static constexpr size_t kRowLists = kImageRowsMax + 2;
    std::array<std::vector<size_t>, kRowLists> by_rows_;
    std::vector<Copies> groups_;
};

// The median of the scores of the group's places read as `code`.
int MedianScore(const Copies& c, uint8_t code) {
    std::vector<int> scores;
    for (const Place& p : c.places) {
        if (p.reading == code) {
            scores.push_back(p.glyph->score);
        }
    }
    const auto mid = scores.begin() + static_cast<std::ptrdiff_t>(scores.size() / 2);
    std::nth_element(scores.begin(), mid, scores.end());
    return *mid;
}

// The sign the group's places are read as, when it is read at several
// places and either at twice as many as any other reading, or so much
// better than every other reading that the classifier knew the image where
// it read the sign and guessed elsewhere; 0 otherwise.
uint8_t GroupSign(const Copies& c) {
    std::array<int, 256> count{};
    for (const Place& p : c.places) {
        ++count[p.reading];
    }
    // A tilde is named by its wave: where the image has one, the places
    // read as a sign the wave rules out (a dash, a dot, a quote) missed it
    // and count for nothing.
    const bool wave = count['~'] > 0 && ImageIsWave(c.image);
    for (const char r : wave ? kNoWave : std::string_view{}) {
        count[static_cast<uint8_t>(r)] = 0;
    }
    uint8_t sign = 0;
    for (size_t code = 1; code < count.size(); ++code) {
        if ((SignNamedByShape(static_cast<uint8_t>(code)) || (code == '~' && wave)) &&
            count[code] > count[sign]) {
            sign = static_cast<uint8_t>(code);
        }
    }
    if (sign == 0 || count[sign] < kSignPlacesAtLeast) {
        return 0;
    }
    bool most = true;
    bool best = true;
    const int sign_score = MedianScore(c, sign);
    for (size_t code = 1; code < count.size(); ++code) {
        if (code == sign || count[code] == 0) {
            continue;
        }
        most = most && 2 * count[code] <= count[sign];
        best = best && sign_score + kBetterBy <= MedianScore(c, static_cast<uint8_t>(code));
    }
    return most || best ? sign : 0;
}

// The median drop of the sign's places; kNoBaseline when none has one.
int SignDrop(const Copies& c, uint8_t sign) {
    std::vector<int> drops;
    for (const Place& p : c.places) {
        if (p.reading == sign && p.drop != kNoBaseline) {
            drops.push_back(p.drop);
        }
    }
    if (drops.empty()) {
        return kNoBaseline;
    }
    const auto mid = drops.begin() + static_cast<std::ptrdiff_t>(drops.size() / 2);
    std::nth_element(drops.begin(), mid, drops.end());
    return *mid;
}

}  // namespace

int SignAgreementPass(REPage* page) {
    if (page == nullptr) {
        return 0;
    }
    // The signs' images first, then every other glyph that may be a copy.
    PageCopies copies;
    std::vector<Place> lone_dashes;  // dashes, dots and quotes no group took
    for (const bool signs : {true, false}) {
        for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
            for (RELine* l = b->first_line; l != nullptr; l = l->next) {
                const int base = LineBaseline(l);
                for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                    if ((w->flags & kWordNoReread) != 0) {
                        continue;
                    }
                    for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                        const uint8_t reading = GlyphCharacter(page, g);
                        // A tilde seeds a group too, to have its wave judged.
                        const bool seed = SignNamedByShape(reading) || reading == '~';
                        if (seed != signs || !GlyphStandsAlone(g)) {
                            continue;
                        }
                        const int drop = base == kNoBaseline ? kNoBaseline : g->rect.bottom - base;
                        if (!copies.Add({g, w, reading, drop}, signs) && reading != 0 &&
                            kNoWave.find(static_cast<char>(reading)) != std::string_view::npos) {
                            lone_dashes.push_back({g, w, reading, drop});
                        }
                    }
                }
            }
        }
    }
    int changed = 0;
    std::vector<Place> tildes;  // the image and drop of each tilde the page shows
    for (Copies& c : copies.Groups()) {
        const uint8_t sign = c.places.size() > 1 ? GroupSign(c) : 0;
        const int drop = sign != 0 ? SignDrop(c, sign) : kNoBaseline;
        if (drop == kNoBaseline) {
            continue;
        }
        if (sign == '~') {
            tildes.push_back({c.places.front().glyph, nullptr, sign, drop});
        }
        for (const Place& p : c.places) {
            GlyphRecord* g = p.glyph;
            const int slack = std::max(2, GlyphHeight(g) / kHeightSlackDivisor);
            if (p.reading == sign || WordSettled(page, p.word) || BracketBetweenLetters(page, g, sign) ||
                p.drop == kNoBaseline || std::abs(p.drop - drop) > slack) {
                continue;
            }
            g->code = static_cast<uint16_t>((g->code & 0xFF00) | sign);
            g->alt_offset = 0;
            ++changed;
        }
    }
    // A dash (or dot or quote) of another image than the page's tildes, of
    // their size and at their drop, is a tilde too where its image is a
    // wave: a thin stroke's prints differ by more pixels than a letter's.
    GlyphImage image;
    for (const Place& p : tildes.empty() ? std::vector<Place>{} : lone_dashes) {
        GlyphRecord* g = p.glyph;
        if (p.drop == kNoBaseline || WordSettled(page, p.word) || !GlyphImageMake(g, &image) ||
            !ImageIsWave(image)) {
            continue;
        }
        const int slack = std::max(2, GlyphHeight(g) / kHeightSlackDivisor);
        const bool like = std::any_of(tildes.begin(), tildes.end(), [&](const Place& t) {
            return std::abs(GlyphWidth(t.glyph) - GlyphWidth(g)) <= 1 &&
                   std::abs(GlyphHeight(t.glyph) - GlyphHeight(g)) <= 1 &&
                   std::abs(t.drop - p.drop) <= slack;
        });
        if (like) {
            g->code = static_cast<uint16_t>((g->code & 0xFF00) | '~');
            g->alt_offset = 0;
            ++changed;
        }
    }
    return changed;
}

}  // namespace qel
