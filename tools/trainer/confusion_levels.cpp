/*
 * Measures how often a set's readings confuse the characters of fixed look-alike lists, and packs
 * one two-bit level per list into 12 bytes. Lists builds the pairs once; ConfusionLevels then goes
 * over all samples for each list and turns the share of misreadings into a level.
 */
#include "confusion_levels.h"

#include <string>
#include <utility>

namespace trainer {
namespace {

using Pair = std::pair<uint8_t, uint8_t>;  // a glyph read as first may be second

// Lists 1-7: the round and stem look-alikes with one other character each.
std::vector<Pair> GroupList(const std::string& readings_of_x, uint8_t x,
                            const std::string& x_may_be) {
    std::vector<Pair> out;
    for (char a : readings_of_x) {
        out.push_back({static_cast<uint8_t>(a), x});
    }
    for (char b : x_may_be) {
        out.push_back({x, static_cast<uint8_t>(b)});
    }
    return out;
}

std::vector<std::vector<Pair>> Lists() {
    // Slot 0 stays empty so that an index is the list number.
    std::vector<std::vector<Pair>> lists(48);
    const std::string stems = "1Il";
    const uint8_t stem_codes[] = {191, 192, 193, 194};
    lists[1] = {{'0', 'Q'}, {'O', 'Q'}, {'Q', '0'}, {'Q', 'O'}, {'Q', 'o'}, {'o', 'Q'},
                {217, 'Q'}, {218, 'Q'}, {219, 'Q'}, {220, 'Q'}};
    // 2: i against 1, I, l; 3-7: [, ], r, t, f against 1, I, l; each with
    // the stem look-alike codes 191-194 read as the other character.
    lists[2] = {{'1', 'i'}, {'I', 'i'}, {'i', '1'}, {'i', 'I'}, {'i', 'l'}, {'l', 'i'}};
    const char others[] = {'[', ']', 'r', 't', 'f'};
    for (int n = 3; n <= 7; ++n) {
        lists[n] = GroupList(stems, static_cast<uint8_t>(others[n - 3]), stems);
    }
    for (int n = 2; n <= 7; ++n) {
        uint8_t x = n == 2 ? 'i' : static_cast<uint8_t>(others[n - 3]);
        for (uint8_t c : stem_codes) {
            lists[n].push_back({c, x});
        }
    }
    const char* pairs[] = {"ij", "ft", "rt", "IJ", "Jj", "J]", "]j", "au", "ao", "an",
                           "nu", "ce", "co", "eo", "bh", "vy", "xz", "ae", "5S", "8S",
                           "C\xBD", "$S", "Y\xBE", "8B", "DO", "7Y", "7T", "MN", "UV", "HN",
                           "HK", "KN", "6G", "CG", "9g", "gq", "gy", "AR", "fr", "ct"};
    // The 40 strings above fill lists 8 to 47, each in both directions: "ij" gives i read for j
    // and j read for i.
    for (int n = 8; n <= 47; ++n) {
        const char* p = pairs[n - 8];
        auto a = static_cast<uint8_t>(p[0]), b = static_cast<uint8_t>(p[1]);
        lists[n] = {{a, b}, {b, a}};
    }
    return lists;
}

}  // namespace

std::array<uint8_t, 12> ConfusionLevels(const std::vector<Sample>& samples,
                                        const std::vector<uint8_t>& readings) {
    static const std::vector<std::vector<Pair>> lists = Lists();
    std::array<uint8_t, 12> out{};
    for (size_t n = 1; n < lists.size(); ++n) {
        long confused = 0, total = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            // Readings has to be at least as long as samples, in the same order.
            uint8_t truth = samples[i].code, read = readings[i];
            bool target = false, hit = false;
            for (const Pair& p : lists[n]) {
                // A sample counts once in the total however many pairs name its true character; a
                // reading outside the list adds to the total only.
                target = target || p.second == truth;
                hit = hit || (p.first == read && p.second == truth);
            }
            total += target ? 1 : 0;
            confused += target && hit ? 1 : 0;
        }
        // Per thousand: 0.5 %, 2 %, 5 %.
        long rate = total > 0 ? confused * 1000 / total : 0;
        // 3 confused of 150 give a rate of 20 and so level 2; a list without samples gets level 0.
        uint8_t level = rate < 5 ? 0 : rate < 20 ? 1 : rate < 50 ? 2 : 3;
        // Four levels share a byte, the lowest list number in the top bits: list 5 goes to byte 1,
        // shifted left by 4.
        out[n / 4] |= static_cast<uint8_t>(level << (6 - 2 * (n % 4)));
    }
    return out;
}

}  // namespace trainer
