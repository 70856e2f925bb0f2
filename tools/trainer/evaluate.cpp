/*
 * Measures how well a built database reads glyphs whose truth is known, and prints tables of hits,
 * misses and their causes. Both entry points unpack the database bytes and hand samples to Tables:
 * EvalReport takes the validation samples it is given, EvaluateCommand harvests fresh lines from
 * training and held-out faces. Tables groups samples into lines and has worker jobs run
 * LineCompute on chunks of them. The results return through files that must be read back in the
 * order they were written, and are then added up. Read and Diagnose share one global classifier
 * state, so each resets what it needs and copies its results out before the next call.
 */
#include "evaluate.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>

#include "classifier/classifier_state.h"
#include "classifier/font_classify.h"
#include "classifier/glyph_features.h"
#include "classifier/prototype_search.h"
#include "classifier/shape_key.h"
#include "classifier/vqdb_format.h"
#include "database.h"
#include "harvest.h"
#include "plan.h"
#include "run_vote.h"
#include "train_font.h"
#include "workers.h"

namespace trainer {
namespace {

// Maps look-alike codes to one representative, so both sides of a comparison must pass through it.
// 'I', '1' and '|' all give 'l', while 'l' itself falls through unchanged. The result is meant for
// comparing and not for display: a truth of '-' would come out as '.'.
uint8_t Fold(uint8_t c) {
    switch (c) {
        case 'I':
        case '1':
        case '|':
            return 'l';
        case 'O':
        case '0':
            return 'o';
        case '\'':
        case '`':
            return ',';
        case '-':
        case '_':
            return '.';
        case '=':
            return ':';
        case 202:
            return 201;
        default:
            break;
    }
    // For these letters the capital and the small form count as the same reading: 'S' is 83, and
    // 83 - 65 + 97 gives 115, 's'. Other capitals stay distinct from their small letters.
    if (c < 128 && std::string("COSUVWXZ").find(static_cast<char>(c)) != std::string::npos) {
        return static_cast<uint8_t>(c - 'A' + 'a');
    }
    return c;
}

// The reject code 127 is tested first because it would otherwise pass as a character below 128.
// Space and control codes, and codes from 128 up, are shown by number, so 32 prints as "#32" and
// 201 as "#201".
std::string CodeName(int c) {
    return c == 127 ? std::string("reject") : c > 32 && c < 128 ? std::string(1, static_cast<char>(c))
                                                                : "#" + std::to_string(c);
}

// A reading counts as right when it names the truth, folded, or a look-alike
// class that holds it.
bool ReadsRight(uint8_t reading, uint8_t code) {
    // A reject is turned down before any folding or look-alike test. The order of arguments
    // matters: ReadingCovers takes the reading first and the truth second.
    return reading != 127 && (Fold(reading) == Fold(code) || ReadingCovers(reading, code));
}

// The defaults describe a glyph with no candidates at all. 0xFFFF serves both as "none" and as the
// neutral start for std::min, so a threshold test such as total <= 144 leaves such glyphs out
// without a special case.
struct Reading {
    uint8_t code = 127;
    uint16_t total = 0xFFFF;       // the reading's total
    uint16_t truth_total = 0xFFFF;  // the truth's candidate total, 0xFFFF when not listed
    uint16_t best_wrong = 0xFFFF;   // least total of a candidate of another code
    // least total of a candidate that is wrong even folded: another class,
    // not a look-alike nor an ambiguity code that stands for the truth
    uint16_t best_far_wrong = 0xFFFF;
};

// Runs the classifier with one font set on one glyph. The candidate list lies in the shared state
// and is overwritten by the next call, so the totals needed later are worked out here and returned
// by value.
Reading Read(const std::vector<uint8_t>& block, const Sample& s) {
    qel::ClassifierState& st = qel::ClassifierStateGet();
    std::copy(s.features, s.features + 84, st.feature_buf.begin());
    uint16_t count = 0, best = 0;
    Reading r;
    // The height is clamped before it is narrowed, so a glyph 300 high is passed as 255 and does
    // not wrap.
    r.code = qel::FontClassify(block.data(), st.feature_buf.data(), st.candidates.data(), &count,
                               &best, s.high, s.low,
                               static_cast<uint16_t>(std::min<int>(s.height, 255)),
                               qel::kClassifyLimit);
    // A candidate with another code counts for best_wrong even when it is a look-alike, but for
    // best_far_wrong only when it is wrong after folding. With truth 'l' and a candidate 'I' of
    // total 40, best_wrong becomes 40 and best_far_wrong stays as it was.
    for (uint16_t i = 0; i < count; ++i) {
        const qel::ClassCandidate& c = st.candidates[i];
        if (c.code == s.code) {
            r.truth_total = std::min(r.truth_total, c.total);
        } else {
            r.best_wrong = std::min(r.best_wrong, c.total);
            if (!ReadsRight(c.code, s.code)) {
                r.best_far_wrong = std::min(r.best_far_wrong, c.total);
            }
        }
    }
    // best is an index into the candidates and means something only when the list is not empty.
    // The total is stored even if the code is 127, so callers look at the code before they use the
    // total.
    if (count > 0) {
        r.total = st.candidates[best].total;
    }
    return r;
}

// Reads a 16-bit number with its low byte first: the bytes 0x34 0x12 give 0x1234. There is no
// range check, so at + 1 must lie inside the block.
uint16_t U16At(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// Where the truth stands in the prototype search of the set that read the
// glyph: in the leaf the descent reaches or not, listed by the search or lost
// to its early stop or its 16-candidate cap, and its least total in the leaf
// and over every prototype of the set (0xFFFF: beyond every budget).
struct Diagnosis {
    bool leaf_has = false;
    bool listed = false;
    bool lost_early = false;
    bool lost_cap = false;
    uint16_t leaf_best = 0xFFFF;
    uint16_t set_best = 0xFFFF;
};

// Makes three passes over the same glyph: the search as the classifier runs it, then the truth's
// prototypes in the leaf, then those of the whole set. Comparing the three tells where the truth
// was lost. It overwrites the shared candidates and search state, so a Reading has to be taken
// before this is called.
Diagnosis Diagnose(const std::vector<uint8_t>& block, const Sample& s) {
    Diagnosis d;
    qel::ClassifierState& st = qel::ClassifierStateGet();
    qel::SearchState& ss = st.search;
    uint8_t* buf = st.feature_buf.data();
    std::copy(s.features, s.features + 84, st.feature_buf.begin());
    // With a zero ratio nothing is searched and the defaults go back: no flag set and both totals
    // 0xFFFF. A miss on such a glyph is therefore counted as one where the set has no prototype
    // within the limit.
    if (buf[qel::kHeightRatioAt] == 0 || buf[qel::kWidthRatioAt] == 0) {
        return d;
    }
    const uint16_t limit = qel::kClassifyLimit;
    // Each pass must begin here, since the search state still holds the count, best and limit of
    // the pass before. best_total starts one above twice the limit, so a limit of 100 would give
    // 201.
    auto restart = [&]() {
        qel::FeatureStampNext();
        qel::SignaturePack(buf, &ss.signature);
        ss.limit = limit;
        ss.count = 0;
        ss.best = 0;
        ss.best_total = static_cast<uint16_t>(2 * limit + 1);
    };
    // Least total among the listed candidates that stand for the truth, or 0xFFFF if there is
    // none. It accepts look-alike classes through ReadingCovers, so "listed" is wider here than an
    // equal code.
    auto truth_best = [&]() {
        uint16_t best = 0xFFFF;
        for (uint16_t i = 0; i < ss.count; ++i) {
            if (ReadingCovers(st.candidates[i].code, s.code)) {
                best = std::min(best, st.candidates[i].total);
            }
        }
        return best;
    };
    restart();
    qel::PrototypesSearch(block.data(), static_cast<uint16_t>(2 * limit / 5), st.candidates.data(), buf);
    d.listed = truth_best() != 0xFFFF;
    // Must be taken before the next restart clears the count. It later decides whether a lost
    // truth is put down to the full candidate list or to the early stop.
    bool full = ss.count >= qel::kCandidateMax;
    // The prototype table opens with a 16-bit count of short prototypes, followed by the short
    // ones and then the long ones up to the end of the block. The number of long ones is not
    // stored, so it is worked out from the bytes left over.
    size_t table = U16At(block, qel::kProtoBlockTableAt);
    uint32_t shorts = U16At(block, table);
    size_t long_bytes = block.size() - table - 2 - qel::kShortPrototypeBytes * shorts;
    uint32_t numbers = shorts + static_cast<uint32_t>(long_bytes / qel::kLongPrototypeBytes);
    // Prototype numbers start at 1 and run through the short ones first. With 3 short prototypes,
    // number 3 is the last short one and number 4 is the first long one, at long offset 4 - 3 - 1
    // = 0. The byte read is the first of the prototype, its code.
    auto code_of = [&](uint32_t number) {
        return block[number > shorts ? table + 2 + qel::kShortPrototypeBytes * shorts +
                                           qel::kLongPrototypeBytes * (number - shorts - 1)
                                     : table + 2 + qel::kShortPrototypeBytes * (number - 1)];
    };
    // Every prototype of the leaf, scored without the early stop.
    size_t leaf = qel::PrototypeLeafFind(block.data(), buf);
    // The leaf's first byte is the number of entries in its list. The 16-bit value at leaf + 10 is
    // a position in the index counted from 1, hence the 1 taken off.
    size_t count = block[leaf];
    size_t pos = U16At(block, qel::kProtoBlockIndexAt) + U16At(block, leaf + 10) - 1u;
    // Prototype numbers are stored as single bytes, and the first zero byte is a marker that adds
    // 255 to every later one. The bytes 5, 0, 1 with a count of 2 name prototypes 5 and 256.
    uint32_t bias = 0;
    restart();
    for (size_t j = 0; j < count && pos < block.size(); ++pos) {
        uint8_t b = block[pos];
        // The marker is not an entry, so continue skips ++j while pos still moves on. Once the
        // bias is set, a further zero is an ordinary entry and stands for number 255.
        if (b == 0 && bias == 0) {
            bias = 255;
            continue;
        }
        uint32_t number = b + bias;
        // The range test comes first because code_of would read past the table for a number that
        // is too large. Number 0 cannot get here, as a zero byte without a bias was taken as the
        // marker.
        if (number <= numbers && ReadingCovers(code_of(number), s.code)) {
            d.leaf_has = true;
            // The list is emptied before each prototype is scored, so truth_best sees that
            // prototype alone and the candidate cap cannot hide it.
            ss.count = 0;
            qel::PrototypeNumberScore(block.data(), number, st.candidates.data(), buf);
            d.leaf_best = std::min(d.leaf_best, truth_best());
        }
        ++j;
    }
    // A loss is recorded only when the leaf gave the truth a total and the real search still did
    // not list it. At most one of the two flags is set.
    if (!d.listed && d.leaf_best != 0xFFFF) {
        (full ? d.lost_cap : d.lost_early) = true;
    }
    restart();
    // Scores the truth's prototypes in every leaf, which shows whether the set could have matched
    // the glyph had the descent gone elsewhere.
    for (uint32_t number = 1; number <= numbers; ++number) {
        if (ReadingCovers(code_of(number), s.code)) {
            ss.count = 0;
            qel::PrototypeNumberScore(block.data(), number, st.candidates.data(), buf);
            d.set_best = std::min(d.set_best, truth_best());
        }
    }
    return d;
}

// Counts for one row of a table. For a truth other than 127, exact, rejects and errors add up to
// n. Folded overlaps errors: an 'l' read as 'I' is in both. wrong and far_wrong get one entry per
// glyph, 0xFFFF included, while correct holds the totals of exact readings alone.
struct Tally {
    long n = 0, exact = 0, folded = 0, rejects = 0, errors = 0, among = 0;
    long leaf = 0, listed = 0, early = 0, cap = 0;
    // Misses (folded) by cause: no prototype of the set within the limit; the
    // descent went past the prototype that would have read it; lost in the
    // search; listed but outscored or refused.
    long miss_set = 0, miss_tree = 0, miss_search = 0, miss_outscored = 0;
    std::vector<int> correct, wrong, far_wrong;
    void Add(const Sample& s, const Reading& r, const Diagnosis& d) {
        leaf += d.leaf_has ? 1 : 0;
        listed += d.listed ? 1 : 0;
        early += d.lost_early ? 1 : 0;
        cap += d.lost_cap ? 1 : 0;
        bool right = ReadsRight(r.code, s.code);
        if (!right) {
            // The first cause that fits is taken, from the widest to the narrowest, so each miss
            // is counted once. With a limit of 100, set_best 60 and leaf_best 0xFFFF, the set
            // holds a good prototype but the leaf does not, and the miss goes to the tree. The
            // causes in Tables follow the same order and must be changed together with these.
            if (d.set_best > qel::kClassifyLimit) {
                ++miss_set;
            } else if (d.leaf_best > qel::kClassifyLimit) {
                ++miss_tree;
            } else if (!d.listed) {
                ++miss_search;
            } else {
                ++miss_outscored;
            }
        }
        Add(s, r);
    }
    void Add(const Sample& s, const Reading& r) {
        ++n;
        if (r.code == s.code) {
            ++exact;
            correct.push_back(r.total);
        }
        if (ReadsRight(r.code, s.code)) {
            ++folded;
        }
        if (r.code == 127) {
            ++rejects;
        } else if (r.code != s.code) {
            ++errors;
        }
        // The || binds tighter than the ?:, so the glyph adds 1 if either test holds. The second
        // test keeps a correctly read glyph in the count even if no candidate carried that very
        // code.
        among += r.truth_total != 0xFFFF || r.code == s.code ? 1 : 0;
        wrong.push_back(r.best_wrong);
        far_wrong.push_back(r.best_far_wrong);
    }
};

// The vector is taken by value so that sorting leaves the caller's order alone. The index is
// rounded down: for 20 values and p = 95, 19 * 95 / 100 = 18 picks the 19th smallest. An empty
// vector gives -1, which is what the table then shows.
int Pct(std::vector<int> v, int p) {
    if (v.empty()) {
        return -1;
    }
    std::sort(v.begin(), v.end());
    return v[(v.size() - 1) * static_cast<size_t>(p) / 100];
}

// Formats a share to seven characters, so 1 of 8 gives " 12.50%". A total of zero prints as 0.00%
// and is not divided by.
std::string P(long a, long n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%6.2f%%", n > 0 ? 100.0 * static_cast<double>(a) / static_cast<double>(n) : 0.0);
    return buf;
}

void TallyRow(std::ostream& out, const std::string& name, const Tally& t) {
    long wrong_low = 0, far_low = 0;
    for (int w : t.wrong) {
        // A glyph without a wrong candidate carries 0xFFFF and so never counts as low, yet it
        // stays in the total the share is taken of.
        wrong_low += w <= 144 ? 1 : 0;
    }
    for (int w : t.far_wrong) {
        far_low += w <= 144 ? 1 : 0;
    }
    out << "  " << std::left << std::setw(34) << name << std::right << std::setw(8) << t.n
        << "  " << P(t.exact, t.n) << "  " << P(t.folded, t.n) << "  " << P(t.rejects, t.n) << "  "
        << P(t.errors, t.n) << "  " << P(t.among, t.n) << "  " << std::setw(4) << Pct(t.correct, 50)
        << " " << std::setw(4) << Pct(t.correct, 95) << "  " << P(wrong_low, static_cast<long>(t.wrong.size()))
        << "     " << P(far_low, static_cast<long>(t.far_wrong.size())) << "\n";
}

void DiagnosisRow(std::ostream& out, const std::string& name, const Tally& t) {
    // Each miss has one cause, so the sum is the number of misses. The first four shares in the
    // row are of the glyphs, the last four of these misses.
    long misses = t.miss_set + t.miss_tree + t.miss_search + t.miss_outscored;
    out << "  " << std::left << std::setw(34) << name << std::right << std::setw(8) << t.n << "  "
        << P(t.leaf, t.n) << "  " << P(t.listed, t.n) << "  " << P(t.early, t.n) << "  "
        << P(t.cap, t.n) << "  " << std::setw(6) << misses << "  " << P(t.miss_set, misses) << "  "
        << P(t.miss_tree, misses) << "  " << P(t.miss_search, misses) << "  "
        << P(t.miss_outscored, misses) << "\n";
}

// The widths must match DiagnosisRow: 34 for the name, 8 for the glyphs, 7 for each share as P
// prints it, and 6 for the misses.
void DiagnosisHead(std::ostream& out, const std::string& title) {
    out << title << "\n  " << std::left << std::setw(34) << "" << std::right << std::setw(8)
        << "glyphs" << "  " << std::setw(7) << "leaf" << "  " << std::setw(7) << "listed" << "  "
        << std::setw(7) << "early" << "  " << std::setw(7) << "cap" << "  " << std::setw(6)
        << "misses" << "  " << std::setw(7) << "no-set" << "  " << std::setw(7) << "tree" << "  "
        << std::setw(7) << "search" << "  " << std::setw(7) << "beaten" << "\n";
}

void TableHead(std::ostream& out, const std::string& title) {
    out << title << "\n  " << std::left << std::setw(34) << "" << std::right << std::setw(8)
        << "glyphs" << "  " << std::setw(7) << "top-1" << "  " << std::setw(7) << "folded" << "  "
        << std::setw(7) << "rejects" << "  " << std::setw(7) << "errors" << "  " << std::setw(7)
        << "in-list" << "  " << "med  p95" << "  " << "wrong<=144" << "  " << "folded<=144\n";
}

// The set of best run quality for every line: FontRunScore's quality, the
// glyphs a set reads per thousand plus 144 / mean score.
struct LineKey {
    uint16_t owner;
    uint32_t line;
    // Sorts by owner first and by line within the owner, so (2, 9) comes before (3, 1). The map in
    // Tables relies on this order, and with it the split into chunks.
    bool operator<(const LineKey& o) const {
        return owner != o.owner ? owner < o.owner : line < o.line;
    }
};

// set is counted from 1 and stays 0 when no set was tried. readings then stays empty; otherwise it
// has one entry per glyph, in the order of the line.
struct LineResult {
    uint16_t set = 0;
    std::vector<Reading> readings;
};

// The line read by the set of best run quality among `only` (every set when
// empty).
LineResult ReadLine(const std::vector<const Sample*>& glyphs,
                    const std::vector<std::vector<uint8_t>>& fonts,
                    const std::vector<uint16_t>& only = {}) {
    LineResult best;
    long best_q = -1;
    for (size_t f = 0; f < fonts.size(); ++f) {
        // `only` holds set ids, which are one more than the index into fonts.
        if (!only.empty() && std::find(only.begin(), only.end(), f + 1) == only.end()) {
            continue;
        }
        std::vector<Reading> rs;
        long matched = 0, sum = 0;
        for (const Sample* s : glyphs) {
            Reading r = Read(fonts[f], *s);
            if (r.code != 127) {
                ++matched;
                // Each total is capped at 255, which limits how far a single poor match can pull
                // up the mean.
                sum += std::min<int>(r.total, 255);
            }
            rs.push_back(r);
        }
        // The mean is kept at 1 or more because it is divided by next. A line with nothing matched
        // takes 144 and so scores 0 + 1.
        long mean = matched > 0 ? std::max<long>(1, sum / matched) : 144;
        // Integer arithmetic throughout: 9 of 10 glyphs read at a mean of 30 give 900 + 4 = 904,
        // and 10 of 10 at a mean of 100 give 1000 + 1 = 1001. The count of glyphs read thus weighs
        // most, and a mean above 144 adds nothing.
        long q = glyphs.empty() ? 0 : matched * 1000 / static_cast<long>(glyphs.size()) + 144 / mean;
        // best_q starts at -1, so the first set tried is always taken, even with a quality of 0.
        // On a tie the lower set id stays.
        if (q > best_q) {
            best_q = q;
            best.set = static_cast<uint16_t>(f + 1);
            best.readings = std::move(rs);
        }
    }
    return best;
}

struct Group {
    std::string tier;
    int dpi;
    bool clean;
};

// Run vote, own class tree and shape key of the glyphs at the targets.
struct VoteTally {
    // The counts have different bases: own, best and fonts go with lines, read_right with read,
    // which takes in every glyph of a target line, and the tree and key counts with glyphs, which
    // takes in just those whose character has a class tree.
    long lines = 0, own = 0, best = 0, fonts = 0;
    long read = 0, read_right = 0;  // glyphs read by the best voted set
    long glyphs = 0, near19 = 0, keyed = 0, key_total = 0, key_glyphs = 0;
    std::vector<int> least;
};

// What one line gives the tables, computed in a worker process: the set
// of best run quality and its readings with where the search stood, and at
// the targets the class vote with its reading, the own class tree's least
// distance and the shape key's candidates of every glyph.
struct GlyphOut {
    // These records are written to the chunk files as raw bytes and read back the same way, so
    // this type and the ones inside it must stay plain data without pointers or containers.
    Reading reading;
    Diagnosis diagnosis;
    uint8_t voted_code = 127;
    int16_t least = -1;  // own class tree's least distance; -1: no tree
    uint8_t key_count = 0;
    uint8_t keyed = 0;
    uint8_t ceilings = 0;  // kCeiling* bits of faces never trained on
};
// Stands before the line's GlyphOut records in the file, also as raw bytes. glyphs says how many
// records follow and lets the reader notice when it is out of step.
struct LineHead {
    uint16_t set = 0;
    uint16_t voted_count = 0;
    std::array<uint16_t, 8> voted{};
    uint32_t glyphs = 0;
    uint8_t target = 0;
};

}  // namespace

// Works out per glyph what a perfect choice of set could reach. kCeilingAnySet means some set
// reads it right, kCeilingGlyphSet that the set with the least total for this glyph does, and
// kCeilingLineSet that the set with the most right glyphs in the line does. The choice for the
// line uses the truth, so it is a bound and not a way to read.
std::vector<uint8_t> LineCeilings(const std::vector<const Sample*>& glyphs,
                                  const std::vector<std::vector<uint8_t>>& fonts) {
    std::vector<uint8_t> bits(glyphs.size(), 0);
    std::vector<uint16_t> least(glyphs.size(), 0xFFFF);
    std::vector<uint8_t> least_right(glyphs.size(), 0);
    std::vector<uint8_t> right(glyphs.size());
    long best_line = -1;
    std::vector<uint8_t> best_line_right;
    for (const std::vector<uint8_t>& font : fonts) {
        long n = 0;
        for (size_t i = 0; i < glyphs.size(); ++i) {
            Reading r = Read(font, *glyphs[i]);
            right[i] = ReadsRight(r.code, glyphs[i]->code) ? 1 : 0;
            n += right[i];
            bits[i] |= right[i] != 0 ? kCeilingAnySet : 0;
            // Rejects take no part, and on equal totals the earlier set stays. If one set reads a
            // glyph wrongly at 40 and another rightly at 55, the glyph gets kCeilingAnySet but not
            // kCeilingGlyphSet.
            if (r.code != 127 && r.total < least[i]) {
                least[i] = r.total;
                least_right[i] = right[i];
            }
        }
        // Starting from -1 lets the first set be kept even when it reads nothing right.
        // best_line_right is therefore empty only when there are no fonts, which the test below
        // guards against.
        if (n > best_line) {
            best_line = n;
            best_line_right = right;
        }
    }
    for (size_t i = 0; i < glyphs.size(); ++i) {
        bits[i] |= (least_right[i] != 0 ? kCeilingGlyphSet : 0) |
                   (!best_line_right.empty() && best_line_right[i] != 0 ? kCeilingLineSet : 0);
    }
    return bits;
}

namespace {

bool TargetLine(const Sample& s) {
    return s.dpi == 300 && s.degrade == kClean && s.pt10 >= 25 && s.pt10 <= 30;
}

// Fills the record of one line. The line must not be empty and the database needs at least one
// font set, since the first glyph decides whether it is a target line and the winning set is used
// as an index.
void LineCompute(const std::vector<const Sample*>& glyphs, const DbParts& db, bool held_out_face,
                 LineHead* head, std::vector<GlyphOut>* outs) {
    const std::vector<std::vector<uint8_t>>& fonts = db.fonts;
    LineResult lr = ReadLine(glyphs, fonts);
    head->set = lr.set;
    head->glyphs = static_cast<uint32_t>(glyphs.size());
    head->target = TargetLine(*glyphs.front()) ? 1 : 0;
    // The caller uses the same vector for line after line, so it is reset in full here. The glyphs
    // of a line that is no target keep these defaults, among them voted_code 127 and least -1.
    outs->assign(glyphs.size(), GlyphOut{});
    // Runs after ReadLine has finished, because Diagnose overwrites the state that Read works in.
    // The glyph is examined in the set that won the whole line, even if another set reads this
    // glyph better.
    for (size_t i = 0; i < glyphs.size(); ++i) {
        (*outs)[i].reading = lr.readings[i];
        (*outs)[i].diagnosis = Diagnose(fonts[lr.set - 1u], *glyphs[i]);
    }
    if (head->target == 0) {
        return;
    }
    if (held_out_face) {
        std::vector<uint8_t> ceilings = LineCeilings(glyphs, fonts);
        for (size_t i = 0; i < glyphs.size(); ++i) {
            (*outs)[i].ceilings = ceilings[i];
        }
    }
    std::vector<uint16_t> voted = RunVoteFonts(db, glyphs);
    // The record has room for eight set ids, so the count is cut before the copy: ten voted sets
    // would be stored as the first eight.
    head->voted_count = static_cast<uint16_t>(std::min<size_t>(voted.size(), 8));
    std::copy(voted.begin(), voted.begin() + head->voted_count, head->voted.begin());
    // What the first identification of a page reads: the best set among the
    // voted ones.
    LineResult vr = voted.empty() ? LineResult{} : ReadLine(glyphs, fonts, voted);
    std::array<uint8_t, qel::kPrototypeClassCount> dist{};
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const Sample* s = glyphs[i];
        GlyphOut& o = (*outs)[i];
        // Without a voted set vr has no readings, so the test must come before the index. The
        // glyph then counts as a reject.
        o.voted_code = voted.empty() ? 127 : vr.readings[i].code;
        uint8_t ch = ClassCharOf(s->code);
        int t = ch != 0 ? ClassTreeIndex(ch) : -1;
        // A character without a class tree leaves least at -1. Tables takes that as the sign to
        // leave the glyph out of the tree and shape-key counts.
        if (t < 0) {
            continue;
        }
        std::array<uint8_t, qel::kFeatureBufBytes> buf{};
        std::copy(s->features, s->features + 84, buf.begin());
        // The distances are shared by the glyphs of the line and must be set back to 255 for each
        // one, or the search would start from the values of the glyph before.
        dist.fill(255);
        uint16_t nodes = 0;
        o.least = static_cast<int16_t>(qel::ClassTreeSearch(db.trees[static_cast<size_t>(t)], &nodes,
                                                            2, dist.data(), buf.data()));
        qel::ShapeDescription d{};
        qel::ShapeKeyCompute(s->features, &d);
        uint16_t count = 0;
        std::array<uint8_t, qel::kShapeCodesMax> codes{};
        qel::ShapeKeyCandidates(&d, db.shape_key_lists, db.shape_key_index, &count, codes.data());
        o.key_count = static_cast<uint8_t>(std::min<uint16_t>(count, 255));
        // The search is for ch and not the raw code, because the lists name class characters: a
        // truth 'S' is looked for as 's'.
        o.keyed = std::count(codes.begin(), codes.begin() + count, ch) > 0 ? 1 : 0;
    }
}

// owner_names and owner_tier are indexed by a sample's set number, so both need an entry for every
// number that occurs. jobs must be at least 1, as the number of chunks is derived from it and
// divided by. Having no lines is not an error: a note is printed and true returned.
bool Tables(const std::string& title, const std::vector<Sample>& samples,
            const std::vector<std::string>& owner_names, const std::vector<std::string>& owner_tier,
            const DbParts& db, int jobs, std::ostream& out, std::string* error) {
    std::map<std::string, VoteTally> votes;         // by tier
    std::map<std::string, VoteTally> votes_owner;   // training sets
    std::map<LineKey, std::vector<const Sample*>> line_map;
    for (const Sample& s : samples) {
        // Stores pointers into samples, so that vector must not change or go away until the tables
        // are printed.
        line_map[{s.set, s.line}].push_back(&s);
    }
    std::vector<std::pair<LineKey, std::vector<const Sample*>>> lines(line_map.begin(), line_map.end());
    if (lines.empty()) {
        out << title << ": no lines\n";
        return true;
    }
    // Lines in chunks, each chunk a job whose results come back in order.
    const size_t chunks = std::min<size_t>(lines.size(), static_cast<size_t>(jobs) * 6);
    TempDir dir;
    if (!dir.ok()) {
        *error = "cannot make a private work folder";
        return false;
    }
    auto chunk_file = [&](size_t k) { return dir.File("lines-" + std::to_string(k) + ".bin"); };
    // Runs in a worker process, so whatever it sets in the variables here would not reach the
    // caller. The results have to go through the chunk file.
    auto run = [&](int k, std::string* err) {
        std::ofstream f(chunk_file(static_cast<size_t>(k)), std::ios::binary);
        std::vector<GlyphOut> outs;
        for (size_t i = static_cast<size_t>(k) * lines.size() / chunks;
             i < (static_cast<size_t>(k) + 1) * lines.size() / chunks; ++i) {
            LineHead head;
            LineCompute(lines[i].second, db, owner_tier[lines[i].first.owner] != "training", &head,
                        &outs);
            f.write(reinterpret_cast<const char*>(&head), sizeof head);
            f.write(reinterpret_cast<const char*>(outs.data()),
                    static_cast<std::streamsize>(outs.size() * sizeof(GlyphOut)));
        }
        // Closing first flushes the buffer, so a write that fails at the last moment is still
        // caught by the test. Earlier failures stay set in the stream.
        f.close();
        if (!f) {
            *err = "cannot write " + chunk_file(static_cast<size_t>(k));
            return false;
        }
        return true;
    };
    if (!RunJobs(static_cast<int>(chunks), jobs, run, dir, error)) {
        return false;
    }
    std::map<std::string, Tally> by_group;       // tier, dpi, clean/degraded
    std::map<std::string, Tally> target_owner;   // per owner, 300 dpi 10-12 pt clean
    std::map<std::string, Tally> target_tier;
    std::map<std::string, long> own_set_lines, own_set_total;
    std::map<std::pair<std::string, std::pair<int, int>>, long> confusions;
    std::map<std::string, long> causes;  // tier, cause, truth
    // Per tier of faces never trained on: glyphs, read right, then by kCeiling bit.
    std::map<std::string, std::array<long, 5>> ceilings;
    size_t chunk = 0;
    std::ifstream in(chunk_file(0), std::ios::binary);
    for (size_t li = 0; li < lines.size(); ++li) {
        while (li >= (chunk + 1) * lines.size() / chunks) {
            ++chunk;
            in.close();
            in.clear();
            in.open(chunk_file(chunk), std::ios::binary);
        }
        const LineKey& key = lines[li].first;
        const std::vector<const Sample*>& glyphs = lines[li].second;
        LineHead head;
        std::vector<GlyphOut> outs(glyphs.size());
        in.read(reinterpret_cast<char*>(&head), sizeof head);
        in.read(reinterpret_cast<char*>(outs.data()),
                static_cast<std::streamsize>(outs.size() * sizeof(GlyphOut)));
        // The records carry no line key and are tied to their lines by order alone. A short read
        // or a different glyph count shows that the two have drifted apart, and no table is
        // printed then.
        if (!in || head.glyphs != glyphs.size()) {
            *error = "the line results do not match their lines";
            return false;
        }
        const std::string& tier = owner_tier[key.owner];
        for (size_t i = 0; i < glyphs.size(); ++i) {
            const Sample& s = *glyphs[i];
            const Reading& r = outs[i].reading;
            const Diagnosis& d = outs[i].diagnosis;
            std::string g = tier + " " + std::to_string(s.dpi) + " dpi " +
                            (s.degrade == kClean ? "clean" : "degraded");
            by_group[g].Add(s, r, d);
            if (TargetLine(s)) {
                target_owner[tier + " | " + owner_names[key.owner]].Add(s, r, d);
                target_tier[tier].Add(s, r, d);
                // Compares exact codes, so rejects and look-alike readings are listed as
                // misreadings too. The causes further down count only readings that are wrong
                // after folding.
                if (r.code != s.code) {
                    ++confusions[{tier, {s.code, r.code}}];
                }
                if (tier != "training") {
                    std::array<long, 5>& c = ceilings[tier];
                    uint8_t bits = outs[i].ceilings;
                    ++c[0];
                    c[1] += ReadsRight(r.code, s.code) ? 1 : 0;
                    // Over a line, the count for the line's best set is at least that of the set
                    // really used, since it is the greatest over all sets. The count for any set
                    // is at least as great as each of the others.
                    c[2] += (bits & kCeilingLineSet) != 0 ? 1 : 0;
                    c[3] += (bits & kCeilingGlyphSet) != 0 ? 1 : 0;
                    c[4] += (bits & kCeilingAnySet) != 0 ? 1 : 0;
                }
                if (!ReadsRight(r.code, s.code)) {
                    const char* cause = d.set_best > qel::kClassifyLimit    ? "no-set"
                                        : d.leaf_best > qel::kClassifyLimit ? "tree"
                                        : !d.listed                         ? "search"
                                                                            : "beaten";
                    ++causes[tier + " " + cause + " " + CodeName(s.code)];
                }
            }
        }
        if (head.target != 0) {
            const uint16_t* vb = head.voted.data();
            const uint16_t* ve = vb + head.voted_count;
            // Training lines are added to two tallies, that of the tier and that of their own set.
            // The null pointer for other tiers also keeps operator[] from making an empty entry in
            // votes_owner.
            for (VoteTally* v : {&votes[tier], tier == "training" ? &votes_owner[owner_names[key.owner]]
                                                                  : nullptr}) {
                if (v == nullptr) {
                    continue;
                }
                ++v->lines;
                v->fonts += head.voted_count;
                v->own += std::count(vb, ve, key.owner) > 0 ? 1 : 0;
                v->best += std::count(vb, ve, head.set) > 0 ? 1 : 0;
            }
            // Glyph counts go to the tier alone; the tallies by owner hold line counts only.
            VoteTally& v = votes[tier];
            for (size_t i = 0; i < glyphs.size(); ++i) {
                const Sample& s = *glyphs[i];
                const GlyphOut& o = outs[i];
                ++v.read;
                v.read_right += ReadsRight(o.voted_code, s.code) ? 1 : 0;
                if (o.least < 0) {
                    continue;
                }
                ++v.glyphs;
                v.least.push_back(o.least);
                v.near19 += o.least <= 19 ? 1 : 0;
                v.key_total += o.key_count;
                v.key_glyphs += o.key_count > 0 ? 1 : 0;
                v.keyed += o.keyed;
            }
        }
        if (tier == "training") {
            ++own_set_total[owner_names[key.owner]];
            own_set_lines[owner_names[key.owner]] += head.set == key.owner ? 1 : 0;
        }
    }
    TableHead(out, title + ": by tier, resolution and degradation");
    for (const auto& [g, t] : by_group) {
        TallyRow(out, g, t);
    }
    TableHead(out, title + ": targets (300 dpi, 10-12 pt, clean) by tier");
    for (const auto& [g, t] : target_tier) {
        TallyRow(out, g, t);
    }
    DiagnosisHead(out, title + ": the search at the targets by tier (share of glyphs; misses by cause)");
    for (const auto& [g, t] : target_tier) {
        DiagnosisRow(out, g, t);
    }
    TableHead(out, title + ": targets by face");
    for (const auto& [g, t] : target_owner) {
        // The key is "tier | face", which sorts the faces by tier. Two past the bar skips the bar
        // and its space: in "training | 3 Name" the bar is at 9, and the text from 11 on is "3
        // Name".
        TallyRow(out, g.substr(g.find('|') + 2), t);
    }
    DiagnosisHead(out, title + ": the search at the targets by face");
    for (const auto& [g, t] : target_owner) {
        DiagnosisRow(out, g.substr(g.find('|') + 2), t);
    }
    out << title << ": class vote, class trees and shape keys at the targets\n"
        << "  tier          lines  own-set  best-set  fonts  voted-read  | letters+digits  own-tree<=19  med  p95"
           "  | key-recall  key-found  mean-list\n";
    for (const auto& [tier, v] : votes) {
        char buf[256];
        // snprintf cuts a row that is too long and does not overrun the buffer. The strings made
        // by P live until the call ends, so their c_str pointers are good for its whole length.
        // The mean list length is taken over glyphs with a list that is not empty.
        std::snprintf(buf, sizeof buf,
                      "  %-12s %6ld  %s  %s  %5.2f     %s  | %14ld  %s  %3d  %3d  | %s  %s  %5.2f\n",
                      tier.c_str(), v.lines, P(v.own, v.lines).c_str(), P(v.best, v.lines).c_str(),
                      v.lines > 0 ? static_cast<double>(v.fonts) / static_cast<double>(v.lines) : 0.0,
                      P(v.read_right, v.read).c_str(),
                      v.glyphs, P(v.near19, v.glyphs).c_str(), Pct(v.least, 50), Pct(v.least, 95),
                      P(v.keyed, v.glyphs).c_str(), P(v.key_glyphs, v.glyphs).c_str(),
                      v.key_glyphs > 0 ? static_cast<double>(v.key_total) / static_cast<double>(v.key_glyphs)
                                       : 0.0);
        out << buf;
    }
    if (!votes_owner.empty()) {
        long below = 0;
        std::string names;
        for (const auto& [name, v] : votes_owner) {
            // Compares in whole numbers to avoid rounding: 19 of 20 lines gives 1900 against 1900
            // and is not below, while 18 of 20 gives 1800 and is named.
            if (v.own * 100 < v.lines * 95) {
                ++below;
                names += (names.empty() ? "" : ", ") + name + " " + P(v.own, v.lines);
            }
        }
        out << "  training sets among their lines' vote fonts on fewer than 95 % of the lines: " << below
            << " of " << votes_owner.size() << (names.empty() ? "" : ": " + names) << "\n";
    }
    if (!ceilings.empty()) {
        out << title
            << ": reading faces never trained on at the targets, against what the sets allow"
               " (folded top-1)\n"
            << "  tier         glyphs  line's set  best set of the line  best set of each glyph  "
               "some set\n";
        for (const auto& [tier, c] : ceilings) {
            char buf[256];
            std::snprintf(buf, sizeof buf,
                          "  %-10s %8ld     %s               %s                 %s   %s\n",
                          tier.c_str(), c[0], P(c[1], c[0]).c_str(), P(c[2], c[0]).c_str(),
                          P(c[3], c[0]).c_str(), P(c[4], c[0]).c_str());
            out << buf;
        }
    }
    std::vector<std::pair<long, std::string>> worst;
    for (const auto& [k, n] : confusions) {
        // The count is stored negated so that a plain ascending sort puts the commonest first,
        // with ties ordered by their text. The sign is turned back when printing.
        worst.push_back({-n, k.first + ": " + CodeName(k.second.first) + " read " +
                                 CodeName(k.second.second)});
    }
    std::sort(worst.begin(), worst.end());
    out << title << ": commonest misreadings at the targets\n";
    for (size_t i = 0; i < worst.size() && i < 30; ++i) {
        out << "  " << -worst[i].first << "  " << worst[i].second << "\n";
    }
    worst.clear();
    for (const auto& [k, n] : causes) {
        worst.push_back({-n, k});
    }
    std::sort(worst.begin(), worst.end());
    out << title << ": commonest misses (folded) at the targets by cause and truth\n";
    for (size_t i = 0; i < worst.size() && i < 30; ++i) {
        out << "  " << -worst[i].first << "  " << worst[i].second << "\n";
    }
    if (!own_set_total.empty()) {
        out << title << ": lines whose best run quality is their own set\n";
        for (const auto& [name, n] : own_set_total) {
            out << "  " << std::left << std::setw(40) << name << std::right << " "
                << P(own_set_lines[name], n) << " of " << n << "\n";
        }
    }
    return true;
}

// Prints the largest sections next to the limits of the format. Font ids are counted from 1, while
// tree_at is an index from 0 that also picks the character from kClassList, so the trees must be
// in the order of that list. Of several equally large sections the first is named.
void SectionSizes(const DbParts& db, std::ostream& out) {
    size_t largest = 0, at = 0, trees = 0, tree_at = 0;
    for (size_t k = 0; k < db.fonts.size(); ++k) {
        if (db.fonts[k].size() > largest) {
            largest = db.fonts[k].size();
            at = k + 1;
        }
    }
    for (size_t t = 0; t < db.trees.size(); ++t) {
        if (db.trees[t].size() > trees) {
            trees = db.trees[t].size();
            tree_at = t;
        }
    }
    out << "sections against their limits: " << db.fonts.size() << " fonts of " << qel::kVqdbMaxFonts
        << "; largest font set " << largest << " bytes (id " << at << ") of " << qel::kVqdbMaxSetBytes
        << "; symbol set " << db.symbols.size() << " of " << qel::kVqdbMaxSetBytes
        << "; shape-key lists " << db.shape_key_lists.size() << " and index "
        << db.shape_key_index.size() << " of " << qel::kShapeKeySetMaxBytes << "; largest class tree "
        << trees << " bytes ('" << qel::kClassList[tree_at].class_char << "') of "
        << qel::kVqdbMaxSetBytes << "; file " << db.file_bytes << " bytes\n";
}

}  // namespace

// The set ids must run from 1 to at most sets.size(), because they index names and tiers directly;
// entry 0 is a filler. Every owner here has the tier "training", so no ceilings are worked out and
// that table is not printed.
bool EvalReport(const std::vector<Sample>& samples, const std::vector<uint8_t>& bytes,
                const std::vector<FontSet>& sets, int jobs, std::ostream& out, std::string* error) {
    DbParts db;
    if (!DbPartsRead(bytes, &db, error)) {
        return false;
    }
    std::vector<Sample> val;
    for (const Sample& s : samples) {
        if (s.validation != 0) {
            val.push_back(s);
        }
    }
    std::vector<std::string> names(sets.size() + 1), tiers(sets.size() + 1, "training");
    for (const FontSet& s : sets) {
        names[s.id] = std::to_string(s.id) + " " + s.face;
    }
    SectionSizes(db, out);
    return Tables("validation lines", val, names, tiers, db, jobs, out, error);
}

// The result is the exit status: 0 after a full report, 1 after any failure, with the reason on
// the error stream.
int EvaluateCommand(const std::string& db_path, const std::string& source,
                    const std::string& words_path, bool full, int jobs) {
    std::ifstream in(db_path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    DbParts db;
    // Reading to the end of the file leaves the stream not good even on success, so the missing
    // bytes are what tells a failure. An empty file is refused in the same way.
    if (!in.good() && bytes.empty()) {
        std::cerr << "trainer: cannot read " << db_path << "\n";
        return 1;
    }
    if (!DbPartsRead(bytes, &db, &error)) {
        std::cerr << "trainer: " << db_path << ": " << error << "\n";
        return 1;
    }
    auto list = pagerender::FontList::Load(source + "/data/fonts.txt", &error);
    std::vector<FontSet> sets;
    std::vector<std::u32string> words;
    // The tests run from left to right and stop at the first failure. This keeps *list from being
    // used when loading failed, and leaves in error the message of the step that went wrong.
    if (!list || !FontSetsLoad(source + "/data/font_ids.txt", *list, &sets, &error) ||
        !WordsLoad(words_path, &words, &error)) {
        std::cerr << "trainer: " << error << "\n";
        return 1;
    }
    // A database may hold fewer sets than the list names. Sets beyond its last one are dropped, so
    // that no line has an owner the database does not contain.
    if (sets.size() > db.fonts.size()) {
        sets.resize(db.fonts.size());
    }
    // Owners: the training sets' first faces (fresh lines, never trained on),
    // then the evaluation and the stress faces.
    // A face's text depends on its tier and place in it, so that databases
    // of different set counts meet the same held-out lines.
    std::vector<FaceFile> faces;
    // The number that seeds a face's text, kept apart from its index in faces. The third
    // evaluation face gets 1002 and the third stress face 2002, however many training sets come
    // before them.
    std::vector<uint32_t> text_owner;
    // The empty first entries make both lists count from 1. From here on faces[f] belongs to
    // names[f + 1] and tiers[f + 1], so each face added must also add a name and a tier.
    std::vector<std::string> names{""}, tiers{""};
    for (const FontSet& s : sets) {
        text_owner.push_back(static_cast<uint32_t>(faces.size()));
        faces.push_back(s.members[0]);
        names.push_back(std::to_string(s.id) + " " + s.face);
        tiers.push_back("training");
    }
    uint32_t tier_base = 0;
    for (const char* tier : {"evaluation", "stress"}) {
        tier_base += 1000;
        uint32_t place = 0;
        for (const HeldOutFace& f : HeldOutFaces(*list, tier)) {
            if (!FaceFileCheck(f.file, &error)) {
                std::cerr << "trainer: " << error << "\n";
                return 1;
            }
            text_owner.push_back(tier_base + place++);
            faces.push_back(f.file);
            names.push_back(f.name());
            tiers.push_back(tier);
        }
    }
    std::vector<Condition> conds = EvaluationConditions(full ? Mode::kFull : Mode::kQuick);
    TempDir dir;
    size_t job_count = faces.size() * conds.size();
    auto run = [&](int k, std::string* err) {
        // One job number stands for a face and a condition: with 7 conditions, job 16 is face 2
        // under condition 2.
        size_t f = static_cast<size_t>(k) / conds.size();
        size_t c = static_cast<size_t>(k) % conds.size();
        HarvestJob h;
        h.face = faces[f];
        h.set = static_cast<uint16_t>(f + 1);
        h.dpi = conds[c].dpi;
        h.pt = conds[c].pt;
        h.degrade = conds[c].degrade;
        h.ligatures = conds[c].ligatures;
        h.lines = conds[c].lines;
        h.seed = JobSeed(text_owner[f], static_cast<uint32_t>(c), 2);
        h.validation_every = 1;
        std::vector<Sample> out;
        HarvestStats st;
        if (!Harvest(h, words, &out, &st, err)) {
            return false;
        }
        for (Sample& s : out) {
            s.line += static_cast<uint32_t>(c) * 1000;
        }
        return SamplesWrite(dir.File("eval-" + std::to_string(k) + ".bin"), out, err);
    };
    if (!dir.ok() || !RunJobs(static_cast<int>(job_count), jobs, run, dir, &error)) {
        std::cerr << "trainer: " << (dir.ok() ? error : "cannot make a private work folder") << "\n";
        return 1;
    }
    std::vector<Sample> samples;
    // The files are read by job number, so the order of the samples does not depend on which
    // worker finished first.
    for (size_t k = 0; k < job_count; ++k) {
        if (!SamplesRead(dir.File("eval-" + std::to_string(k) + ".bin"), &samples, &error)) {
            std::cerr << "trainer: " << error << "\n";
            return 1;
        }
    }
    std::cout << "evaluation of " << db_path << " (" << db.fonts.size() << " font sets, "
              << HeaderHash(bytes) << ")\n";
    SectionSizes(db, std::cout);
    if (!Tables("held-out lines", samples, names, tiers, db, jobs, std::cout, &error)) {
        std::cerr << "trainer: " << error << "\n";
        return 1;
    }
    return 0;
}

}  // namespace trainer
