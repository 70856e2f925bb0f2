/*
 * Reads glyphs by matching their feature vectors against prototype sets, with class trees as the
 * fallback when no set gives a reading. Features are extracted first, a set's block is then
 * opened, scored and closed again, and the best candidate is copied into the glyph with its
 * alternates. Lower scores are better, and 255 goes with a rejected glyph. Many functions share
 * the recognizer's one feature buffer and candidate list, so a result in them lasts until the next
 * classification. The other entry points choose an italic set, clear noise lines, and test joined
 * letters and digits.
 */
#include "classifier/glyph_classify.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "classifier/char_tables.h"
#include "classifier/class_tree_cache.h"
#include "classifier/feature_memo.h"
#include "classifier/font_classify.h"
#include "classifier/font_slot_cache.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_features.h"
#include "classifier/glyph_geometry.h"
#include "classifier/handle_blocks.h"
#include "classifier/prototype_search.h"
#include "classifier/recognizer.h"
#include "classifier/sample_verify.h"
#include "classifier/shape_key.h"
#include "classifier/vqdb_check.h"
#include "classifier/vqdb_file.h"
#include "foundation/mem_block.h"
#include "foundation/mem_handle.h"

namespace qel {
namespace {

constexpr uint16_t kClassDistanceArrayBytes = 891;
// In the garbage step a glyph is tried against at most this many sets.
constexpr int kPageStepFonts = 8;
constexpr uint8_t kPageStepGarbage = 8;
constexpr uint8_t kPageStepResegment = 3;
constexpr uint8_t kScoreNone = 255;
constexpr uint8_t kReductionShiftMask = 0x07;
// An H scoring below this is accepted without the crossbar test.
constexpr int kHScoreFrom = 49;

RecognitionContext* Ctx() {
    return RecognizerContextGet();
}

// The classifier takes the height as one byte; clamping keeps a glyph of 300 rows at 255 where a
// plain cast would give 44.
uint8_t Height8(const GlyphRecord* g) {
    return static_cast<uint8_t>(std::clamp(GlyphHeight(g), 0, 255));
}

// Takes candidate `best` of the list as the glyph's reading; with two or
// more candidates its alternates are written afresh.
void ReadingTake(GlyphRecord* g, const ClassCandidate* list, uint16_t count, uint16_t best,
                 uint16_t font, uint8_t* pool, uint16_t* next) {
    const ClassCandidate& c = list[best];
    // The code must be set before the alternates are written: that call turns it into 207 when
    // several codes result, and otherwise leaves this one standing.
    g->code = c.code;
    g->score = static_cast<uint8_t>(std::min<int>(c.total, 255));
    g->font_id = font;
    // The prototype's height byte also carries its style bits; the glyph's other flags are kept.
    g->flags = static_cast<uint8_t>((g->flags & ~kStyleBits) | (c.proto_height & kStyleBits));
    if (count >= 2 && pool != nullptr) {
        if (g->alt_offset != 0 && g->alt_offset + kAltStringBytes <= kAltPoolBytes) {
            // Emptying the string makes the append start at its first byte, so codes of an earlier
            // reading do not linger ahead of the new ones.
            pool[g->alt_offset] = 0;
        }
        GlyphAltsFromCandidates(g, pool, next, list, count, kCodeSeeAlternates);
    }
}

void Reject(GlyphRecord* g) {
    g->code = kCodeReject;
    g->score = 255;
}

}  // namespace

// Tries the sets in the order FontSlotNextBest gives them and keeps the lowest total seen. The
// glyph is rejected first, so its score starts at 255 and a reading must total less than that to
// be taken.
uint8_t FontsClassify(GlyphRecord* glyph, uint8_t* feature_buf, uint8_t* alt_pool,
                      uint16_t* alt_pool_next, ClassCandidate* list, uint8_t high_size,
                      uint8_t low_size) {
    RecognitionContext* ctx = Ctx();
    Reject(glyph);
    if (ctx == nullptr) {
        return kCodeReject;
    }
    RecognizerTablesScope tables;
    if (!tables.ok()) {
        return kCodeReject;
    }
    int tried = 0;
    // The restart flag is set for the first request alone; a continue also passes through the loop
    // step that clears it.
    for (bool restart = true;; restart = false) {
        uint16_t slot = 0;
        int16_t font = 0;
        void* block = FontSlotNextBest(&slot, &font, restart ? 1 : 0);
        if (block == nullptr) {
            if (font == 0) {
                break;  // no font left
            }
            continue;  // a font without its block: the next one
        }
        uint16_t count = 0;
        uint16_t best = 0;
        uint8_t code = FontClassify(static_cast<const uint8_t*>(block), feature_buf, list, &count,
                                    &best, high_size, low_size, Height8(glyph), kClassifyLimit);
        // The comparison is strict, so on equal totals the set tried earlier keeps the glyph.
        if (code != kCodeReject && count > 0 && list[best].total < glyph->score) {
            ReadingTake(glyph, list, count, best, static_cast<uint16_t>(font), alt_pool,
                        alt_pool_next);
        }
        // By now the reading has been copied from the candidate list, so the block may go. Each
        // block obtained must be unlocked before the loop moves on or ends.
        FontUnlock(slot, font);
        ++tried;
        // A good score saves trying further sets. A set whose block was missing does not count
        // towards the garbage step's eight.
        if (glyph->score < kGoodEnoughScore ||
            (ctx->page_step == kPageStepGarbage && tried >= kPageStepFonts)) {
            break;
        }
    }
    return GlyphCode(glyph);
}

// Reads a glyph without any set: the shape key proposes codes, and the class tree of each letter
// or digit among them is searched for support. The answer is the first candidate after sorting,
// and 127 when no tree matched.
uint8_t ClassTreeVerify(uint8_t* feature_buf, uint16_t* count, ClassCandidate* list) {
    *count = 0;
    ShapeDescription d;
    ShapeKeyCompute(feature_buf, &d);
    uint8_t codes[kShapeCodesMax];
    uint16_t n = 0;
    ShapeKeyCandidates(&d, &n, codes);
    if (n == 0) {
        return kCodeReject;
    }
    WorkBlock distances(kClassDistanceArrayBytes);
    RecognizerTablesScope tables;
    if (!distances.ok() || !tables.ok()) {
        return kCodeReject;
    }
    for (uint16_t i = 0; i < n && *count < kCandidateMax; ++i) {
        auto c = static_cast<char>(codes[i]);
        const uint8_t* tree = nullptr;
        // The tree is locked only for a letter or digit, so a skipped code has nothing to unlock.
        if (!CodeIsAlnum(codes[i]) || ClassTreeLock(c, &tree, kPrototypeClassCount) != 0 ||
            tree == nullptr) {
            continue;
        }
        // Reset for each tree, so that distances left by the previous code do not count for this
        // one.
        std::memset(distances.as<uint8_t>(), 255, kPrototypeClassCount);
        uint16_t matches = 0;
        uint16_t least = ClassTreeSearch({tree, ClassTreeSizeGet(c)}, &matches, kTreeModeLimited,
                                         distances.as<uint8_t>(), feature_buf);
        // A tree without matches yields no candidate, which also keeps the division below from
        // dividing by zero.
        if (matches > 0) {
            ClassCandidate& cand = list[(*count)++];
            cand = ClassCandidate{};
            cand.code = codes[i];
            // More matches lower the total: 4 matches with a least distance of 30 give 250 + 30 =
            // 280, while 10 matches give 130. The cap keeps the sum within 16 bits.
            cand.total = static_cast<uint16_t>(std::min(0xFFFF, 1000 / matches + least));
        }
        ClassTreeUnlock(c, kPrototypeClassCount);
    }
    if (*count >= 2) {
        CandidatesSort(list, *count);
    }
    return *count > 0 ? list[0].code : kCodeReject;
}

// Reads one glyph of a word. A word without a set tries them all and then the class trees; a word
// with one tries that set first and its linked sets only when the own reading is not good enough.
void GlyphClassify(GlyphRecord* glyph, WordJob* job) {
    RecognitionContext* ctx = job->context != nullptr ? job->context : Ctx();
    if (ctx == nullptr) {
        Reject(glyph);
        return;
    }
    ++ctx->classify_count;
    // The low three bits of extra tell by how many halvings the glyph's image was reduced, and the
    // word's sizes must shrink with it: a shift of 1 turns a high size of 40 into 20.
    int shift = glyph->extra & kReductionShiftMask;
    auto high = static_cast<uint8_t>(job->high_size >> shift);
    auto low = static_cast<uint8_t>(job->low_size >> shift);
    uint8_t* fb = RecognizerFeatureBuf();
    bool features = (FeaturesExtractMemo(glyph, high, fb) & 1) != 0;
    ClassCandidate* list = RecognizerCandidatesA();
    uint8_t* pool = job->alt_pool;
    if (job->font_id == 0) {
        if (!features) {
            Reject(glyph);
            return;
        }
        // The trees are asked only when no set failed to load. Their score is a fixed one and is
        // stored even if they too reject the glyph.
        if (FontsClassify(glyph, fb, pool, &ctx->alt_pool_next, list, high, low) == kCodeReject &&
            ctx->font_load_failed == 0) {
            uint16_t n = 0;
            glyph->code = ClassTreeVerify(fb, &n, list);
            glyph->score = kClassTreeScore;
        }
        return;
    }
    if (ctx->font_set == nullptr || !features) {
        Reject(glyph);
        return;
    }
    uint16_t count = 0;
    uint16_t best = 0;
    uint8_t code = FontClassify(static_cast<const uint8_t*>(ctx->font_set), fb, list, &count,
                                &best, high, low, Height8(glyph), kClassifyLimit);
    if (code != kCodeReject && count > 0 && list[best].total < kOwnFontBelow) {
        ReadingTake(glyph, list, count, best, job->font_id, pool, &ctx->alt_pool_next);
    } else {
        uint16_t font = 0;
        // The list is not passed, yet count and best index it: the linked search reports through
        // the recognizer's own candidate array, which list points to.
        code = LinkedFontsClassify(&count, &best, &font, fb, high, low, Height8(glyph),
                                   kClassifyLimit);
        int score = count > 0 ? std::min<int>(list[best].total, 255) : 255;
        if (code != kCodeReject && count > 0 && score < kLinkedFontBelow) {
            ReadingTake(glyph, list, count, best, font, pool, &ctx->alt_pool_next);
        } else {
            glyph->code = kCodeReject;
            // The score of the failed reading is kept beside the reject code; it is 255 when there
            // was no candidate at all.
            glyph->score = static_cast<uint8_t>(score);
        }
    }
    // A weak H must also pass a test on its bitmap; any other answer from the test rejects the
    // glyph. Words without a set returned earlier and do not come here.
    if (GlyphCode(glyph) == 'H' && glyph->score >= kHScoreFrom &&
        GlyphHCrossbarTest(glyph->bytes_per_row, static_cast<uint16_t>(GlyphHeight(glyph)),
                           glyph->bitmap) != 'H') {
        Reject(glyph);
    }
}

namespace {

// Looks without loading or locking anything. The caller must have made sure that the slot table
// exists.
bool SetInCache(const RecognitionContext* ctx, int16_t font) {
    for (uint16_t i = kFirstFontSlot; i < kFontSlotCount; ++i) {
        if (ctx->font_slots[i].font_id == font) {
            return true;
        }
    }
    return false;
}

// A block of its own for sets read outside the slot cache, held for one
// call; it remembers the set it holds, checked, so that the set read again
// (the best of a survey, to take its reading) is not read and checked twice.
class SetScratch {
  public:
    SetScratch() {
        void* address = nullptr;
        // Allocation and locking can fail separately. A block that was allocated but not locked
        // keeps its slot number, so the destructor frees it without unlocking, and data() stays
        // null.
        if (MemBlockAlloc(0, kVqdbMaxSetBytes, &slot_) != 0) {
            slot_ = 0;
        } else if (MemBlockLock(slot_, kVqdbMaxSetBytes, &address) == 0 && address != nullptr) {
            data_ = static_cast<uint8_t*>(address);
        }
    }
    ~SetScratch() {
        if (data_ != nullptr) {
            MemBlockUnlock(slot_);
        }
        if (slot_ != 0) {
            MemBlockFree(slot_);
        }
    }
    // A copy would unlock and free the same block a second time.
    SetScratch(const SetScratch&) = delete;
    SetScratch& operator=(const SetScratch&) = delete;
    // Null when no block could be had.
    uint8_t* data() const { return data_; }
    int16_t font = 0;  // the set held, checked; 0 none

  private:
    MemSlot slot_ = 0;
    uint8_t* data_ = nullptr;
};

// A set's prototype block for an italic reading: from the slot cache, or,
// when `scratch` has a block and the set is not cached, read into it and
// checked there, so that a survey of many sets leaves the page's own sets
// in the cache. `slot` is 0 for a block in scratch.
const uint8_t* SetOpen(RecognitionContext* ctx, int16_t font, SetScratch* scratch, uint16_t* slot) {
    *slot = 0;
    // These cases go through the slot cache: no scratch block, a set already cached, or a number
    // beyond set_count - 3, the same bound ItalicSetsList uses. In them the slot is nonzero on
    // success and must be released with SetClose.
    if (scratch == nullptr || scratch->data() == nullptr || ctx->font_slots == nullptr ||
        SetInCache(ctx, font) || font > static_cast<int32_t>(ctx->set_count) - 3) {
        return static_cast<const uint8_t*>(FontGet(font, slot));
    }
    if (scratch->font == font) {
        return scratch->data();
    }
    // Forgotten before the read, because a failed read or check may leave the block partly
    // overwritten; otherwise a later request for the old set would be given those bytes.
    scratch->font = 0;
    void* address = nullptr;
    if (MemHandleLock(ctx->font_dir_handle, 0, &address) != 0 || address == nullptr) {
        return nullptr;
    }
    // Sets count from 1 and the directory from 0. The entry is copied so that the directory can be
    // unlocked before the file is read.
    const FontDirEntry e = static_cast<const FontDirEntry*>(address)[font - 1];
    MemHandleUnlock(ctx->font_dir_handle);
    if (VqdbRead(ctx, e.offset, scratch->data(), e.size) != 0 ||
        !VqdbPrototypeBlockOk({scratch->data(), e.size})) {
        return nullptr;
    }
    scratch->font = font;
    return scratch->data();
}

// A scratch block has slot 0 and needs no release; its bytes stay valid until SetOpen reads
// another set into it.
void SetClose(uint16_t slot, int16_t font) {
    if (slot != 0) {
        FontUnlock(slot, font);
    }
}

}  // namespace

// Looks for an italic reading in two passes: the first finds the set with the lowest italic total,
// the second classifies with that set again and takes the reading. The answer is true only when
// the glyph was changed.
bool GlyphItalicRead(GlyphRecord* glyph, WordJob* job, const int16_t* fonts, uint16_t count,
                     ItalicReading* out, bool cache_sets) {
    RecognitionContext* ctx = job != nullptr && job->context != nullptr ? job->context : Ctx();
    if (out != nullptr) {
        *out = {};
    }
    if (ctx == nullptr || glyph == nullptr || glyph->bitmap == nullptr || job->high_size == 0) {
        return false;
    }
    uint8_t* fb = RecognizerFeatureBuf();
    if ((FeaturesExtractMemo(glyph, job->high_size, fb) & 1) == 0) {
        return false;
    }
    // Sets not in the cache are read into a block of their own; without
    // one they are read through the cache.
    std::optional<SetScratch> own;
    SetScratch* scratch = nullptr;
    if (!cache_sets) {
        scratch = &own.emplace();
    }
    // The set whose best reading of the glyph is an italic prototype, and
    // scores best among such sets; the word's own set is not asked again.
    ClassCandidate* list = RecognizerCandidatesA();
    // Totals must come in below this, so a reading exactly at the limit is not accepted.
    int best_total = kClassifyLimit;
    int16_t best_font = 0;
    // Without a list, sets 1 to set_count - 1 are searched; a set_count of 12 gives sets 1 to 11.
    const int32_t sets = count > 0 ? count : static_cast<int32_t>(ctx->set_count) - 1;
    for (int32_t i = 0; i < sets; ++i) {
        const int16_t f = count > 0 ? fonts[i] : static_cast<int16_t>(i + 1);
        if (f < 1 || f >= static_cast<int32_t>(ctx->set_count) ||
            f == static_cast<int16_t>(job->font_id)) {
            continue;
        }
        uint16_t slot = 0;
        const uint8_t* block = SetOpen(ctx, f, scratch, &slot);
        if (block == nullptr) {
            continue;
        }
        uint16_t n = 0;
        uint16_t at = 0;
        const uint8_t code = FontClassify(block, fb, list, &n, &at, job->high_size, job->low_size,
                                          Height8(glyph), kClassifyLimit);
        // The italic bit is looked for on the set's best candidate alone; an italic prototype
        // further down the list does not count.
        if (code != kCodeReject && n > 0 && at < n && (list[at].proto_height & kGlyphItalic) != 0 &&
            list[at].total < best_total) {
            best_total = list[at].total;
            best_font = f;
        }
        SetClose(slot, f);
        // Searching every set, the first good italic reading ends the
        // search: loading all of them costs more than a page's reading.
        if (count == 0 && best_total < kGoodEnoughScore) {
            break;
        }
    }
    bool read = false;
    if (best_font != 0) {
        // Filled in even if the reading is no better than the glyph's present one, so a caller can
        // see the result of the survey though the function answers false.
        if (out != nullptr) {
            *out = {static_cast<uint16_t>(best_total), best_font};
        }
        uint16_t slot = 0;
        // The set is opened again only if it improves on the glyph's score. In scratch this costs
        // no new read when it was also the last set read there.
        const uint8_t* block =
            best_total < glyph->score ? SetOpen(ctx, best_font, scratch, &slot) : nullptr;
        if (block != nullptr) {
            uint16_t n = 0;
            uint16_t at = 0;
            // Classified afresh because the sets tried after the best one have overwritten the
            // candidate list.
            read = FontClassify(block, fb, list, &n, &at, job->high_size, job->low_size,
                                Height8(glyph), kClassifyLimit) != kCodeReject &&
                   n > 0 && at < n;
            if (read) {
                ReadingTake(glyph, list, n, at, static_cast<uint16_t>(best_font), job->alt_pool,
                            &ctx->alt_pool_next);
            }
            SetClose(slot, best_font);
        }
    }
    return read;
}

// Chooses one italic set for a whole word by adding up each set's totals over the same glyphs. The
// glyphs are not given a new reading here; the answer is a set number, or 0 when none does well
// enough.
int16_t ItalicSetChoose(GlyphRecord* const* glyphs, uint16_t n, WordJob* job, const int16_t* fonts,
                        uint16_t count) {
    RecognitionContext* ctx = job != nullptr && job->context != nullptr ? job->context : Ctx();
    if (ctx == nullptr || glyphs == nullptr || fonts == nullptr || job->high_size == 0 ||
        ctx->font_slots == nullptr) {
        return 0;
    }
    // The glyphs' features, extracted once for all the sets.
    uint8_t features[kItalicChooseGlyphs][kFeatureBufBytes];
    uint8_t heights[kItalicChooseGlyphs];
    uint16_t m = 0;
    for (uint16_t k = 0; k < n && m < kItalicChooseGlyphs; ++k) {
        GlyphRecord* g = glyphs[k];
        // A glyph without usable features does not advance m, so the next glyph reuses its row and
        // the rows and heights stay in step.
        if (g != nullptr && g->bitmap != nullptr &&
            (FeaturesExtractMemo(g, job->high_size, features[m]) & 1) != 0) {
            heights[m++] = Height8(g);
        }
    }
    if (m == 0) {
        return 0;
    }
    SetScratch scratch;
    // Without its own block the survey would have to run through the slot cache and push out the
    // page's sets, so it gives up instead.
    if (scratch.data() == nullptr) {
        return 0;
    }
    uint8_t* fb = RecognizerFeatureBuf();
    ClassCandidate* list = RecognizerCandidatesA();
    // A set that reads the word poorly on the whole says nothing of its
    // face: only a sum below the bound is chosen, so a set's sum stops
    // being counted once it reaches the bound.
    int best_sum = m * kGoodEnoughScore;
    int16_t best_font = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const int16_t f = fonts[i];
        if (f < 1 || f >= static_cast<int32_t>(ctx->set_count) ||
            f == static_cast<int16_t>(job->font_id)) {
            continue;
        }
        uint16_t slot = 0;
        const uint8_t* block = SetOpen(ctx, f, &scratch, &slot);
        if (block == nullptr) {
            continue;
        }
        // A glyph the set reads upright, or not at all, counts the limit.
        int sum = 0;
        for (uint16_t k = 0; k < m && sum < best_sum; ++k) {
            // FontClassify gets a copy in the working buffer, and the saved row stays untouched
            // for the next set.
            std::memcpy(fb, features[k], kFeatureBufBytes);
            uint16_t c = 0;
            uint16_t at = 0;
            const uint8_t code = FontClassify(block, fb, list, &c, &at, job->high_size,
                                              job->low_size, heights[k], kClassifyLimit);
            const bool italic = code != kCodeReject && c > 0 && at < c &&
                                (list[at].proto_height & kGlyphItalic) != 0;
            // The cap makes a poor italic reading cost no more than a glyph that was not read as
            // italic.
            sum += italic ? std::min<int>(list[at].total, kClassifyLimit) : kClassifyLimit;
        }
        SetClose(slot, f);
        // On equal sums the set listed earlier wins. A sum cut short has already reached best_sum
        // and cannot pass this test.
        if (sum < best_sum) {
            best_sum = sum;
            best_font = f;
        }
    }
    return best_font;
}

// Lists italic sets by reading a few bytes of each from the file, without loading the sets. A set
// is judged by its first prototype alone, and one that cannot be read is passed over.
uint16_t ItalicSetsList(int16_t* fonts, uint16_t max) {
    RecognitionContext* ctx = Ctx();
    if (ctx == nullptr || fonts == nullptr || ctx->set_count <= 3) {
        return 0;
    }
    void* address = nullptr;
    if (MemHandleLock(ctx->font_dir_handle, 0, &address) != 0 || address == nullptr) {
        return 0;
    }
    const auto* dir = static_cast<const FontDirEntry*>(address);
    uint16_t n = 0;
    // The last set numbers are left out: with a set_count of 12 the search ends at 9. The check
    // above ensures that the bound is at least 1.
    const int32_t last = std::min<int32_t>(ctx->set_count - 3, kVqdbMaxFonts);
    for (int32_t f = 1; f <= last && n < max; ++f) {
        const FontDirEntry e = dir[f - 1];
        uint8_t head[kProtoBlockHeadBytes];
        if (e.size < kProtoBlockHeadBytes || VqdbRead(ctx, e.offset, head, sizeof head) != 0) {
            continue;
        }
        // The prototype table: its count, then the first record, whose
        // third byte is the height ratio with the style bits.
        const uint32_t table = head[kProtoBlockTableAt] | (head[kProtoBlockTableAt + 1] << 8);
        uint8_t first[4];
        // A table at 100 has its count at 100 and 101 and the first record's four bytes at 102 to
        // 105, so the set must be at least 106 bytes long.
        if (table + 2 + sizeof first > e.size ||
            VqdbRead(ctx, e.offset + table + 2, first, sizeof first) != 0) {
            continue;
        }
        if ((first[2] & kGlyphItalic) != 0) {
            fonts[n++] = static_cast<int16_t>(f);
        }
    }
    MemHandleUnlock(ctx->font_dir_handle);
    return n;
}

// Reads the lines whose font number lies beyond the known sets, glyph by glyph against all sets,
// and empties those that turn out to be noise. Lines with a valid number, or with 0, are left
// alone.
void UnknownFontLinesRecognize(REPage* page) {
    RecognitionContext* ctx = Ctx();
    if (ctx == nullptr) {
        return;
    }
    // A working copy, written back once at the end. Until then strings must be reserved through
    // it, since a reservation through the context would hand out the same bytes again.
    uint16_t next = ctx->alt_pool_next;
    uint8_t* fb = RecognizerFeatureBuf();
    ClassCandidate* list = RecognizerCandidatesA();
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* line = b->first_line; line != nullptr; line = line->next) {
            if (line->font_id <= ctx->set_count) {
                continue;
            }
            line->font_id = 0;
            // Counted wide: a line of 256 glyphs or more must not wrap.
            int total = 0, rejects = 0, noise = 0, marks = 0, bars = 0;
            for (WordRecord* w = line->first_word; w != nullptr; w = w->next) {
                ctx->cur_word = w;
                for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    ++total;
                    uint16_t r = FeaturesExtractMemo(g, line->high_size, fb);
                    // Refused features count as a reject; any other result without the low bit
                    // marks the glyph as noise. Neither is classified.
                    if ((r & 1) == 0) {
                        g->code = r == kFeaturesRefused ? kCodeReject : kCodeNoise;
                        ++(r == kFeaturesRefused ? rejects : noise);
                        continue;
                    }
                    uint8_t code = FontsClassify(g, fb, page->alt_pool, &next, list,
                                                 line->high_size, line->low_size);
                    // The trees are asked here whether or not a set failed to load, unlike in
                    // GlyphClassify.
                    if (code == kCodeReject) {
                        uint16_t n = 0;
                        code = ClassTreeVerify(fb, &n, list);
                        g->code = code;
                        g->score = kClassTreeScore;
                        g->font_id = 0;
                    }
                    if (code == kCodeReject) {
                        ++rejects;
                    } else if (CharShapeHas(code, kShapePunctuation) || code == '=') {
                        ++marks;
                    } else if (CharShapeHas(code, kShapeVerticalBar)) {
                        ++bars;
                    }
                }
            }
            // With 6 glyphs, 1 noise and 3 rejects give 3 * 4 >= 2 * 6, so the line is noise; 2
            // rejects would give 9 and fail this test. The third test needs a reject and a mark,
            // and allows one glyph of another kind. The last also holds for a line without glyphs,
            // where both counts are 0.
            bool noise_line = (noise > 0 && 3 * (noise + rejects) >= 2 * total) ||
                              (total == 1 && marks == 1) ||
                              (rejects > 0 && marks > 0 && marks + bars + noise + rejects >= total - 1) ||
                              rejects == total;
            if (ctx->degraded == 0 && noise_line) {
                // The line stays in its block but loses its words. This is not done when the
                // context is marked degraded.
                line->first_word = nullptr;
                line->word_count = 0;
            }
        }
    }
    ctx->alt_pool_next = next;
}

// Reads a single glyph at a given size against all sets, then by the class trees, and can hand the
// extracted features back so that the caller may use them again.
uint8_t GlyphRecognize(REPage* page, GlyphRecord* glyph, uint16_t size, KeptFeatures* kept) {
    RecognitionContext* ctx = Ctx();
    if (ctx == nullptr) {
        return kCodeReject;
    }
    uint8_t* fb = RecognizerFeatureBuf();
    const uint16_t made = FeaturesExtractMemo(glyph, size, fb);
    if (kept != nullptr) {
        // The size and result are recorded even when extraction fails, but the vector is filled
        // only when features were made; check the result's low bit before using it.
        kept->usable = made != kFeaturesTrimmed;
        kept->size = size;
        kept->result = made;
        if ((made & 1) != 0) {
            std::copy_n(fb, kFeatureVectorBytes, kept->vector.begin());
        }
    }
    if ((made & 1) == 0) {
        return kCodeReject;
    }
    // Read on a copy: the glyph changes only when a reading is found.
    GlyphRecord trial = *glyph;
    // The low size is two thirds of the high one: 30 gives 20, and a size of 300 is capped at 255
    // and gives 170.
    auto high = static_cast<uint8_t>(std::min<uint16_t>(size, 255));
    auto low = static_cast<uint8_t>(high * 2 / 3);
    ClassCandidate* list = RecognizerCandidatesA();
    uint8_t code = FontsClassify(&trial, fb, page->alt_pool, &ctx->alt_pool_next, list, high, low);
    // The trees are skipped in the resegment step unless the context is degraded, and also after a
    // failed font load.
    if (code == kCodeReject && ctx->font_load_failed == 0 &&
        !(ctx->page_step == kPageStepResegment && ctx->degraded == 0)) {
        uint16_t n = 0;
        code = ClassTreeVerify(fb, &n, list);
        int h = GlyphHeight(glyph);
        bool bar_like = code == 'l' || code == 'I' || (code >= 191 && code <= 194);
        // The trees do not weigh the glyph's size, so it is checked here. An n or m as tall as the
        // full size is refused from size 21 on, and a bar whose height is off by more than a
        // quarter: at size 40 a height of 30 passes and 29 does not.
        if (((code == 'n' || code == 'm') && size >= 21 && h >= size) ||
            (bar_like && std::abs(static_cast<int>(size) - h) > size / 4)) {
            code = kCodeReject;
        }
        trial.code = code;
        trial.score = kClassTreeScore;
    }
    if (code != kCodeReject) {
        *glyph = trial;
    }
    return code;
}

// Scores how well a glyph and its right neighbour read as one letter. They are merged into a
// temporary glyph, which is classified and freed again; 255 means no such letter.
uint8_t JoinedLetterScore(REPage* page, const GlyphRecord* first, uint8_t high, uint8_t low) {
    if (page == nullptr || first == nullptr || first->next == nullptr || high == 0) {
        return kScoreNone;
    }
    GlyphRecord* joined = GlyphsMerge(page, const_cast<GlyphRecord*>(first), first->next);
    if (joined == nullptr) {
        return kScoreNone;
    }
    // The temporary glyph is cut loose from the line and has no alternates string, so it refers to
    // nothing that belongs to the two originals.
    joined->prev = nullptr;
    joined->next = nullptr;
    joined->font_id = first->font_id;
    joined->alt_offset = 0;
    uint8_t score = kScoreNone;
    // A buffer of its own leaves the recognizer's shared features as they were; the shared
    // candidate list is still overwritten.
    std::array<uint8_t, kFeatureBufBytes> fb{};
    if ((FeaturesExtractMemo(joined, high, fb.data()) & 1) != 0) {
        // With no pool ReadingTake writes no alternates, so the offset is not used and the code
        // stays the best candidate's own instead of 207, which the letter test below needs.
        uint16_t unused = 0;
        const uint8_t code =
            FontsClassify(joined, fb.data(), nullptr, &unused, RecognizerCandidatesA(), high, low);
        // The letter of one of them again (a stop joined to the letter it
        // follows) is no letter of the two.
        if (code != kCodeReject && CodeIsLetter(code) && code != GlyphCharacter(page, first) &&
            code != GlyphCharacter(page, first->next)) {
            score = joined->score;
        }
    }
    // The score has been copied out by now. Every path after a successful merge comes through
    // here, so the temporary glyph is not leaked.
    GlyphRecordFree(page, joined);
    return score;
}

// Finds which digit of one set fits the glyph best, and the runner-up's total, by scoring every
// digit prototype directly. It does not change the glyph's reading.
DigitReading GlyphDigitRead(GlyphRecord* glyph, int16_t font, uint8_t high_size) {
    DigitReading r;
    RecognitionContext* ctx = Ctx();
    if (glyph == nullptr || ctx == nullptr || font < 1 || font > ctx->set_count ||
        ctx->font_dir_handle == 0 || FontSlotFind(font) == 0) {
        return r;
    }
    std::array<uint8_t, kFeatureBufBytes> fb{};
    if ((FeaturesExtractMemo(glyph, high_size, fb.data()) & 1) == 0 || fb[kHeightRatioAt] == 0 ||
        fb[kWidthRatioAt] == 0) {
        return r;
    }
    // The set's size bounds its prototype table (the block was checked
    // against it when it was read).
    void* dir = nullptr;
    if (MemHandleLock(ctx->font_dir_handle, 0, &dir) != 0 || dir == nullptr) {
        return r;
    }
    const size_t size = static_cast<const FontDirEntry*>(dir)[font - 1].size;
    MemHandleUnlock(ctx->font_dir_handle);
    uint16_t slot = 0;
    const auto* block = static_cast<const uint8_t*>(FontGet(font, &slot));
    if (block == nullptr) {
        return r;
    }
    auto u16 = [block](size_t at) { return static_cast<uint16_t>(block[at] | block[at + 1] << 8); };
    // A set too small for its head gets table = size; shorts is then 0, longs_at lies past the end
    // and numbers becomes 0, so the loop does not run.
    const size_t table = size >= kProtoBlockHeadBytes ? u16(kProtoBlockTableAt) : size;
    const uint32_t shorts = table + 2 <= size ? u16(table) : 0;
    const size_t longs_at = table + 2 + kShortPrototypeBytes * size_t{shorts};
    // The short prototypes are counted in the table, while the long ones fill the rest of the set.
    // With 100 shorts and room for 3 longs the numbers run from 1 to 103.
    const uint32_t numbers =
        longs_at <= size ? shorts + static_cast<uint32_t>((size - longs_at) / kLongPrototypeBytes)
                         : 0;
    SearchState& s = ClassifierStateGet().search;
    // The search state is shared by the whole classifier. It is borrowed here and must be put back
    // before returning, so no return may be added between here and the restore.
    const SearchState saved = s;
    FeatureStampNext();
    SignaturePack(fb.data(), &s.signature);
    // The prototype budgets scale with the limit; a worn image may score
    // well only past the budget the usual limit gives.
    const auto limit = static_cast<uint16_t>(2 * kClassifyLimit);
    s.limit = limit;
    std::array<uint16_t, 10> best{};
    best.fill(0xFFFF);
    std::array<ClassCandidate, kCandidateMax> list{};
    for (uint32_t number = 1; number <= numbers; ++number) {
        // Numbers start at 1, shorts first: with 5 shorts, number 6 is the first long one and lies
        // exactly at longs_at.
        const size_t at = number > shorts ? longs_at + kLongPrototypeBytes * (number - shorts - 1)
                                          : table + 2 + kShortPrototypeBytes * (number - 1);
        const uint8_t code = block[at];
        if (!CodeIsDigit(code)) {
            continue;
        }
        // Reset for each prototype, so that list[0] belongs to this one and an earlier good total
        // does not shut out a later digit.
        s.count = 0;
        s.best = 0;
        s.best_total = static_cast<uint16_t>(2 * limit + 1);
        PrototypeNumberScore(block, number, list.data(), fb.data());
        if (s.count > 0) {
            uint16_t& b = best[static_cast<size_t>(code - '0')];
            // A digit may have several prototypes; its lowest total counts.
            b = std::min(b, list[0].total);
        }
    }
    s = saved;
    FontUnlock(slot, font);
    // Keeps the two lowest totals. Totals of 120 for 1, 100 for 4 and 90 for 7 end with code 7,
    // total 90 and other 100. On a tie the lower digit stands and other equals total.
    for (uint8_t d = 0; d < 10; ++d) {
        const uint16_t t = best[d];
        if (t < r.total) {
            r.other = r.total;
            r.total = t;
            r.code = static_cast<uint8_t>('0' + d);
        } else if (t < r.other) {
            r.other = t;
        }
    }
    // Also covers a set without digit prototypes, whose totals all stayed at 0xFFFF.
    if (r.total > limit) {
        r = DigitReading{};
    }
    return r;
}

// Gives the shape key's proposals alone, without the tree search ClassTreeVerify adds. The
// caller's array must hold as many codes as ShapeKeyCandidates may write; ClassTreeVerify allows
// it kShapeCodesMax.
uint16_t GlyphShapeKeyCandidates(GlyphRecord* glyph, uint8_t* codes, uint8_t size) {
    std::array<uint8_t, kFeatureBufBytes> fb{};
    if ((FeaturesExtractMemo(glyph, size, fb.data()) & 1) == 0) {
        return 0;
    }
    ShapeDescription d;
    ShapeKeyCompute(fb.data(), &d);
    uint16_t n = 0;
    ShapeKeyCandidates(&d, &n, codes);
    return n;
}

}  // namespace qel
