// PostProcContext: the post-processing state of one recognition run, shared
// by the recognizer's word verification and the post-processing pass; the
// WordWorkBuffer every word check works in, with its PositionRecords; the
// suspect thresholds and the case vote. A context lives in a sub-heap of its
// own, destroyed with it.
#pragma once

#include <cstdint>

#include "classifier/recognition_context.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_status.h"
#include "postproc/char_rules.h"
#include "postproc/proofer_state.h"
#include "qel.h"

namespace qel {

constexpr int kWordPositions = 80;
constexpr int kWordTextBytes = 80;
// A word check takes at most this many characters, so that WordText and
// ProfileText keep their NUL inside their 80 bytes.
constexpr int kWordCharsMax = kWordTextBytes - 1;
constexpr int kPositionCandidates = 10;
constexpr int kSizeCounters = 37;
constexpr uint16_t kFontNone = 0xFFFF;
constexpr uint16_t kPassNoRegions = 0x1602;
constexpr uint16_t kPassFinished = 0x1601;
constexpr uint16_t kNoMainDictionary = 0x1603;

// Character codes of the engine.
constexpr uint8_t kCodeReject = 127;
constexpr uint8_t kCodeSeeAlts = 207;
constexpr uint8_t kCodeBullet = 223;
constexpr uint8_t kCodeDroppedHyphen = 8;
constexpr int kAltsPerGlyph = 8;
constexpr uint32_t kAltPoolBytes = 20480;

// WordRecord flags.
constexpr uint16_t kWordItalic = 0x0002;
constexpr uint16_t kWordNoHeights = 0x0008;
constexpr uint16_t kWordNoHeights2 = 0x0010;
constexpr uint16_t kWordJoinable = 0x0020;
constexpr uint16_t kWordGap = 0x0040;
constexpr uint16_t kWordSuspect = 0x0080;
constexpr uint16_t kWordUnknown = 0x0100;
constexpr uint16_t kWordContinues = 0x0200;
constexpr uint16_t kWordVerified = 0x0400;
constexpr uint16_t kWordMultiDict = 0x0800;
constexpr uint16_t kWordLeader = 0x2000;
constexpr uint16_t kWordNeverJoin = 0x4000;
constexpr uint16_t kWordNumeric = 0x8000;

// GlyphRecord flags.
constexpr uint8_t kGlyphFlag1 = 0x02;
constexpr uint8_t kGlyphCut = 0x04;
constexpr uint8_t kGlyphDoubt = 0x08;
constexpr uint8_t kGlyphGapBefore = 0x10;
constexpr uint8_t kGlyphSplitPiece = 0x20;
constexpr uint8_t kGlyphFlag40 = 0x40;
constexpr uint8_t kGlyphWasReject = 0x80;

// WordKind values.
constexpr uint8_t kKindOther = 1;
constexpr uint8_t kKindAlpha = 2;
constexpr uint8_t kKindNumeric = 4;
constexpr uint8_t kKindSigned = 8;
constexpr uint8_t kKindMixed = 16;

// Work flags of the WordWorkBuffer.
constexpr uint16_t kWorkReject = 0x0001;
constexpr uint16_t kWorkSeeAlts = 0x0002;
constexpr uint16_t kWorkHyphenJoin = 0x0004;
constexpr uint16_t kWorkTookNext = 0x0008;
constexpr uint16_t kWorkWalkingNext = 0x0010;
constexpr uint16_t kWorkSplits = 0x0020;
constexpr uint16_t kWorkMergeNext = 0x0040;
constexpr uint16_t kWorkTextChanged = 0x0080;
constexpr uint16_t kWorkAccepted = 0x0100;
constexpr uint16_t kWorkTooLong = 0x0200;
constexpr uint16_t kWorkLineFirst = 0x0400;
constexpr uint16_t kWorkCaps = 0x0800;
constexpr uint16_t kWorkFilledRejects = 0x1000;
constexpr uint16_t kWorkVotes = 0x2000;
constexpr uint16_t kWorkAfterBoundary = 0x4000;
constexpr uint16_t kWorkMarkedEnd = 0x8000;

// AppliedFlags.
constexpr uint8_t kAppliedJoinNext = 0x01;
constexpr uint8_t kAppliedTwo = 0x02;
constexpr uint8_t kAppliedDoubt = 0x08;
constexpr uint8_t kAppliedThree = 0x20;

// Position flags.
constexpr uint8_t kPosJoinNext = 0x01;
constexpr uint8_t kPosSplit = 0x02;
constexpr uint8_t kPosClass = 0x04;
constexpr uint8_t kPosReject = 0x08;
constexpr uint8_t kPosJoinTwo = 0x10;
constexpr uint8_t kPosSplitThree = 0x20;

struct PositionRecord {
    uint8_t cand[kPositionCandidates][4];  // up to three codes, NUL-terminated
    uint8_t conf[kPositionCandidates];     // 255 for the reading as it stands
    uint8_t count;
    uint8_t costly;  // weak candidates at the end of the list
    uint8_t flags;
    uint8_t doubt;
};

struct WordWorkBuffer {
    uint8_t shape_switch;  // 1 inside the pass, 0 in WordVerify
    uint8_t min_length;
    WordRecord* word;
    WordRecord* prev_word;
    WordRecord* next_word;  // the continuation word
    GlyphRecord* glyph;
    uint8_t kind;
    uint8_t prev_kind;
    uint16_t flags;
    uint16_t profile_len;
    uint8_t cur_char;
    uint8_t prev_char;
    uint8_t next_char;
    uint8_t cap_height;
    uint8_t x_height;
    uint8_t run_cap;
    uint8_t run_cap_weight;
    uint8_t measured_size;
    uint16_t measured_font;
    uint16_t first_letter;  // 255 none
    uint16_t last_letter;
    uint16_t pos;
    uint16_t text_at;  // index into text at the current position
    uint8_t pos_class[kWordPositions];
    uint8_t text[kWordTextBytes];     // WordText
    uint8_t profile[kWordTextBytes];  // ProfileText
    uint8_t applied[kWordTextBytes];  // AppliedFlags
    uint8_t dict_words;
    uint8_t bullet;
    uint16_t next_pos;
    // Positions the walk filled (a position may hold two or three glyphs).
    uint16_t positions;
    PositionRecord rec[kWordPositions];
};

struct MarkVote {
    MarkVote* next;
    GlyphRecord* glyph;
    WordRecord* word;
    RELine* line;
    uint8_t kind;  // 1 comma, 2 period, 4 see-alternates glyph with a period
};

struct DigitMetrics {
    DigitMetrics* next_font;
    DigitMetrics* next_size;
    uint16_t font;
    uint8_t size;
    uint16_t count;
    uint32_t width_sum;
    uint16_t pairs;
    uint32_t pitch_sum;
};

// The recognizer's glyph groups: places where one glyph image was seen, so
// that a case decision taken for the first is carried to the others.
struct GlyphGroupPlaces {
    GlyphGroupPlaces* next;
    WordRecord* words[5];
    GlyphRecord* glyphs[5];
};
struct GlyphGroup {
    GlyphGroup* next;
    WordRecord* word;
    GlyphRecord* glyph;
    GlyphGroupPlaces* places;
};

struct PostProcContext {
    MemHeapId heap;
    Status pass_status;
    uint8_t* char_props;                // 256-byte copy, marked per font
    const uint8_t* letter_kinds;        // 26
    uint8_t* letter_case_kinds;         // 26-byte copy, changed per font
    const uint8_t* bit_counts;          // 256
    const uint8_t* letter_pairs;        // 680
    const uint8_t* mark_props;          // 256
    MemHeapId record_heap;              // the REPage's
    uint8_t* alt_pool;                  // the REPage's
    uint16_t current_font;
    uint16_t font_kept_field;
    uint8_t confusion_levels[kConfusionLevelBytes];
    uint16_t* font_width_stats;  // kFontWidthStatsValues values
    MemHandleId font_stats_handle;
    FontStatsEntry* font_stats;  // locked for the pass, or null
    const ConfusionPairList* confusion_pairs[kConfusionLists];
    ConfusionAltEntry* confusion_alts;  // 256
    CandidateIndex* multi_index;
    CandidateIndex* cand_index;
    MarkVote* votes_head;
    MarkVote* votes_tail;
    DigitMetrics* digit_metrics;
    GlyphGroup* glyph_groups;
    ProoferState* proofer;
    WordWorkBuffer* wbuf;
    REPage* page;
    REBlock* block;
    REBlock* last_kept_block;
    RELine* line;
    uint16_t skip_next;
    uint16_t first_line;
    uint16_t block_flags;
    uint8_t line_high;
    uint8_t line_low;
    uint16_t size_counts[kSizeCounters];
    FontAspectStats* font_aspect;   // the current font's record, or null
    FontAspectStats* aspect_table;  // kAspectRecords records
    uint16_t digit_height_avg;
    uint16_t digit_height_count;
    uint16_t regions_done;
    uint16_t region_count;
    // The bitmap heap through which glyph bitmaps are reached while this
    // run's word checks run; 0 when none was recorded.
    uint32_t bitmap_heap;
    // What the run holds and its end must give back (kRunHolds* bits): an
    // end after a failed or absent begin releases only these.
    uint16_t holds;
};

// PostProcContext::holds
constexpr uint16_t kRunHoldsSections = 0x0001;  // main dictionary sections kept in memory
constexpr uint16_t kRunHoldsUserDict = 0x0002;  // user dictionary blocks locked
constexpr uint16_t kRunHoldsFontStats = 0x0004;  // the recognizer's statistics table locked
constexpr uint16_t kRunHoldsArena = 0x0008;     // the block arena opened by the pass

// Makes the context of a recognition run as the run's opening does, without
// pinning the dictionaries: its sub-heap, the work buffer, the rule-table
// index, the copied tables. Answers 0, kNoMainDictionary when no main
// dictionary is loaded, or the memory manager's status (nothing left behind).
// The context becomes the open run that the classifier's shape tests ask.
Status PostProcContextCreate(PostProcContext** out);
// Destroys the context's sub-heap; the run is no longer open.
void PostProcContextDestroy(PostProcContext* context);
// Tables built once per page when the pass begins: the font aspect table
// (filled by FontAspectStatsCollect), the pair lists and the multi index.
void PostProcPageTablesBuild(PostProcContext* context, REPage* page);
// Stores the page's references (record heap, alternates pool) and makes its
// bitmap heap the current one.
void PostProcPageSet(PostProcContext* context, REPage* page);
// A page that is being freed is forgotten by the open run.
void PostProcPageForget(const REPage* page);

void SuspectThresholdsGet(uint8_t* first, uint8_t* second, uint8_t* third);

// The case vote over the word in the buffer (and its continuation word when
// kWorkHyphenJoin is set): capital and small votes.
void WordCaseVote(const PostProcContext* context, const WordWorkBuffer* b, int* capitals,
                  int* smalls);

// The glyph's bitmap when the run has recorded a bitmap heap, else null.
const uint8_t* GlyphBitmap(const PostProcContext* context, const GlyphRecord* glyph);

// Character helpers.
inline bool IsSmall(uint8_t c) {
    return c >= 'a' && c <= 'z';
}
inline bool IsCapital(uint8_t c) {
    return c >= 'A' && c <= 'Z';
}
inline bool IsLetter(uint8_t c) {
    return IsSmall(c) || IsCapital(c);
}
inline bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}
inline bool IsAlnum(uint8_t c) {
    return IsLetter(c) || IsDigit(c);
}
// The currency signs of the character table: $, the pound sign and the
// two signs at 189 and 190.
inline bool IsCurrencySign(uint8_t c) {
    return c == '$' || c == 156 || c == 189 || c == 190;
}
inline uint8_t ToSmall(uint8_t c) {
    return IsCapital(c) ? static_cast<uint8_t>(c + 32) : c;
}
inline uint8_t ToCapital(uint8_t c) {
    return IsSmall(c) ? static_cast<uint8_t>(c - 32) : c;
}
inline uint8_t GlyphCode(const GlyphRecord* g) {
    return static_cast<uint8_t>(g->code & 0xFF);
}
inline void GlyphCodeSet(GlyphRecord* g, uint8_t code) {
    g->code = code;
}
inline int GlyphHeight(const GlyphRecord* g) {
    return g->rect.bottom - g->rect.top;
}
inline int GlyphWidth(const GlyphRecord* g) {
    return g->rect.right - g->rect.left;
}
// The letter case kind (low four bits) of a letter's small form.
uint8_t LetterCaseKind(const PostProcContext* context, uint8_t letter);
uint8_t LetterHeightClass(const PostProcContext* context, uint8_t letter);
// The glyph's first alternate (0 when none) and the whole string (8 codes).
uint8_t GlyphFirstAlt(const PostProcContext* context, const GlyphRecord* glyph);
const uint8_t* GlyphAlts(const PostProcContext* context, const GlyphRecord* glyph);
int GlyphAltsCount(const PostProcContext* context, const GlyphRecord* glyph);
// The glyph's code, a see-alternates glyph read as its first alternate.
uint8_t GlyphCodeRead(const PostProcContext* context, const GlyphRecord* glyph);
// Whether the word's baseline was measured (offsets 0 and 255 say it was not).
inline bool WordBaselineKnown(const WordRecord* w) {
    return w != nullptr && w->baseline_offset != 0 && w->baseline_offset != 255;
}

// The word's baseline: its top plus the baseline offset. (Result building's
// WordBaseline guesses from letter heights; one name for both would let the
// linker keep only one of them.)
inline int WordBaselineY(const WordRecord* w) {
    return w->rect.top + w->baseline_offset;
}

}  // namespace qel
