#include "evaluate.h"

#include <algorithm>
#include <cstddef>

namespace layouteval {
namespace {

struct Candidate {
    double iou;
    size_t truth;  // index into the text zones
    size_t found;
};

// Whether the box holds much of a text zone outside the run first..last, or
// of a picture: then the found zone ran over into other text (another column,
// say) or over a picture, and the run is no match however well the boxes agree.
bool SwallowsOthers(const Box& box, const std::vector<Box>& text, size_t first, size_t last,
                    const std::vector<Box>& pictures) {
    for (size_t j = 0; j < text.size(); ++j) {
        if ((j < first || j > last) && Inside(text[j], box) >= kSwallowed) {
            return true;
        }
    }
    for (const Box& p : pictures) {
        if (Inside(p, box) >= kSwallowed) {
            return true;
        }
    }
    return false;
}

// A run goes down the page: each zone starts below the middle of the one
// before, so a run never climbs back up into the next column.
bool Below(const Box& next, const Box& prev) {
    return int64_t{next.y0} * 2 > int64_t{prev.y0} + prev.y1;
}

}  // namespace

int OrderErrors(const std::vector<int>& found_positions) {
    int errors = 0;
    for (size_t i = 1; i < found_positions.size(); ++i) {
        errors += found_positions[i] < found_positions[i - 1] ? 1 : 0;
    }
    return errors;
}

Score Evaluate(const std::vector<TruthZone>& truth, const std::vector<FoundZone>& found) {
    Score s;
    s.found_for_truth.assign(truth.size(), -1);
    std::vector<size_t> text_index;  // text zones with ink, in reading order
    std::vector<Box> text;
    std::vector<Box> pictures;
    for (size_t i = 0; i < truth.size(); ++i) {
        if (truth[i].box.Empty()) {
            continue;
        }
        if (truth[i].IsText()) {
            text_index.push_back(i);
            text.push_back(truth[i].box);
        } else {
            pictures.push_back(truth[i].box);
        }
    }
    s.truth_text = static_cast<int>(text.size());
    std::vector<int> match(text.size(), -1);
    std::vector<bool> used(found.size(), false);

    // One truth zone to one found zone. Above an IoU of one half a box can
    // match only one other, so taking the best pairs first is exact.
    std::vector<Candidate> pairs;
    for (size_t t = 0; t < text.size(); ++t) {
        for (size_t f = 0; f < found.size(); ++f) {
            const double iou = found[f].picture ? 0.0 : Iou(text[t], found[f].box);
            if (iou >= kMatchIou) {
                pairs.push_back({iou, t, f});
            }
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Candidate& a, const Candidate& b) { return a.iou > b.iou; });
    for (const Candidate& c : pairs) {
        if (match[c.truth] < 0 && !used[c.found]) {
            match[c.truth] = static_cast<int>(c.found);
            used[c.found] = true;
        }
    }

    // A found zone that holds a run of consecutive truth zones (a heading and
    // its paragraph, paragraphs of one column) matches every zone of the run.
    for (size_t f = 0; f < found.size(); ++f) {
        if (used[f] || found[f].picture || found[f].box.Empty()) {
            continue;
        }
        const int64_t found_area = found[f].box.Area();
        double best = 0;
        size_t best_first = 0, best_last = 0;
        for (size_t first = 0; first < text.size(); ++first) {
            Box run = text[first];
            for (size_t last = first + 1; last < text.size(); ++last) {
                if (match[first] >= 0 || match[last] >= 0 || !Below(text[last], text[last - 1])) {
                    break;
                }
                run = Union(run, text[last]);
                // The IoU cannot exceed found_area / run area; past this it only falls.
                if (static_cast<double>(run.Area()) * kMatchIou > static_cast<double>(found_area)) {
                    break;
                }
                const double iou = Iou(run, found[f].box);
                if (iou >= kMatchIou && iou > best &&
                    !SwallowsOthers(run, text, first, last, pictures)) {
                    best = iou, best_first = first, best_last = last;
                }
            }
        }
        if (best > 0) {
            for (size_t t = best_first; t <= best_last; ++t) {
                match[t] = static_cast<int>(f);
            }
            s.merged += static_cast<int>(best_last - best_first + 1);
            used[f] = true;
        }
    }

    std::vector<int> positions;
    for (size_t t = 0; t < text.size(); ++t) {
        s.found_for_truth[text_index[t]] = match[t];
        if (match[t] >= 0) {
            ++s.matched;
            positions.push_back(match[t]);
        }
        for (const FoundZone& z : found) {
            if (z.picture && Inside(text[t], z.box) >= kInPicture) {
                ++s.text_in_picture;
                break;
            }
        }
    }
    s.order_errors = OrderErrors(positions);
    return s;
}

}  // namespace layouteval
