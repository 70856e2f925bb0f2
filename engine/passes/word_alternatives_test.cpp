// Word alternatives: the morphology tables decoded and checked, the four
// marking steps on hand-made tables, the combinations of doubtful glyphs, the
// tables' life at engine start (refusal, allocation failures), and a
// measurement over the system word list with letters made doubtful.
#include "passes/word_alternatives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "classifier/glyph_alternates.h"
#include "classifier/recognizer_test_env.h"
#include "classifier/vqdb_check.h"
#include "classifier/vqdb_fixture.h"
#include "classifier/vqdb_format.h"
#include "foundation/mem_state.h"

namespace qel::testing {
namespace {

constexpr uint8_t kAlt = 207;

// Raw tables as section B stores them, entries appended in the order given.
struct RawTables {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kMorphTablesBytes, 0);
    size_t prefixes = 0, suffixes = 0, groups = 0;

    uint8_t* PrefixAt(size_t k) { return bytes.data() + k * kMorphPrefixBytes; }
    uint8_t* SuffixAt(size_t k) {
        return bytes.data() + kMorphTableBytes[0] + k * kMorphSuffixBytes;
    }
    uint8_t* GroupAt(size_t k) {
        return bytes.data() + kMorphTableBytes[0] + kMorphTableBytes[1] + k * kMorphGroupBytes;
    }
    RawTables& Prefix(const std::string& letters, uint8_t min) {
        uint8_t* r = PrefixAt(prefixes++);
        std::memcpy(r, letters.data(), letters.size());
        r[11] = min;
        return *this;
    }
    // Letters in their usual spelling; stored from the last letter back.
    RawTables& Suffix(const std::string& letters, char rule, uint8_t min, uint8_t restore) {
        uint8_t* r = SuffixAt(suffixes++);
        std::string back(letters.rbegin(), letters.rend());
        std::memcpy(r, back.data(), back.size());
        r[11] = static_cast<uint8_t>(rule);
        r[13] = min;
        r[14] = restore;
        return *this;
    }
    RawTables& Group(const std::string& letters) {
        std::memcpy(GroupAt(groups++), letters.data(), letters.size());
        return *this;
    }
};

// A few entries of each kind, in the tables' order.
RawTables SmallTables() {
    RawTables t;
    t.Prefix("counter", 7).Prefix("co", 2).Prefix("re", 2).Prefix("un", 2);
    // Grouped by their last letters: d, g, n, s.
    t.Suffix("ied", '2', 3, 3).Suffix("ing", '3', 3, 0).Suffix("ation", '3', 3, 0);
    t.Suffix("ian", '3', 3, 0).Suffix("ion", '3', 3, 0).Suffix("ies", '1', 3, 3);
    t.Group("ll").Group("tch").Group("th");
    return t;
}

// "b[ae]ll" -> b, 207, a, e, 0, l, l; "{191}" is one code by number.
std::vector<uint8_t> Codes(const std::string& s) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '[') {
            out.push_back(kAlt);
            for (++i; s[i] != ']'; ++i) {
                if (s[i] == '{') {
                    size_t end = s.find('}', i);
                    out.push_back(static_cast<uint8_t>(std::stoi(s.substr(i + 1, end - i - 1))));
                    i = end;
                } else {
                    out.push_back(static_cast<uint8_t>(s[i]));
                }
            }
            out.push_back(0);
        } else if (s[i] == '{') {
            size_t end = s.find('}', i);
            out.push_back(static_cast<uint8_t>(std::stoi(s.substr(i + 1, end - i - 1))));
            i = end;
        } else {
            out.push_back(static_cast<uint8_t>(s[i]));
        }
    }
    return out;
}

std::string Text(const uint8_t* codes, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (codes[i] >= 32 && codes[i] < 127) {
            s += static_cast<char>(codes[i]);
        } else {
            s += "{" + std::to_string(codes[i]) + "}";
        }
    }
    return s;
}

// A record over tables decoded from raw bytes, outside the memory manager.
class Morphology {
  public:
    explicit Morphology(const std::vector<uint8_t>& raw) : tables_(new WordAltTables{}) {
        status_ = MorphologyTablesDecode(raw, tables_.get());
        MorphologyTablesIndex(tables_.get());
        WordAltRecordWire(&record_, tables_.get());
    }
    Status status() const { return status_; }
    WordAltRecord* record() { return &record_; }
    WordAltTables* tables() { return tables_.get(); }

    bool Try(const std::vector<uint8_t>& codes) {
        std::memset(record_.codes, 0, kWordAltBytes);
        std::memcpy(record_.codes, codes.data(), codes.size());
        record_.length = static_cast<uint16_t>(codes.size());
        return WordAlternativesTry(&record_);
    }
    std::string Result() const { return Text(record_.codes, record_.length); }
    std::string Marks() const {
        std::string s;
        for (uint16_t i = 0; i < record_.length; ++i) {
            s += static_cast<char>('0' + record_.marks[i]);
        }
        return s;
    }

  private:
    std::unique_ptr<WordAltTables> tables_;
    WordAltRecord record_{};
    Status status_ = 0;
};

TEST(MorphologyTablesDecodeTest, RefusesTablesThatBreakTheFormat) {
    struct Case {
        const char* what;
        void (*spoil)(RawTables&);
    };
    const Case cases[] = {
        {"a digit in a prefix", [](RawTables& t) { t.PrefixAt(0)[2] = '3'; }},
        {"a capital in a group", [](RawTables& t) { t.GroupAt(0)[0] = 'L'; }},
        {"a letter after the padding", [](RawTables& t) { t.PrefixAt(1)[5] = 'x'; }},
        {"a group whose letters run into its fourth byte",
         [](RawTables& t) { t.GroupAt(1)[3] = 'x'; }},
        {"prefix lists out of order",
         [](RawTables& t) { std::swap_ranges(t.PrefixAt(2), t.PrefixAt(3), t.PrefixAt(3)); }},
        {"an entry after an unused one",
         [](RawTables& t) { std::fill(t.PrefixAt(2), t.PrefixAt(3), uint8_t{0}); }},
        {"an unused entry that is not zero", [](RawTables& t) { t.SuffixAt(20)[13] = 1; }},
        {"a prefix minimum of 0", [](RawTables& t) { t.PrefixAt(0)[11] = 0; }},
        {"a prefix minimum past its letters", [](RawTables& t) { t.PrefixAt(1)[11] = 3; }},
        {"a suffix rule '6'", [](RawTables& t) { t.SuffixAt(0)[11] = '6'; }},
        {"a suffix minimum of 0", [](RawTables& t) { t.SuffixAt(2)[13] = 0; }},
        {"a restore past the suffix", [](RawTables& t) { t.SuffixAt(1)[14] = 5; }},
        {"a suffix that never shortens the stem", [](RawTables& t) { t.Suffix("zy", '2', 1, 1); }},
    };
    {
        Morphology good(SmallTables().bytes);
        EXPECT_EQ(good.status(), 0);
        EXPECT_TRUE(VqdbMorphologyTablesOk(SmallTables().bytes));
    }
    for (const Case& c : cases) {
        RawTables t = SmallTables();
        c.spoil(t);
        Morphology m(t.bytes);
        EXPECT_EQ(m.status(), kVqdbBadFile) << c.what;
        std::string why;
        EXPECT_FALSE(VqdbMorphologyTablesOk(t.bytes, &why)) << c.what;
        EXPECT_NE(why.find(" entry "), std::string::npos) << c.what << ": " << why;
    }
    std::vector<uint8_t> short_raw(kMorphTablesBytes - 1, 0);
    WordAltTables tables{};
    EXPECT_EQ(MorphologyTablesDecode(short_raw, &tables), kVqdbBadFile);
    // The writer's fixture tables keep the format.
    auto fixture = VqdbFixtureMorphology();
    std::vector<uint8_t> raw;
    for (const auto& part : fixture) {
        raw.insert(raw.end(), part.begin(), part.end());
    }
    EXPECT_EQ(MorphologyTablesDecode(raw, &tables), 0);
}

// Full tables (no unused entry ends the last list) followed in memory by
// entries that would apply: every list stops at its table's last entry.
TEST(MorphologyTablesDecodeTest, FullTablesEndTheirLastListAtTheTable) {
    RawTables t;
    for (size_t k = 0; k + 1 < kMorphPrefixEntries; ++k) {
        t.Prefix("ab", 2);
    }
    t.Prefix("zx", 2);
    for (size_t k = 0; k < kMorphSuffixEntries; ++k) {
        t.Suffix("qz", '3', 2, 0);  // stored "zq": a 'z' prefix list would take it
    }
    for (size_t k = 0; k < kMorphGroupEntries; ++k) {
        t.Group("zy");
    }
    Morphology m(t.bytes);
    ASSERT_EQ(m.status(), 0);
    const MorphIndex& p = m.tables()->prefix_index;
    EXPECT_EQ(p.list['b' - 'a'], &m.tables()->prefixes[kMorphPrefixEntries - 1]);
    EXPECT_EQ(p.list['z' - 'a'], &m.tables()->prefixes[kMorphPrefixEntries - 1]);
    EXPECT_EQ(p.end, m.tables()->prefixes + kMorphPrefixEntries);

    uint8_t zq[] = "zqzz";
    uint16_t counter = 0;
    EXPECT_EQ(PrefixMatch(m.record(), zq, 4, &counter), 0) << "ran into the suffix table";
    uint8_t zz[] = "aaazz";  // the groups' "zy" follows the suffixes in memory
    counter = 0;
    EXPECT_EQ(SuffixMatch(m.record(), zz, 5, &counter), 5) << "ran into the group table";
    // The code buffer follows the groups: make it read as a group "zz".
    std::memset(m.record()->codes, 0, kWordAltBytes);
    m.record()->codes[0] = 'z';
    m.record()->codes[1] = 'z';
    m.record()->codes[offsetof(MorphEntry, length)] = 2;
    uint8_t word[] = "azzzzz";
    uint8_t marks[8] = {};
    EXPECT_FALSE(LetterGroupsMark(m.record(), word, 6, marks)) << "ran into the code buffer";
}

TEST(WordMorphologyTest, PrefixMatchCases) {
    Morphology m(SmallTables().bytes);
    struct Case {
        const char* word;
        uint16_t answer;
        uint16_t counter;
    } cases[] = {
        {"reopen", 2, 0},      {"(reopen", 2, 1}, {"re-open", 2, 0},
        {"counterpart", 7, 0}, {"coat", 2, 0},    {"c-ounterfeit", 8, 0},
        {"Reopen", 0, 0},      {"((re", 2, 2},    {"(((", 0, 3},
        {"ran", 0, 0},         {"uncle", 2, 0},   {"counte", 2, 0},
        {"u", 0, 0},           {"", 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> w(c.word, c.word + std::strlen(c.word));
        uint16_t counter = 0;
        EXPECT_EQ(PrefixMatch(m.record(), w.data(), static_cast<uint16_t>(w.size()), &counter),
                  c.answer)
            << c.word;
        EXPECT_EQ(counter, c.counter) << c.word;
    }
}

TEST(WordMorphologyTest, SuffixMatchCases) {
    Morphology m(SmallTables().bytes);
    Morphology none(RawTables().bytes);
    struct Case {
        Morphology* tables;
        const char* word;
        uint16_t answer;
        uint16_t counter;
        const char* after;  // the word after the spelling rule
    } cases[] = {
        // A plural s set aside, a 3-letter suffix, no entry for the fourth letter.
        {&m, "wantings", 4, 0, "wantings"}, {&none, "notes", 4, 0, "notes"},
        {&none, "boxes", 5, 0, "boxes"},    {&none, "classes", 7, 0, "classes"},
        {&none, "glass", 5, 0, "glass"},    {&none, "bus", 3, 0, "bus"},
        {&none, "skies", 5, 0, "skies"},   // i, e, s: no plural
        {&m, "cities", 3, 0, "cityes"},    // ies restores y
        {&m, "applied", 4, 0, "appleed"},  // ied restores e, which stays off the stem
        {&m, "motion", 2, 0, "motion"},    // ation matches its last four letters
        {&m, "going.", 2, 1, "going."},     {&m, "goi-ng", 2, 0, "goi-ng"},
        {&m, "...", 3, 3, "..."},           {&m, "", 0, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> w(c.word, c.word + std::strlen(c.word));
        uint16_t counter = 0;
        EXPECT_EQ(
            SuffixMatch(c.tables->record(), w.data(), static_cast<uint16_t>(w.size()), &counter),
            c.answer)
            << c.word;
        EXPECT_EQ(counter, c.counter) << c.word;
        EXPECT_EQ(std::string(w.begin(), w.end()), c.after) << c.word;
    }
}

TEST(WordMorphologyTest, MarksOfTheFourSteps) {
    Morphology m(SmallTables().bytes);
    struct Case {
        const char* word;
        bool any;
        const char* marks;
    } cases[] = {
        {"wantings", true, "00002222"},  // suffix and plural s
        {"reopen", true, "110000"},
        {"assess", true, "044044"},    // doubled letters, never at the first code
        {"kitchen", true, "0044400"},  // a letter group marks three codes
        {"ssxyz", false, "00000"},
        {"ab", false, "00"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> w(c.word, c.word + std::strlen(c.word));
        std::memset(m.record()->marks, 0, kWordAltBytes);
        EXPECT_EQ(WordMorphologyMark(static_cast<uint16_t>(w.size()), w.data(), m.record()), c.any)
            << c.word;
        std::string marks;
        for (size_t i = 0; i < w.size(); ++i) {
            marks += static_cast<char>('0' + m.record()->marks[i]);
        }
        EXPECT_EQ(marks, c.marks) << c.word;
    }
}

// A group that reaches the word's end through hyphens marks only up to the
// word's last code, also in a word that fills the buffer.
TEST(WordMorphologyTest, LetterGroupMarksStayInsideTheWord) {
    Morphology m(SmallTables().bytes);
    std::vector<uint8_t> word(kWordAltBytes, 'x');
    const char tail[] = "at-c-";
    std::memcpy(word.data() + kWordAltBytes - 5, tail, 5);
    std::vector<uint8_t> marks(kWordAltBytes, 0);  // exactly the buffer
    EXPECT_TRUE(LetterGroupsMark(m.record(), word.data(), kWordAltBytes, marks.data()));
    EXPECT_EQ(marks[kWordAltBytes - 4], kWordAltMarkGroup);
    EXPECT_EQ(marks[kWordAltBytes - 1], kWordAltMarkGroup);
    EXPECT_EQ(marks[kWordAltBytes - 5], 0);
}

TEST(WordAlternativesTest, CombinationCases) {
    Morphology m(SmallTables().bytes);
    struct Case {
        const char* input;
        bool answer;
        const char* result;
        const char* marks;
    } cases[] = {
        // Two codes: not tried, left as it was.
        {"ab", false, "ab", ""},
        // Two positions: nothing to mark; the group stays a bare 207.
        {"[ae]b", false, "{207}b", "00"},
        // No doubtful glyph: marked once.
        {"reopen", true, "reopen", "110000"},
        // The second alternative shows the suffix and decides the group.
        {"walk[li]ng", true, "walking", "0000222"},
        // Decided in the first combination that marks its place.
        {"spe{191}{191}ing", true, "spelling", "00044622"},
        // A mixed-case run loses its marks; the letter is decided all the same.
        {"walk[LI]ng", true, "walkIng", "0000000"},
        // No structure: the group stays a bare 207.
        {"xq[ae]z", false, "xq{207}z", "0000"},
        // Alternates that are no letters give way to the first of them.
        {"ab[.,]cd", false, "ab.cd", "00000"},
        // Repeats (case ignored) drop out; one left is the code.
        {"wa[lL]king", true, "walking", "0000222"},
        // A ligature spelled out; its place keeps a mark only when both of
        // its letters are marked.
        {"of{201}ce", true, "of{201}ce", "04000"},
        // Look-alike classes settle as letters.
        {"g{217}{217}d", true, "good", "0440"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> in = Codes(c.input);
        EXPECT_EQ(m.Try(in), c.answer) << c.input;
        if (in.size() < kWordAltMinCodes) {
            EXPECT_EQ(m.record()->length, in.size()) << c.input;
            EXPECT_EQ(Text(m.record()->codes, in.size()), c.result) << c.input;
            continue;
        }
        EXPECT_EQ(m.Result(), c.result) << c.input;
        EXPECT_EQ(m.Marks(), c.marks) << c.input;
    }
}

// Only the first eight doubtful glyphs vary; the ninth stays a bare 207.
TEST(WordAlternativesTest, NinthGroupNeverVaries) {
    Morphology m(SmallTables().bytes);
    std::string in = "re";
    for (int k = 0; k < 9; ++k) {
        in += "[tx]";
    }
    in += "hing";  // the ninth group reads 't' before "thing"
    ASSERT_TRUE(m.Try(Codes(in)));
    ASSERT_EQ(m.record()->length, 15);
    EXPECT_EQ(m.record()->codes[10], kAlt) << m.Result();
}

// The system word list with letters made doubtful: every decision of
// WordAlternativesTry is checked against the word. The morphology tables are
// those of the build's database.
TEST(WordAlternativesTest, DecisionsOnTheSystemWordList) {
    std::ifstream db(std::string(SCRIVIX_DATA_DIR) + "/vq.db", std::ios::binary);
    ASSERT_TRUE(db) << "the build's vq.db";
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(db)),
                               std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), kVqdbHeaderBytes);
    auto u32 = [&](size_t at) {
        return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
               uint32_t{bytes[at + 3]} << 24;
    };
    uint32_t b = u32(kVqdbOffsetBAt);
    uint16_t n = static_cast<uint16_t>(bytes[kVqdbSetCountAt] | bytes[kVqdbSetCountAt + 1] << 8);
    size_t at = b + kSegTableBytes + (n - 3u) * kCharWidthRecordBytes;
    ASSERT_LE(at + kMorphTablesBytes, bytes.size());
    Morphology m({bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(at + kMorphTablesBytes)});
    ASSERT_EQ(m.status(), 0);

    std::ifstream list("/usr/share/dict/american-english");
    ASSERT_TRUE(list) << "install wamerican";
    std::vector<std::string> words;
    for (std::string w; std::getline(list, w);) {
        bool plain = w.size() >= 4 && w.size() <= 14 &&
                     std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        if (plain) {
            words.push_back(w);
        }
    }
    ASSERT_GT(words.size(), 20000u);
    // Pairs of letters that print alike.
    auto lookalike = [](char c) -> char {
        switch (c) {
            case 'c':
                return 'e';
            case 'e':
                return 'c';
            case 'a':
                return 'o';
            case 'o':
                return 'a';
            case 'i':
                return 'l';
            case 'l':
                return 'i';
            case 'h':
                return 'b';
            case 'b':
                return 'h';
            case 'n':
                return 'u';
            case 'u':
                return 'n';
            case 'f':
                return 't';
            case 't':
                return 'f';
            case 'v':
                return 'y';
            case 'y':
                return 'v';
            case 'g':
                return 'q';
            case 's':
                return 'z';
            default:
                return 0;
        }
    };
    // One or two letters of each sampled word made doubtful: a group of the
    // letter and its look-alike. true_first: the letter is the group's first
    // alternate (the classifier's best reading is right but unsure); else
    // either order, at random. Every decided position is checked.
    struct Figure {
        int tried = 0, decisions = 0, wrong = 0;
        std::string first_wrong;
        double rate() const { return decisions > 0 ? 100.0 * wrong / decisions : 0.0; }
    };
    auto measure = [&](bool true_first) {
        Figure f;
        uint32_t seed = 12345;
        auto next = [&seed]() {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) & 0x7FFF;
        };
        constexpr size_t kSample = 2000;
        for (size_t s = 0; s < kSample; ++s) {
            const std::string& w = words[s * words.size() / kSample];
            std::vector<uint8_t> codes;
            std::vector<size_t> doubtful;
            size_t want = 1 + next() % 2;
            for (size_t i = 0; i < w.size(); ++i) {
                char other = lookalike(w[i]);
                if (other != 0 && doubtful.size() < want && next() % 3 == 0) {
                    doubtful.push_back(i);
                    bool letter_first = true_first || next() % 2 == 0;
                    codes.push_back(kAlt);
                    codes.push_back(static_cast<uint8_t>(letter_first ? w[i] : other));
                    codes.push_back(static_cast<uint8_t>(letter_first ? other : w[i]));
                    codes.push_back(0);
                } else {
                    codes.push_back(static_cast<uint8_t>(w[i]));
                }
            }
            if (doubtful.empty()) {
                continue;
            }
            ++f.tried;
            m.Try(codes);
            EXPECT_EQ(m.record()->length, w.size()) << w;
            for (size_t p : doubtful) {
                uint8_t got = m.record()->codes[p];
                if (got == kAlt) {
                    continue;
                }
                ++f.decisions;
                if (got != static_cast<uint8_t>(w[p])) {
                    ++f.wrong;
                    if (f.first_wrong.empty()) {
                        f.first_wrong = w + " -> " + m.Result();
                    }
                }
            }
        }
        return f;
    };
    Figure ranked = measure(true);
    Figure shuffled = measure(false);
    std::printf(
        "word alternatives on the word list, letter first: %d words, %d decisions, %d wrong "
        "(%.2f %%)\n",
        ranked.tried, ranked.decisions, ranked.wrong, ranked.rate());
    std::printf(
        "word alternatives on the word list, either order: %d words, %d decisions, %d wrong "
        "(%.2f %%)\n",
        shuffled.tried, shuffled.decisions, shuffled.wrong, shuffled.rate());
    EXPECT_GT(ranked.decisions, 500);
    EXPECT_LT(ranked.rate(), 2.0) << "first wrong decision: " << ranked.first_wrong;
}

// The tables at engine start: loaded from the recognizer's raw bytes, refused
// when they break the format, and nothing left behind by a failure.
class MorphologyLoadTest : public RecognizerTest {
  protected:
    void TearDown() override {
        MemFailAfterSet(0);
        MorphologyTablesFree();
        RecognizerTest::TearDown();
    }
};

TEST_F(MorphologyLoadTest, LoadsOnceAndFreesEverything) {
    RecognitionContext* ctx = Open(Contents(3));
    ASSERT_NE(ctx, nullptr);
    LiveCounts before = Live();
    ASSERT_EQ(MorphologyTablesLoad(ctx), 0);
    WordAltRecord* record = WordAltRecordGet();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(MorphologyTablesLoad(ctx), kRecognizerAlreadyOpen);
    // The fixture's tables: prefix "re", suffix "ing", group "th".
    std::vector<uint8_t> w = Codes("rethink[il]ng");
    std::memcpy(record->codes, w.data(), w.size());
    record->length = static_cast<uint16_t>(w.size());
    EXPECT_TRUE(WordAlternativesTry(record));
    EXPECT_EQ(Text(record->codes, record->length), "rethinking");
    EXPECT_EQ(MorphologyTablesFree(), 0);
    EXPECT_EQ(WordAltRecordGet(), nullptr);
    EXPECT_EQ(Live(), before);
}

// A word of the page: its glyphs' codes and a 207 glyph's alternates go into
// the engine's record and are tried.
TEST_F(MorphologyLoadTest, WordAlternativesRunReadsTheWordsGlyphs) {
    std::vector<uint8_t> pool(kAltPoolBytes, 0);
    REPage page{};
    page.alt_pool = pool.data();
    std::vector<GlyphRecord> glyphs(300);
    const char* text = "walk?ng";
    for (size_t k = 0; k < glyphs.size(); ++k) {
        glyphs[k].code = static_cast<uint8_t>(k < 7 ? text[k] : 'x');
        glyphs[k].next = k + 1 < glyphs.size() ? &glyphs[k + 1] : nullptr;
    }
    glyphs[4].code = kAlt;
    glyphs[4].alt_offset = 16;
    std::memcpy(&pool[16], "li", 2);
    WordRecord word{};
    word.first_glyph = &glyphs[0];
    word.glyph_count = 7;
    EXPECT_FALSE(WordAlternativesRun(&page, &word)) << "no tables loaded";

    RecognitionContext* ctx = Open(Contents(3));
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(MorphologyTablesLoad(ctx), 0);
    WordAltRecord* record = WordAltRecordGet();
    EXPECT_TRUE(WordAlternativesRun(&page, &word));
    EXPECT_EQ(Text(record->codes, record->length), "walking");
    // 256 bytes fit (252 glyphs and the group's 4 bytes), 257 do not; a
    // chain shorter than the count is refused.
    word.glyph_count = 253;
    EXPECT_FALSE(WordAlternativesRun(&page, &word));  // no structure
    EXPECT_EQ(record->length, 253);
    word.glyph_count = 254;
    record->length = 0;
    EXPECT_FALSE(WordAlternativesRun(&page, &word));
    EXPECT_EQ(record->length, 0);
    glyphs[20].next = nullptr;
    word.glyph_count = 30;
    EXPECT_FALSE(WordAlternativesRun(&page, &word));
}

TEST_F(MorphologyLoadTest, BrokenTablesAreRefusedAndNothingIsHeld) {
    RecognitionContext* ctx = Open(Contents(3));
    ASSERT_NE(ctx, nullptr);
    LiveCounts before = Live();
    const size_t cases[][2] = {
        {0, '7'},                                              // a digit for a prefix letter
        {kMorphTableBytes[0] + 11, '9'},                       // a suffix rule '9'
        {kMorphTableBytes[0] + kMorphTableBytes[1] + 3, 'x'},  // a group without its end
    };
    for (const auto& c : cases) {
        uint8_t keep = ctx->morph_tables[c[0]];
        ctx->morph_tables[c[0]] = static_cast<uint8_t>(c[1]);
        EXPECT_EQ(MorphologyTablesLoad(ctx), kVqdbBadFile) << c[0];
        ctx->morph_tables[c[0]] = keep;
        EXPECT_EQ(WordAltRecordGet(), nullptr);
        EXPECT_EQ(Live(), before);
    }
}

TEST_F(MorphologyLoadTest, AllocationFailuresLeaveNothingHeld) {
    RecognitionContext* ctx = Open(Contents(3));
    ASSERT_NE(ctx, nullptr);
    LiveCounts before = Live();
    bool loaded = false;
    for (uint32_t n = 1; n < 50 && !loaded; ++n) {
        MemFailAfterSet(n);
        Status st = MorphologyTablesLoad(ctx);
        MemFailAfterSet(0);
        if (st == 0) {
            loaded = true;
            break;
        }
        EXPECT_EQ(st, kMemOutOfMemory) << "request " << n;
        EXPECT_EQ(WordAltRecordGet(), nullptr) << "request " << n;
        EXPECT_EQ(Live(), before) << "request " << n;
    }
    EXPECT_TRUE(loaded);
    EXPECT_EQ(MorphologyTablesFree(), 0);
    EXPECT_EQ(Live(), before);
}

}  // namespace
}  // namespace qel::testing
