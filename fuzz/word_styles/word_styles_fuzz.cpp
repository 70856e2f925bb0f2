// libFuzzer target: a recognition page made of arbitrary bytes run through
// the style steps of the word pass in their order: the style vote at the
// pass's start, the point sizes (page step 5) and the bold weight (page step
// 7). The input's first byte chooses the page's resolution and the dominant
// font; the page is built as common/recognition_page.h says, then each word's
// work byte and each glyph's ink byte and font are taken from what is left.
//
// Checked afterwards: the counts equal the lists and every record is live;
// every word's size in tenths is its own measure (or 0 for a word whose line
// took its neighbour's sizes), and its size byte is its line's size, the
// page's size, within a point of a size measured on the page, or within a
// point of a word's own size moved half the way from its line's most frequent
// size to some line's (never the passes' work byte left over); the bold
// weight leaves the sizes alone; the
// style records and their heap are gone after the bold weight.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "common/recognition_page.h"
#include "passes/bold_weight.h"
#include "passes/pass_steps.h"
#include "passes/point_size.h"
#include "passes/word_styles.h"

namespace {

using fuzz_records::Check;

// Letters and digits of every ink class, the label separators, brackets, the
// stems the slash fix reads, hyphens, rejects and alternates.
constexpr uint8_t kCodes[] = {'a', 'e', 'o', 'n', 'm', 'l', 'I', '1', '0', '8',  'A',
                              'B', 'M', 'W', 'x', 'g', 'y', 'i', 'T', 'Z', 'z',  '9',
                              '(', ')', '[', ']', '/', '.', ':', '_', '-', '*',  '!',
                              ',', 127, 207, 254, 247, '|', 'H', 'h', 'E', 0x22, 'k'};

// The sizes a step-5 word may be given on this page: the own measure of every
// word and line in whole points.
struct MeasureRange {
    int low = 255;
    int high = 0;
    void Add(uint8_t high_size, uint16_t divisor) {
        const int points = qel::SizePoints(qel::SizeTenths(high_size, divisor));
        low = std::min(low, points);
        high = std::max(high, points);
    }
    bool Holds(int size) const { return size >= low - 1 && size <= high + 1; }
};

// The work byte and the glyphs' ink and fonts, from the bytes after the page.
void PageWorkBytes(fuzz_records::Reader* in, REPage* page) {
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                w->size = static_cast<uint8_t>(in->Next() ^ 0xA5);
                w->join_kind = static_cast<int16_t>(in->Next() * 97);
                w->font_id = static_cast<uint16_t>(in->Next() % 3);
                for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    g->extra = in->Next();
                    g->font_id = w->font_id;
                }
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qel::RecognitionContext* ctx = fuzz_records::TheContext();
    Check(qel::RecognizerContextGet() == ctx);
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
        PageWorkBytes(&in, page);
        const uint16_t divisor = qel::PointSizeDivisor(page);
        MeasureRange range;
        std::vector<int> modes;  // each line's most frequent word size in tenths
        int cluster_low = INT16_MAX;
        int cluster_high = 0;
        for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
            for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
                range.Add(l->high_size, divisor);
                std::vector<uint16_t> tenths;
                for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                    range.Add(w->high_size, divisor);
                    tenths.push_back(qel::SizeTenths(w->high_size, divisor));
                }
                modes.push_back(qel::SizeMode(tenths.data(), static_cast<uint32_t>(tenths.size())));
                if (modes.back() != 0) {
                    cluster_low = std::min(cluster_low, modes.back());
                    cluster_high = std::max(cluster_high, modes.back());
                }
            }
        }
        if (cluster_high == 0) {
            cluster_low = 0;  // no line has a size: every line's clustered size is 0
        }

        qel::WordStyleScan(page);
        fuzz_records::PageCheck(page);
        const qel::LineStyleTable* table = qel::LineStylesGet(ctx);
        Check(table == nullptr || ctx->style_heap != 0);

        const uint8_t page_points = qel::PointSizeEstimate(page);
        fuzz_records::PageCheck(page);
        std::unordered_map<const WordRecord*, uint8_t> sizes;
        uint32_t line_index = 0;
        for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
            for (const RELine* l = b->first_line; l != nullptr; l = l->next, ++line_index) {
                int line_points = -1;
                if (table != nullptr) {
                    Check(line_index < table->line_count);
                    Check(table->lines[line_index].line == l);
                    line_points = table->lines[line_index].point_size;
                    Check(line_points == page_points || range.Holds(line_points));
                }
                int low = 255;
                int high = -1;
                for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                    const int tenths = w->join_kind;
                    Check(tenths == qel::SizeTenths(w->high_size, divisor) ||
                          (tenths == 0 && w->high_size == l->high_size));
                    const int own = w->join_kind;
                    if (own > 0) {
                        // The word's size moved by half the way from its
                        // line's most frequent size to the line's clustered
                        // size (some line's most frequent size).
                        const int mode = modes[line_index];
                        low = std::min(low, std::max(0, (own + 5 + (cluster_low - mode) / 2) / 10));
                        high = std::max(high, (own + 5 + (cluster_high - mode) / 2) / 10);
                    }
                }
                for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                    Check(w->size == line_points || w->size == page_points ||
                          range.Holds(w->size) ||
                          (w->size >= low - 1 && w->size <= std::min(high + 1, 255)) ||
                          (high + 1 > 255 && w->size == 255));
                    sizes[w] = w->size;
                }
            }
        }
        if (table != nullptr) {
            Check(line_index == table->line_count);
        }

        qel::WordWeightClassify(page, page_points, static_cast<uint16_t>(switches & 3));
        fuzz_records::PageCheck(page);
        Check(ctx->style_heap == 0 && ctx->line_styles == nullptr);
        size_t words = 0;
        for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
            for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
                for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                    const auto it = sizes.find(w);
                    Check(it != sizes.end() && it->second == w->size);
                    ++words;
                }
            }
        }
        Check(words == sizes.size());
    }
    qel::MemHeapDestroy(records);
    qel::MemHeapDestroy(bitmaps);
    return 0;
}
