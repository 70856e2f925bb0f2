/*
 * Turns a 9 x 9 grid of cell values into a six-byte shape key, and finds the characters listed
 * under that key or under the nearest ones. ShapeKeyCompute cuts the values into ink and
 * background, marks the background open to each side, labels the holes, counts the cells of each
 * label and derives flags from where the labels lie. These steps share one grid and each reads
 * what the one before it wrote, so their order is fixed. ShapeKeyLookup searches a two-level index
 * for an exact match and measures distances only when there is none. ShapeKeySetsOk checks the
 * index and lists more strictly than the lookup does.
 */
#include "classifier/shape_key.h"

#include <algorithm>

#include "foundation/bit_count.h"

namespace qel {
namespace {

constexpr int kN = 9;
constexpr int kLastCell = kN - 1;

uint8_t& At(ShapeGrid& g, int r, int c) {
    return g[static_cast<size_t>(kN * r + c)];
}
uint8_t At(const ShapeGrid& g, int r, int c) {
    return g[static_cast<size_t>(kN * r + c)];
}

// Side marks and hole labels count as background too, so a side marked later can run through cells
// that an earlier side has already marked.
bool Background(uint8_t v) {
    return v != kInkCell;
}

// Marks one side: the background runs from the edge inwards along each line,
// when the longest of them holds two cells or more.
template <typename CellOf>
void SideMark(ShapeGrid* g, uint8_t bit, CellOf cell) {
    // All runs are measured before any cell is marked, because the longest one decides whether the
    // side counts at all. A side whose runs are all 0 or 1 cell deep gets no mark; if one run
    // reaches 2, the runs of 1 are marked with it.
    int runs[kN];
    int longest = 0;
    for (int line = 0; line < kN; ++line) {
        int n = 0;
        while (n < kN && Background(*cell(*g, line, n))) {
            ++n;
        }
        runs[line] = n;
        longest = std::max(longest, n);
    }
    if (longest < 2) {
        return;
    }
    for (int line = 0; line < kN; ++line) {
        for (int i = 0; i < runs[line]; ++i) {
            *cell(*g, line, i) |= bit;
        }
    }
}

// Squeezes a count into two bits: 0 gives 0, 1 to 4 give 1, 5 to 9 give 2, and 10 or more give 3.
uint8_t CountLevel(int n) {
    return n == 0 ? 0 : n <= 4 ? 1 : n <= 9 ? 2 : 3;
}

// Starts inside out, so a box to which nothing was added has no lines to walk. Its edges mean
// something only after the first Add.
struct Box {
    int top = kN, bottom = -1, left = kN, right = -1;
    void Add(int r, int c) {
        top = std::min(top, r);
        bottom = std::max(bottom, r);
        left = std::min(left, c);
        right = std::max(right, c);
    }
};

// Summed level difference of two bytes of four 2-bit levels, half a byte at
// a time.
constexpr std::array<std::array<uint8_t, 16>, 16> MakeLevelDistanceTable() {
    // Each index is half a key byte and holds two levels. For 6 (levels 1 and 2) against 9 (levels
    // 2 and 1) the entry is 1 + 1 = 2; the largest entry is 6.
    std::array<std::array<uint8_t, 16>, 16> t{};
    for (int a = 0; a < 16; ++a) {
        for (int b = 0; b < 16; ++b) {
            int d1 = a / 4 - b / 4;
            int d2 = a % 4 - b % 4;
            t[static_cast<size_t>(a)][static_cast<size_t>(b)] =
                static_cast<uint8_t>((d1 < 0 ? -d1 : d1) + (d2 < 0 ? -d2 : d2));
        }
    }
    return t;
}
constexpr auto kLevelDistanceTable = MakeLevelDistanceTable();

int LevelDistance(uint8_t a, uint8_t b) {
    return kLevelDistanceTable[a >> 4][b >> 4] + kLevelDistanceTable[a & 15][b & 15];
}

// Reads the low byte first. There is no bounds check, so callers must know that `at` + 1 lies
// inside the span.
uint16_t U16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// One record of the lists set: its two key bytes and its list of alphabet
// indexes. Empty (size 0) when it does not fit inside `end`.
struct ListRecord {
    // The two key bytes are at `at` and `at` + 1 and the head byte at `at` + 2. `list_at` is the
    // first byte after the head in both forms.
    size_t at;
    size_t size;  // bytes of the whole record
    size_t list_at;
    size_t count;
    bool first_in_head;  // short form: the head holds the first index
};

ListRecord RecordAt(std::span<const uint8_t> lists, size_t at, size_t end) {
    ListRecord r{at, 0, at + 3, 0, false};
    if (at + 3 > end) {
        return r;
    }
    // The top two bits choose the form. Head 0x85 is short: 2 + 1 = 3 indexes, the first being 5
    // from the low six bits, in 5 bytes altogether. Head 0xC5 is long: 5 indexes, all after the
    // head, in 8 bytes.
    uint8_t head = lists[at + 2];
    if ((head >> 6) < 3) {
        r.count = static_cast<size_t>(head >> 6) + 1;
        r.first_in_head = true;
        r.size = r.count + 2;
    } else {
        r.count = head & 0x3F;
        r.size = r.count + 3;
    }
    // A record that would run past the end gets size 0, which tells the callers to stop. A
    // complete record takes at least 3 bytes, so a walk that adds the size moves forward each
    // time.
    if (at + r.size > end) {
        r.size = 0;
    }
    return r;
}

uint8_t RecordIndex(std::span<const uint8_t> lists, const ListRecord& r, size_t i) {
    if (r.first_in_head) {
        // In the short form the list after the head starts with the second index, hence the - 1.
        return i == 0 ? lists[r.at + 2] & 0x3F : lists[r.list_at + i - 1];
    }
    return lists[r.list_at + i];
}

// The index layout: n first-level entries, their end entry, then the
// second-level entries and their end entry.
struct IndexView {
    // First-level entries are numbered from 1 and second-level ones from 0, each entry being two
    // 16-bit values. With n = 2 the first-level entries are at bytes 4 and 8, their end entry at
    // 12, and the second level starts at 16.
    std::span<const uint8_t> index;
    size_t n = 0;
    size_t second_base = 0;
    size_t second_end = 0;  // number of the second level's end entry

    bool Open(std::span<const uint8_t> ix) {
        index = ix;
        if (ix.size() < 8) {
            return false;
        }
        n = U16(ix, 2);
        // Checked before the end entry is read, since n comes from the data itself. The last test
        // then makes sure that the second level and its end entry fit as well.
        if (4 + 4 * n + 4 > ix.size()) {
            return false;
        }
        second_base = 8 + 4 * n;
        second_end = U16(ix, 4 + 4 * n + 2);
        return second_base + 4 * second_end + 4 <= ix.size();
    }
    uint16_t PairA(size_t i) const { return U16(index, 4 + 4 * (i - 1)); }
    // Second-level entries of first-level entry i (1..n): [first, last).
    size_t GroupFirst(size_t i) const { return U16(index, 4 + 4 * (i - 1) + 2); }
    // A group ends where the next one begins, and for i = n this reads the end entry. That is why
    // the end entry has to be there.
    size_t GroupEnd(size_t i) const { return U16(index, 4 + 4 * i + 2); }
    uint16_t PairB(size_t j) const { return U16(index, second_base + 4 * j); }
    size_t Offset(size_t j) const { return U16(index, second_base + 4 * j + 2); }
    // Usable bounds of a second-level group, clipped into the index.
    bool GroupOk(size_t i, size_t* first, size_t* end) const {
        *first = GroupFirst(i);
        *end = GroupEnd(i);
        // Keeping the end at or below second_end means that Offset(j + 1) can be read for each j
        // in the group, the last one included.
        return *first <= *end && *end <= second_end;
    }
};

// Collects codes in the caller's buffer, which must have room for kShapeCodesMax. Duplicates are
// dropped, codes past the limit are ignored, and the order in which codes were found is kept.
struct Answer {
    uint8_t* codes;
    uint16_t count = 0;

    bool Holds(uint8_t c) const { return std::find(codes, codes + count, c) != codes + count; }
    void Append(uint8_t c) {
        if (count < kShapeCodesMax && !Holds(c)) {
            codes[count++] = c;
        }
    }
    void AppendRecord(std::span<const uint8_t> lists, const ListRecord& r) {
        for (size_t i = 0; i < r.count; ++i) {
            uint8_t index = RecordIndex(lists, r, i);
            // An index beyond the alphabet is skipped, so a bad record adds fewer codes and never
            // reads outside the string.
            if (index < kShapeAlphabetSize) {
                Append(static_cast<uint8_t>(kShapeAlphabet[index]));
            }
        }
    }
};

// Calls visit(record) for each record of second-level entry j that lies
// inside the lists set.
template <typename Visit>
void RecordsOf(const IndexView& v, std::span<const uint8_t> lists, size_t j, Visit visit) {
    size_t at = v.Offset(j);
    // The entry's own end is cut to the size of the lists, so an offset that is too large cannot
    // lead a read past them.
    size_t end = std::min(v.Offset(j + 1), lists.size());
    while (at < end) {
        ListRecord r = RecordAt(lists, at, end);
        // The visitor stops the walk by returning true, as the exact search does on a hit; the
        // near search returns false and sees every record up to the end.
        if (r.size == 0 || visit(r)) {
            return;
        }
        at += r.size;
    }
}

bool ExactSearch(const IndexView& v, std::span<const uint8_t> lists, const uint8_t* key,
                 Answer* answer) {
    // The key bytes are joined with the first one high, which must match the order of the stored
    // pairs. Bytes 0 and 1 choose the first level, 2 and 3 the second, and 4 and 5 are compared
    // with each record.
    uint16_t pair_a = static_cast<uint16_t>(key[0] << 8 | key[1]);
    uint16_t pair_b = static_cast<uint16_t>(key[2] << 8 | key[3]);
    // Counting from 1 matters for the unsigned bounds: when mid is 1, hi becomes 0 and the loop
    // ends, where a search from 0 would wrap round.
    size_t lo = 1;
    size_t hi = v.n;
    size_t found = 0;
    while (lo <= hi) {
        size_t mid = lo + (hi - lo) / 2;
        uint16_t a = v.PairA(mid);
        if (a == pair_a) {
            found = mid;
            break;
        }
        if (a < pair_a) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    size_t first = 0;
    size_t end = 0;
    if (found == 0 || !v.GroupOk(found, &first, &end)) {
        return false;
    }
    for (size_t j = first; j < end; ++j) {
        if (v.PairB(j) != pair_b) {
            continue;
        }
        bool hit = false;
        RecordsOf(v, lists, j, [&](const ListRecord& r) {
            if (lists[r.at] == key[4] && lists[r.at + 1] == key[5]) {
                answer->AppendRecord(lists, r);
                hit = true;
            }
            return hit;
        });
        // The first entry with the right pair settles the search. If none of its records has the
        // last two bytes, the answer is false and the lookup goes on to the near search.
        return hit;
    }
    return false;
}

void NearSearch(const IndexView& v, std::span<const uint8_t> lists, const uint8_t* key,
                Answer* answer) {
    // A record exactly at the limit is still accepted, since it counts as equal to the best; one
    // further away never is. Each nearer record lowers the bound for the rest of the scan.
    int best = kShapeNearLimit;
    for (size_t i = 1; i <= v.n; ++i) {
        uint16_t a = v.PairA(i);
        int da = LevelDistance(key[0], static_cast<uint8_t>(a >> 8)) +
                 LevelDistance(key[1], static_cast<uint8_t>(a & 0xFF));
        size_t first = 0;
        size_t end = 0;
        // Distances only grow as more key bytes are added, so a group already beyond the best
        // cannot hold a better record. With a best of 3, a group at 4 is skipped without reading
        // its entries.
        if (da > best || !v.GroupOk(i, &first, &end)) {
            continue;
        }
        for (size_t j = first; j < end; ++j) {
            uint16_t b = v.PairB(j);
            int db = da + LevelDistance(key[2], static_cast<uint8_t>(b >> 8)) +
                     LevelDistance(key[3], static_cast<uint8_t>(b & 0xFF));
            if (db > best) {
                continue;
            }
            RecordsOf(v, lists, j, [&](const ListRecord& r) {
                int d = db + LevelDistance(key[4], lists[r.at]) +
                        BitCount(static_cast<unsigned>(key[5] ^ lists[r.at + 1]));
                // A strictly nearer record throws away the codes gathered so far; an equally near
                // one adds to them. The result therefore holds codes from the smallest distance
                // only.
                if (d < best) {
                    best = d;
                    answer->count = 0;
                    answer->AppendRecord(lists, r);
                } else if (d == best && answer->count < 62) {
                    answer->AppendRecord(lists, r);
                }
                return false;
            });
        }
    }
}

}  // namespace

// The stored lists hold positions in this string, so its order and content belong to the data
// format: '0' is 0, '2' is 1, 'A' is 9 and 'a' is 27. Moving a character would change what the
// existing lists mean. There is no '1' and no 'C', 'O', 'S', 'U', 'V', 'W', 'X' or 'Z'.
const char kShapeAlphabet[] = "023456789ABDEFGHIJKLMNPQRTYabcdefghijklmnopqrstuvwxyz";

// Gives the position that a list would store, or -1 for a character outside the alphabet, such as
// '1'.
int ShapeAlphabetIndex(uint8_t c) {
    for (size_t i = 0; i < kShapeAlphabetSize; ++i) {
        if (static_cast<uint8_t>(kShapeAlphabet[i]) == c) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void ShapeGridSidesMark(ShapeGrid* grid) {
    // For left and right a line is a row, for top and bottom a column, and i counts inwards from
    // the edge in question. The bits are combined, so a cell open to the left (1) and to the top
    // (2) holds 3.
    SideMark(grid, kOpenLeft, [](ShapeGrid& g, int line, int i) { return &At(g, line, i); });
    SideMark(grid, kOpenRight,
             [](ShapeGrid& g, int line, int i) { return &At(g, line, kLastCell - i); });
    SideMark(grid, kOpenTop, [](ShapeGrid& g, int line, int i) { return &At(g, i, line); });
    SideMark(grid, kOpenBottom,
             [](ShapeGrid& g, int line, int i) { return &At(g, kLastCell - i, line); });
}

void ShapeGridRegionsLabel(ShapeGrid* grid) {
    ShapeGrid& g = *grid;
    static constexpr int kNeighbours[4][2] = {{1, 0}, {0, 1}, {0, -1}, {-1, 0}};
    // Spreads side marks into inner background cells that no straight run reached, until a sweep
    // changes nothing. A cell takes the first marked neighbour in the order below, right, left,
    // above, so that order decides the label where regions meet. Each repeated sweep has filled at
    // least one zero cell, so the loop ends.
    for (bool changed = true; changed;) {
        changed = false;
        // Only inner cells are filled, which keeps all four neighbours inside the grid.
        for (int r = 1; r < kLastCell; ++r) {
            for (int c = 1; c < kLastCell; ++c) {
                if (At(g, r, c) != 0) {
                    continue;
                }
                for (const auto& d : kNeighbours) {
                    uint8_t v = At(g, r + d[0], c + d[1]);
                    if (v != 0 && Background(v)) {
                        At(g, r, c) = v;
                        changed = true;
                        break;
                    }
                }
            }
        }
    }
    // Inner background cells still unreached are holes, numbered by the bands
    // of rows and of columns that hold hole cells.
    int row_band[kN];
    int col_band[kN];
    for (int pass = 0; pass < 2; ++pass) {
        int* band = pass == 0 ? row_band : col_band;
        // A band number goes up when a line without hole cells follows one with them. With holes
        // in rows 2 to 3 and 5 to 6, row 4 closes band 0 and the lower rows get 1.
        int next = 0;
        bool open = false;
        for (int line = 1; line < kLastCell; ++line) {
            bool any = false;
            for (int i = 1; i < kLastCell; ++i) {
                any |= (pass == 0 ? At(g, line, i) : At(g, i, line)) == 0;
            }
            if (any && !open) {
                open = true;
            } else if (!any && open) {
                open = false;
                ++next;
            }
            band[line] = next;
        }
    }
    for (int r = 1; r < kLastCell; ++r) {
        for (int c = 1; c < kLastCell; ++c) {
            if (At(g, r, c) == 0) {
                // Must wait until both passes are over, since they recognise hole cells by the
                // value 0. Two holes one above the other get 16 + 2 * 0 + 0 = 16 and 16 + 2 * 1 +
                // 0 = 18.
                At(g, r, c) = static_cast<uint8_t>(kHoleBase + 2 * row_band[r] + col_band[c]);
            }
        }
    }
}

void ShapeCountsCompute(ShapeGrid* grid, const uint8_t* features, ShapeDescription* out) {
    ShapeGrid& g = *grid;
    // Clears edge cells whose only mark comes from a side that this edge does not face. In the top
    // row this happens when no column is open two cells deep from the top. Cells with combined
    // marks stay. The grid is changed in place, so the cleared cells are missing from the boxes of
    // ShapeFlagsCompute too.
    for (int c = 0; c < kN; ++c) {
        for (int r : {0, kLastCell}) {
            if (At(g, r, c) == kOpenLeft || At(g, r, c) == kOpenRight) {
                At(g, r, c) = 0;
            }
        }
    }
    for (int r = 0; r < kN; ++r) {
        for (int c : {0, kLastCell}) {
            if (At(g, r, c) == kOpenTop || At(g, r, c) == kOpenBottom) {
                At(g, r, c) = 0;
            }
        }
    }
    out->cell_counts.fill(0);
    for (uint8_t v : g) {
        // Label v is counted at v - 1, so labels 1 to 18 fill places 0 to 17. Places 18 and 19 are
        // kept for the two ratios below.
        if (v >= 1 && v <= 18) {
            ++out->cell_counts[v - 1u];
        }
    }
    for (int i = 0; i < 2; ++i) {
        // The two values after the 81 cells are brought to the scale of the counts: 120 gives 12 -
        // 5 = 7, and anything below 60 gives 0.
        int ratio = features[81 + i];
        out->cell_counts[18 + static_cast<size_t>(i)] =
            static_cast<uint8_t>(std::max(0, ratio / 10 - 5));
    }
    for (size_t b = 0; b < 5; ++b) {
        uint8_t levels = 0;
        for (size_t j = 0; j < 4; ++j) {
            // The first count of the four ends in the top two bits. Counts 3, 0, 6 and 12 have
            // levels 1, 0, 2 and 3 and give 0x4B.
            levels = static_cast<uint8_t>(levels << 2 | CountLevel(out->cell_counts[4 * b + j]));
        }
        out->key[b] = levels;
    }
}

namespace {

// Whether some line of the box (a column, or a row when across) holds the
// value in two separate runs.
uint8_t RegionSplit(uint8_t value, int first_col, int last_col, int first_row, int last_row,
                    const ShapeGrid& grid, bool across) {
    int lines_from = across ? first_row : first_col;
    int lines_to = across ? last_row : last_col;
    int from = across ? first_col : first_row;
    int to = across ? last_col : last_row;
    for (int line = lines_from; line <= lines_to; ++line) {
        int runs = 0;
        bool in = false;
        for (int i = from; i <= to; ++i) {
            bool hit = (across ? At(grid, line, i) : At(grid, i, line)) == value;
            // A run is counted where a cell with the value follows one without it, or at the start
            // of the line. A column with the value in rows 1 to 2 and 5 to 6 has two runs and ends
            // the search.
            runs += hit && !in ? 1 : 0;
            in = hit;
        }
        if (runs >= 2) {
            return 1;
        }
    }
    return 0;
}

}  // namespace

uint8_t ShapeRegionSplitInColumn(uint8_t value, int first_col, int last_col, int first_row,
                                 int last_row, const ShapeGrid& grid) {
    return RegionSplit(value, first_col, last_col, first_row, last_row, grid, false);
}

uint8_t ShapeRegionSplitInRow(uint8_t value, int first_col, int last_col, int first_row,
                              int last_row, const ShapeGrid& grid) {
    return RegionSplit(value, first_col, last_col, first_row, last_row, grid, true);
}

void ShapeFlagsCompute(const ShapeGrid& grid, ShapeDescription* out) {
    // A cell must hold exactly one of these values to enter a box; a cell open to two sides, with
    // a combined label, belongs to none. The counts in `out` must come from the same grid, since
    // they serve below to tell which boxes are filled.
    Box box[5];  // regions 1, 2, 4, 8, 16
    static constexpr uint8_t kValues[5] = {kOpenLeft, kOpenTop, kOpenRight, kOpenBottom,
                                           kHoleBase};
    for (int r = 0; r < kN; ++r) {
        for (int c = 0; c < kN; ++c) {
            for (int i = 0; i < 5; ++i) {
                if (At(grid, r, c) == kValues[i]) {
                    box[i].Add(r, c);
                }
            }
        }
    }
    const auto& n = out->cell_counts;
    const Box& left = box[0];
    const Box& right = box[2];
    const Box& hole = box[4];
    auto split_col = [&](int i) {
        const Box& b = box[i];
        return ShapeRegionSplitInColumn(kValues[i], b.left, b.right, b.top, b.bottom, grid) != 0;
    };
    auto split_row = [&](int i) {
        const Box& b = box[i];
        return ShapeRegionSplitInRow(kValues[i], b.left, b.right, b.top, b.bottom, grid) != 0;
    };
    uint8_t flags = 0;
    // Compares where the regions begin and end and not just whether they exist. With the left
    // opening in rows 1 to 3 and the right one in rows 5 to 7, 5 > 1 and 7 >= 3 set the flag. The
    // two hole flags work the same way with the directions turned round.
    if (n[0] != 0 && n[3] != 0 && right.top > left.top && right.bottom >= left.bottom) {
        flags |= kRightOpeningLower;
    }
    if (n[0] != 0 && n[15] != 0 && hole.top < left.top && hole.bottom <= left.bottom) {
        flags |= kHoleAboveLeftOpening;
    }
    if (n[3] != 0 && n[15] != 0 && hole.top < right.top && hole.bottom <= right.bottom) {
        flags |= kHoleAboveRightOpening;
    }
    // Openings to the sides and holes are searched along columns, openings at the top and bottom
    // along rows. The left needs at least 6 cells and the right at least 3 before a split counts.
    // For the others the count only saves a search, because two runs need two cells anyway.
    if (n[0] > 5 && split_col(0)) {
        flags |= kLeftOpeningSplit;
    }
    if (n[1] > 1 && split_row(1)) {
        flags |= kTopOpeningSplit;
    }
    if (n[3] > 2 && split_col(2)) {
        flags |= kRightOpeningSplit;
    }
    if (n[7] > 1 && split_row(3)) {
        flags |= kBottomOpeningSplit;
    }
    if (n[15] > 1 && split_col(4)) {
        flags |= kHoleSplit;
    }
    out->key[5] = flags;
}

// `features` must hold 83 values: the 81 cells row by row and the two ratios that
// ShapeCountsCompute reads after them.
void ShapeKeyCompute(const uint8_t* features, ShapeDescription* out) {
    int sum = 0;
    for (size_t i = 0; i < 81; ++i) {
        sum += features[i];
    }
    // This is two thirds of the mean cell value, as 2 / 243 is 2/3 divided by 81. A sum of 8100
    // has mean 100 and gives 66. When the sum is below 122 the threshold is 0 and every cell
    // becomes ink, a blank grid included.
    int thr = 2 * sum / 243;
    ShapeGrid grid;
    for (size_t i = 0; i < 81; ++i) {
        grid[i] = features[i] >= thr ? kInkCell : 0;
    }
    ShapeGridSidesMark(&grid);
    ShapeGridRegionsLabel(&grid);
    ShapeCountsCompute(&grid, features, out);
    ShapeFlagsCompute(grid, out);
}

// The same measure as in NearSearch: level differences over the first five bytes, then one for
// each flag that differs. The two have to stay in step if distances are to be compared with the
// search's limit.
int ShapeKeyDistance(const uint8_t* a, const uint8_t* b) {
    int d = 0;
    for (size_t i = 0; i < 5; ++i) {
        d += LevelDistance(a[i], b[i]);
    }
    return d + BitCount(static_cast<unsigned>(a[5] ^ b[5]));
}

uint16_t ShapeKeyLookup(std::span<const uint8_t> lists, std::span<const uint8_t> index,
                        const uint8_t* key, uint8_t* codes) {
    IndexView v;
    // Writes straight into `codes`, which needs room for kShapeCodesMax. An index that does not
    // open gives 0, as does a key with nothing near enough.
    Answer answer{codes};
    if (!v.Open(index)) {
        return 0;
    }
    if (!ExactSearch(v, lists, key, &answer)) {
        answer.count = 0;
        NearSearch(v, lists, key, &answer);
    }
    return answer.count;
}

void ShapeKeyCandidates(const ShapeDescription* description, std::span<const uint8_t> lists,
                        std::span<const uint8_t> index, uint16_t* count, uint8_t* codes) {
    *count = ShapeKeyLookup(lists, index, description->key.data(), codes);
}

bool ShapeKeySetsOk(std::span<const uint8_t> lists, std::span<const uint8_t> index) {
    IndexView v;
    if (!v.Open(index)) {
        return false;
    }
    // First level: ascending keys whose groups follow one another.
    for (size_t i = 1; i <= v.n; ++i) {
        size_t first = 0;
        size_t end = 0;
        // The keys must rise strictly because ExactSearch halves the range by them. A group's end
        // is the next one's start, so checking the first start here and the last end below shows
        // that the groups cover the second level without gaps.
        if ((i > 1 && v.PairA(i) <= v.PairA(i - 1)) || !v.GroupOk(i, &first, &end) ||
            (i == 1 && first != 0)) {
            return false;
        }
        for (size_t j = first + 1; j < end; ++j) {
            // Strictly rising pairs mean that a pair occurs once in its group, which is what lets
            // ExactSearch stop at the first match.
            if (v.PairB(j) <= v.PairB(j - 1)) {
                return false;
            }
        }
    }
    if (v.n > 0 && v.GroupEnd(v.n) != v.second_end) {
        return false;
    }
    // Second level: offsets ascending inside the lists, each group filled
    // exactly by its records.
    for (size_t j = 0; j < v.second_end; ++j) {
        size_t at = v.Offset(j);
        size_t end = v.Offset(j + 1);
        if (at > end || end > lists.size()) {
            return false;
        }
        while (at < end) {
            ListRecord r = RecordAt(lists, at, end);
            // Size 0 means that the record crosses the end of its entry. A long form with fewer
            // than 4 indexes is refused because the short form covers 1 to 3, so each list length
            // has one encoding.
            if (r.size == 0 || r.count == 0 || (!r.first_in_head && r.count < 4)) {
                return false;
            }
            bool seen[kShapeAlphabetSize] = {};
            for (size_t i = 0; i < r.count; ++i) {
                uint8_t index_value = RecordIndex(lists, r, i);
                // The range test comes first, since the value is then used to index `seen`. A list
                // that names the same character twice is refused.
                if (index_value >= kShapeAlphabetSize || seen[index_value]) {
                    return false;
                }
                seen[index_value] = true;
            }
            at += r.size;
        }
    }
    return true;
}

}  // namespace qel
