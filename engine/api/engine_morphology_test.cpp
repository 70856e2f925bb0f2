// Engine start with the word alternatives' morphology tables: a database
// whose tables break their format is refused by the database check and, with
// 0xF014, by engine start, which leaves nothing behind; the build's tables
// pass; the tables live from QelInit to QelTerm, and allocation failures at
// the tables' step end in 0xF014 without a leak.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "api/engine_state.h"
#include "api/qel_test_env.h"
#include "classifier/vqdb_check.h"
#include "classifier/vqdb_format.h"
#include "foundation/mem_state.h"
#include "passes/word_alternatives.h"
#include "postproc/dict_main.h"
#include "qel.h"

namespace qel {
namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where section B keeps the three morphology tables.
size_t MorphologyAt(const std::vector<uint8_t>& db) {
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(db[at] | db[at + 1] << 8); };
    uint32_t b = u16(kVqdbOffsetBAt) | u16(kVqdbOffsetBAt + 2) << 16;
    uint32_t sets = u16(kVqdbSetCountAt);
    return b + kSegTableBytes + (sets - 3) * kCharWidthRecordBytes;
}

class EngineMorphologyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db_path_ = folders_.ProgramDir() + "/vq.db";
        db_ = ReadAll(db_path_);
        ASSERT_GT(db_.size(), kVqdbHeaderBytes);
        at_ = MorphologyAt(db_);
        ASSERT_LE(at_ + kMorphTablesBytes, db_.size());
    }
    void TearDown() override {
        MemFailAfterSet(0);
        QelTerm();
    }
    QelStatus Init() {
        return QelInit(folders_.ProgramDir().c_str(), folders_.TempDirPath().c_str());
    }
    void WriteDb(const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(qel_test::WriteBytes(db_path_, bytes));
    }

  public:
    // The three tables of a copy of the database.
    std::span<const uint8_t> Tables(const std::vector<uint8_t>& db) const {
        return std::span<const uint8_t>(db).subspan(at_, kMorphTablesBytes);
    }
    // Entry k of each table in a copy of the database.
    uint8_t* Prefix(std::vector<uint8_t>& db, size_t k) { return &db[at_ + k * kMorphPrefixBytes]; }
    uint8_t* Suffix(std::vector<uint8_t>& db, size_t k) {
        return &db[at_ + kMorphTableBytes[0] + k * kMorphSuffixBytes];
    }
    uint8_t* Group(std::vector<uint8_t>& db, size_t k) {
        return &db[at_ + kMorphTableBytes[0] + kMorphTableBytes[1] + k * kMorphGroupBytes];
    }

  protected:
    qel_test::EngineFolders folders_;
    std::string db_path_;
    std::vector<uint8_t> db_;
    size_t at_ = 0;
};

TEST_F(EngineMorphologyTest, TablesLiveFromInitToTerm) {
    ASSERT_EQ(Init(), 0);
    WordAltRecord* record = WordAltRecordGet();
    ASSERT_NE(record, nullptr);
    // The build's tables know "re" and "ing".
    const uint8_t word[] = {'r', 'e', 'w', 'r', 'i', 't', 207, 'i', 'l', 0, 'n', 'g'};
    std::memcpy(record->codes, word, sizeof(word));
    record->length = sizeof(word);
    EXPECT_TRUE(WordAlternativesTry(record));
    EXPECT_EQ(std::string(record->codes, record->codes + record->length), "rewriting");
    EXPECT_EQ(QelTerm(), 0);
    EXPECT_EQ(WordAltRecordGet(), nullptr);
}

// Every rule of the tables' format, broken in the build's own tables: the
// database check refuses the tables, naming the table, and engine start
// refuses the database.
TEST_F(EngineMorphologyTest, BrokenTablesRefuseTheDatabase) {
    using Db = std::vector<uint8_t>;
    using T = EngineMorphologyTest;
    struct Case {
        const char* what;
        const char* table;  // the table the check blames
        void (*spoil)(T*, Db&);
    } cases[] = {
        {"a digit for a prefix letter", "prefix", [](T* t, Db& db) { t->Prefix(db, 0)[1] = '4'; }},
        {"a capital in a group", "letter group", [](T* t, Db& db) { t->Group(db, 0)[0] = 'T'; }},
        {"a letter after the padding", "prefix", [](T* t, Db& db) { t->Prefix(db, 0)[9] = 'x'; }},
        {"a letter group without its end byte", "letter group",
         [](T* t, Db& db) { t->Group(db, 0)[3] = 'k'; }},
        {"prefix lists out of order", "prefix",
         [](T* t, Db& db) {
             std::swap_ranges(t->Prefix(db, 0), t->Prefix(db, 1), t->Prefix(db, 30));
         }},
        {"an entry after an unused one", "suffix",
         [](T* t, Db& db) { std::fill(t->Suffix(db, 5), t->Suffix(db, 6), uint8_t{0}); }},
        {"an unused entry that is not zero", "suffix",
         [](T* t, Db& db) { t->Suffix(db, kMorphSuffixEntries - 1)[12] = 1; }},
        {"a prefix minimum of 0", "prefix",
         [](T* t, Db& db) { t->Prefix(db, 0)[kMorphPrefixMinAt] = 0; }},
        {"a prefix minimum past its letters", "prefix",
         [](T* t, Db& db) { t->Prefix(db, 0)[kMorphPrefixMinAt] = kMorphLettersMax + 1; }},
        {"a suffix rule '6'", "suffix",
         [](T* t, Db& db) { t->Suffix(db, 0)[kMorphSuffixRuleAt] = '6'; }},
        {"a suffix minimum of 0", "suffix",
         [](T* t, Db& db) { t->Suffix(db, 0)[kMorphSuffixMinAt] = 0; }},
        {"a restore past the suffix", "suffix",
         [](T* t, Db& db) { t->Suffix(db, 0)[kMorphSuffixRestoreAt] = kMorphLettersMax + 2; }},
        {"a suffix that never shortens the stem", "suffix",
         [](T* t, Db& db) {
             uint8_t* s = t->Suffix(db, 0);
             s[kMorphSuffixRuleAt] = '2';
             s[kMorphSuffixMinAt] = 1;
             s[kMorphSuffixRestoreAt] = 1;
         }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = db_;
        c.spoil(this, bad);
        std::string why;
        EXPECT_FALSE(VqdbMorphologyTablesOk(Tables(bad), &why)) << c.what;
        EXPECT_EQ(why.rfind(std::string(c.table) + " entry ", 0), 0u) << c.what << ": " << why;
        WriteDb(bad);
        EXPECT_EQ(Init(), QelErrInit) << c.what;
        EXPECT_EQ(MemHeldBytes(), 0u) << c.what;
        EXPECT_EQ(WordAltRecordGet(), nullptr) << c.what;
        EXPECT_FALSE(EngineStateGet().registered) << c.what;
        EXPECT_EQ(folders_.TempEntries(), 0u) << c.what;
    }
    std::string why;
    EXPECT_TRUE(VqdbMorphologyTablesOk(Tables(db_), &why)) << why;
    WriteDb(db_);
    EXPECT_EQ(Init(), 0);
}

// The tables' two blocks are taken right before the main dictionary loads:
// counting a whole start and the dictionary's own requests finds them, and
// the requests around them are made to fail.
TEST_F(EngineMorphologyTest, AllocationFailuresAtTheTablesStep) {
    MemFailAfterSet(1u << 30);
    ASSERT_EQ(Init(), 0);
    uint32_t total = MemRequestCountGet();
    DictMainFree();
    MemFailAfterSet(1u << 30);
    ASSERT_EQ(DictMainLoad(0, (folders_.ProgramDir() + "/dict/general.us").c_str()), 0);
    uint32_t dictionary = MemRequestCountGet();
    MemFailAfterSet(0);
    ASSERT_EQ(QelTerm(), 0);
    ASSERT_GT(total, dictionary + 2);
    uint32_t tables_last = total - dictionary;
    int refused = 0;
    for (uint32_t n = tables_last - 4; n <= tables_last + 1; ++n) {
        MemFailAfterSet(n);
        QelStatus st = Init();
        MemFailAfterSet(0);
        if (st == 0) {
            EXPECT_NE(WordAltRecordGet(), nullptr);
            QelTerm();
            continue;
        }
        ++refused;
        EXPECT_EQ(st, QelErrInit) << "request " << n;
        EXPECT_EQ(MemHeldBytes(), 0u) << "request " << n;
        EXPECT_EQ(WordAltRecordGet(), nullptr) << "request " << n;
    }
    EXPECT_GE(refused, 2);
}

}  // namespace
}  // namespace qel
