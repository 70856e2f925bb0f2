// EngineSettings: the engine-wide block that QelInit makes in a locked
// movable handle. The client keeps the same pointer, and every job task takes
// it as its context; the locate-pictures, picture-export and white-out values
// live here, so they outlast a client.
#pragma once

#include <cstdint>

#include "api/reading_lines.h"
#include "api/result_build.h"
#include "foundation/mem_handle.h"

namespace qel {

struct RecognitionContext;
struct PageRecord;
struct ImageRecord;

struct EngineSettings {
    MemHandleId handle;                  // the block's own movable handle
    void* module_instance;               // copied from the client at every job start
    void* segment_context;               // the recognize job's PageSegmentContext, or null
    RecognitionContext* recognizer;      // made by QelInit
    void* postproc_context;              // the current recognition run's PostProcContext
    PageRecord* current_page;            // the page of the current job
    uint32_t locate_method2;             // 1 when the client's locate method is 2
    uint32_t recognize_method4;          // 1 when the job's recognize method is not 3
    uint32_t locate_pictures;            // 1 on (default), 0 off
    uint32_t picture_export_method_100;  // 1 for method 100, 0 for 101 (default)
    uint32_t white_out_text;             // default 1
    // A page that reads poorly is read again from thickened copies of its
    // image (job_recognize_tasks.cpp): the amount of the round in hand (0
    // for the first reading), its copy while segmentation runs, and the best
    // reading so far.
    int32_t stroke_amount;
    ImageRecord* thick_image;
    void* kept_repage;  // an REPage
    uint32_t kept_cut_letters;  // the letters cut apart in the kept reading
    uint32_t strokes_read;      // bit n: the copy thickened by n was read
    // The kept reading's own tally (its cut letters among the suspects),
    // from before better lines of the other readings replaced some of its
    // own: the readings are compared as they were read.
    ReadingTally kept_tally;
    // The reach of the round in hand when its copy has its gaps closed
    // (ImageGapsClosedCopy) before it is reweighed, else 0.
    int32_t close_reach;
    // The other readings of light print as they were read, none taken whole
    // and none with lines of another, for the vote on words
    // (ReadingWordsVote) when the page is read; the kept reading is mixed
    // once it took lines or words of another.
    void* voter_repages[kReadingVotersMax];  // REPages
    uint32_t voter_count;
    bool kept_mixed;
    // Whether the page's first reading had its letters in pieces
    // (PageLettersInPieces).
    bool first_in_pieces;
    // The page as it was located, before anything was prepared (an
    // analysis layout), kept from the first reading (or else from the first
    // round that read a reweighed copy) until the page has its reading:
    // every copy would be located alike from the page's own image, so the
    // copies' rounds segment a copy of it instead. Null when none is held.
    void* copy_layout;
};

// A zero-filled, locked block with its defaults; answers 0 or the memory
// manager's code (out null).
Status EngineSettingsCreate(EngineSettings** out);
// Unlocks and frees the block; answers the free's code.
Status EngineSettingsFree(EngineSettings* settings);

}  // namespace qel
