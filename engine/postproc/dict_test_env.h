// Test helpers of the dictionary tests: the engine's memory manager and file
// layer started and stopped around each test, and small dictionary files
// written by the shared writer.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "foundation/file_layer.h"
#include "foundation/mem_handle.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_state.h"
#include "postproc/dict_main.h"
#include "postproc/dict_user.h"
#include "postproc/dict_writer.h"
#include "support/temp_dir.h"

namespace qel::testing {

class DictTest : public ::testing::Test {
  public:
    void SetUp() override {
        MemStateReset();
        ASSERT_EQ(MemHeapTableInit(), 0);
        ASSERT_EQ(MemHandleTableInit(), 0);
        ASSERT_EQ(FileLayerInit(nullptr), 0);
    }
    void TearDown() override {
        DictUserFree();
        DictMainFree();
        MemHandleTableFree();
        MemHeapTableFree();
        MemStateReset();
    }

    std::string WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = dir_.file(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string WriteText(const std::string& name, const std::string& text) {
        return WriteBytes(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    static std::vector<uint8_t> Dictionary(const std::vector<DictWriterWord>& words) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(DictWrite(words, &bytes, nullptr, &error)) << error;
        return bytes;
    }

    scrivix::testing::TempDir dir_;
};

// Looks a text word up in the loaded dictionaries; -1 on an error status.
inline int Found(const char* text) {
    uint32_t found = 7;
    return DictWordLookupText(text, &found) == 0 ? static_cast<int>(found) : -1;
}

}  // namespace qel::testing
