#include "passes/image_agreement.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "classifier/char_tables.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "classifier/sample_propagation.h"
#include "classifier/sample_verify.h"
#include "classifier/word_verify_entry.h"
#include "foundation/bit_count.h"
#include "postproc/verify_outcome.h"

namespace qel {

namespace {

// Each byte with its bits in the opposite order.
constexpr std::array<uint8_t, 256> kReversed = [] {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
        int r = 0;
        for (int bit = 0; bit < 8; ++bit) {
            r |= ((v >> bit) & 1) << (7 - bit);
        }
        t[static_cast<size_t>(v)] = static_cast<uint8_t>(r);
    }
    return t;
}();

// Each byte of the word with its bits in the opposite order.
constexpr uint64_t BytesReversed(uint64_t v) {
    v = ((v >> 1) & 0x5555555555555555ULL) | ((v & 0x5555555555555555ULL) << 1);
    v = ((v >> 2) & 0x3333333333333333ULL) | ((v & 0x3333333333333333ULL) << 2);
    return ((v >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((v & 0x0F0F0F0F0F0F0F0FULL) << 4);
}

// The set bits of two words, counted together.
inline int BitCountPair(uint64_t x, uint64_t y) {
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    y = y - ((y >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    y = (y & 0x3333333333333333ULL) + ((y >> 2) & 0x3333333333333333ULL);
    uint64_t v = x + y;  // 8 at most a nibble
    v = (v & 0x0F0F0F0F0F0F0F0FULL) + ((v >> 4) & 0x0F0F0F0F0F0F0F0FULL);
    return static_cast<int>((v * 0x0101010101010101ULL) >> 56);
}

// The pixels that differ between a's rows and b's lying dy rows lower and
// dx columns further right (|dy|, |dx| at most 1; each image is 63 columns
// at most where it is moved right), counted until they reach `stop`.
int ImagesDiffer(const GlyphImage& a, const GlyphImage& b, int dy, int dx, int stop) {
    const int ha = static_cast<int>(a.rows.size());
    const int hb = static_cast<int>(b.rows.size());
    // Moving b a column left is moving a a column right.
    const int shift_a = dx < 0 ? -dx : 0;
    const int shift_b = dx > 0 ? dx : 0;
    // Rows of a alone and of b alone above and below the rows both cover.
    const int top = std::max(0, dy);
    const int bottom = std::min(ha, hb + dy);
    int count = 0;
    for (int y = std::min(0, dy); y < top; ++y) {
        count +=
            BitCount(y >= 0 ? a.rows[static_cast<size_t>(y)] : b.rows[static_cast<size_t>(y - dy)]);
    }
    for (int y = bottom; y < std::max(ha, hb + dy); ++y) {
        count +=
            BitCount(y < ha ? a.rows[static_cast<size_t>(y)] : b.rows[static_cast<size_t>(y - dy)]);
    }
    const uint64_t* ra = a.rows.data() + top;
    const uint64_t* rb = b.rows.data() + (top - dy);
    const int n = bottom - top;
    int i = 0;
    for (; i + 1 < n && count < stop; i += 2) {
        count += BitCountPair((ra[i] << shift_a) ^ (rb[i] << shift_b),
                              (ra[i + 1] << shift_a) ^ (rb[i + 1] << shift_b));
    }
    if (i < n && count < stop) {
        count += BitCount((ra[i] << shift_a) ^ (rb[i] << shift_b));
    }
    return count;
}

}  // namespace

bool GlyphImageMake(const GlyphRecord* g, GlyphImage* out) {
    const int w = GlyphWidth(g);
    const int h = GlyphHeight(g);
    const int from = g->rect.left & ~7;
    const int skip = g->rect.left - from;  // columns of the first byte left of the box
    const int bytes = (g->rect.right - from + 7) / 8;
    if (g->bitmap == nullptr || w <= 0 || h <= 0 || h > kImageRowsMax || w > kImageColumnsMax ||
        bytes > g->bytes_per_row) {
        return false;
    }
    // Columns right of the box in the last byte are not the glyph's.
    const uint64_t box = w == 64 ? ~uint64_t{0} : (uint64_t{1} << w) - 1;
    // Only the glyph's h rows are filled and read.
    std::array<uint64_t, kImageRowsMax> rows;
    uint64_t any = 0;
    uint32_t ink = 0;
    int first = -1;
    int last = -1;
    // The box's w <= 64 columns start `skip` < 8 into the first byte, so
    // they span 9 bytes at most, and the ninth only when skip > 0.
    const int whole = std::min(bytes, 8);
    // Eight bytes are read at once where they lie before the last byte of
    // the box's last row; what lies right of the box is masked off.
    const size_t end = static_cast<size_t>(h - 1) * g->bytes_per_row + static_cast<size_t>(bytes);
    for (int y = 0; y < h; ++y) {
        const size_t at = static_cast<size_t>(y) * g->bytes_per_row;
        const uint8_t* row = g->bitmap + at;
        uint64_t bits = 0;
        if (std::endian::native == std::endian::little && at + 8 <= end) {
            std::memcpy(&bits, row, 8);
            bits = BytesReversed(bits);
        } else {
            for (int j = 0; j < whole; ++j) {
                bits |= uint64_t{kReversed[row[j]]} << (8 * j);
            }
        }
        bits >>= skip;
        if (bytes > 8) {
            bits |= uint64_t{kReversed[row[8]]} << (64 - skip);
        }
        bits &= box;
        rows[static_cast<size_t>(y)] = bits;
        if (bits != 0) {
            first = first < 0 ? y : first;
            last = y;
            any |= bits;
            ink += static_cast<uint32_t>(BitCount(bits));
        }
    }
    if (first < 0) {
        return false;
    }
    // The ink's box inside the glyph's: images compare from its corner.
    const int left = std::countr_zero(any);
    out->rows.assign(rows.begin() + first, rows.begin() + last + 1);
    out->ink = ink;
    if (left != 0) {
        for (uint64_t& bits : out->rows) {
            bits >>= left;
        }
    }
    out->width = static_cast<uint16_t>(64 - std::countl_zero(any >> left));
    return true;
}

int GlyphImageDistance(const GlyphImage& a, const GlyphImage& b, int limit) {
    const int ha = static_cast<int>(a.rows.size());
    const int hb = static_cast<int>(b.rows.size());
    if (ha == 0 || hb == 0 || std::abs(ha - hb) > 1 || std::abs(a.width - b.width) > 1) {
        return kImageFar;
    }
    const int mean_ink = std::max<int>(1, static_cast<int>((a.ink + b.ink) / 2));
    // Differences past the limit need not be counted.
    const int stop = limit >= kImageFar ? 0x7FFFFFFF : limit * mean_ink / 100 + 1;
    // However they lie, the pixels that differ are at least the difference
    // of their ink.
    if (std::abs(static_cast<int>(a.ink) - static_cast<int>(b.ink)) >= stop) {
        return kImageFar;
    }
    // Both images start at their ink's corner; one a pixel larger lies
    // either at the corner or a pixel in.
    const int dxs[2] = {0, a.width - b.width};
    const int dys[2] = {0, ha - hb};
    int best = stop;
    for (int dy : dys) {
        for (int dx : dxs) {
            best = std::min(best, ImagesDiffer(a, b, dy, dx, best));
            if (dx == 0 && dxs[1] == 0) {
                break;
            }
        }
        if (dys[1] == 0) {
            break;
        }
    }
    if (best >= stop) {
        return kImageFar;
    }
    return std::min(kImageFar, best * 100 / mean_ink);
}

namespace {

// Each byte spread over a word: bit k of the byte as byte k of the word.
constexpr std::array<uint64_t, 256> kBitsAsBytes = [] {
    std::array<uint64_t, 256> t{};
    for (size_t v = 0; v < 256; ++v) {
        for (int bit = 0; bit < 8; ++bit) {
            t[v] |= static_cast<uint64_t>((v >> bit) & 1) << (8 * bit);
        }
    }
    return t;
}();

}  // namespace

void GlyphImageProfileMake(const GlyphImage& image, GlyphImageProfile* out) {
    out->rows.fill(0);
    out->columns.fill(0);
    const size_t high = std::min<size_t>(image.rows.size(), kImageRowsMax);
    // The columns' ink counted eight columns a word, a byte each: 128 at
    // most.
    std::array<uint64_t, kImageColumnsMax / 8> columns{};
    const size_t words = (std::min<size_t>(image.width, kImageColumnsMax) + 7) / 8;
    for (size_t y = 0; y < high; ++y) {
        const uint64_t row = image.rows[y];
        out->rows[y + kProfileLead] = static_cast<uint8_t>(BitCount(row));  // 64 at most
        for (size_t j = 0; j < words; ++j) {
            columns[j] += kBitsAsBytes[(row >> (8 * j)) & 0xFF];
        }
    }
    for (size_t x = 0; x < 8 * words; ++x) {
        const auto ink = static_cast<uint8_t>(columns[x / 8] >> (8 * (x % 8)));
        out->columns[x + kProfileLead] = std::min<uint8_t>(ink, 127);
    }
}

namespace {

// The sum of the differences of a's counts and b's, a's count k against
// b's k - shift (shift -1, 0 or 1), over the n counts of the longer and
// one either side; counted eight at a time until it reaches `stop`. With
// counts below 128, 128 + one less the other is a byte that borrows from
// no neighbour.
template <size_t N>
int ProfilesDiffer(const std::array<uint8_t, N>& a, const std::array<uint8_t, N>& b, int n,
                   int shift, int stop) {
    static_assert(kProfileLead == 8 && N % 8 == 0, "whole words of counts, a word ahead");
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    constexpr uint64_t kLow = ~kHigh;
    constexpr uint64_t kPairs = 0x00FF00FF00FF00FFULL;
    // Words from count -4 on: both reads stay within the zeros around the
    // counts.
    const auto end = static_cast<size_t>(n + 2) + kProfileLead;
    int sum = 0;
    for (size_t p = kProfileLead - 4; p < end && sum < stop; p += 8) {
        uint64_t va = 0;
        uint64_t vb = 0;
        std::memcpy(&va, a.data() + p, 8);
        std::memcpy(&vb, b.data() + static_cast<size_t>(static_cast<int>(p) - shift), 8);
        const uint64_t ab = (va | kHigh) - vb;  // 128 + a - b a byte
        const uint64_t ba = (vb | kHigh) - va;
        const uint64_t a_larger = ((ab & kHigh) >> 7) * 0xFF;
        const uint64_t apart = ((ab & a_larger) | (ba & ~a_larger)) & kLow;
        // The eight differences summed in four 16-bit lanes, then in one.
        const uint64_t lanes = (apart & kPairs) + ((apart >> 8) & kPairs);
        sum += static_cast<int>((lanes * 0x0001000100010001ULL) >> 48);
    }
    return sum;
}

}  // namespace

bool GlyphImagesApart(const GlyphImage& a, const GlyphImageProfile& pa, const GlyphImage& b,
                      const GlyphImageProfile& pb, int limit) {
    const int ha = static_cast<int>(a.rows.size());
    const int hb = static_cast<int>(b.rows.size());
    if (ha == 0 || hb == 0 || std::abs(ha - hb) > 1 || std::abs(a.width - b.width) > 1) {
        return true;
    }
    // Images larger than a profile holds are not judged by it.
    const int high = std::max(ha, hb);
    const int wide = std::max<int>(a.width, b.width);
    if (limit >= kImageFar || high > kImageRowsMax || wide > kImageColumnsMax) {
        return false;
    }
    // The stop and the ways of laying them of GlyphImageDistance: b's row
    // y - dy under a's row y, b's column x - dx under a's column x.
    const int mean_ink = std::max<int>(1, static_cast<int>((a.ink + b.ink) / 2));
    const int stop = limit * mean_ink / 100 + 1;
    if (std::abs(static_cast<int>(a.ink) - static_cast<int>(b.ink)) >= stop) {
        return true;
    }
    // The columns first: they are fewer.
    const int dx = a.width - b.width;
    if (ProfilesDiffer(pa.columns, pb.columns, wide, 0, stop) >= stop &&
        (dx == 0 || ProfilesDiffer(pa.columns, pb.columns, wide, dx, stop) >= stop)) {
        return true;
    }
    const int dy = ha - hb;
    return ProfilesDiffer(pa.rows, pb.rows, high, 0, stop) >= stop &&
           (dy == 0 || ProfilesDiffer(pa.rows, pb.rows, high, dy, stop) >= stop);
}

uint64_t GlyphImageHash(const GlyphImage& image) {
    uint64_t h = image.width;
    for (uint64_t row : image.rows) {
        h = (h ^ row) * 0x100000001B3ULL;
        h ^= h >> 29;
    }
    return h;
}

bool GlyphImagesEqual(const GlyphImage& a, const GlyphImage& b) {
    return a.width == b.width && a.ink == b.ink && a.rows == b.rows;
}

namespace {

bool SharesBitmap(const GlyphRecord* a, const GlyphRecord* b) {
    return a != nullptr && b != nullptr && a->bitmap == b->bitmap;
}

}  // namespace

bool GlyphStandsAlone(const GlyphRecord* g) {
    return g->bitmap != nullptr && (g->flags & (kGlyphContinues | kGlyphPieceOfSplit)) == 0 &&
           !SharesBitmap(g, g->prev) && !SharesBitmap(g, g->next);
}

namespace {

constexpr int16_t kVerifyTrial = -2;
constexpr int16_t kVerifyWrite = 2;

}  // namespace

bool WordSuspect(const WordRecord* w) {
    return (w->flags & (kWordSuspect | kWordVerified1)) != 0;
}

bool ReadingMayBecome(uint8_t own, uint8_t code) {
    return !CodeIsLetter(own) || (CodeIsLetter(code) && CodeIsUpper(code) == CodeIsUpper(own));
}

bool WordVerifiesWith(PostProcContext* verify, REPage* page, WordRecord* w,
                      const GlyphChange* changes, size_t n) {
    std::array<uint16_t, kChangesPerWord> codes{};
    std::array<uint16_t, kChangesPerWord> alts{};
    const uint16_t flags = w->flags;
    for (size_t i = 0; i < n; ++i) {
        GlyphRecord* g = changes[i].glyph;
        codes[i] = g->code;
        alts[i] = g->alt_offset;
        g->code = static_cast<uint16_t>((g->code & 0xFF00) | changes[i].code);
        g->alt_offset = 0;
    }
    const uint16_t r = WordVerify(verify, page, nullptr, w, kVerifyTrial);
    const bool doubtful = WordSuspect(w);
    for (size_t i = 0; i < n; ++i) {
        changes[i].glyph->code = codes[i];
        changes[i].glyph->alt_offset = alts[i];
    }
    w->flags = flags;
    // A word the verification accepted only as another text says nothing
    // for the reading tried.
    return (r >> 8) >= 1 && !doubtful && WordVerifyKeptLetters(verify);
}

void WordChangesApply(PostProcContext* verify, REPage* page, WordRecord* w,
                      const GlyphChange* changes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        GlyphRecord* g = changes[i].glyph;
        g->code = static_cast<uint16_t>((g->code & 0xFF00) | changes[i].code);
        g->alt_offset = 0;
    }
    WordVerify(verify, page, nullptr, w, kVerifyWrite);
}

bool WordChangesTry(PostProcContext* verify, REPage* page, WordRecord* w,
                    const GlyphChange* changes, size_t n) {
    if (n == 0 || WordVerifiesWith(verify, page, w, changes, 0)) {
        return false;
    }
    if (WordVerifiesWith(verify, page, w, changes, n)) {
        WordChangesApply(verify, page, w, changes, n);
        return true;
    }
    for (size_t i = 0; n > 1 && i < n; ++i) {
        if (WordVerifiesWith(verify, page, w, &changes[i], 1)) {
            WordChangesApply(verify, page, w, &changes[i], 1);
            return true;
        }
    }
    return false;
}

namespace {

// Boxes no more than a pixel apart either way: images GlyphImageDistance
// does not answer far at once.
bool BoxesNear(const GlyphImage& a, const GlyphImage& b) {
    return std::abs(static_cast<int>(a.rows.size()) - static_cast<int>(b.rows.size())) <= 1 &&
           std::abs(a.width - b.width) <= 1;
}

constexpr int kSameImageBelow = 8;  // two places of one image
constexpr int kNearBelow = 15;      // a poorly read image near a confident one
constexpr int kNearCopies = 3;      // places a near image needs to lend its reading
constexpr int kOwnMargin = 6;       // a copy of its own reading must be farther by this
constexpr size_t kImagesPerCode = 24;
constexpr size_t kComparedOutright = 3;  // images a new one is compared with before its profile

// The confident images of the page, per reading; equal images are kept once.
class ConfidentImages {
  public:
    void Add(const GlyphRecord* g) {
        GlyphImage& image = scratch_;
        if (!GlyphImageMake(g, &image)) {
            return;
        }
        std::vector<GlyphImage>& list = lists_[GlyphCode(g)];
        std::vector<int>& copies = copies_[GlyphCode(g)];
        std::vector<Profile>& profiles = profiles_[GlyphCode(g)];
        // Most images are copies of one of the first; past those the
        // image's profile rules out most others before their images are
        // compared.
        bool profiled = false;
        for (size_t i = 0; i < list.size(); ++i) {
            if (profiled) {
                if (!profiles[i].made) {
                    GlyphImageProfileMake(list[i], &profiles[i].profile);
                    profiles[i].made = true;
                }
                if (GlyphImagesApart(list[i], profiles[i].profile, image, profile_,
                                     kSameImageBelow)) {
                    continue;
                }
            }
            if (GlyphImageDistance(list[i], image, kSameImageBelow) < kSameImageBelow) {
                ++copies[i];
                return;
            }
            if (!profiled && i + 1 == kComparedOutright) {
                GlyphImageProfileMake(image, &profile_);
                profiled = true;
            }
        }
        if (list.size() < kImagesPerCode) {
            list.push_back(image);
            profiles.push_back({profile_, profiled});
            copies.push_back(1);
            any_ = true;
        }
    }

    bool Empty() const { return !any_; }

    // The reading of the confident image nearest the probe, when it is the
    // probe's image, or near it and seen at several places, and no confident
    // image of `own` is nearly as near; 0 otherwise.
    uint8_t Agreeing(const GlyphImage& probe, uint8_t own) const {
        int best = kNearBelow;
        uint8_t code = 0;
        int own_best = kImageFar;
        for (int c = 0; c < kCodes; ++c) {
            if (c != own && !ReadingMayBecome(own, static_cast<uint8_t>(c))) {
                continue;
            }
            const std::vector<GlyphImage>& list = lists_[static_cast<size_t>(c)];
            for (size_t i = 0; i < list.size(); ++i) {
                // Boxes more than a pixel apart are far (kImageFar changes
                // neither best): skipped before the call.
                if (!BoxesNear(list[i], probe)) {
                    continue;
                }
                const int d = GlyphImageDistance(list[i], probe, kNearBelow + kOwnMargin);
                if (c == own) {
                    own_best = std::min(own_best, d);
                } else if (d < best && (d < kSameImageBelow ||
                                        copies_[static_cast<size_t>(c)][i] >= kNearCopies)) {
                    best = d;
                    code = static_cast<uint8_t>(c);
                }
            }
        }
        return code != 0 && own_best >= best + kOwnMargin ? code : 0;
    }

  private:
    static constexpr int kCodes = 256;
    std::array<std::vector<GlyphImage>, kCodes> lists_;
    std::array<std::vector<int>, kCodes> copies_;  // the places of each image
    // Each image's profile, made when a new image is first compared with
    // it by profile.
    struct Profile {
        GlyphImageProfile profile;
        bool made = false;
    };
    std::array<std::vector<Profile>, kCodes> profiles_;
    GlyphImage scratch_;  // the image being added, its rows kept between glyphs
    GlyphImageProfile profile_;
    bool any_ = false;
};

using Change = GlyphChange;

// The changes the confident images suggest for the word's poorly read glyphs.
size_t ChangesFind(REPage* page, WordRecord* w, const ConfidentImages& images,
                   std::array<Change, kChangesPerWord>* changes) {
    size_t n = 0;
    GlyphImage probe;
    for (GlyphRecord* g = w->first_glyph; g != nullptr && n < kChangesPerWord; g = g->next) {
        const uint8_t own = GlyphCharacter(page, g);
        if (!GlyphStandsAlone(g) || (g->score < kConfidentBelow && CodeIsAlnum(own)) ||
            CharShapeHas(own, kShapePunctuation | kShapeMarkOrDash)) {
            continue;
        }
        if (!GlyphImageMake(g, &probe)) {
            continue;
        }
        const uint8_t code = images.Agreeing(probe, own);
        if (code != 0) {
            (*changes)[n++] = {g, code};
        }
    }
    return n;
}

// One image of the page with every place of it: the words in page order
// (a word once), and the glyphs.
struct Cluster {
    GlyphImage image;
    std::vector<GlyphRecord*> glyphs;
    std::vector<WordRecord*> words;     // the failed ones first
    std::array<uint16_t, 256> codes{};  // how often each reading was given
    uint16_t failed_words = 0;
};

// The letters of the page grouped by image.
class PageImages {
  public:
    void Add(WordRecord* w, GlyphRecord* g) {
        GlyphImage& image = scratch_;
        if (!GlyphImageMake(g, &image)) {
            return;
        }
        const size_t h = image.rows.size();
        Cluster* into = nullptr;
        for (size_t r = h > 0 ? h - 1 : 0; r <= h + 1 && r < kRowLists && into == nullptr; ++r) {
            for (size_t i : by_rows_[r]) {
                // Boxes more than a pixel apart are far: skipped before the call.
                if (BoxesNear(clusters_[i].image, image) &&
                    GlyphImageDistance(clusters_[i].image, image, kSameImageBelow) <
                        kSameImageBelow) {
                    into = &clusters_[i];
                    break;
                }
            }
        }
        if (into == nullptr) {
            if (closed_ || h >= kRowLists) {
                return;
            }
            by_rows_[h].push_back(clusters_.size());
            clusters_.push_back(Cluster{image, {}, {}, {}, 0});
            into = &clusters_.back();
        }
        if (into->words.empty() || into->words.back() != w) {
            into->words.push_back(w);
            into->failed_words =
                static_cast<uint16_t>(into->failed_words + (WordSuspect(w) ? 1 : 0));
        }
        into->glyphs.push_back(g);
        ++into->codes[GlyphCode(g)];
    }

    // From now on places only join the images met in two failed words or
    // more; no image is added.
    void Close() {
        closed_ = true;
        for (std::vector<size_t>& list : by_rows_) {
            std::erase_if(list, [&](size_t i) { return clusters_[i].failed_words < 2; });
        }
    }

    std::vector<Cluster>& Clusters() { return clusters_; }

  private:
    static constexpr size_t kRowLists = kImageRowsMax + 2;
    std::array<std::vector<size_t>, kRowLists> by_rows_;
    std::vector<Cluster> clusters_;
    GlyphImage scratch_;  // the image being added, its rows kept between glyphs
    bool closed_ = false;
};

// The reading the cluster's places were given most.
uint8_t ClusterCode(const Cluster& c) {
    int best = 0;
    for (int i = 1; i < 256; ++i) {
        if (c.codes[static_cast<size_t>(i)] > c.codes[static_cast<size_t>(best)]) {
            best = i;
        }
    }
    return static_cast<uint8_t>(best);
}

// Whether the glyph may take the code: a letter of its own case, and no
// capital after a small letter.
bool PlaceMayRead(const GlyphRecord* g, uint8_t code) {
    const GlyphRecord* p = g->prev;
    return ReadingMayBecome(GlyphCode(g), code) &&
           !(CodeIsUpper(code) && p != nullptr && CodeIsLower(GlyphCode(p)));
}

// The cluster's glyphs in one word, given `code` for a trial.
size_t WordChanges(const Cluster& c, const WordRecord* w, uint8_t code,
                   std::array<Change, kChangesPerWord>* out) {
    size_t n = 0;
    for (GlyphRecord* g : c.glyphs) {
        if (n < kChangesPerWord && WordHasGlyph(w, g) && PlaceMayRead(g, code)) {
            (*out)[n++] = {g, code};
        }
    }
    return n;
}

constexpr size_t kTrialWords = 8;
constexpr size_t kTrialLettersAtLeast = 4;  // a shorter word verifies with too many readings
constexpr size_t kGuardLettersAtLeast = 3;

// The word's letters, in small letters.
std::string WordLetters(const WordRecord* w) {
    std::string s;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        if (CodeIsLetter(GlyphCode(g))) {
            s += static_cast<char>(CodeToLower(GlyphCode(g)));
        }
    }
    return s;
}

// How many of the words verify with the cluster's glyphs read as `code`.
int VerifiedCount(PostProcContext* verify, REPage* page, const Cluster& c,
                  const std::vector<WordRecord*>& words, uint8_t code) {
    int n = 0;
    for (WordRecord* w : words) {
        std::array<Change, kChangesPerWord> changes{};
        const size_t k = WordChanges(c, w, code, &changes);
        n += k != 0 && WordVerifiesWith(verify, page, w, changes.data(), k) ? 1 : 0;
    }
    return n;
}

// Of the letters of the cluster's reading's case, the one that makes the
// most of the failed words verify that fail with the cluster's own reading
// (at least two of them, and most), when most of the words that verify with
// the own reading verify with it too; 0 otherwise.
uint8_t ClusterReadingFind(PostProcContext* verify, REPage* page, const Cluster& c, uint8_t own) {
    // Words of other letters each: a word met again says nothing more.
    std::vector<WordRecord*> failing;  // words that fail with the own reading
    std::vector<WordRecord*> holding;  // words that verify with it
    std::vector<std::string> seen;
    for (WordRecord* w : c.words) {
        if (failing.size() == kTrialWords && holding.size() == kTrialWords) {
            break;
        }
        const std::string letters = WordLetters(w);
        if (letters.size() < kGuardLettersAtLeast ||
            std::find(seen.begin(), seen.end(), letters) != seen.end()) {
            continue;
        }
        seen.push_back(letters);
        const bool holds = !WordSuspect(w) || WordVerifiesWith(verify, page, w, nullptr, 0);
        if (holds && holding.size() < kTrialWords) {
            holding.push_back(w);
        } else if (!holds && failing.size() < kTrialWords &&
                   letters.size() >= kTrialLettersAtLeast) {
            failing.push_back(w);
        }
    }
    if (failing.size() < 2) {
        return 0;
    }
    const uint8_t first = CodeIsUpper(own) ? 'A' : 'a';
    int best = 0;
    uint8_t best_code = 0;
    for (uint8_t code = first; code < first + 26; ++code) {
        if (code == own) {
            continue;
        }
        const int k = VerifiedCount(verify, page, c, failing, code);
        if (k > best) {
            best = k;
            best_code = code;
        }
    }
    if (best < 2 || 3 * static_cast<size_t>(best) <= failing.size()) {
        return 0;
    }
    const int kept = VerifiedCount(verify, page, c, holding, best_code);
    return 2 * static_cast<size_t>(kept) >= holding.size() ? best_code : 0;
}

void ClustersRelabel(PostProcContext* verify, REPage* page, PageImages* images) {
    // The readings the images take; then each word of theirs takes every
    // one at once, or failing that each image's alone (a word may hold two
    // images of one letter that differ by a pixel).
    std::vector<std::pair<const Cluster*, uint8_t>> taken;
    for (const Cluster& c : images->Clusters()) {
        // Two failed words at least, and a quarter of its words.
        if (c.failed_words < 2 || 4 * c.failed_words <= c.words.size()) {
            continue;
        }
        const uint8_t own = ClusterCode(c);
        if (!CodeIsLetter(own)) {
            continue;
        }
        const uint8_t code = ClusterReadingFind(verify, page, c, own);
        if (code != 0) {
            taken.emplace_back(&c, code);
        }
    }
    std::vector<WordRecord*> done;
    for (const auto& [cluster, code] : taken) {
        for (WordRecord* w : cluster->words) {
            if (std::find(done.begin(), done.end(), w) != done.end()) {
                continue;
            }
            std::array<Change, kChangesPerWord> all{};
            size_t n = 0;
            for (const auto& [other, other_code] : taken) {
                std::array<Change, kChangesPerWord> some{};
                const size_t k = WordChanges(*other, w, other_code, &some);
                for (size_t i = 0; i < k && n < kChangesPerWord; ++i) {
                    all[n++] = some[i];
                }
            }
            std::array<Change, kChangesPerWord> own{};
            const size_t k = WordChanges(*cluster, w, code, &own);
            if (n > k && WordVerifiesWith(verify, page, w, all.data(), n)) {
                WordChangesApply(verify, page, w, all.data(), n);
                done.push_back(w);
            } else if (k != 0 && WordVerifiesWith(verify, page, w, own.data(), k)) {
                WordChangesApply(verify, page, w, own.data(), k);
                done.push_back(w);
            }
        }
    }
}

}  // namespace

void ImageAgreementPass(REPage* page) {
    PostProcContext* verify = SampleVerifierGet();
    if (page == nullptr || RecognizerContextGet() == nullptr || verify == nullptr) {
        return;
    }
    ConfidentImages images;
    bool suspects = false;
    PageWordsVisit(page, [&](WordRecord* w) {
        if (WordSuspect(w)) {
            suspects = true;
            return;
        }
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            if (g->score < kConfidentBelow && CodeIsAlnum(GlyphCode(g)) && GlyphStandsAlone(g)) {
                images.Add(g);
            }
        }
    });
    if (!suspects) {
        return;
    }
    PageWordsVisit(page, [&](WordRecord* w) {
        if (images.Empty() || !WordSuspect(w) || (w->flags & kWordNoReread) != 0) {
            return;
        }
        std::array<Change, kChangesPerWord> changes{};
        const size_t n = ChangesFind(page, w, images, &changes);
        WordChangesTry(verify, page, w, changes.data(), n);
    });
    // The images of the failed words first; the verified words' letters
    // then only join those met in two failed words.
    PageImages all;
    for (const bool failed : {true, false}) {
        PageWordsVisit(page, [&](WordRecord* w) {
            if (WordSuspect(w) != failed || (w->flags & kWordNoReread) != 0) {
                return;
            }
            for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                if (CodeIsLetter(GlyphCode(g)) && GlyphStandsAlone(g)) {
                    all.Add(w, g);
                }
            }
        });
        all.Close();
    }
    ClustersRelabel(verify, page, &all);
}

}  // namespace qel
