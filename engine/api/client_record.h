// ClientRecord: the caller's one working context inside the engine, with its
// page list, job scheduler, image store, open document and settings, all in
// a sub-heap of its own; ClientPreferences is its 256-byte block of font names
// and the illegible character that documents keep under "USRPRE".
#pragma once

#include <cstdint>

#include "foundation/array_list.h"
#include "foundation/image_store.h"
#include "foundation/job_scheduler.h"
#include "foundation/mem_heap.h"

namespace qel {

struct EngineSettings;
struct PageRecord;

constexpr int kClientPathBytes = 160;
constexpr int kFontNameBytes = 80;
constexpr uint16_t kClientPageCapacity = 100;
constexpr uint32_t kClientHeapInitial = 16000;
constexpr uint32_t kClientHeapGrow = 16000;
constexpr const char* kImageStoreName = "vq_image.tmp";

// Illegible codes of the exports and the characters they stand for.
constexpr uint16_t kIllegibleFirstCode = 104;
constexpr uint16_t kIllegibleLastCode = 108;
constexpr char kIllegibleChars[] = "~@^#*";

// ClientRecord::flags
constexpr uint16_t kClientDefer = 0x0001;

struct ClientPreferences {
    uint16_t zero;
    char serif[kFontNameBytes];
    char sans_serif[kFontNameBytes];
    char monospaced[kFontNameBytes];
    uint8_t zero2;
    uint8_t illegible;  // the character, or its code 104-108 in a written document
    uint8_t reserved[12];
};
static_assert(sizeof(ClientPreferences) == 256);

struct ClientRecord {
    MemHeapId heap;
    void* module_instance;
    ArrayList* pages;
    uint16_t current_index;
    PageRecord* current_page;
    uint32_t modified;
    uint16_t document_mode;
    char document_path[kClientPathBytes];
    ImageFile* document;  // the open VQF document, or null
    char store_path[kClientPathBytes];
    ImageStore* store;
    char last_read_path[kClientPathBytes];
    uint16_t flags;
    ClientPreferences preferences;
    void* instance;
    JobScheduler* scheduler;
    PageRecord* last_inserted;
    EngineSettings* settings;
    void* export_state;
    uint16_t code_page;
    uint16_t locate_method;
    uint16_t recognize_method;
    uint8_t illegible;
    uint8_t small_region;
};

// Makes the record, its page list and (with_store) its image store file in
// the temp folder; any failure leaves nothing behind (out null).
Status ClientRecordCreate(void* instance, ClientRecord** out, bool with_store);
// Destroys every page, closes and deletes the store, closes the document,
// frees the list and the heap.
Status ClientRecordFree(ClientRecord* client);
// true for a non-null handle equal to the current client.
bool ClientIsValid(const void* handle);
ClientRecord* ClientCurrentGet();

// Sets the client's illegible character from a code 104-108 (0xF008
// otherwise) and hands it to the last inserted page.
Status ClientIllegibleSet(ClientRecord* client, uint16_t code);

// The illegible character of a code 104-108, 0 for another code, and back.
char IllegibleCharOf(uint16_t code);
uint16_t IllegibleCodeOf(char c);

}  // namespace qel
