// The two recognition passes over a page's recognition page, as the
// recognize job's stage tasks run them: the line pass (one line group per
// step: font identification and classification of every glyph, lines that
// are not text dropped, the block's words checked and its glyph samples
// collected at its end) and the word pass (doubtful and short words read
// again, at most two per step, then the eight page steps, one per step).
// Each pass is begin, step until its finished code, end; both ends cope with
// a begin that failed or never ran. All their state lives in the engine's
// one RecognitionContext.
#pragma once

#include <cstdint>

#include "classifier/recognition_context.h"
#include "qel.h"

namespace qel {

struct PostProcContext;

constexpr Status kLinePassDone = 0x1400;
constexpr Status kWordPassDone = 0x1401;
constexpr Status kPassEmptyBlock = 0x1405;
// WordPassBegin's answer when the line pass could not get its blocks.
constexpr Status kPassNotReady = 1;

// Progress events of the passes.
constexpr uint16_t kEventLinePassBegin = 102;
constexpr uint16_t kEventLinePassStep = 103;
constexpr uint16_t kEventLinePassEnd = 104;
constexpr uint16_t kEventWordPassBegin = 105;
constexpr uint16_t kEventWordPassStep = 106;
constexpr uint16_t kEventWordPassEnd = 107;

// Recognize option bits: draft quality; the word pass's first visit.
constexpr uint16_t kOptionDraft = 0x0001;
constexpr uint16_t kOptionWordPass = 0x0100;

// Work blocks of the passes (the candidate lists, the feature buffer and the
// segmentation entries take their records' sizes in this build).
constexpr uint16_t kLineStatsBytes = 20;  // three 3-line histories and their count
constexpr int kLineStatsCount = 9;        // index of the count among the ten u16
constexpr int kSegEntriesKept = 16;
// A page is sparse when no block holds this many glyphs.
constexpr uint32_t kSparseBlockGlyphs = 10;
constexpr int16_t kSparseFontsLast = 5;
// The word pass: at most two words read again per step.
constexpr int kWordsPerStep = 2;
constexpr uint8_t kPageStepFirst = 1;
constexpr uint8_t kPageStepLast = 8;
constexpr uint8_t kPageStepsDone = 9;
constexpr uint8_t kWordPassFontAge = 100;

// Pass 1. LinePassBegin answers the status of posting its begin event (0);
// an allocation failure clears passReady and the steps end at once.
Status LinePassBegin(REPage* page, RecognitionContext* context, uint16_t options,
                     PostProcContext* post_proc);
// 0 while line groups remain, kLinePassDone when the page is done.
Status LinePassStep(REPage* page, RecognitionContext* context);
// Frees what pass 1 holds; 0.
Status LinePassEnd(REPage* page, RecognitionContext* context);

// Pass 2. WordPassBegin answers 0, kPassNotReady after a failed line pass
// (nothing allocated), or the first lock or allocation that failed.
Status WordPassBegin(REPage* page, RecognitionContext* context);
// 0 while words or page steps remain, kWordPassDone when the pass is done.
Status WordPassStep(REPage* page, RecognitionContext* context);
// Frees what pass 2 holds, empties the page's font slots and forgets its
// identification count; 0.
Status WordPassEnd(REPage* page, RecognitionContext* context);

// Empties the font slots 3-99 with everything they know of the page; the
// width statistics of the page's fonts go to the statistics table first.
// The font slot table must be locked.
void FontSlotsEmpty(RecognitionContext* context);

// The number of RELines of all blocks.
uint16_t LinePassLinesCount(const REPage* page);

// The word pass's cursor moves: enter the line at nextLine; leave the block
// in hand and enter nextBlock (kPassEmptyBlock when it has no lines).
void PassNextLine(RecognitionContext* context);
Status PassNextBlock(RecognitionContext* context);
// Runs the page step `pageStep`: 0 when it is finished, non-zero when it
// wants another call.
uint16_t PageStepRun(REPage* page, RecognitionContext* context);

// The font set of the word pass: the locked prototype block of the font with
// its linked fonts, or null when the font cannot be had. A font id below 1
// selects nothing and also answers null (fontSetFont then tells the two
// apart), so that no marker value is ever taken for a prototype block.
void* FontSetSelect(int16_t font, uint16_t* slot);
void FontSetRelease(int16_t font, uint16_t slot);
// Stamps the font slots of curFontId and of its loaded linked fonts with
// fontAge and keeps their blocks.
void FontSetStamp();

// Whatever ended the recognition of a page before the word pass had ended:
// releases what the passes still hold (work blocks, scratch mark, locked
// tables, the post-processing arena), splits a sparse page's blocks back
// (page may be null when it is gone), empties the font slots 3-99 with the
// page's pins, links, qualities and continuity, forgets the identification
// count and releases the page's samples. Safe to call at any time.
void RecognizerPassCleanup(REPage* page, RecognitionContext* context);

}  // namespace qel
