// libFuzzer target: vq.db as the recognizer reads it. The input is opened as
// the database; when it loads, every class tree is locked and every font is
// fetched through the font slot cache, then the recognizer is closed. A
// failed open must leave nothing allocated.
#include <cstdint>
#include <span>

#include "classifier/class_tree_cache.h"
#include "classifier/font_slot_cache.h"
#include "classifier/recognizer.h"
#include "classifier/vqdb_check.h"
#include "vqdb/fuzz_env.h"

namespace {

constexpr int16_t kFontsTried = 24;

void Exercise(qel::RecognitionContext* ctx) {
    if (qel::RecognizerTablesLock(ctx) != 0) {
        return;
    }
    for (const qel::ClassInfo& c : qel::kClassList) {
        const uint8_t* tree = nullptr;
        if (qel::ClassTreeLock(c.class_char, &tree, qel::kPrototypeClassCount) == 0) {
            qel::ClassTreeUnlock(c.class_char, qel::kPrototypeClassCount);
        }
    }
    for (int16_t f = 1; f < static_cast<int16_t>(ctx->set_count) && f <= kFontsTried; ++f) {
        uint16_t slot = 0;
        if (qel::FontAcquire(f, &slot) != nullptr) {
            qel::FontUnlock(slot, f);
        }
    }
    qel::ClassTreesRelease();
    qel::RecognizerPageRelease(ctx);
    qel::RecognizerTablesUnlock(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    qel::VqdbPrototypeBlockOk(bytes);
    qel::VqdbClassTreeOk(bytes);

    std::string path = scrivix::fuzz::WriteInput("vq.db", data, size);
    scrivix::fuzz::EngineMemoryStart();
    int before = scrivix::fuzz::LiveAllocations();
    qel::RecognitionContext* ctx = nullptr;
    if (qel::RecognizerOpen(&ctx, path.c_str()) == 0) {
        Exercise(ctx);
        if (qel::RecognizerClose(ctx) != 0) {
            __builtin_trap();
        }
    } else if (ctx != nullptr || qel::RecognizerContextGet() != nullptr) {
        __builtin_trap();
    }
    if (scrivix::fuzz::LiveAllocations() != before) {
        __builtin_trap();  // the recognizer left blocks or handles behind
    }
    return 0;
}
