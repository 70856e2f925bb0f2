// libFuzzer target: user dictionary files (word lists and the length-prefixed
// "DICT...MM" form) as DictUserSet loads them; what loads is looked up and
// must be stored sorted without duplicates.
#include <cstdint>
#include <string>

#include "postproc/dict_main.h"
#include "postproc/dict_user.h"
#include "vqdb/fuzz_env.h"

namespace {

// The entries must stand in strictly ascending WordCodeCompare order.
void CheckSorted() {
    qel::ProoferState* s = qel::ProoferStateGet();
    if (s->user_count < 2) {
        return;
    }
    void* e = nullptr;
    void* x = nullptr;
    if (qel::MemHandleLock(s->user_entries_handle, 0, &e) != 0 ||
        qel::MemHandleLock(s->user_index_handle, 0, &x) != 0) {
        __builtin_trap();
    }
    const auto* entries = static_cast<const qel::WordCode*>(e);
    const auto* index = static_cast<const uint16_t*>(x);
    for (uint32_t i = 1; i < s->user_count; ++i) {
        if (qel::WordCodeCompare(entries + 4u * index[i - 1], entries + 4u * index[i]) >= 0) {
            __builtin_trap();
        }
    }
    qel::MemHandleUnlock(s->user_index_handle);
    qel::MemHandleUnlock(s->user_entries_handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = scrivix::fuzz::WriteInput("user.dic", data, size);
    scrivix::fuzz::EngineMemoryStart();
    int before = scrivix::fuzz::LiveAllocations();
    qel::DictUserSet(0, path.c_str());
    CheckSorted();
    std::string token;
    for (size_t i = 0; i < size && i < 2048; ++i) {
        char c = static_cast<char>(data[i]);
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == 0) {
            uint32_t found = 0;
            qel::DictWordLookupText(token.c_str(), &found);
            token.clear();
        } else if (token.size() < 60) {
            token += c;
        }
    }
    qel::DictUserFree();
    if (scrivix::fuzz::LiveAllocations() != before) {
        __builtin_trap();
    }
    return 0;
}
