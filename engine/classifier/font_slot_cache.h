// The font slot cache: prototype blocks of the page's fonts in 100 FontSlots
// (0-2 pinned: shape-key lists, shape-key index, symbols), loaded from vq.db
// on first use and evicted oldest-first when memory runs short; the page's
// FontStatsTable; the confusion blocks of linked fonts. All routines work on
// the recognizer's context (RecognizerContextGet) with its FontSlot table
// locked (fontSlots set), as during a pass.
#pragma once

#include <cstdint>

#include "classifier/recognition_context.h"

namespace qel {

// The locked prototype block of a font, loaded when not cached; slot 0 and
// null when it cannot be had.
void* FontGet(int16_t font, uint16_t* slot);
// FontGet for fonts 1..N-1, registered in the FontStatsTable and stamped.
void* FontAcquire(int16_t font, uint16_t* slot);
// 0 after unlocking the slot's block; 1 when the slot holds another font.
uint16_t FontUnlock(uint16_t slot, int16_t font);
uint16_t FontSlotFind(int16_t font);
void* FontSlotNextBest(uint16_t* slot, int16_t* font, uint16_t restart);
// Reads a font into a slot (reload: the slot's block lost its contents). A
// failed read leaves the slot free, never naming the font.
Status FontLoad(uint16_t slot, int16_t font, uint16_t reload, void** block);
uint16_t FontSlotsEvict(FontSlot* table, int16_t keep);
uint16_t FontSlotEvictOldest(FontSlot* table);
uint8_t FontSlotAgesRebase();
Status SymbolSetLoad(RecognitionContext* ctx);

void FontStatsEntryAdd(MemHandleId table, int16_t font, const uint8_t* block);
// The fonts the page has acquired so far (its FontStatsTable), in the order
// they were first met, at most `max`; answers their number.
uint16_t PageFontsList(int16_t* fonts, uint16_t max);
void FontStatsTableClear(MemHandleId table);
void FontSlotStatsHandOver();
void* FontLinksCollect(int16_t font, int16_t ids[8], void* blocks[8]);
void FontLinksRelease(int16_t font, const int16_t ids[8]);

// Frees a slot's block and clears what a slot knows about its font.
void FontSlotFree(FontSlot* slot);

}  // namespace qel
