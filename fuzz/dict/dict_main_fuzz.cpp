// libFuzzer target: dict/general.us as the engine loads it. When the input
// loads, fixed words and words spelled from the input's own bytes are looked
// up, so that the walk goes through whatever tries the input holds.
#include <cstdint>
#include <string>
#include <vector>

#include "postproc/dict_main.h"
#include "vqdb/fuzz_env.h"

namespace {

const char* const kWords[] = {"a",     "an",    "cat",     "cats",      "sentence's.",
                              "don't", "zebra", "tailing", "co-op",     "abcdefghijklmnop",
                              "aa",    "b&b",   "q.",      "xylophone", "it's"};

// Words spelled from the input: each byte picks a letter.
void LookUpSpelledWords(const uint8_t* data, size_t size) {
    for (size_t at = 0; at + 12 <= size && at < 4096; at += 12) {
        std::string w;
        for (size_t k = 0; k < 3 + data[at] % 9; ++k) {
            w += static_cast<char>('a' + data[at + 1 + k] % 26);
        }
        uint32_t found = 0;
        qel::DictWordLookupText(w.c_str(), &found);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Most mutations change the length; the recorded size is set to the real
    // one (when the input has that field) so that they still reach the tries.
    std::vector<uint8_t> input(data, data + size);
    if (size >= 68 && size % 3 != 0) {
        for (size_t i = 0; i < 4; ++i) {
            input[64 + i] = static_cast<uint8_t>(size >> (8 * i));
        }
    }
    std::string path = scrivix::fuzz::WriteInput("general.us", input.data(), size);
    scrivix::fuzz::EngineMemoryStart();
    int before = scrivix::fuzz::LiveAllocations();
    if (qel::DictMainLoad(0, path.c_str()) == 0) {
        for (const char* w : kWords) {
            uint32_t found = 0;
            qel::DictWordLookupText(w, &found);
        }
        LookUpSpelledWords(data, size);
        qel::DictMainFree();
    } else if (qel::ProoferStateGet()->first != nullptr) {
        __builtin_trap();
    }
    if (scrivix::fuzz::LiveAllocations() != before) {
        __builtin_trap();  // the loader left blocks or handles behind
    }
    return 0;
}
