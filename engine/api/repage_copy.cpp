/*
 * Deep-copies blocks, lines and runs of words into a page, taking records and bitmaps from that
 * page's two heaps, and looks after the page's pool of alternates strings. BlockCopier does the
 * copying from block down to glyph; each level clears the links it copied and rebuilds them from
 * its own copies. Block insertion keeps or drops a glyph's string offset, while line and word
 * copies move the strings into the target pool at a position the caller holds and undo everything
 * on failure. That position has to be nonzero, and REPageAltPoolEnd and REPageAltPoolPack both
 * give a fitting one.
 */
#include "api/repage_copy.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "analysis/glyph_code_tables.h"
#include "foundation/mem_heap.h"

namespace qel {
namespace {

// Compares addresses, not contents: a block with equal data from another page is not the page's
// own. The walk stops after kRecordListMax blocks, so even a list that loops comes to an end.
bool BlockIsOwn(const REPage* page, const REBlock* block) {
    uint32_t walked = 0;
    for (const REBlock* b = page->first_block; b != nullptr && walked < kRecordListMax;
         b = b->next, ++walked) {
        if (b == block) {
            return true;
        }
    }
    return false;
}

// Bytes of the glyph's bitmap; false for a bitmap that does not fit the
// glyph's rectangle and bytes per row or the segmentation limits.
bool GlyphBitmapBytes(const GlyphRecord* g, uint32_t* bytes) {
    *bytes = 0;
    // A glyph without a bitmap is valid and needs 0 bytes.
    if (g->bitmap == nullptr) {
        return true;
    }
    const QelRect& r = g->rect;
    if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top) {
        return false;
    }
    // Rows start at byte borders of the page's columns, not at the glyph's left edge. With left 5
    // and right 18 the pixels 5 to 17 touch bytes 0 to 2, so a row takes 17/8 - 5/8 + 1 = 3 bytes
    // although the glyph is 13 wide.
    uint32_t row = static_cast<uint32_t>((r.right - 1) / 8 - r.left / 8 + 1);
    if (g->bytes_per_row != row || row > kGlyphRowBytesMax) {
        return false;
    }
    *bytes = row * static_cast<uint32_t>(r.bottom - r.top);
    return *bytes <= kGlyphBitmapMax;
}

// Copies records into one page's heaps. Built with `own`, it keeps no log, so Undo has nothing to
// free; built with a pool position, it logs each allocation. Because records are copied byte for
// byte, a copy points into the source until its links are reset.
class BlockCopier {
  public:
    // `own` says that the source block is in this page, so its glyphs' offsets already refer to
    // the right pool and can stay.
    BlockCopier(REPage* page, bool own)
        : records_(static_cast<MemHeapId>(page->record_heap)),
          bitmaps_(static_cast<MemHeapId>(page->bitmap_heap)),
          own_(own) {}

    // A copier whose glyphs get new strings in the page's alternates pool
    // from *alt_next on, copied from alt_from (another page's pool), and
    // which can give back everything it made (Undo).
    // With `plain_when_full`, glyphs are copied without their strings once
    // the pool is full (Alternates).
    BlockCopier(REPage* page, const uint8_t* alt_from, uint16_t* alt_next, bool plain_when_full)
        : records_(static_cast<MemHeapId>(page->record_heap)),
          bitmaps_(static_cast<MemHeapId>(page->bitmap_heap)),
          own_(false),
          alt_to_(page->alt_pool),
          alt_from_(alt_from),
          alt_next_(alt_next),
          alt_start_(*alt_next),
          logged_(true),
          plain_when_full_(plain_when_full) {}

    Status CopyLine(const RELine* from, RELine** out) { return Line(from, out); }

    // Copies exactly count words, leaving out any that follow, and the last copy ends the new
    // list. A source list that is shorter is an error. On failure out may already hold a partial
    // list, which the caller gives up through Undo.
    Status CopyWords(const WordRecord* first, uint32_t count, WordRecord** out) {
        WordRecord** tail = out;
        const WordRecord* w = first;
        for (uint32_t i = 0; i < count; ++i, w = w->next) {
            if (w == nullptr) {
                return QelErrBadArgument;
            }
            WordRecord* word = nullptr;
            Status st = Word(w, &word);
            if (st != kOk) {
                return st;
            }
            *tail = word;
            tail = &word->next;
        }
        return kOk;
    }

    // Frees every record and bitmap made so far and gives the pool's strings
    // back.
    void Undo() {
        // Frees by the log and follows no links, so it also reaches records that were never
        // linked. The pool needs only its position set back: strings past it count as unused.
        for (const Made& m : made_) {
            MemHeapFree(m.heap, m.address, m.size);
        }
        made_.clear();
        if (alt_next_ != nullptr) {
            *alt_next_ = alt_start_;
        }
    }

    // The result is handed out only when the whole block is copied, so on failure the caller's
    // pointer stays as it was.
    Status Copy(const REBlock* from, REBlock** out) {
        REBlock* block = nullptr;
        Status st = Record(from, &block);
        if (st != kOk) {
            return st;
        }
        // The copied bytes still hold the source's links and count. They are cleared so that the
        // count can be rebuilt line by line and no copy leads into the source's list.
        block->next = nullptr;
        block->first_line = nullptr;
        block->line_count = 0;
        RELine** tail = &block->first_line;
        for (const RELine* l = from->first_line; l != nullptr; l = l->next) {
            // The count is tested before another line is added, which also ends the walk over a
            // list that loops.
            if (block->line_count == kRecordListMax) {
                return QelErrBadArgument;
            }
            RELine* line = nullptr;
            st = Line(l, &line);
            if (st != kOk) {
                return st;
            }
            *tail = line;
            tail = &line->next;
            ++block->line_count;
        }
        *out = block;
        return kOk;
    }

  private:
    // A plain byte copy, so T must be a record without constructors or owned members. When the log
    // cannot take the record, Log has freed it and out must not be used.
    template <typename T>
    Status Record(const T* from, T** out) {
        Status st = MemHeapAllocRecord(records_, out);
        if (st == kOk) {
            std::memcpy(*out, from, sizeof(T));
            st = Log(records_, *out, sizeof(T));
        }
        return st;
    }

    Status Line(const RELine* from, RELine** out) {
        RELine* line = nullptr;
        Status st = Record(from, &line);
        if (st != kOk) {
            return st;
        }
        line->next = nullptr;
        line->first_word = nullptr;
        line->word_count = 0;
        WordRecord** tail = &line->first_word;
        for (const WordRecord* w = from->first_word; w != nullptr; w = w->next) {
            if (line->word_count == kRecordListMax) {
                return QelErrBadArgument;
            }
            WordRecord* word = nullptr;
            st = Word(w, &word);
            if (st != kOk) {
                return st;
            }
            *tail = word;
            tail = &word->next;
            ++line->word_count;
        }
        *out = line;
        return kOk;
    }

    Status Word(const WordRecord* from, WordRecord** out) {
        WordRecord* word = nullptr;
        Status st = Record(from, &word);
        if (st != kOk) {
            return st;
        }
        word->next = nullptr;
        word->first_glyph = nullptr;
        word->glyph_count = 0;
        // The last bitmap copied is remembered within one word. Glyphs that share a bitmap keep
        // sharing it if no glyph with a different bitmap stands between them; otherwise, or in
        // another word, a further copy is made.
        GlyphRecord* prev = nullptr;
        const uint8_t* shared_from = nullptr;
        uint8_t* shared_to = nullptr;
        uint32_t shared_bytes = 0;
        for (const GlyphRecord* g = from->first_glyph; g != nullptr; g = g->next) {
            if (word->glyph_count == kRecordListMax) {
                return QelErrBadArgument;
            }
            GlyphRecord* glyph = nullptr;
            st = Glyph(g, &shared_from, &shared_to, &shared_bytes, &glyph);
            if (st != kOk) {
                return st;
            }
            // Glyphs are linked both ways, and Glyph has cleared both links, so the last one ends
            // the list without further work.
            glyph->prev = prev;
            if (prev == nullptr) {
                word->first_glyph = glyph;
            } else {
                prev->next = glyph;
            }
            prev = glyph;
            ++word->glyph_count;
        }
        *out = word;
        return kOk;
    }

    // Glyphs cut from one component share one bitmap, and so do their copies.
    Status Glyph(const GlyphRecord* from, const uint8_t** shared_from, uint8_t** shared_to,
                 uint32_t* shared_bytes, GlyphRecord** out) {
        // The bitmap's size is checked before anything is allocated, since the later copy reads
        // that many bytes from the source.
        uint32_t bytes = 0;
        if (!GlyphBitmapBytes(from, &bytes)) {
            return QelErrBadRect;
        }
        GlyphRecord* glyph = nullptr;
        Status st = Record(from, &glyph);
        if (st != kOk) {
            return st;
        }
        glyph->next = glyph->prev = nullptr;
        // Without a source pool the second constructor's copier ends in the other branch as well,
        // and as own_ is false there, the offset becomes 0. For an own block the offset is kept,
        // and copy and original then refer to one string.
        if (alt_from_ != nullptr) {
            st = Alternates(from, glyph);
            if (st != kOk) {
                return st;
            }
        } else if (!own_ || from->alt_offset + kGlyphAltSlotCodes > kGlyphAltPoolBytes) {
            glyph->alt_offset = 0;
        }
        *out = glyph;
        if (from->bitmap == nullptr) {
            return kOk;
        }
        // The remembered copy serves only if it is large enough: after 40 bytes were copied, a
        // glyph needing 30 from the same bitmap shares them, while one needing 50 gets its own
        // copy.
        if (from->bitmap == *shared_from && bytes <= *shared_bytes) {
            glyph->bitmap = *shared_to;
            return kOk;
        }
        void* copy = nullptr;
        st = MemHeapAlloc(bitmaps_, bytes, &copy);
        if (st != kOk) {
            return st;
        }
        std::memcpy(copy, from->bitmap, bytes);
        // Until the log has taken the new bitmap, the glyph still points to the source's. This
        // does no harm on failure, as the glyph is not linked and Undo frees only logged
        // addresses.
        st = Log(bitmaps_, copy, bytes);
        if (st != kOk) {
            return st;
        }
        glyph->bitmap = static_cast<uint8_t*>(copy);
        *shared_from = from->bitmap;
        *shared_to = glyph->bitmap;
        *shared_bytes = bytes;
        return kOk;
    }

    // The glyph's string copied into a new string of the page's pool; a
    // string that does not lie in the other pool is dropped. QelErrNoMemory
    // when the pool is full, unless plain_when_full_: then the glyph is
    // copied without its alternates, one read through its string reading
    // the string's first code as a plain code.
    Status Alternates(const GlyphRecord* from, GlyphRecord* glyph) {
        // Offset 0 means that a glyph has no string. It is set first, so the early returns leave
        // no offset that refers to the other pool.
        glyph->alt_offset = 0;
        if (from->alt_offset == 0 || from->alt_offset + kGlyphAltSlotCodes > kGlyphAltPoolBytes) {
            return kOk;
        }
        // A position of 0 is refused because a string placed there would read as no string at all.
        const uint32_t at = *alt_next_;
        if (alt_to_ == nullptr || at == 0) {
            return QelErrNoMemory;
        }
        if (at + kGlyphAltSlotCodes > kGlyphAltPoolBytes) {
            if (!plain_when_full_) {
                return QelErrNoMemory;
            }
            // Such a code only says to look in the string, which the copy will not have. The
            // string's first code takes its place in the low byte, the high byte is kept, and an
            // empty string gives kCodeReject.
            if ((from->code & 0xFF) == kCodeFromAlternates) {
                const uint8_t first = alt_from_[from->alt_offset];
                glyph->code = static_cast<uint16_t>((from->code & 0xFF00) |
                                                    (first != 0 ? first : kCodeReject));
            }
            return kOk;
        }
        // The same pool when words of the page itself are copied.
        std::memmove(alt_to_ + at, alt_from_ + from->alt_offset, kGlyphAltSlotCodes);
        glyph->alt_offset = static_cast<uint16_t>(at);
        *alt_next_ = static_cast<uint16_t>(at + kGlyphAltSlotCodes);
        return kOk;
    }

    // Takes note of an allocation for Undo. If the note itself cannot be stored, the memory is
    // freed at once, since Undo would never learn of it.
    Status Log(MemHeapId heap, void* address, uint32_t size) {
        if (!logged_) {
            return kOk;
        }
        try {
            made_.push_back(Made{heap, address, size});
        } catch (const std::bad_alloc&) {
            MemHeapFree(heap, address, size);
            return QelErrNoMemory;
        }
        return kOk;
    }

    // One allocation, with the heap and size that MemHeapFree asks for.
    struct Made {
        MemHeapId heap;
        void* address;
        uint32_t size;
    };

    MemHeapId records_;
    MemHeapId bitmaps_;
    bool own_;
    uint8_t* alt_to_ = nullptr;
    const uint8_t* alt_from_ = nullptr;
    // The caller's position of the next free string. It moves on with each string copied, so
    // several copies can follow one another in the pool; alt_start_ keeps the value Undo returns
    // to.
    uint16_t* alt_next_ = nullptr;
    uint16_t alt_start_ = 0;
    bool logged_ = false;
    bool plain_when_full_ = false;
    std::vector<Made> made_;
};

}  // namespace

// Puts a copy of the block at index n and leaves the block passed in untouched. The copy is
// complete before the page's list changes, so a failure leaves the list and the count as they
// were.
Status REPageBlockInsert(REPage* page, uint16_t n, const REBlock* block) {
    if (page == nullptr || block == nullptr) {
        return QelErrBadArgument;
    }
    BlockCopier copier(page, BlockIsOwn(page, block));
    REBlock* copy = nullptr;
    Status st = copier.Copy(block, &copy);
    if (st != kOk) {
        return st;
    }
    // Walks the links themselves, so the head needs no case of its own. With blocks A and B, n 1
    // gives A, copy, B; n 0 makes the copy the first block, and an n past the end appends it.
    REBlock** at = &page->first_block;
    for (uint16_t walked = 0; walked < n && *at != nullptr; ++walked) {
        at = &(*at)->next;
    }
    copy->next = *at;
    *at = copy;
    ++page->block_count;
    return kOk;
}

// The position just past the highest string in use; gaps below it are not looked for. It starts at
// one slot, so even a page without strings gives a nonzero position. Only glyphs linked into the
// page count, so copies must be linked before this is asked again.
uint16_t REPageAltPoolEnd(const REPage* page) {
    uint32_t end = kGlyphAltSlotCodes;
    uint32_t walked = 0;
    for (const REBlock* b = page->first_block; b != nullptr && walked < kRecordListMax;
         b = b->next, ++walked) {
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    if (g->alt_offset != 0 &&
                        g->alt_offset + kGlyphAltSlotCodes <= kGlyphAltPoolBytes &&
                        g->alt_offset + kGlyphAltSlotCodes > end) {
                        end = g->alt_offset + kGlyphAltSlotCodes;
                    }
                }
            }
        }
    }
    return static_cast<uint16_t>(end);
}

namespace {

// Calls f on each glyph of the page (lists walked as REPageAltPoolEnd does).
template <typename F>
void PageGlyphsEach(const REPage* page, F f) {
    uint32_t walked = 0;
    for (const REBlock* b = page->first_block; b != nullptr && walked < kRecordListMax;
         b = b->next, ++walked) {
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    f(g);
                }
            }
        }
    }
}

bool AltOffsetInPool(uint16_t off) {
    return off != 0 && off + kGlyphAltSlotCodes <= kGlyphAltPoolBytes;
}

}  // namespace

// Closes the gaps in the pool and returns the new end. Glyphs not linked into the page are not
// seen: their strings may be overwritten and their offsets are not updated. Without a pool nothing
// moves, and a null page gives 0.
uint16_t REPageAltPoolPack(REPage* page) {
    if (page == nullptr || page->alt_pool == nullptr) {
        return page != nullptr ? REPageAltPoolEnd(page) : 0;
    }
    std::vector<uint16_t> held;
    PageGlyphsEach(page, [&](GlyphRecord* g) {
        if (AltOffsetInPool(g->alt_offset)) {
            held.push_back(g->alt_offset);
        }
    });
    // Several glyphs may hold one offset. Sorted and without duplicates, each string is placed
    // once, and the search at the end can find it.
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    // Where each held string goes: runs of overlapping strings move by one
    // shift, each run to just past the one before (or where it stands when
    // that is lower). Every string moves down or stays, and the runs stay
    // in order, so moving them in order overwrites no string still to move.
    std::vector<uint16_t> to(held.size());
    // Both vectors have their memory by now, so a failed allocation cannot leave the pool half
    // moved. If a slot were 10 codes and the offsets 30, 35 and 60, the run 30 to 45 would move to
    // 10 and the cursor to 25, then 60 would move to 25. The new offsets would be 10, 15 and 25,
    // and the end 35.
    uint32_t cursor = kGlyphAltSlotCodes;
    size_t i = 0;
    while (i < held.size()) {
        size_t j = i + 1;
        uint32_t run_end = uint32_t{held[i]} + kGlyphAltSlotCodes;
        while (j < held.size() && held[j] < run_end) {
            run_end = std::max<uint32_t>(run_end, uint32_t{held[j]} + kGlyphAltSlotCodes);
            ++j;
        }
        const uint32_t start = std::min<uint32_t>(cursor, held[i]);
        const uint32_t shift = held[i] - start;
        if (shift != 0) {
            // The old and new places of a run can overlap, hence memmove.
            std::memmove(page->alt_pool + start, page->alt_pool + held[i], run_end - held[i]);
        }
        for (size_t k = i; k < j; ++k) {
            to[k] = static_cast<uint16_t>(held[k] - shift);
        }
        cursor = run_end - shift;
        i = j;
    }
    // The offsets are changed only after the strings have moved. The same test as in the first
    // pass picks the same glyphs, so lower_bound finds each offset exactly.
    PageGlyphsEach(page, [&](GlyphRecord* g) {
        if (AltOffsetInPool(g->alt_offset)) {
            const auto at = std::lower_bound(held.begin(), held.end(), g->alt_offset);
            g->alt_offset = to[static_cast<size_t>(at - held.begin())];
        }
    });
    return static_cast<uint16_t>(cursor);
}

// Copies one line from another page; the same page is refused. A full pool fails the whole copy
// with QelErrNoMemory, and on any failure out is null, the memory is freed and *alt_next is back
// at its old value. The caller links the new line into the page.
Status REPageLineCopy(REPage* page, const REPage* from, const RELine* line, uint16_t* alt_next,
                      RELine** out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (page == nullptr || from == nullptr || line == nullptr || alt_next == nullptr ||
        out == nullptr || page == from) {
        return QelErrBadArgument;
    }
    BlockCopier copier(page, from->alt_pool, alt_next, false);
    RELine* copy = nullptr;
    Status st = copier.CopyLine(line, &copy);
    if (st != kOk) {
        copier.Undo();
        return st;
    }
    *out = copy;
    return kOk;
}

// Unlike REPageLineCopy this accepts words of the page itself, and a full pool does not fail it:
// the remaining glyphs are copied without their strings. Other failures are undone in the same
// way.
Status REPageWordsCopy(REPage* page, const REPage* from, const WordRecord* first, uint32_t count,
                       uint16_t* alt_next, WordRecord** out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (page == nullptr || from == nullptr || first == nullptr || alt_next == nullptr ||
        out == nullptr || count == 0 || count > kRecordListMax) {
        return QelErrBadArgument;
    }
    BlockCopier copier(page, from->alt_pool, alt_next, true);
    WordRecord* copy = nullptr;
    Status st = copier.CopyWords(first, count, &copy);
    if (st != kOk) {
        copier.Undo();
        return st;
    }
    *out = copy;
    return kOk;
}

}  // namespace qel
