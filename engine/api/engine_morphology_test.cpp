// Engine start with the word alternatives' morphology tables: a database
// whose tables break their format is refused with 0xF014 and leaves nothing
// behind, the tables live from QelInit to QelTerm, and allocation failures at
// the tables' step end in 0xF014 without a leak.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/engine_state.h"
#include "api/qel_test_env.h"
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

TEST_F(EngineMorphologyTest, BrokenTablesRefuseTheDatabase) {
    struct Case {
        const char* what;
        void (*spoil)(EngineMorphologyTest*, std::vector<uint8_t>&);
    } cases[] = {
        {"a digit for a prefix letter",
         [](EngineMorphologyTest* t, std::vector<uint8_t>& db) { t->Prefix(db, 0)[1] = '4'; }},
        {"prefix lists out of order",
         [](EngineMorphologyTest* t, std::vector<uint8_t>& db) {
             std::swap_ranges(t->Prefix(db, 0), t->Prefix(db, 1), t->Prefix(db, 30));
         }},
        {"a suffix that never shortens the stem",
         [](EngineMorphologyTest* t, std::vector<uint8_t>& db) {
             uint8_t* s = t->Suffix(db, 0);
             s[11] = '2';
             s[13] = 1;
             s[14] = 1;
         }},
        {"a letter group without its end byte",
         [](EngineMorphologyTest* t, std::vector<uint8_t>& db) { t->Group(db, 0)[3] = 'k'; }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = db_;
        c.spoil(this, bad);
        WriteDb(bad);
        EXPECT_EQ(Init(), QelErrInit) << c.what;
        EXPECT_EQ(MemHeldBytes(), 0u) << c.what;
        EXPECT_EQ(WordAltRecordGet(), nullptr) << c.what;
        EXPECT_FALSE(EngineStateGet().registered) << c.what;
        EXPECT_EQ(folders_.TempEntries(), 0u) << c.what;
    }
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
