// The post-processing of one recognition run: PostProcOpen makes the run's
// context when the line pass begins and keeps the main dictionary's sections
// in memory (and the user dictionary's blocks locked) for the run; the pass
// then walks the recognition page one block per step, verifying, correcting,
// merging and splitting words and removing empty words, lines and blocks,
// and after the last block runs the page-wide rules and the final
// dictionary pass; its end gives everything back and destroys the context.
// The context is opaque to callers.
#pragma once

#include <cstdint>

#include "foundation/mem_handle.h"
#include "foundation/mem_status.h"
#include "qel.h"

namespace qel {

struct PostProcContext;
struct GlyphGroup;

constexpr Status kPostProcPassDone = 0x1601;
constexpr Status kPostProcNoRegions = 0x1602;
constexpr Status kPostProcNoMainDictionary = 0x1603;

constexpr uint16_t kEventPostProcBegin = 108;
constexpr uint16_t kEventPostProcStep = 109;
constexpr uint16_t kEventPostProcEnd = 110;

// 0 with *out set, kPostProcNoMainDictionary, or the memory manager's or
// file layer's status (nothing is left held; *out null).
Status PostProcOpen(PostProcContext** out);
// Begins the pass over the page: 0 (also for a page without blocks, whose
// pass ends at its first step), or the status of locking the statistics
// table or starting the arena. font_stats is the recognizer's font
// statistics table; glyph_groups its list of split and merge places.
Status PostProcPassBegin(REPage* page, MemHandleId font_stats, GlyphGroup* glyph_groups,
                         PostProcContext* context);
// One block: 0 while blocks remain, kPostProcPassDone after the last one (and
// on every call once the pass has ended), or the error of the page-wide
// rules or of the final dictionary pass.
Status PostProcPassStep(REPage* page, PostProcContext* context);
// Posts the end event and closes the run (PostProcClose); null does nothing
// but post.
Status PostProcPassEnd(REPage* page, PostProcContext* context);
// Gives back what the run holds (dictionary sections discardable again, user
// dictionary and statistics table unlocked, the arena freed) and destroys
// the context; answers the first failure. Null does nothing.
Status PostProcClose(PostProcContext* context);

// True when a word holds a run of fewer than five letters and digits,
// between other characters, that holds one of the stems I, 1, l or !.
bool WordHasStemRun(const WordRecord* word);

}  // namespace qel
