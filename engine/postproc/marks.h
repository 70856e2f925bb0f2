// Small marks and punctuation: the geometric reading of periods, commas,
// hyphens, apostrophes, quotes and underscores against their word's baseline
// and heights (MarkClassify), the page-wide vote that settles periods
// against commas per font and size, bullets at the start of a line, and the
// sentence check that turns a period inside a sentence into a comma.
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"
#include "postproc/postproc_context.h"

namespace qel {

constexpr uint8_t kVoteComma = 1;
constexpr uint8_t kVotePeriod = 2;
constexpr uint8_t kVoteAlternates = 4;
constexpr uint8_t kVoteUnmeasured = 8;
constexpr int kMarkFeatures = 5;

// The mark features of one glyph (vote statistics).
struct MarkFeatures {
    MarkFeatures* next;
    GlyphRecord* glyph;
    WordRecord* word;
    uint8_t f[kMarkFeatures];
    uint8_t kind;
};

bool MarkIs(uint8_t code, const PostProcContext* context, const GlyphRecord* glyph);
uint8_t MarkClassify(GlyphRecord* glyph, WordWorkBuffer* b, PostProcContext* context);
Status MarkVoteAdd(uint8_t reading, GlyphRecord* glyph, WordRecord* word,
                   PostProcContext* context);
void MarkVotePass(PostProcContext* context);
uint8_t BulletCheck(uint8_t code, WordRecord* word, WordWorkBuffer* b, PostProcContext* context);
bool BulletShapeTest(const GlyphRecord* glyph, const WordRecord* word, const WordWorkBuffer* b,
                     const PostProcContext* context);
// A stop before a small word turns into a comma (a comma's tail may not have
// printed) where the words around it show no short abbreviation or
// capital read small.
void SentencePeriodCheck(REPage* page, const PostProcContext* context);
// A comma that stands as a full stop before a capital, and numbers whose
// separators are all one mark: both rewritten as read marks (see marks.cpp).
void StopBeforeCapitalCheck(REPage* page);
void NumberSeparatorsCheck(REPage* page);
int MirrorSymmetryMeasure(const GlyphRecord* glyph, const PostProcContext* context);
int FlipSymmetryMeasure(const GlyphRecord* glyph, const PostProcContext* context);
void MarkFeaturesMeasure(MarkFeatures* record, const GlyphRecord* glyph,
                         const PostProcContext* context);
// The words a mark of the continuation word is measured against.
const WordRecord* MarkWordOf(const WordWorkBuffer* b);

}  // namespace qel
