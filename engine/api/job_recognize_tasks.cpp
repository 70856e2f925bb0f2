// The recognize job's recognition stages and its final task. The run's
// post-processing context lives from the line pass's begin to the
// post-processing end (or to whatever ends the job early), kept in the
// engine settings.
#include <algorithm>
#include <array>

#include "analysis/analysis_entry.h"
#include "api/client_record.h"
#include "api/engine_settings.h"
#include "api/engine_state.h"
#include "api/job_tasks.h"
#include "api/page_record.h"
#include "api/picture_regions.h"
#include "api/reading_lines.h"
#include "api/result_build.h"
#include "classifier/recognizer.h"
#include "foundation/image_strokes.h"
#include "foundation/progress.h"
#include "passes/confidence_reread.h"
#include "passes/italic_reread.h"
#include "passes/pass_frame.h"
#include "passes/stroke_weight.h"
#include "passes/unknowns_retry.h"
#include "passes/word_reseg.h"
#include "postproc/postproc_pass.h"
#include "qel.h"

namespace qel {
namespace {

constexpr uint8_t kRecognizeKindLetter = 3;
constexpr uint8_t kRecognizeKindDraft = 4;
constexpr uint8_t kLocatedByMethod1 = 1;
constexpr uint8_t kLocatedByMethod2 = 2;

EngineSettings* TaskSettings(const JobTask* task) {
    return static_cast<EngineSettings*>(task->context);
}

PageRecord* TaskPage(const JobTask* task) {
    EngineSettings* settings = TaskSettings(task);
    return settings != nullptr ? settings->current_page : nullptr;
}

REPage* TaskREPage(const JobTask* task) {
    PageRecord* page = TaskPage(task);
    return page != nullptr ? static_cast<REPage*>(page->repage) : nullptr;
}

RecognitionContext* TaskRecognizer(const JobTask* task) {
    EngineSettings* settings = TaskSettings(task);
    return settings != nullptr ? settings->recognizer : nullptr;
}

PostProcContext* TaskPostProc(const JobTask* task) {
    EngineSettings* settings = TaskSettings(task);
    return settings != nullptr ? static_cast<PostProcContext*>(settings->postproc_context)
                               : nullptr;
}

// A stage whose work is on the recognition page queues nothing without one.
void RecognitionStageQueue(JobTask* task, uint16_t stage, JobTaskFunction begin,
                           JobTaskFunction step, JobTaskFunction end) {
    if (TaskREPage(task) == nullptr) {
        JobTaskFinish(task, kOk);
        return;
    }
    JobTaskFinish(task, JobStageQueue(task->scheduler, stage, task->context, begin, step, end));
}

// The locate state a recognized (or located) page is left with.
void LocateStateSet(const EngineSettings* settings, PageRecord* page) {
    if ((page->flags & kPageLocated) == 0) {
        return;
    }
    if (page->locate_status == kLocateByCaller) {
        page->locate_state = kLocateByCaller;
    } else {
        page->locate_state = settings->locate_method2 != 0 ? kLocatedByMethod2 : kLocatedByMethod1;
    }
}

void WordsStyle18Mark(REPage* repage) {
    for (REBlock* b = repage->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                w->flags |= kPageWordFlagStyle18;
            }
        }
    }
}

// The page's results from its recognition page; 0, kPictureNoMemory when the
// pictures could not all be cut, or the first failure.
Status PageResultsMake(EngineSettings* settings, PageRecord* page) {
    ClientRecord* client = page->job_client;
    if (client != nullptr) {
        page->illegible = client->illegible;
    }
    Status st = ResultBuildRun(page, kResultThreshold);
    if (st != kOk) {
        return st;
    }
    PageSuspectsCount(page);
    page->flags |= kPageRecognized;
    page->recognize_kind =
        settings->recognize_method4 != 0 ? kRecognizeKindDraft : kRecognizeKindLetter;
    return PictureRegionsExtract(page);
}

// Reading a page again from a reweighed image. Print so light that its
// hairlines fell apart (an 'h' in a stem and a hook, an 'e' in a bowl and a
// spur) is read as pieces, print so heavy that its letters run together as
// blots; a copy of the image with its strokes grown or thinned by a pixel
// reads as print again. A page whose characters would be suspects beyond
// kRereadSuspectPercent (FirstReadingReadAgain) is read again when its print measures light or
// heavy (PageStrokeWeight): light print from a copy grown by 1, and by 2
// when that read better (the lightest by 2 at once); heavy print from a
// thinned copy. The least doubtful reading is kept (ReadingTallyBetter: the
// shares of suspect characters and doubtful words), unless it is a thickened
// one that makes a much larger share of its words doubtful.
// Pages of normal weight are read once: reweighing them only breaks or
// joins their letters.
constexpr uint32_t kRereadSuspectPercent = 7;
constexpr uint32_t kRereadCharsMin = 100;
constexpr uint32_t kStrokeLightMax = 220;
// Print lighter still is grown by 2 at once: grown by 1 it reads better,
// but never as well; when grown by 2 it reads no better than before (its
// letters ran into each other), it is read grown by 1 after all.
constexpr uint32_t kStrokeVeryLightMax = 160;
constexpr uint32_t kStrokeHeavyMin = 250;
// A light page whose best reading still makes this share of its characters
// suspects is tried grown by 2 even when grown by 1 read no better.
constexpr uint32_t kRereadPoorPercent = 2 * kRereadSuspectPercent;

// Keeps a reading of light print for the vote on words, or destroys it
// when there is no room or it is not as it was read.
void VoterKeep(EngineSettings* settings, REPage* repage, bool as_read) {
    if (repage == nullptr) {
        return;
    }
    if (!as_read || settings->voter_count >= kReadingVotersMax) {
        AnalysisREPageDestroy(repage);
        return;
    }
    settings->voter_repages[settings->voter_count++] = repage;
}

void CopyLayoutFree(EngineSettings* settings) {
    AnalysisLayoutFree(settings->copy_layout);
    settings->copy_layout = nullptr;
}

void VotersFree(EngineSettings* settings) {
    const uint32_t n = std::min<uint32_t>(settings->voter_count, kReadingVotersMax);
    for (uint32_t i = 0; i < n; ++i) {
        AnalysisREPageDestroy(static_cast<REPage*>(settings->voter_repages[i]));
        settings->voter_repages[i] = nullptr;
    }
    settings->voter_count = 0;
}

// Drops the kept reading: kept for the vote when `vote` holds.
void KeptReadingFree(EngineSettings* settings, bool vote = false) {
    auto* kept = static_cast<REPage*>(settings->kept_repage);
    settings->kept_repage = nullptr;
    settings->kept_cut_letters = 0;
    settings->kept_tally = ReadingTally{};
    if (kept != nullptr) {
        if (vote) {
            VoterKeep(settings, kept, !settings->kept_mixed);
        } else {
            AnalysisREPageDestroy(kept);
        }
    }
    settings->kept_mixed = false;
}

// Keeps the page's reading when it is the better one as a whole, else drops
// it; the page is left without one. Of light print, either way the kept
// reading takes the lines the other one reads better (ReadingLinesChoose):
// light print is seldom equally light over a whole page. Of heavy print,
// the reading kept, thinned or not, takes the lines and words of the other
// that read better and keep every sign (ReadingLinesChooseHeavy): a thinned
// copy leaves fewer suspects on lines whose thin strokes (signs, marks,
// brackets) it wiped out, not only on lines it reads better. The readings
// are compared by their own tallies, whatever lines they took. A thickened
// reading whose letters came apart (ThickenedReadingSplit) is dropped whole,
// none of its lines taken. The other readings of light print, as they were
// read (none that took lines or words of another), are kept for the vote on
// words (ReadingWordsVote) once the page has its reading: grown copies cut
// a hairline letter in different places, and a word most of them agree on
// is likelier than the one copy's.
bool ReadingKeep(EngineSettings* settings, PageRecord* page, const ReadingTally& now,
                 uint32_t cut_letters) {
    auto* repage = static_cast<REPage*>(page->repage);
    page->repage = nullptr;
    auto* kept = static_cast<REPage*>(settings->kept_repage);
    const bool thickened = settings->stroke_amount > 0;
    const bool split =
        thickened && kept != nullptr && ThickenedReadingSplit(now, settings->kept_tally);
    const bool better =
        kept == nullptr || (!split && ReadingTallyBetter(now, settings->kept_tally, thickened));
    uint32_t words = 0;
    if (!better) {
        if (thickened && !split) {
            settings->kept_mixed |=
                ReadingLinesChoose(kept, repage, true, kResultThreshold, &words) + words > 0;
            VoterKeep(settings, repage, true);
            return false;
        }
        if (settings->stroke_amount < 0) {
            ReadingLinesChooseHeavy(kept, repage, kResultThreshold);
        }
        AnalysisREPageDestroy(repage);
        return false;
    }
    bool mixed = false;
    if (kept != nullptr && thickened) {
        mixed = ReadingLinesChoose(repage, kept, false, kResultThreshold, &words) + words > 0;
    } else if (kept != nullptr && settings->stroke_amount < 0) {
        ReadingLinesChooseHeavy(repage, kept, kResultThreshold);
    }
    KeptReadingFree(settings, thickened);
    settings->kept_mixed = mixed;
    settings->kept_repage = repage;
    settings->kept_cut_letters = cut_letters;
    settings->kept_tally = now;
    return true;
}

// Heavy print is read again from a smaller share of suspects: word
// recognition reads most of its blots as letters, fairly, whether or not
// they are the letters that ran together there, so few of them are left
// suspects although a thinned copy reads them better.
constexpr uint32_t kRereadHeavySuspectPercent = 5;

uint32_t RereadSuspectPercent(const REPage* repage) {
    return PageStrokeWeight(repage) >= kStrokeHeavyMin ? kRereadHeavySuspectPercent
                                                       : kRereadSuspectPercent;
}

// Gaps closed: hairlines broken by a pixel or two are bridged while the
// strokes keep their width (ImageGapsClosedCopy), where growing bridges them
// only by running the letters together. Light print whose best reading after
// its reweighed copies is still poor with its letters in pieces
// (RereadClosedDue) is read once more from a copy with its gaps closed and
// then grown by 1 (closed alone it reads little better than the page
// itself), kept by the same rule as a thickened copy.
constexpr int32_t kCloseReach = 1;

bool ReadingPoor(const ReadingTally& tally) {
    return uint64_t{tally.suspects} * 100 >= uint64_t{tally.chars} * kRereadPoorPercent;
}

// After a reading: true when the job goes on with another one (its stages
// are queued); else the page holds the best reading, to be finished.
bool RereadQueued(JobTask* task, EngineSettings* settings, PageRecord* page) {
    const auto* repage = static_cast<const REPage*>(page->repage);
    // Letters word recognition cut out of run-together glyphs are guesses,
    // and print heavy enough to run letters together reads better from a
    // thinned copy: they count among the reading's suspects.
    const uint32_t cut_letters =
        settings->recognizer != nullptr ? settings->recognizer->run_together_letters : 0;
    ReadingTally now = ReadingTallyOf(repage, kResultThreshold);
    now.suspects += cut_letters;
    int32_t next = 0;
    int32_t close = 0;
    if (settings->stroke_amount == 0 && settings->close_reach == 0) {
        if (settings->recognize_method4 != 0 ||
            !FirstReadingReadAgain(now, UnknownsRetryAgreed(), RereadSuspectPercent(repage))) {
            return false;
        }
        const uint32_t weight = PageStrokeWeight(repage);
        if (weight == 0 || (weight > kStrokeLightMax && weight < kStrokeHeavyMin)) {
            return false;
        }
        settings->first_in_pieces = PageLettersInPieces(repage);
        ReadingKeep(settings, page, now, cut_letters);
        settings->strokes_read = 0;
        next = weight >= kStrokeHeavyMin      ? -kThinMax
               : weight < kStrokeVeryLightMax ? kThickenMax
                                              : 1;
    } else if (settings->close_reach != 0) {
        ReadingKeep(settings, page, now, cut_letters);
    } else {
        const bool kept = ReadingKeep(settings, page, now, cut_letters);
        const ReadingTally best = settings->kept_tally;
        const bool poor = ReadingPoor(best);
        next = RereadStrokeNext(settings->stroke_amount, kept, poor, &settings->strokes_read);
        if (next == 0 && settings->stroke_amount > 0 &&
            RereadClosedDue(
                poor, best.chars,
                PageLettersInPieces(static_cast<const REPage*>(settings->kept_repage)),
                settings->first_in_pieces, settings->strokes_read)) {
            close = kCloseReach;
            next = 1;
        }
    }
    if (next != 0) {
        RecognizerPageRelease(settings->recognizer);
        ProgressRecognizeHold();
        settings->stroke_amount = next;
        settings->close_reach = close;
        WordResegmentThickenedSet(next > 0);
        if (RecognizeRunQueue(page, settings, task->scheduler) == kOk) {
            return true;
        }
    }
    settings->stroke_amount = 0;
    settings->close_reach = 0;
    WordResegmentThickenedSet(false);
    if (settings->kept_repage != nullptr && settings->voter_count >= kRunVotesMin) {
        const uint32_t n = std::min<uint32_t>(settings->voter_count, kReadingVotersMax);
        std::array<const REPage*, kReadingVotersMax> voters{};
        for (uint32_t i = 0; i < n; ++i) {
            voters[i] = static_cast<const REPage*>(settings->voter_repages[i]);
        }
        ReadingWordsVote(static_cast<REPage*>(settings->kept_repage), voters.data(), n,
                         kResultThreshold);
    }
    VotersFree(settings);
    settings->kept_mixed = false;
    page->repage = settings->kept_repage;
    settings->kept_repage = nullptr;
    settings->kept_cut_letters = 0;
    return false;
}

}  // namespace

bool FirstReadingReadAgain(const ReadingTally& now, uint32_t agreed, uint32_t percent) {
    if (now.chars < kRereadCharsMin) {
        return false;
    }
    return (uint64_t{now.suspects} + agreed) * 100 > uint64_t{now.chars} * percent;
}

bool RereadClosedDue(bool poor, uint32_t chars, bool kept_in_pieces, bool first_in_pieces,
                     uint32_t strokes_read) {
    return poor && chars >= kCloseCharsMin &&
           (kept_in_pieces || (first_in_pieces && (strokes_read & (1u << 1)) != 0));
}

bool ThickenedReadingSplit(const ReadingTally& now, const ReadingTally& was) {
    return uint64_t{now.chars} * 8 > uint64_t{was.chars} * 9;
}

int32_t RereadStrokeNext(int32_t amount, bool kept, bool poor, uint32_t* strokes_read) {
    if (amount <= 0 || amount > kThickenMax) {
        return 0;
    }
    *strokes_read |= 1u << amount;
    const int32_t next = kept || (amount == 1 && poor) ? amount + 1 : amount - 1;
    if (next <= 0 || next > kThickenMax || (*strokes_read & (1u << next)) != 0) {
        return 0;
    }
    return next;
}

void LinePassStageTask(JobTask* task) {
    RecognitionStageQueue(task, kLinePassStage, LinePassBeginTask, LinePassStepTask,
                          LinePassEndTask);
}

void LinePassBeginTask(JobTask* task) {
    EngineSettings* settings = TaskSettings(task);
    PageRecord* page = TaskPage(task);
    if (page == nullptr) {
        JobTaskFinish(task, QelErrBadPage);
        return;
    }
    Status st = AnalysisLayoutFree(page->region_layout);
    page->region_layout = nullptr;
    Status located = PageLocatedDrop(page);
    st = st != kOk ? st : located;
    if (st != kOk) {
        JobTaskFinish(task, st);
        return;
    }
    RecognitionContext* recognizer = settings->recognizer;
    RecognizerDegradedSet(recognizer, EngineStateGet().degraded_quality != 0 ? 1 : 0);
    PostProcContext* post_proc = nullptr;
    st = PostProcOpen(&post_proc);
    if (st != kOk) {
        JobTaskFinish(task, st);
        return;
    }
    settings->postproc_context = post_proc;
    auto* repage = static_cast<REPage*>(page->repage);
    if (page->style == kPageStyleAlternate) {
        WordsStyle18Mark(repage);
    }
    JobTaskFinish(task, LinePassBegin(repage, recognizer, settings->recognize_method4 != 0 ? 1 : 0,
                                      post_proc));
}

void LinePassStepTask(JobTask* task) {
    JobTaskStepResult(task, LinePassStep(TaskREPage(task), TaskRecognizer(task)), kLinePassDone);
}

void LinePassEndTask(JobTask* task) {
    JobTaskFinish(task, LinePassEnd(TaskREPage(task), TaskRecognizer(task)));
}

void WordPassStageTask(JobTask* task) {
    RecognitionStageQueue(task, kWordPassStage, WordPassBeginTask, WordPassStepTask,
                          WordPassEndTask);
}

void WordPassBeginTask(JobTask* task) {
    Status st = WordPassBegin(TaskREPage(task), TaskRecognizer(task));
    // The line pass could not get its memory: the job ends out of memory.
    JobTaskFinish(task, st == kPassNotReady ? kMemOutOfMemory : st);
}

void WordPassStepTask(JobTask* task) {
    JobTaskStepResult(task, WordPassStep(TaskREPage(task), TaskRecognizer(task)), kWordPassDone);
}

void WordPassEndTask(JobTask* task) {
    JobTaskFinish(task, WordPassEnd(TaskREPage(task), TaskRecognizer(task)));
}

void PostProcStageTask(JobTask* task) {
    RecognitionStageQueue(task, kPostProcStage, PostProcBeginTask, PostProcStepTask,
                          PostProcEndTask);
}

void PostProcBeginTask(JobTask* task) {
    RecognitionContext* recognizer = TaskRecognizer(task);
    // Word recognition keeps no list of its split and merge places, so the
    // pass has no glyph groups to carry case decisions through.
    JobTaskFinish(task, PostProcPassBegin(TaskREPage(task),
                                          recognizer != nullptr ? recognizer->font_stats_handle : 0,
                                          nullptr, TaskPostProc(task)));
}

void PostProcStepTask(JobTask* task) {
    JobTaskStepResult(task, PostProcPassStep(TaskREPage(task), TaskPostProc(task)),
                      kPostProcPassDone);
}

void PostProcEndTask(JobTask* task) {
    EngineSettings* settings = TaskSettings(task);
    PostProcContext* post_proc = TaskPostProc(task);
    if (settings != nullptr) {
        settings->postproc_context = nullptr;
    }
    JobTaskFinish(task, PostProcPassEnd(TaskREPage(task), post_proc));
}

void RecognizeFinalTask(JobTask* task) {
    EngineSettings* settings = TaskSettings(task);
    PageRecord* page = TaskPage(task);
    if (page == nullptr) {
        JobTaskFinish(task, QelErrBadPage);
        return;
    }
    if ((page->repage != nullptr || settings->kept_repage != nullptr) &&
        RereadQueued(task, settings, page)) {
        JobTaskFinish(task, kOk);
        return;
    }
    CopyLayoutFree(settings);
    Status st = kOk;
    if (page->repage != nullptr) {
        PageConfidenceReread(static_cast<REPage*>(page->repage), kResultThreshold);
        st = PageResultsMake(settings, page);
        if (st == kOk || st == kPictureNoMemory) {
            LocateStateSet(settings, page);
        }
    } else {
        LocateStateSet(settings, page);
    }
    RecognizerPageRelease(settings->recognizer);
    if (EngineStateGet().keep_repage == 0) {
        PageREPageFree(page);
    }
    JobTaskFinish(task, st);
}

void RecognizeRunRelease(EngineSettings* settings, PageRecord* page) {
    if (settings == nullptr) {
        return;
    }
    auto* post_proc = static_cast<PostProcContext*>(settings->postproc_context);
    settings->postproc_context = nullptr;
    PostProcClose(post_proc);
    SegmentStageAbandon(settings, page);
    KeptReadingFree(settings);
    VotersFree(settings);
    CopyLayoutFree(settings);
    settings->stroke_amount = 0;
    settings->close_reach = 0;
    WordResegmentThickenedSet(false);
    ItalicSetsReset();
    REPage* repage = page != nullptr ? static_cast<REPage*>(page->repage) : nullptr;
    RecognizerPassCleanup(repage, settings->recognizer);
    if (page != nullptr && EngineStateGet().keep_repage == 0) {
        PageREPageFree(page);
    }
}

}  // namespace qel
