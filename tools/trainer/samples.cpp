#include "samples.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

#include "classifier/glyph_features.h"

namespace trainer {

size_t DropImplausibleSizes(std::vector<Sample>* samples) {
    // A code needs this many samples in a set before its median judges them.
    constexpr size_t kMinGroup = 8;
    // Size ratios differ from the median by at least this much (about half a
    // period's height) before a sample counts as implausible, so that
    // narrow glyphs that lose a pixel column stay.
    constexpr int kMargin = 16;
    auto height = [](const Sample& s) { return static_cast<int>(s.features[qel::kHeightRatioAt]); };
    auto width = [](const Sample& s) { return static_cast<int>(s.features[qel::kWidthRatioAt]); };
    std::map<uint32_t, std::vector<size_t>> groups;
    for (size_t i = 0; i < samples->size(); ++i) {
        const Sample& s = (*samples)[i];
        groups[static_cast<uint32_t>(s.set) << 8 | s.code].push_back(i);
    }
    std::vector<uint8_t> drop(samples->size(), 0);
    std::vector<int> hs, ws;
    for (const auto& [key, idx] : groups) {
        if (idx.size() < kMinGroup) {
            continue;
        }
        hs.clear();
        ws.clear();
        for (size_t i : idx) {
            hs.push_back(height((*samples)[i]));
            ws.push_back(width((*samples)[i]));
        }
        std::nth_element(hs.begin(), hs.begin() + static_cast<std::ptrdiff_t>(hs.size() / 2), hs.end());
        std::nth_element(ws.begin(), ws.begin() + static_cast<std::ptrdiff_t>(ws.size() / 2), ws.end());
        int mh = hs[hs.size() / 2];
        int mw = ws[ws.size() / 2];
        for (size_t i : idx) {
            int h = height((*samples)[i]);
            int w = width((*samples)[i]);
            // Under half the height: most of the glyph is gone. Narrow ones
            // stay (a thin 'r' that lost its arm is still met on pages, and
            // dropping those tightened the size tolerances that let unseen
            // faces in). Over twice either size: foreign ink shares the cell.
            bool faded = 2 * h < mh && mh - h >= kMargin;
            bool stretched = (h > 2 * mh + kMargin) || (w > 2 * mw + kMargin);
            drop[i] = faded || stretched ? 1 : 0;
        }
    }
    size_t kept = 0;
    for (size_t i = 0; i < samples->size(); ++i) {
        if (drop[i] == 0) {
            (*samples)[kept++] = (*samples)[i];
        }
    }
    size_t dropped = samples->size() - kept;
    samples->resize(kept);
    return dropped;
}

bool SamplesWrite(const std::string& path, const std::vector<Sample>& samples, std::string* error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(Sample)));
    out.close();
    if (!out) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool SamplesRead(const std::string& path, std::vector<Sample>* samples, std::string* error) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    auto size = static_cast<size_t>(in.tellg());
    if (size % sizeof(Sample) != 0) {
        *error = path + " is not a sample file";
        return false;
    }
    in.seekg(0);
    size_t first = samples->size();
    samples->resize(first + size / sizeof(Sample));
    in.read(reinterpret_cast<char*>(samples->data() + first), static_cast<std::streamsize>(size));
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    return true;
}

}  // namespace trainer
