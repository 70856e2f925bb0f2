// Helpers of the thumb tests: a started engine with one client, side files
// read record by record, test pages written in code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/qel_test_env.h"
#include "qel.h"

namespace thumb::testing {

struct RecordHead {
    int16_t kind;
    uint16_t page;
    uint32_t length;
    size_t offset;  // of the header
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The record headers of a side file, in file order; stops at a record that
// runs past the end.
inline std::vector<RecordHead> Records(const std::string& path) {
    std::vector<uint8_t> b = ReadBytes(path);
    std::vector<RecordHead> out;
    size_t at = 0;
    while (at + 8 <= b.size()) {
        RecordHead h{
            static_cast<int16_t>(b[at] | b[at + 1] << 8),
            static_cast<uint16_t>(b[at + 2] | b[at + 3] << 8),
            b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | static_cast<uint32_t>(b[at + 7]) << 24,
            at};
        if (at + 8 + h.length > b.size()) {
            break;
        }
        out.push_back(h);
        at += 8 + h.length;
    }
    return out;
}

// The BMP file of a kind-0 record.
inline std::vector<uint8_t> RecordBmp(const std::string& path, const RecordHead& h) {
    std::vector<uint8_t> b = ReadBytes(path);
    auto begin = b.begin() + static_cast<std::ptrdiff_t>(h.offset + 8 + 16);
    return {begin, begin + static_cast<std::ptrdiff_t>(h.length - 16)};
}

// An engine started on copies of the build's data, with one client.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QelInit(folders_.ProgramDir().c_str(), folders_.TempDirPath().c_str()), 0);
        ASSERT_EQ(QelClientCreate(&client_), 0);
    }
    void TearDown() override {
        if (client_ != nullptr) {
            EXPECT_EQ(QelClientPageTotalGet(client_), 0) << "the client must hold no page";
            QelClientDestroy(client_);
        }
        QelTerm();
    }
    std::string File(const std::string& name) const { return work_.file(name); }
    std::string WriteTiff(const std::string& name, const std::vector<qel_test::TiffPage>& pages) {
        std::string path = File(name);
        qel_test::WriteBytes(path, qel_test::BilevelTiff(pages));
        return path;
    }
    // A VQF document of the TIFF's pages, written by the engine.
    std::string WriteVqf(const std::string& name, const std::string& tiff, int pages) {
        for (int k = 0; k < pages; ++k) {
            EXPECT_EQ(QelClientPageInsert(client_, static_cast<uint16_t>(k)), 0);
            QelPage page = nullptr;
            EXPECT_EQ(QelClientPageNLock(client_, static_cast<uint16_t>(k), &page), 0);
            EXPECT_EQ(
                QelImageFileRead(QelPageImageGet(page), tiff.c_str(), 1, static_cast<int16_t>(k)),
                0);
            EXPECT_EQ(QelClientPageNUnlock(client_, static_cast<uint16_t>(k)), 0);
        }
        std::string path = File(name);
        EXPECT_EQ(QelClientExport(client_, 12, path.c_str()), 0);
        while (QelClientPageTotalGet(client_) > 0) {
            QelClientPageDelete(client_, 0);
        }
        return path;
    }

    qel_test::EngineFolders folders_;
    scrivix::testing::TempDir work_;
    QelClient client_ = nullptr;
};

}  // namespace thumb::testing
