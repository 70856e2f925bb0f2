// Word alternatives: the doubtful glyphs of a word (code 207 with its
// alternates, or a look-alike code) are tried in combination against English
// word structure (a prefix, a suffix with the spelling change it causes, a
// doubled letter, a letter group). The first combination that shows structure
// decides the doubtful positions it marks (the combinations are tried in the
// order of the alternates' ranks, the first doubtful glyph varying fastest,
// at most 200); the result is the word's codes with the decided positions
// resolved and a mark per position.
//
// The three morphology tables of vq.db's section B, which the recognizer keeps
// as raw bytes, are decoded once at engine start into MorphEntry records (and
// checked: a table that breaks the format refuses the database), and freed at
// engine end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "classifier/recognition_context.h"
#include "classifier/vqdb_format.h"
#include "foundation/mem_handle.h"
#include "qel.h"

namespace qel {

// The tables' entry counts, widths and fields are those of vq.db's section B
// (classifier/vqdb_format.h).
constexpr size_t kMorphLetters = 26;  // one list per letter a-z

// The code and mark buffers of a word under test.
constexpr uint16_t kWordAltBytes = 256;
constexpr uint16_t kWordAltMinCodes = 3;
// At most this many doubtful positions vary; later ones stay a bare 207.
constexpr int kWordAltMaxGroups = 8;
constexpr int kWordAltMaxAlternates = 8;
constexpr int kWordAltMaxRounds = 200;

// Marks per position.
constexpr uint8_t kWordAltMarkPrefix = 0x01;
constexpr uint8_t kWordAltMarkSuffix = 0x02;
constexpr uint8_t kWordAltMarkGroup = 0x04;  // doubled letter or letter group

// One prefix, suffix or letter group. Suffix letters are spelled from the
// last letter backwards. Unused table entries have length 0.
struct MorphEntry {
    uint8_t letters[kMorphLettersMax + 1];  // a-z, zero-terminated
    uint8_t length;                         // letters before the 0
    uint8_t minimum;  // prefixes, suffixes: letters that must match (1..length)
    uint8_t rule;     // suffixes: '1'..'5', the spelling the suffix restores
    uint8_t restore;  // suffixes: places from the stem's end, 0 none
};

// One table's per-letter lists: list[c - 'a'] is the first entry of letter c's
// list (the letter's entries follow it in a run); end is one past the table's
// last entry, so no list walk leaves the table even when the table is full.
struct MorphIndex {
    const MorphEntry* list[kMorphLetters];
    const MorphEntry* end;
};

// The decoded tables and the buffers of the word under test (one block).
struct WordAltTables {
    MorphEntry prefixes[kMorphPrefixEntries];
    MorphEntry suffixes[kMorphSuffixEntries];
    MorphEntry groups[kMorphGroupEntries];
    uint8_t codes[kWordAltBytes];
    uint8_t marks[kWordAltBytes];
    MorphIndex prefix_index;
    MorphIndex suffix_index;
    MorphIndex group_index;
};

// The word-alternatives record. Word recognition writes the word's codes into
// codes (one byte per glyph; a doubtful glyph as 207, its alternates, at most
// 8, and a 0 byte) and sets length, then calls WordAlternativesTry.
struct WordAltRecord {
    const MorphIndex* prefix_index;
    const MorphIndex* suffix_index;
    const MorphIndex* group_index;
    uint8_t* codes;  // kWordAltBytes
    uint8_t* marks;  // kWordAltBytes, one per position of the result
    uint16_t length;
    MemHandleId tables_handle;  // the WordAltTables block, locked while loaded
};

// --- Tables: decoding, indexing, engine start and end ---

// Decodes the three raw tables (540, 1,305 and 396 bytes, in that order, as
// section B stores them) into tables' entries. Answers 0, or kVqdbBadFile
// when raw has the wrong size or a table breaks the format that
// VqdbMorphologyTablesOk (classifier/vqdb_check.h) checks. Nothing of tables
// but its entries is written.
Status MorphologyTablesDecode(std::span<const uint8_t> raw, WordAltTables* tables);
// Builds the three letter indexes of the record's tables.
void MorphologyTablesIndex(WordAltTables* tables);
// Points the record at the block's buffers and indexes (the record's
// tables_handle is left as it is).
void WordAltRecordWire(WordAltRecord* record, WordAltTables* tables);

// Engine start: decodes the recognizer's raw morphology tables
// (ctx->morph_tables) into a record and a tables block of the engine's handle
// heap, kept locked until MorphologyTablesFree. Answers 0, kVqdbBadFile for
// tables that break the format, kRecognizerAlreadyOpen when tables are loaded
// already, or the memory manager's code; after a failure nothing is held.
Status MorphologyTablesLoad(const RecognitionContext* ctx);
// Engine end: unlocks and frees the block and the record; 0 or the first
// failing code (0 when nothing is loaded).
Status MorphologyTablesFree();
// The engine's record while the tables are loaded, else null. QelInit loads
// the tables; code that opens the recognizer itself (tests) calls
// MorphologyTablesLoad(ctx) after RecognizerOpen and MorphologyTablesFree
// before RecognizerClose.
WordAltRecord* WordAltRecordGet();

// --- Word alternatives ---

// Tries the combinations of the word in record->codes (record->length bytes).
// Answers true when a combination showed structure. For every word of 3 to
// 256 codes, codes, length and marks then hold the result (one byte per
// position: decided positions resolved, an undecided doubtful position a bare
// 207; marks those of the deciding combination). A word of fewer than 3 or
// more than 256 codes answers false and is left unchanged.
bool WordAlternativesTry(WordAltRecord* record);

// Marks (OR) the word's prefix, suffix, doubled letters and letter groups in
// record->marks; the suffix rules may rewrite a letter of word. True when any
// mark was set; false for a word of more than 256 codes.
bool WordMorphologyMark(uint16_t length, uint8_t* word, WordAltRecord* record);

// The four marking steps. *counter receives (+=) the leading (prefix) or
// trailing (suffix) marks that were skipped.
// Matched prefix letters plus the hyphens skipped; 0 when no entry applies.
uint16_t PrefixMatch(const WordAltRecord* record, const uint8_t* word, uint16_t length,
                     uint16_t* counter);
// The stem's length once every suffix round has stripped what it could
// (a plural s, trailing marks and the suffixes lie after it); may rewrite the
// letter a suffix rule restores. length when nothing is left to test.
uint16_t SuffixMatch(const WordAltRecord* record, uint8_t* word, uint16_t length,
                     uint16_t* counter);
// Marks 'ss', 'ee', 'ff', 'mm', 'oo' inside the word; true when any.
bool DoubleLettersMark(const uint8_t* word, uint16_t length, uint8_t* marks);
// Marks the table's letter groups inside the word; true when any.
bool LetterGroupsMark(const WordAltRecord* record, const uint8_t* word, uint16_t length,
                      uint8_t* marks);

// Writes the word's codes into the engine's record (each glyph's code; after
// a 207, its GlyphAlternates string, at most 8 codes, and a 0) and runs
// WordAlternativesTry. False when the tables are not loaded, the word does not
// fit 256 bytes, its chain is shorter than its count, or no combination
// showed structure.
bool WordAlternativesRun(const REPage* page, const WordRecord* word);

}  // namespace qel
