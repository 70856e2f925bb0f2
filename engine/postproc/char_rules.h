// What the post-processor knows about each character code: the static rule
// table (a code's verifier and its alternative readings with weights), the
// lists of character pairs a font may confuse, the property tables, and the
// candidate indexes built from them for a run and rebuilt for every font.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "foundation/mem_status.h"

namespace qel {

struct PostProcContext;
struct WordWorkBuffer;
struct CandidateEntry;

// A character verifier: fills the position record of the current position.
using CharVerifier = Status (*)(PostProcContext*, WordWorkBuffer*, const CandidateEntry*);

// Format flags of a rule row and of a candidate entry.
constexpr uint8_t kFmtThreeCodes = 0x01;
constexpr uint8_t kFmtTwoCodes = 0x02;
constexpr uint8_t kFmtMulti = 0x04;
constexpr uint8_t kFmtFirstAlways = 0x08;
constexpr uint8_t kFmtSmallMark = 0x10;
constexpr uint8_t kFmtClass = 0x20;
constexpr uint8_t kFmtCurrencyAlt = 0x40;
constexpr uint8_t kFmtDigitAlt = 0x80;

// Index flags of a rule row.
constexpr uint8_t kIndexSingle = 0x01;
constexpr uint8_t kIndexMulti = 0x04;

// Kinds of multi-character alternatives.
constexpr uint8_t kMultiSpaceThree = 32;  // a space, then three codes
constexpr uint8_t kMultiPair8 = 8;        // two codes
constexpr uint8_t kMultiPair16 = 16;      // two codes

constexpr int kRuleRows = 77;
constexpr int kOrdinaryCandidatesMax = 10;
constexpr int kRuleMultiMax = 2;
constexpr int kCandidateEntriesMax = 256;  // one per code at worst
// Worst case per entry: ten three-code candidates, digit and currency
// alternatives of three codes, two multi-character alternatives of a kind
// byte and three codes.
constexpr int kEntryCodeBytesMax = kOrdinaryCandidatesMax * 3 + 2 * 3 + kRuleMultiMax * 4;
constexpr int kEntryWeightsMax = kOrdinaryCandidatesMax + 2 + kRuleMultiMax;
constexpr int kCandidateCodeBytes = kCandidateEntriesMax * kEntryCodeBytesMax;
constexpr int kCandidateWeightBytes = kCandidateEntriesMax * kEntryWeightsMax;

constexpr int kConfusionLists = 47;
constexpr int kConfusionLevelBytes = 12;
constexpr int kFontStatsCodeBytes = 6;
constexpr int kFontWidthStatsValues = 204;  // 408 bytes: codes 61-128 upright, then italic
constexpr int kFontWidthFirstCode = 61;
constexpr int kFontWidthItalicAt = 68;
constexpr int kAspectRecords = 48;
constexpr int kStrongWeight = 13;

struct RuleAlt {
    uint8_t codes[3];
    uint8_t weight;
};
struct RuleMulti {
    uint8_t kind;
    uint8_t codes[3];
    uint8_t weight;
};

struct CharRuleRow {
    uint8_t code;
    uint8_t index_flags;
    CharVerifier verifier;
    uint8_t single_count;
    uint8_t multi_count;
    uint8_t format;
    RuleAlt singles[9];
    RuleAlt digit;     // when format has kFmtDigitAlt
    RuleAlt currency;  // when format has kFmtCurrencyAlt
    RuleMulti multi[kRuleMultiMax];
};

// One entry of a candidate index. Its candidates sit in the index's code
// buffer from code_start: the ordinary ones (1, 2 or 3 codes each as the
// format says), the digit and the currency alternative (as wide as an
// ordinary one), then the multi-character alternatives (kind byte and
// codes); one weight each in the weight buffer from weight_start.
struct CandidateEntry {
    CharVerifier verifier;
    uint8_t counts;  // rule index: singles; font index: strong << 4 | weak
    uint8_t multi_count;
    uint8_t flags;
    uint8_t score_limit;  // 255 none
    uint16_t code_start;
    uint16_t weight_start;
};

struct CandidateIndex {
    uint16_t index[256];  // entry number from 1; 0 none
    CandidateEntry entries[kCandidateEntriesMax];
    uint8_t codes[kCandidateCodeBytes];
    uint8_t weights[kCandidateWeightBytes];
    uint16_t entry_count;
    uint16_t code_end;
    uint16_t weight_end;
};

// What a font confuses a code with, from the pair lists and the font's levels.
struct ConfusionAltEntry {
    uint8_t count;
    uint8_t flags;  // kFmtDigitAlt, kFmtCurrencyAlt
    uint8_t score_limit;
    uint8_t alts[6];
    uint8_t digit;
    uint8_t currency;
    uint8_t weights[6];
    uint8_t digit_weight;
    uint8_t currency_weight;
    uint8_t unused;
};
static_assert(sizeof(ConfusionAltEntry) * 256 == 5120);

struct ConfusionPairList {
    uint8_t pair_count;
    uint8_t base_weight;
    uint8_t pairs[10][2];
};

// Width-to-height statistics of one font's characters on the page.
struct AspectGroup {
    uint32_t sum;
    uint16_t count;
    uint16_t mean;
};
constexpr int kAspectGroupCaps = 0;     // A D G H K N R
constexpr int kAspectGroupFlat = 1;     // B E F T
constexpr int kAspectGroupDigits = 2;   // 2-9
constexpr int kAspectGroupRound = 3;    // small round characters
constexpr int kAspectHistogramLow = 20;
constexpr int kAspectHistogramHigh = 79;
struct FontAspectStats {
    uint16_t font_id;  // 0 free
    uint8_t low_limit;
    uint8_t high_limit;
    AspectGroup groups[4];
    uint8_t histogram[60];
};
static_assert(sizeof(FontAspectStats) == 96);

// Static tables.
const CharRuleRow* CharRuleTableGet();  // kRuleRows rows sorted by code
const ConfusionPairList* ConfusionPairListGet(int n);  // n 1..47
extern const std::array<uint8_t, 256> kCharPropsTable;
extern const uint8_t kLetterKinds[26];
extern const uint8_t kLetterCaseKindsTable[26];
extern const uint8_t kLetterTopClass[26];
extern const std::array<uint8_t, 256> kMarkProps;
extern const uint8_t kLetterPairTable[680];
extern const uint8_t kLimitRamp[21];
extern const uint8_t kConfidenceRamp[21];

// Character property bits.
constexpr uint8_t kPropLetter = 0x80;
constexpr uint8_t kPropDigit = 0x40;
constexpr uint8_t kPropNumber = 0x20;
constexpr uint8_t kPropFontLetterDigit = 0x04;  // a letter the font reads as a digit
constexpr uint8_t kPropFontDigitLetter = 0x08;  // a digit the font reads as a letter
constexpr uint8_t kMarkPropSmall = 0x10;

// Letter case kinds (low four bits) and height classes (high four bits).
constexpr uint8_t kCaseByCode = 0;
constexpr uint8_t kCaseByHeight = 1;
constexpr uint8_t kCaseByDescender = 2;
constexpr uint8_t kCaseSmallIOnly = 4;
constexpr uint8_t kCaseFontConfused = 8;
constexpr uint8_t kHeightX = 0x10;
constexpr uint8_t kHeightCap = 0x20;
constexpr uint8_t kHeightAscender = 0x40;

// Index builders over the rule table.
void CharRuleIndexBuild(CandidateIndex* index);
void CharMultiAltIndexBuild(CandidateIndex* index);
void ConfusionPairsInit(const ConfusionPairList** lists);

// Makes the context's candidate tables, CharProps, LetterCaseKinds and
// FontAspect those of the font. Answers 0, or a lock's status; after a
// failure the font stays unknown (CurrentFont 0xFFFF) so that the next word
// retries, and the tables of the previous font are kept.
Status FontContextSelect(PostProcContext* context, uint16_t font_id);
void ConfusionAltsBuild(const ConfusionPairList* const* lists, const uint8_t* levels,
                        ConfusionAltEntry* alts);
// stats: the font's 1536-byte confusion block, or null.
void FontCandidateTablesBuild(const uint8_t* stats, const ConfusionAltEntry* alts,
                              const CandidateIndex* multi, CandidateIndex* out);
void CaseConfusionFlagsBuild(uint8_t* case_kinds, const uint8_t* stats);
void CharPropsFontMark(uint8_t* props, const CandidateIndex* index);
// Walks the page: removes code-0 glyphs (and words, lines, blocks left
// empty), then gathers the aspect statistics per font into the context's
// table and derives each font's limits.
void FontAspectStatsCollect(PostProcContext* context);

// Candidate access.
const CandidateEntry* CandidateEntryOf(const CandidateIndex* index, uint8_t code);
int CandidateWidth(const CandidateEntry* entry);
int CandidateOrdinaryCount(const CandidateEntry* entry);  // both halves of a font entry
int CandidateStrongCount(const CandidateEntry* entry);
int CandidateWeakCount(const CandidateEntry* entry);

}  // namespace qel
