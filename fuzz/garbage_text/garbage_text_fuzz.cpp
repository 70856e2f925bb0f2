// libFuzzer target: a recognition page made of arbitrary bytes run through
// page step 8 (the garbage removal, with every line's baselines and scripts)
// against a writer-built database whose symbol set reads the raised words.
// The input's first byte chooses the switches (degraded quality, draft, the
// page's resolution); then per block its flags and line count, per line its
// sizes, mean score, font and word count, per word its flags, gap and glyph
// count, per glyph its reading, score, flags, size and place; the rest fills
// the bitmaps. Afterwards the counts must equal the lists, the page's block
// count its chain, and no record the page still holds may have been given
// back to the heap.
#include <cstdint>
#include <cstdlib>

#include "common/recognition_page.h"
#include "passes/garbage_text.h"

namespace {

using fuzz_records::Check;

// Readings that the step treats each its own way.
constexpr uint8_t kCodes[] = {127, 247, 207, 254, 223, '*', '-', '_', ',', '.', '/',
                              '"', 'o', 'O', '0', 'i', 'l', '!', '1', 'a', 'x', 'T',
                              'M', 'y', 'g', '2', '5', '%', ')', '&', 248, 176};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qel::RecognitionContext* ctx = fuzz_records::TheContext();
    fuzz_records::Reader in{data, size};
    const uint8_t switches = in.Next();
    qel::MemHeapId records = 0;
    qel::MemHeapId bitmaps = 0;
    if (qel::MemHeapCreate(qel::kHeapZeroFill, 60000, 60000, &records) != 0 ||
        qel::MemHeapCreate(qel::kHeapZeroFill, 60000, 60000, &bitmaps) != 0) {
        std::abort();
    }
    REPage* page =
        fuzz_records::PageBuild(&in, {kCodes, sizeof(kCodes)}, records, bitmaps, switches);
    if (page != nullptr) {
        ctx->degraded = (switches & 1) != 0 ? 1 : 0;
        ctx->options = (switches & 2) != 0 ? 1 : 0;
        ctx->cur_line = nullptr;
        ctx->cur_word = nullptr;
        qel::GarbageTextRemove(page, 1);
        fuzz_records::PageCheck(page);
        Check(ctx->cur_line == nullptr && ctx->cur_word == nullptr);
    }
    ctx->degraded = 0;
    ctx->options = 0;
    qel::MemHeapDestroy(records);
    qel::MemHeapDestroy(bitmaps);
    return 0;
}
