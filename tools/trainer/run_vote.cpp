/*
 * Finds the fonts a line of text is probably set in by letting its glyphs vote. DbPartsRead first
 * cuts the database into the pieces the other functions use. For each usable glyph RunVoteFonts
 * asks ClassDistances how far it lies from the prototype classes, turns the distances into votes,
 * and sums them by word and then over the line. Nothing is kept between calls.
 */
#include "run_vote.h"

#include <algorithm>
#include <map>

#include "classifier/classifier_state.h"
#include "classifier/glyph_features.h"
#include "classifier/prototype_search.h"
#include "classifier/shape_key.h"

namespace trainer {
namespace {

constexpr uint16_t kVoteTreeMode = 2;  // standard margins, no node limit
constexpr int kRunVotingGlyphs = 29;
constexpr size_t kWordFonts = 20;
constexpr size_t kRunListMax = 40;
constexpr size_t kRunListCount = 8;

// Reads little-endian whatever the machine. The top byte is made unsigned before its shift, since
// a set high bit would not fit an int. Callers check the bounds.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
           static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// GlyphFeaturesCollect's test of a glyph fit to judge fonts.
bool Usable(const Sample& s) {
    int h = s.high;
    int height = s.height;
    if (height == 0) {
        return false;
    }
    int ratio = s.width * 10 / height;
    // The whole-number ratio must be 2 to 13, so the width is at least a fifth of the height and
    // under 1.4 times it. With high at 40 the height must lie between 21 and 55.
    return ratio > 1 && ratio < 14 && height * 2 > h && height * 5 < h * 7 && height > 10;
}

}  // namespace

bool DbPartsRead(const std::vector<uint8_t>& db, DbParts* parts, std::string* error) {
    *error = "not a recognition database";
    // The header must be complete before the offsets in it are read.
    if (db.size() < qel::kVqdbHeaderBytes) {
        return false;
    }
    parts->file_bytes = db.size();
    size_t a = U32(db, qel::kVqdbOffsetAAt);
    uint16_t n = U16(db, qel::kVqdbSetCountAt);
    size_t dir = a + qel::kClassFontMapBytes + qel::kVqdbLeadEntryBytes;
    size_t trees = dir + size_t{n} * qel::kVqdbDirEntryBytes;
    // The whole directory is shown to lie inside the file before any entry of it is read.
    if (n < qel::kVqdbMinSets || a > db.size() ||
        trees + qel::kClassTreeCount * qel::kVqdbDirEntryBytes > db.size()) {
        return false;
    }
    auto piece = [&](size_t entry, std::vector<uint8_t>* out) {
        size_t off = U32(db, entry);
        size_t size = U16(db, entry + 4);
        // The offset is tested first, so the subtraction cannot wrap below zero.
        if (off > db.size() || size > db.size() - off) {
            return false;
        }
        out->assign(db.begin() + static_cast<std::ptrdiff_t>(off),
                    db.begin() + static_cast<std::ptrdiff_t>(off + size));
        return true;
    };
    parts->fonts.resize(n - 3u);
    for (uint16_t k = 0; k < n; ++k) {
        // The last three entries are not fonts. With n = 9, entries 0 to 5 are fonts, 6 the shape
        // key lists, 7 their index and 8 the symbols.
        std::vector<uint8_t>* out = k + 3 < n    ? &parts->fonts[k]
                                    : k + 3 == n ? &parts->shape_key_lists
                                    : k + 2 == n ? &parts->shape_key_index
                                                 : &parts->symbols;
        if (!piece(dir + k * qel::kVqdbDirEntryBytes, out)) {
            *error = "a set lies outside the database";
            return false;
        }
    }
    for (size_t t = 0; t < qel::kClassTreeCount; ++t) {
        if (!piece(trees + t * qel::kVqdbDirEntryBytes, &parts->trees[t])) {
            *error = "a class tree lies outside the database";
            return false;
        }
    }
    for (size_t c = 0; c < qel::kPrototypeClassCount; ++c) {
        parts->class_fonts[c] = U16(db, a + c * qel::kClassFontMapRecordBytes + 2);
    }
    error->clear();
    return true;
}

int ClassTreeIndex(uint8_t class_char) {
    for (size_t t = 0; t < qel::kClassTreeCount; ++t) {
        if (static_cast<uint8_t>(qel::kClassList[t].class_char) == class_char) {
            return static_cast<int>(t);
        }
    }
    return -1;
}

// Searches the tree of each letter or digit the shape key proposes and keeps the distances of the
// best one. It returns that character, or 127 when no tree was reached, with least and all
// distances then at 255.
uint8_t ClassDistances(const DbParts& db, const uint8_t* features, int* least,
                       std::array<uint8_t, qel::kPrototypeClassCount>* distances) {
    qel::ShapeDescription d{};
    qel::ShapeKeyCompute(features, &d);
    uint16_t count = 0;
    std::array<uint8_t, qel::kShapeCodesMax> codes{};
    qel::ShapeKeyCandidates(&d, db.shape_key_lists, db.shape_key_index, &count, codes.data());
    std::array<uint8_t, qel::kFeatureBufBytes> buf{};
    std::copy(features, features + 84, buf.begin());
    uint8_t best = 127;
    int best_nodes = 0;
    *least = 255;
    distances->fill(255);
    std::array<uint8_t, qel::kPrototypeClassCount> mine{};
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t c = codes[i];
        bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        int t = alnum ? ClassTreeIndex(c) : -1;
        if (t < 0 || db.trees[static_cast<size_t>(t)].empty()) {
            continue;
        }
        // 255 marks a class the search did not reach, so traces of the previous candidate must be
        // cleared.
        mine.fill(255);
        uint16_t nodes = 0;
        int d_least = qel::ClassTreeSearch(db.trees[static_cast<size_t>(t)], &nodes, kVoteTreeMode,
                                           mine.data(), buf.data());
        // More nodes win before a smaller distance: 3 nodes at distance 40 beat 2 nodes at 10.
        // Distance only settles ties.
        if (nodes > best_nodes || (nodes == best_nodes && nodes > 0 && d_least < *least)) {
            best = c;
            best_nodes = nodes;
            *least = d_least;
            *distances = mine;
        }
    }
    return best_nodes > 0 ? best : 127;
}

std::vector<uint16_t> RunVoteFonts(const DbParts& db, const std::vector<const Sample*>& line) {
    // Words and their usable glyphs.
    std::vector<std::vector<const Sample*>> words;
    for (const Sample* s : line) {
        // The word is opened before the glyph is tested, so an unusable first glyph still parts
        // two words.
        if (words.empty() || s->first_of_word != 0) {
            words.emplace_back();
        }
        if (Usable(*s)) {
            words.back().push_back(s);
        }
    }
    std::array<int, 6> c{};
    int usable = 0;
    for (const auto& w : words) {
        usable += static_cast<int>(w.size());
        // c[k] counts the usable glyphs in words that have at least k of them. Words of 5, 3 and 1
        // give c[1] = 9, c[2] = c[3] = 8 and c[4] = c[5] = 5.
        for (size_t k = 1; k <= 5; ++k) {
            c[k] += w.size() >= k ? static_cast<int>(w.size()) : 0;
        }
    }
    // The level is the shortest word allowed to vote. Longer words are preferred as long as they
    // hold enough glyphs; a line with fewer than three usable glyphs gives no fonts.
    int level = usable < 3   ? 0
                : c[5] >= 30 ? 5
                : c[4] >= 30 ? 4
                : c[3] >= 30 ? 3
                : c[2] >= 20 ? 2
                : c[1] >= 3  ? 1
                             : 0;
    if (level == 0) {
        return {};
    }
    std::map<uint16_t, long> run;  // font, summed word votes
    int voting = 0;
    std::array<uint8_t, qel::kPrototypeClassCount> dist{};
    for (const auto& w : words) {
        // The limit is tested between words only, so a word once begun votes with all its glyphs.
        if (static_cast<int>(w.size()) < level || voting > kRunVotingGlyphs) {
            continue;
        }
        std::vector<long> class_votes(qel::kPrototypeClassCount, 0);
        size_t left = w.size();
        for (const Sample* s : w) {
            int least = 255;
            if (ClassDistances(db, s->features, &least, &dist) == 127) {
                --left;
                continue;
            }
            ++voting;
            for (size_t k = 0; k < dist.size(); ++k) {
                if (dist[k] != 255) {
                    // Votes fall with the distance behind the best: with least at 10, a class at
                    // 10 gets 1000, one at 25 gets 250 and one at 30 or more nothing.
                    class_votes[k] += std::max(0, (least + 20 - dist[k]) * 50);
                }
            }
        }
        if (left == 0) {
            continue;
        }
        std::map<uint16_t, long> font_votes;
        for (size_t k = 0; k < class_votes.size(); ++k) {
            uint16_t f = db.class_fonts[k];
            if (f != 0 && class_votes[k] > 0) {
                // A font counts with its strongest class, so having many classes brings it no
                // advantage.
                font_votes[f] = std::max(font_votes[f], class_votes[k]);
            }
        }
        std::vector<std::pair<long, uint16_t>> ranked;
        for (const auto& [f, v] : font_votes) {
            // Votes are negated so that an ascending sort puts the strongest first and equal votes
            // go by the lower font number.
            ranked.push_back({-v, f});
        }
        std::sort(ranked.begin(), ranked.end());
        if (ranked.size() > kWordFonts) {
            ranked.resize(kWordFonts);
        }
        for (const auto& [v, f] : ranked) {
            // Only fonts above about two thirds of the word's best add to the line: with a best of
            // 1000 the vote must exceed 666.
            if (-v > (-ranked[0].first / 3) * 2) {
                run[f] += -v;
            }
        }
    }
    std::vector<std::pair<long, uint16_t>> list;
    for (const auto& [f, v] : run) {
        list.push_back({-v, f});
    }
    std::sort(list.begin(), list.end());
    if (list.size() > kRunListMax) {
        list.resize(kRunListMax);
    }
    std::vector<uint16_t> out;
    for (const auto& [v, f] : list) {
        // The list is sorted, so the first font at or below 70 percent of the best ends it:
        // against 1000, 701 stays and 700 does not.
        if (out.size() == kRunListCount || -v * 10 <= -list[0].first * 7) {
            break;
        }
        out.push_back(f);
    }
    return out;
}

}  // namespace trainer
