// Blocks that recognized badly (many rejects or weak characters) become
// picture regions in place of the text regions made from them.
#pragma once

#include <cstdint>

#include "api/result_records.h"

namespace qel {

// Rejects (code 127), weak glyphs (other codes scoring above 100) and all
// glyphs of the block.
void BlockGlyphCounts(const REBlock* block, uint32_t* rejects, uint32_t* weak, uint32_t* total);
// The block holds no glyph, or at least 30 % of its glyphs are bad: rejects,
// weak glyphs, and the share of its glyphs that its second-pass mismatch
// percentage stands for.
bool BlockJunkTest(const REBlock* block);
// Puts a picture of the block's rectangle where the region stands in the
// page's all-region list and destroys the region; 0x240E when no file name is
// free, or the failing step's code (the region then stays).
Status BlockToPictureRegion(PageRecord* page, PageRegion* region, REBlock* block);
// Every block of this build that is junk becomes a picture; the first failure
// ends the pass.
Status PictureBlocksConvert(ResultBuildContext* context);

}  // namespace qel
