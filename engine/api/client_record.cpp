/*
 * Builds and tears down the client record and tells whether a handle is the current client. The
 * record and its page list live in a heap that the record itself names, so destroying that heap
 * has to be the last step of freeing. Creation makes the image store current but does not enter
 * the client in the engine state; the caller does that, and the validity check looks there. Two
 * lookups translate between illegible codes and characters.
 */
#include "api/client_record.h"

#include <cstdio>
#include <cstring>

#include "api/engine_state.h"
#include "api/line_text.h"
#include "api/page_record.h"
#include "foundation/image_file.h"

namespace qel {
namespace {

constexpr uint16_t kStoreType = 4;
constexpr uint16_t kStoreCreateNew = 2;

}  // namespace

Status ClientRecordCreate(void* instance, ClientRecord** out, bool with_store) {
    *out = nullptr;
    MemHeapId heap = 0;
    Status st = MemHeapCreate(kHeapZeroFill, kClientHeapInitial, kClientHeapGrow, &heap);
    if (st != kOk) {
        return st;
    }
    void* mem = nullptr;
    st = MemHeapAlloc(heap, sizeof(ClientRecord), &mem);
    if (st != kOk) {
        MemHeapDestroy(heap);
        return st;
    }
    auto* client = static_cast<ClientRecord*>(mem);
    std::memset(client, 0, sizeof(ClientRecord));
    client->heap = heap;
    client->module_instance = instance;
    st = ArrayListCreate(heap, kArrayListItemSize, kClientPageCapacity, &client->pages);
    if (st == kOk && with_store) {
        int n = std::snprintf(client->store_path, sizeof(client->store_path), "%s%s",
                              EngineStateGet().temp_dir, kImageStoreName);
        // A length equal to the buffer size already means a cut path, because the terminator needs
        // a byte; no store is opened under a shortened name.
        if (n < 0 || n >= static_cast<int>(sizeof(client->store_path))) {
            st = kFileIoError;
        } else {
            st = ImageStoreOpen(0, client->store_path, kStoreType, kStoreCreateNew, &client->store);
        }
    }
    // Opening the store is the last step that can fail, so destroying the heap is enough to
    // release the record and its page list.
    if (st != kOk) {
        MemHeapDestroy(heap);
        return st;
    }
    ImageStoreCurrentSet(client->store);
    *out = client;
    return kOk;
}

Status ClientRecordFree(ClientRecord* client) {
    for (uint16_t i = 0; i < ListCount(client->pages); ++i) {
        PageDestroy(ListItem<PageRecord>(client->pages, i));
    }
    if (client->store != nullptr) {
        ImageStoreCurrentSet(nullptr);
        ImageStoreClose(client->store);
        client->store = nullptr;
    }
    if (client->document != nullptr) {
        ImageFileClose(client->document);
        client->document = nullptr;
    }
    ArrayListDestroy(client->pages);
    MemHeapDestroy(client->heap);
    return kOk;
}

// Compares addresses only, so a handle that does not match is rejected without being read.
bool ClientIsValid(const void* handle) {
    return handle != nullptr && handle == EngineStateGet().client;
}

ClientRecord* ClientCurrentGet() {
    return EngineStateGet().client;
}

char IllegibleCharOf(uint16_t code) {
    if (code < kIllegibleFirstCode || code > kIllegibleLastCode) {
        return 0;
    }
    return kIllegibleChars[code - kIllegibleFirstCode];
}

uint16_t IllegibleCodeOf(char c) {
    for (uint16_t i = 0; kIllegibleChars[i] != '\0'; ++i) {
        if (kIllegibleChars[i] == c) {
            return static_cast<uint16_t>(kIllegibleFirstCode + i);
        }
    }
    return 0;
}

}  // namespace qel
