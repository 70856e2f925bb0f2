// RecognitionContext: the recognizer's one state record, alive from engine
// start to engine end, with the in-memory tables made from vq.db (class
// table, class-to-font map, font directory, font slots, font statistics).
#pragma once

#include <cstdint>

#include "classifier/vqdb_format.h"
#include "foundation/file_layer.h"
#include "foundation/mem_block.h"
#include "foundation/mem_handle.h"

namespace qel {

constexpr size_t kFontSlotCount = 100;
constexpr uint16_t kFirstFontSlot = 3;  // slots 0-2: shape-key lists, index, symbols
constexpr uint16_t kShapeKeyListsSlot = 0;
constexpr uint16_t kShapeKeyIndexSlot = 1;
constexpr uint16_t kSymbolSlot = 2;
constexpr size_t kFontStatsEntries = 48;
constexpr uint32_t kConfusionBlockBytes = 1536;  // 256 records of 6 bytes
constexpr size_t kDbPathBytes = 160;
constexpr size_t kFontLinks = 4;

// One class of the ClassTable: its tree in a memory block, read at start or
// on first use. lock_depth counts ClassTreeLock calls not yet undone.
struct ClassTreeEntry {
    uint8_t class_char;
    uint8_t priority;
    uint8_t use_count;  // saturates at 255
    uint8_t lock_depth;
    uint32_t file_offset;
    uint16_t size;
    MemSlot block;
};

struct FontDirEntry {
    uint32_t offset;
    uint16_t size;
};

struct FontSlot {
    uint16_t links[kFontLinks];
    int16_t font_id;  // 0 = free
    MemSlot block;
    uint8_t age;
    uint8_t pinned;
    uint16_t score;
    uint32_t quality;
    uint8_t mean_score;
    uint8_t tried;
    uint8_t continuity;
    uint8_t head_byte;
    uint8_t adoptions;
    uint8_t linkings;
    MemHandleId width_stats_handle;
    void* width_stats;
};

struct FontStatsEntry {
    uint16_t font_id;  // 0 = free
    uint16_t head_byte;
    uint8_t description[kFontDescriptionBytes];
    MemHandleId confusion_handle;
    MemHandleId width_stats_handle;
};
static_assert(sizeof(FontStatsEntry) == 20);

struct RecognitionContext {
    FileSlot db_file;
    MemHandleId class_table_handle;
    MemHandleId font_slots_handle;
    MemHandleId font_dir_handle;
    MemHandleId class_font_map_handle;
    MemHeapId sample_pool;
    MemHandleId font_stats_handle;
    void* sample_groups;
    ClassTreeEntry* class_table;  // while locked
    FontSlot* font_slots;         // while locked
    FontDirEntry* font_dir;       // while a font is loaded
    void* post_proc;
    uint16_t options;
    MemHandleId line_stats_handle;
    uint16_t* line_stats;
    MemHandleId font_votes_handle;
    uint16_t* font_votes;  // setCount entries, indexed by font id
    uint16_t accept_threshold;
    uint16_t cur_font_id;
    void* next_block;
    void* cur_line;
    void* next_line;
    void* cur_word;
    uint32_t block_quality_sum;
    uint16_t block_quality_count;
    uint16_t font_confirm_run;
    uint16_t sample_matches;
    uint16_t* class_font_map;  // while locked
    uint16_t alt_pool_next;
    uint16_t first_identify;
    uint16_t pass_line_total;
    uint16_t pass_steps_done;
    MemHeapId style_heap;
    void* line_styles;
    MemHandleId feature_buf_handle;
    MemHandleId candidates_handle;
    void* candidates;
    uint8_t* feature_buf;
    uint16_t doubtful_pair_samples;
    void* font_set;
    uint16_t cur_font_slot;
    uint8_t line_high_size;
    uint8_t line_low_size;
    uint8_t font_age;
    MemHeapId record_heap;
    MemHeapId bitmap_heap;
    MemHandleId seg_table_handle;
    MemHandleId seg_widths_handle;
    uint8_t* seg_table;
    uint8_t* seg_widths;
    int16_t font_set_font;
    MemHandleId linked_font_handle;
    uint16_t* linked_font_slots;
    void** linked_font_blocks;
    void* cur_block;
    uint8_t pass_ready;
    uint8_t font_load_failed;
    MemHandleId candidates2_handle;
    void* candidates2;
    uint16_t ident_count;
    uint32_t best_run_quality;
    uint16_t fewest_rejects;
    uint16_t post_proc_arena_failed;
    void* scratch;
    uint8_t block_doubtful;
    uint16_t block_seg_tries;
    uint16_t block_seg_hard;
    uint16_t classify_count;
    MemHandleId seg_entries_handle;
    void* seg_entries;
    void* prev_group;
    uint8_t dropped_lines;
    uint8_t dropped_line_size;
    uint16_t checked_glyphs;
    uint16_t checked_non_rejects;
    uint16_t split_glyph_count;
    uint16_t merge_count;
    uint16_t mean_score_sum;
    uint8_t* morph_tables;
    MemHandleId morph_tables_handle;
    char db_path[kDbPathBytes];
    uint8_t page_step;
    uint8_t point_size_result;
    uint16_t dominant_font;
    void* font_set_stats;
    void* linked_font_stats[8];
    uint16_t linked_font_stat_ids[8];
    uint32_t* merge_code_counts;
    uint16_t degraded;
    void* sample_code_index;
    uint16_t blocks_joined;
    void* detached_blocks;
    void* page;
    uint16_t other_font_glyphs;
    uint16_t page_seg_tries;
    uint16_t page_seg_hard;
    uint16_t sample_pass_matches;
    uint16_t sample_pass_exact;
    uint16_t adaptive;
    uint16_t fit_sums[5];
    uint8_t compare_buffer[3];
    MemHandleId merge_code_counts_handle;
    uint16_t set_count;  // N: sets 1..N-3 are fonts
    uint16_t shape_key_sizes[2];  // bytes of the sets in FontSlots 0 and 1 as stored
    uint16_t words_reread;  // words the word pass sent to word recognition
    // Letters word recognition cut out of run-together glyphs on the page.
    uint16_t run_together_letters;
    // Word re-segmentation's place on the page between its calls (null page:
    // the step starts afresh).
    void* reseg_page;  // REPage
    void* reseg_block;  // REBlock
    void* reseg_line;  // RELine
    // The touching-character segmenter's state record (passes/); null outside
    // the word pass (zeroed with the whole context by RecognizerOpen).
    void* segmenter;
};

}  // namespace qel
