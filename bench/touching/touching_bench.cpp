// Touching and broken characters on rendered pages, measured against the
// renderer's truth glyph boxes, in process through the recognize job.
//
// The job is stepped one scheduler task at a time and the recognition page's
// glyphs (boxes, codes) are copied at five points: after segmentation
// (before the line pass), after the line pass, after the word pass's word
// recognition (its page_step turns 1), after page step 3 (re-segmentation and
// the repairs; page_step turns 4) and at the end of the word pass (page_step
// 9). A result glyph belongs to the truth glyph it overlaps most; it holds a
// truth glyph when it covers at least half of that glyph's box.
//
//   touching: a pair is two neighbouring truth glyphs of one word that one
//     glyph of segmentation holds. Cut right: at the end the two glyphs that
//     belong to them most differ and their boundary (mean of the left one's
//     right edge and the right one's left edge) lies within 2 px of the
//     truth's. Read right: both codes are the truth's characters. A missed
//     pair is sorted by word recognition's calls of the segmenter for a
//     glyph across its boundary: a split handed out cut there (cut offered),
//     the splits cut elsewhere, no split was handed out, or no call was made.
//     False cut: a truth glyph that segmentation gave whole (one glyph of its
//     own) with two or more glyphs belonging to it at the end.
//   broken: a truth glyph that two or more glyphs of segmentation belong to.
//     Joined when a glyph covers its box with IoU >= 0.8 and reads its
//     character; each join is given to the first point it shows at (line
//     pass, word recognition, step 3 split by repair when a repair made the
//     glyph, re-segmentation otherwise, the later steps). False join: a glyph
//     that holds two truth glyphs that no glyph of segmentation held together.
//   worst: one-line pages, timed (median of --repeats), with the
//     segmenter's calls, classifications and the most of one call.
//
// Usage: touching_bench --mode touching|broken|worst [--program DIR]
//          [--set evaluation] [--family NAME] [--setting NAME] [--sizes 10,11,12]
//          [--examples N] [--degraded] [--repeats N] [--trace] [--check] [--seed N]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/client_record.h"
#include "api/engine_state.h"
#include "api/job_codes.h"
#include "api/job_tasks.h"
#include "bench_engine.h"
#include "api/page_record.h"
#include "classifier/recognition_context.h"
#include "classifier/recognizer.h"
#include "cp1252.h"
#include "font_list.h"
#include "foundation/job_scheduler.h"
#include "foundation/task_queue.h"
#include "page_render.h"
#include "passes/glyph_segmenter.h"
#include "passes/page_repairs.h"
#include "passes/seg_pools.h"
#include "qel.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kPicturesOff = 5;
constexpr uint16_t kMethodDegraded = 3 | 0x80;
constexpr uint16_t kWordSuspectFlag = 0x0080;
constexpr int kBoundarySlack = 2;
constexpr uint16_t kShortWord = 4;  // shorter words are re-read whether suspect or not
constexpr double kJoinIoU = 0.8;
constexpr int kNear = 400;  // pixels: how far left of a truth box a glyph may start

// ---- Truth ----------------------------------------------------------------

struct Truth {
    pagerender::Box box;
    int code;  // Windows-1252 code of a one-character glyph, -1 for a ligature
    int word;  // index over the page
    int line;
    std::u32string text;
};

std::vector<Truth> TruthGlyphs(const pagerender::PageTruth& truth) {
    std::vector<Truth> out;
    int word_index = 0, line_index = 0;
    for (const auto& zone : truth.zones) {
        for (const auto& line : zone.lines) {
            for (const auto& word : line.words) {
                for (const auto& g : word.glyphs) {
                    if (g.box.Empty()) {
                        continue;
                    }
                    const int code = g.text.size() == 1 ? pagerender::UnicodeToCp1252(g.text[0]) : -1;
                    out.push_back({g.box, code, word_index, line_index, g.text});
                }
                ++word_index;
            }
            ++line_index;
        }
    }
    return out;
}

// ---- Snapshots of the recognition page -----------------------------------

struct Glyph {
    QelRect r;
    uint8_t code;
    uint8_t score;
    uint8_t bytes_per_row;
    uint16_t word_flags;
    uint16_t word_glyphs;
    const GlyphRecord* record;
};

struct Snapshot {
    bool taken = false;
    std::vector<Glyph> glyphs;
};

void Take(const REPage* page, Snapshot* s) {
    s->taken = true;
    s->glyphs.clear();
    if (page == nullptr) {
        return;
    }
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    s->glyphs.push_back({g->rect, static_cast<uint8_t>(g->code & 0xFF), g->score,
                                         g->bytes_per_row, w->flags, w->glyph_count, g});
                }
            }
        }
    }
}

int Overlap(const pagerender::Box& a, const QelRect& b) {
    const int w = std::min(a.x1, int{b.right}) - std::max(a.x0, int{b.left});
    const int h = std::min(a.y1, int{b.bottom}) - std::max(a.y0, int{b.top});
    return w > 0 && h > 0 ? w * h : 0;
}

int Area(const pagerender::Box& a) {
    return (a.x1 - a.x0) * (a.y1 - a.y0);
}

int Area(const QelRect& r) {
    return std::max(0, r.right - r.left) * std::max(0, r.bottom - r.top);
}

double IoU(const pagerender::Box& a, const QelRect& b) {
    const int o = Overlap(a, b);
    const int u = Area(a) + Area(b) - o;
    return u > 0 ? static_cast<double>(o) / u : 0;
}

// A snapshot set against the truth.
struct Match {
    std::vector<int> owner;                // per glyph: the truth glyph it overlaps most, -1
    std::vector<std::vector<int>> parts;   // per truth glyph: glyphs it owns
    std::vector<std::vector<int>> held;    // per truth glyph: glyphs covering half its box
    std::vector<std::vector<int>> holds;   // per glyph: truth glyphs it covers half of
};

Match MatchOf(const Snapshot& s, const std::vector<Truth>& truth) {
    Match m;
    m.owner.assign(s.glyphs.size(), -1);
    m.parts.resize(truth.size());
    m.held.resize(truth.size());
    m.holds.resize(s.glyphs.size());
    // Truth glyphs sorted by left edge, searched from a little to the left.
    std::vector<int> order(truth.size());
    for (size_t i = 0; i < truth.size(); ++i) {
        order[i] = static_cast<int>(i);
    }
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return truth[a].box.x0 < truth[b].box.x0; });
    std::vector<int> lefts;
    for (int i : order) {
        lefts.push_back(truth[i].box.x0);
    }
    for (size_t g = 0; g < s.glyphs.size(); ++g) {
        const QelRect& r = s.glyphs[g].r;
        int best = -1, best_overlap = 0;
        auto it = std::lower_bound(lefts.begin(), lefts.end(), r.left - kNear);
        for (size_t k = static_cast<size_t>(it - lefts.begin());
             k < order.size() && lefts[k] < r.right; ++k) {
            const int t = order[k];
            const int o = Overlap(truth[t].box, r);
            if (o == 0) {
                continue;
            }
            if (o > best_overlap) {
                best_overlap = o;
                best = t;
            }
            if (2 * o >= Area(truth[t].box)) {
                m.held[t].push_back(static_cast<int>(g));
                m.holds[g].push_back(t);
            }
        }
        m.owner[g] = best;
    }
    // One image read as two characters is two records of the same box, in
    // reading order: they belong to the two truth glyphs of one word the
    // image overlaps, left and right, not both to the one it overlaps most.
    for (size_t g = 1; g < s.glyphs.size(); ++g) {
        const int t = m.owner[g - 1];
        if (t < 0 || m.owner[g] != t || s.glyphs[g].r.left != s.glyphs[g - 1].r.left ||
            s.glyphs[g].r.right != s.glyphs[g - 1].r.right ||
            s.glyphs[g].r.top != s.glyphs[g - 1].r.top ||
            s.glyphs[g].r.bottom != s.glyphs[g - 1].r.bottom) {
            continue;
        }
        const auto holds = [&](int v) {
            return v >= 0 && static_cast<size_t>(v) < truth.size() &&
                   truth[static_cast<size_t>(v)].word == truth[static_cast<size_t>(t)].word &&
                   std::find(m.holds[g].begin(), m.holds[g].end(), v) != m.holds[g].end();
        };
        if (!holds(t)) {
            continue;
        }
        if (holds(t + 1)) {
            m.owner[g] = t + 1;
        } else if (holds(t - 1)) {
            m.owner[g - 1] = t - 1;
        }
    }
    for (size_t g = 0; g < s.glyphs.size(); ++g) {
        if (m.owner[g] >= 0) {
            m.parts[static_cast<size_t>(m.owner[g])].push_back(static_cast<int>(g));
        }
    }
    return m;
}

// The glyph of the snapshot that belongs to t with the most overlap, -1.
int MainPart(const Snapshot& s, const Match& m, const std::vector<Truth>& truth, int t) {
    int best = -1, best_overlap = 0;
    for (int g : m.parts[t]) {
        const int o = Overlap(truth[t].box, s.glyphs[g].r);
        if (o > best_overlap) {
            best_overlap = o;
            best = g;
        }
    }
    return best;
}

bool SameImage(const Glyph& a, const Glyph& b) {
    return a.r.left == b.r.left && a.r.right == b.r.right && a.r.top == b.r.top &&
           a.r.bottom == b.r.bottom;
}

// How many distinct images the glyphs are (one image read as several
// characters counts once).
size_t Images(const Snapshot& s, const std::vector<int>& glyphs) {
    size_t n = 0;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        bool seen = false;
        for (size_t j = 0; j < i && !seen; ++j) {
            seen = SameImage(s.glyphs[glyphs[i]], s.glyphs[glyphs[j]]);
        }
        n += seen ? 0 : 1;
    }
    return n;
}

// ---- The job ----------------------------------------------------------------

enum class Next { kOther, kLinePass, kWordPass, kPostProc };

Next NextTask(QelClient handle) {
    qel::ClientRecord* client = qel::JobCheckedClient(handle);
    if (client == nullptr || client->scheduler == nullptr || client->scheduler->run == nullptr) {
        return Next::kOther;
    }
    for (const qel::TaskQueueNode* n = client->scheduler->run->head; n != nullptr; n = n->next) {
        const auto* task = static_cast<const qel::JobTask*>(n->item);
        if (task == nullptr) {
            return Next::kOther;
        }
        if ((task->flags & qel::kTaskDone) != 0) {
            continue;
        }
        switch (task->stage) {
            case qel::kLinePassJobStage:
            case qel::kLinePassStage:
                return Next::kLinePass;
            case qel::kWordPassJobStage:
            case qel::kWordPassStage:
                return Next::kWordPass;
            case qel::kPostProcJobStage:
            case qel::kPostProcStage:
            case qel::kRecognizeFinalStage:
                return Next::kPostProc;
            default:
                return Next::kOther;
        }
    }
    return Next::kOther;
}

enum Point { kSegmented, kLined, kWords, kStep3, kEnd, kPoints };

// One call of the segmenter: the glyph it was asked to split (page
// coordinates), whether it handed out a split, the boundaries between the
// split's neighbouring pieces, doubled (left piece's right edge plus right
// piece's left edge), and the pieces' columns for the examples.
struct Offer {
    QelRect glyph;
    int read = -1;  // which reading of the page asked (0 the first)
    bool split = false;
    std::vector<int> cuts2;
    std::string pieces;
};

struct Run {
    bool ok = false;
    std::vector<Offer> offers;
    double seconds = 0;
    Snapshot snap[kPoints];
    Snapshot kept;  // the reading the job kept (a reread's, when it read the page again)
    int reads = 0;
    int kept_read = -1;  // which reading that is
    std::map<const GlyphRecord*, uint16_t> repairs;  // glyph made by a repair -> its bit
    qel::SegCounts counts{};
};

std::map<const GlyphRecord*, uint16_t>* g_repairs = nullptr;
std::vector<Offer>* g_offers = nullptr;
const qel::GlyphSegmenter* g_built_in = nullptr;

// The built-in segmenter, every call and the split it hands out noted in
// g_offers.
GlyphRecord* NotingSplit(GlyphRecord* glyph, void** state, qel::WordJob* job) {
    const QelRect asked = glyph != nullptr ? glyph->rect : QelRect{};
    GlyphRecord* pieces = g_built_in->segment(glyph, state, job);
    if (glyph != nullptr && g_offers != nullptr) {
        Offer offer;
        offer.glyph = asked;
        offer.split = pieces != nullptr;
        for (const GlyphRecord* p = pieces; p != nullptr; p = p->next) {
            if (p->next != nullptr) {
                offer.cuts2.push_back(p->rect.right + p->next->rect.left);
            }
            offer.pieces += " " + std::to_string(p->rect.left) + ".." + std::to_string(p->rect.right);
        }
        g_offers->push_back(std::move(offer));
    }
    return pieces;
}

void NotingRelease(void* state) {
    g_built_in->release(state);
}

constexpr qel::GlyphSegmenter kNoting{NotingSplit, NotingRelease};

bool g_trace = false;  // --trace: every page's glyph counts at the five points
bool g_check = false;  // --check: the page's chains after every step of the job

// The first fault of the page's chains: a glyph whose prev is not the glyph
// before it, a count that is not its list's length, or a chain that runs on
// too long; empty when sound.
std::string ChainFault(const REPage* page) {
    if (page == nullptr) {
        return "";
    }
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                const GlyphRecord* prev = nullptr;
                int n = 0;
                for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next, ++n) {
                    if (n > 4096) {
                        return "a glyph chain that does not end";
                    }
                    if (g->prev != prev) {
                        char why[160];
                        std::snprintf(why, sizeof why,
                                      "glyph %d of a word (code %d, %d..%d x %d..%d): prev %s", n,
                                      g->code, g->rect.left, g->rect.right, g->rect.top,
                                      g->rect.bottom, g->prev == g ? "itself" : "wrong");
                        return why;
                    }
                    prev = g;
                }
                if (n != w->glyph_count) {
                    return "a word's glyph count is not its chain's length";
                }
            }
        }
    }
    return "";
}

void RepairSeen(uint16_t repair, const GlyphRecord* merged) {
    if (g_repairs != nullptr) {
        (*g_repairs)[merged] = repair;
    }
}

const REPage* RepageOf(QelPage page) {
    return static_cast<const REPage*>(reinterpret_cast<qel::PageRecord*>(page)->repage);
}

Run Recognize(QelClient client, const std::string& image) {
    Run run;
    uint16_t n = 0;
    QelPage page = nullptr;
    QelStatus st = benchengine::PageLocate(client, image, &page, &n);
    if (page == nullptr) {
        return run;
    }
    if (st == 0) {
        g_repairs = &run.repairs;
        g_offers = &run.offers;
        g_built_in = qel::GlyphSegmenterSet(&kNoting);
        const auto before = qel::PageRepairObserverSet(RepairSeen);
        qel::SegmenterGet().counts = {};
        bool in_words = false;
        std::vector<const REPage*> read_pages{nullptr};  // each reading's page, after a null
        size_t tagged = 0;
        // The reading the job keeps is looked at after the job.
        const uint32_t keep_before = qel::EngineStateGet().keep_repage;
        qel::EngineStateGet().keep_repage = 1;
        const auto start = Clock::now();
        do {
            st = QelPageRecognize(page, client);
            const Next next = NextTask(client);
            const qel::RecognitionContext* ctx = qel::RecognizerContextGet();
            const REPage* rp = RepageOf(page);
            if (g_check) {
                const std::string fault = ChainFault(rp);
                if (!fault.empty()) {
                    std::fprintf(stderr, "touching_bench: %s: after a step (next stage %d, page step %d): %s\n",
                                 image.c_str(), static_cast<int>(next),
                                 ctx != nullptr ? ctx->page_step : -1, fault.c_str());
                    g_check = false;
                }
            }
            if (!run.snap[kSegmented].taken && next == Next::kLinePass && rp != nullptr) {
                Take(rp, &run.snap[kSegmented]);
            }
            if (run.snap[kSegmented].taken && !run.snap[kLined].taken &&
                next == Next::kWordPass) {
                Take(rp, &run.snap[kLined]);
            }
            if (run.snap[kLined].taken && ctx != nullptr && next == Next::kWordPass) {
                in_words = in_words || ctx->page_step == 0;
                if (in_words && ctx->page_step >= 1 && !run.snap[kWords].taken) {
                    Take(rp, &run.snap[kWords]);
                }
                if (run.snap[kWords].taken && ctx->page_step >= 4 && !run.snap[kStep3].taken) {
                    Take(rp, &run.snap[kStep3]);
                }
                if (run.snap[kStep3].taken && ctx->page_step >= 9 && !run.snap[kEnd].taken) {
                    Take(rp, &run.snap[kEnd]);
                }
            }
            if (run.snap[kLined].taken && next == Next::kPostProc) {
                for (int p = kWords; p < kPoints; ++p) {
                    if (!run.snap[p].taken) {
                        Take(rp, &run.snap[p]);
                    }
                }
            }
            if (rp != nullptr && rp != read_pages.back()) {
                read_pages.push_back(rp);
            }
            for (; tagged < run.offers.size(); ++tagged) {
                run.offers[tagged].read = static_cast<int>(read_pages.size()) - 2;
            }
        } while (st == 0);
        Take(RepageOf(page), &run.kept);
        qel::EngineStateGet().keep_repage = keep_before;
        run.reads = static_cast<int>(read_pages.size()) - 1;
        for (size_t r = 1; r < read_pages.size() && run.kept_read < 0; ++r) {
            if (read_pages[r] == RepageOf(page)) {
                run.kept_read = static_cast<int>(r) - 1;
            }
        }
        run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        run.counts = qel::SegmenterGet().counts;
        qel::PageRepairObserverSet(before);
        qel::GlyphSegmenterSet(g_built_in);
        g_offers = nullptr;
        g_repairs = nullptr;
        run.ok = (st == QelRecognizeDone || st == QelErrPictureClip) && run.snap[kEnd].taken;
    }
    if (!run.ok) {
        std::fprintf(stderr, "touching_bench: %s: the engine answered 0x%04X\n", image.c_str(),
                     st);
    }
    QelClientPageNUnlock(client, n);
    QelClientPageDelete(client, n);
    return run;
}

// ---- Tallies ------------------------------------------------------------------

struct TouchTally {
    long glyphs = 0;
    long pairs = 0;
    long cut = 0;
    long cut_right = 0;
    long read_right = 0;
    long whole = 0;
    long false_cuts = 0;
    // Why pairs were missed.
    long dropped = 0;      // the line pass left nothing of it (line taken for no text)
    long not_reread = 0;   // the word was never suspect, so never re-read
    long not_cut = 0;      // re-read, not cut
    long cut_wrong = 0;    // cut, boundary off
    long multi = 0;        // pairs in blobs of three or more glyphs
    long multi_right = 0;
    long one_image = 0;    // read as one image of two characters
    long offered = 0;      // missed, though a split the segmenter handed out cut there
    long elsewhere = 0;    // missed, the segmenter's splits all cut elsewhere
    long no_split = 0;     // missed, the segmenter was asked and handed out no split
    long not_asked = 0;    // missed, the segmenter was never asked for a glyph across it
    long offered_at[kPoints] = {};  // of offered: cut right after that point
    long kept_right = 0;       // cut right in the reading the job kept
    long kept_false_cuts = 0;  // false cuts in the reading the job kept
    long reread_pages = 0;     // pages the job read again (from a reweighed copy)
    long kept_why[4] = {};     // kept reading's misses: offered / elsewhere / no split / not asked
    void Add(const TouchTally& o) {
        for (int w = 0; w < 4; ++w) {
            kept_why[w] += o.kept_why[w];
        }
        kept_right += o.kept_right, kept_false_cuts += o.kept_false_cuts;
        reread_pages += o.reread_pages;
        for (int p = 0; p < kPoints; ++p) {
            offered_at[p] += o.offered_at[p];
        }
        glyphs += o.glyphs, pairs += o.pairs, cut += o.cut, cut_right += o.cut_right;
        read_right += o.read_right, whole += o.whole, false_cuts += o.false_cuts;
        dropped += o.dropped, not_reread += o.not_reread, not_cut += o.not_cut;
        cut_wrong += o.cut_wrong;
        multi += o.multi, multi_right += o.multi_right, one_image += o.one_image;
        offered += o.offered, elsewhere += o.elsewhere, no_split += o.no_split;
        not_asked += o.not_asked;
    }
};

struct BrokenTally {
    long glyphs = 0;
    long broken = 0;
    long joined_at[kPoints] = {};  // first shown at
    long joined_repair[4] = {};    // of joined_at[kStep3], made by repair y, w, f, T
    long joined_end = 0;
    long false_joins[kPoints] = {};
    long image_joins[kPoints] = {};  // one image read as the characters it holds
    void Add(const BrokenTally& o) {
        glyphs += o.glyphs, broken += o.broken, joined_end += o.joined_end;
        for (int p = 0; p < kPoints; ++p) {
            joined_at[p] += o.joined_at[p];
            false_joins[p] += o.false_joins[p];
            image_joins[p] += o.image_joins[p];
        }
        for (int k = 0; k < 4; ++k) {
            joined_repair[k] += o.joined_repair[k];
        }
    }
};

std::string Chars(const std::u32string& s) {
    return pagerender::EncodeUtf8(s);
}

std::string RectText(const QelRect& r) {
    return std::to_string(r.left) + ".." + std::to_string(r.right);
}

int g_examples = 0;
// --kept-examples: the examples are the pairs the kept reading missed.
bool g_kept_examples = false;

// Whether the segmenter was asked for a glyph across the pair's boundary
// (doubled: left box's right edge plus right box's left edge).
bool OfferAcross(const Offer& o, const Truth& left, int boundary2) {
    const int row2 = left.box.y0 + left.box.y1;
    return 2 * o.glyph.left < boundary2 && 2 * o.glyph.right > boundary2 &&
           2 * o.glyph.top <= row2 && 2 * o.glyph.bottom >= row2;
}

// What the segmenter made of a pair's boundary, best first.
enum class Offered { kCut, kElsewhere, kNoSplit, kNotAsked };

Offered OfferedAt(const std::vector<Offer>& offers, const Truth& left, int boundary2) {
    Offered best = Offered::kNotAsked;
    for (const Offer& o : offers) {
        if (!OfferAcross(o, left, boundary2)) {
            continue;
        }
        best = std::min(best, o.split ? Offered::kElsewhere : Offered::kNoSplit);
        for (int c2 : o.cuts2) {
            if (std::abs(c2 - boundary2) <= 2 * kBoundarySlack) {
                return Offered::kCut;
            }
        }
    }
    return best;
}

TouchTally TouchMeasure(const Run& run, const std::vector<Truth>& truth, const std::string& label) {
    TouchTally t;
    const Snapshot& seg = run.snap[kSegmented];
    const Snapshot& lined = run.snap[kLined];
    const Snapshot& end = run.snap[kEnd];
    const Match ms = MatchOf(seg, truth);
    const Match ml = MatchOf(lined, truth);
    const Match me = MatchOf(end, truth);
    const Match mk = MatchOf(run.kept, truth);
    const Match mw = MatchOf(run.snap[kWords], truth);
    const Match m3 = MatchOf(run.snap[kStep3], truth);
    t.glyphs = static_cast<long>(truth.size());
    t.reread_pages = run.reads > 1 ? 1 : 0;
    std::vector<Offer> kept_offers;
    for (const Offer& o : run.offers) {
        if (o.read == run.kept_read) {
            kept_offers.push_back(o);
        }
    }
    for (size_t i = 0; i < truth.size(); ++i) {
        // Whole: one glyph of its own that holds it and nothing else.
        const int s = MainPart(seg, ms, truth, static_cast<int>(i));
        // (A ligature cut into its letters is no false cut.)
        if (truth[i].code >= 0 && ms.parts[i].size() == 1 && s >= 0 && ms.holds[s].size() == 1 &&
            ms.holds[s][0] == static_cast<int>(i)) {
            ++t.whole;
            t.kept_false_cuts += Images(run.kept, mk.parts[i]) >= 2 ? 1 : 0;
            if (Images(end, me.parts[i]) >= 2) {
                ++t.false_cuts;
                if (g_examples > 0) {
                    --g_examples;
                    std::printf("  false cut %s: '%s' seg %s ->", label.c_str(),
                                Chars(truth[i].text).c_str(), RectText(seg.glyphs[s].r).c_str());
                    for (int g : me.parts[i]) {
                        std::printf(" '%c' %s", end.glyphs[g].code, RectText(end.glyphs[g].r).c_str());
                    }
                    std::printf("\n");
                }
            }
        }
        if (i + 1 >= truth.size() || truth[i + 1].word != truth[i].word) {
            continue;
        }
        // A pair: one glyph of segmentation holds both.
        int blob = -1;
        for (int g : ms.held[i]) {
            for (int u : ms.holds[g]) {
                if (u == static_cast<int>(i + 1)) {
                    blob = g;
                }
            }
        }
        if (blob < 0) {
            continue;
        }
        ++t.pairs;
        const bool multi = ms.holds[blob].size() >= 3;
        t.multi += multi ? 1 : 0;
        const int a = MainPart(end, me, truth, static_cast<int>(i));
        const int b = MainPart(end, me, truth, static_cast<int>(i + 1));
        const bool one_image = a >= 0 && b >= 0 && a != b && SameImage(end.glyphs[a], end.glyphs[b]);
        t.one_image += one_image ? 1 : 0;
        const bool cut = a >= 0 && b >= 0 && a != b && !one_image;
        bool right = false;
        if (cut) {
            ++t.cut;
            const double was = (truth[i].box.x1 + truth[i + 1].box.x0) / 2.0;
            const double now = (end.glyphs[a].r.right + end.glyphs[b].r.left) / 2.0;
            right = std::abs(was - now) <= kBoundarySlack;
            if (right) {
                ++t.cut_right;
                t.multi_right += multi ? 1 : 0;
            } else {
                ++t.cut_wrong;
            }
            if (end.glyphs[a].code == truth[i].code && end.glyphs[b].code == truth[i + 1].code) {
                ++t.read_right;
            }
        }
        // Whether the word pass re-read the word: its word after the line pass.
        // (The blob belongs to one of the two only: take the glyph that
        // holds the left one.)
        const int l = !ml.held[i].empty() ? ml.held[i][0]
                                          : MainPart(lined, ml, truth, static_cast<int>(i));
        const bool suspect = l >= 0 && ((lined.glyphs[l].word_flags & kWordSuspectFlag) != 0 ||
                                        lined.glyphs[l].word_glyphs < kShortWord);
        if (!cut) {
            (l < 0 ? t.dropped : suspect ? t.not_cut : t.not_reread) += 1;
        }
        // The reading the job kept: cut right, or why not by its own calls.
        const Snapshot& k = run.kept;
        const int ka = MainPart(k, mk, truth, static_cast<int>(i));
        const int kb = MainPart(k, mk, truth, static_cast<int>(i + 1));
        const bool kept_right =
            ka >= 0 && kb >= 0 && ka != kb && !SameImage(k.glyphs[ka], k.glyphs[kb]) &&
            std::abs((truth[i].box.x1 + truth[i + 1].box.x0) / 2.0 -
                     (k.glyphs[ka].r.right + k.glyphs[kb].r.left) / 2.0) <= kBoundarySlack;
        std::string kept_text;
        if (kept_right) {
            ++t.kept_right;
        } else {
            const int b2 = truth[i].box.x1 + truth[i + 1].box.x0;
            const Offered why = OfferedAt(kept_offers, truth[i], b2);
            ++t.kept_why[static_cast<int>(why)];
            static const char* const kWhy[] = {"cut offered", "split elsewhere", "no split",
                                               "not asked"};
            kept_text = std::string("    kept reading (") + kWhy[static_cast<int>(why)] + "):";
            for (int u : {ka, kb != ka ? kb : -1}) {
                if (u >= 0) {
                    kept_text += " '" + std::string(1, static_cast<char>(k.glyphs[u].code)) + "' " +
                                 std::to_string(k.glyphs[u].score) + " " + RectText(k.glyphs[u].r);
                }
            }
            for (const Offer& o : kept_offers) {
                if (OfferAcross(o, truth[i], b2)) {
                    kept_text += " [asked " + RectText(o.glyph) + ":" +
                                 (o.split ? o.pieces : std::string(" no split")) + "]";
                }
            }
        }
        const int boundary2 = truth[i].box.x1 + truth[i + 1].box.x0;
        if (!right) {
            switch (OfferedAt(run.offers, truth[i], boundary2)) {
                case Offered::kCut:
                    ++t.offered;
                    for (int p = kWords; p < kEnd; ++p) {
                        const Match& mp = p == kWords ? mw : m3;
                        const int pa = MainPart(run.snap[p], mp, truth, static_cast<int>(i));
                        const int pb = MainPart(run.snap[p], mp, truth, static_cast<int>(i + 1));
                        if (pa >= 0 && pb >= 0 && pa != pb &&
                            std::abs((truth[i].box.x1 + truth[i + 1].box.x0) / 2.0 -
                                     (run.snap[p].glyphs[pa].r.right + run.snap[p].glyphs[pb].r.left) / 2.0) <=
                                kBoundarySlack) {
                            ++t.offered_at[p];
                        }
                    }
                    break;
                case Offered::kElsewhere: ++t.elsewhere; break;
                case Offered::kNoSplit: ++t.no_split; break;
                case Offered::kNotAsked: ++t.not_asked; break;
            }
        }
        if ((g_kept_examples ? !kept_right : !right) && g_examples > 0) {
            --g_examples;
            std::printf("  missed %s: y%d '%s%s' truth %d..%d|%d..%d blob %s (%d bytes/row, %zu glyphs)%s ->",
                        label.c_str(), truth[i].box.y0, Chars(truth[i].text).c_str(),
                        Chars(truth[i + 1].text).c_str(), truth[i].box.x0, truth[i].box.x1,
                        truth[i + 1].box.x0, truth[i + 1].box.x1, RectText(seg.glyphs[blob].r).c_str(),
                        seg.glyphs[blob].bytes_per_row, ms.holds[blob].size(),
                        suspect ? " suspect" : " not suspect");
            if (a >= 0) {
                std::printf(" '%c' %s", end.glyphs[a].code, RectText(end.glyphs[a].r).c_str());
            }
            if (b >= 0 && b != a) {
                std::printf(" '%c' %s", end.glyphs[b].code, RectText(end.glyphs[b].r).c_str());
            }
            for (int p = kWords; p < kEnd; ++p) {
                const Match& mp = p == kWords ? mw : m3;
                std::printf(" | %s:", p == kWords ? "words" : "step3");
                for (int t : {static_cast<int>(i), static_cast<int>(i + 1)}) {
                    const int g = MainPart(run.snap[p], mp, truth, t);
                    if (g >= 0) {
                        std::printf(" '%c' %d %s", run.snap[p].glyphs[g].code, run.snap[p].glyphs[g].score,
                                    RectText(run.snap[p].glyphs[g].r).c_str());
                    }
                }
            }
            std::printf("\n");
            if (g_kept_examples) {
                std::printf("%s\n", kept_text.c_str());
                continue;
            }
            for (const Offer& o : run.offers) {
                if (OfferAcross(o, truth[i], boundary2)) {
                    std::printf("    asked %s:%s\n", RectText(o.glyph).c_str(),
                                o.split ? o.pieces.c_str() : " no split");
                }
            }
        }
    }
    return t;
}

bool Joined(const Snapshot& s, const Match& m, const std::vector<Truth>& truth, int t,
            const GlyphRecord** record) {
    for (int g : m.parts[t]) {
        if (IoU(truth[t].box, s.glyphs[g].r) >= kJoinIoU && s.glyphs[g].code == truth[t].code) {
            *record = s.glyphs[g].record;
            return true;
        }
    }
    return false;
}

int RepairIndex(uint16_t bit) {
    switch (bit) {
        case qel::kRepairY:
            return 0;
        case qel::kRepairW:
            return 1;
        case qel::kRepairF:
            return 2;
        default:
            return 3;
    }
}

BrokenTally BrokenMeasure(const Run& run, const std::vector<Truth>& truth, const std::string& label) {
    BrokenTally t;
    t.glyphs = static_cast<long>(truth.size());
    Match m[kPoints];
    for (int p = 0; p < kPoints; ++p) {
        m[p] = MatchOf(run.snap[p], truth);
    }
    // Pairs of truth glyphs that segmentation held together.
    std::set<std::pair<int, int>> together;
    for (const auto& h : m[kSegmented].holds) {
        for (size_t a = 0; a < h.size(); ++a) {
            for (size_t b = a + 1; b < h.size(); ++b) {
                together.insert({std::min(h[a], h[b]), std::max(h[a], h[b])});
            }
        }
    }
    for (int p = kLined; p < kPoints; ++p) {
        for (size_t g = 0; g < m[p].holds.size(); ++g) {
            const auto& h = m[p].holds[g];
            bool apart = false;
            for (size_t a = 0; a < h.size() && !apart; ++a) {
                for (size_t b = a + 1; b < h.size() && !apart; ++b) {
                    apart = together.count({std::min(h[a], h[b]), std::max(h[a], h[b])}) == 0;
                }
            }
            // One image read as as many characters as it holds is a join
            // the codes account for (an "fi" read from one image).
            const auto& glyphs = run.snap[p].glyphs;
            size_t first = g, last = g;
            while (first > 0 && SameImage(glyphs[first - 1], glyphs[g])) {
                --first;
            }
            while (last + 1 < glyphs.size() && SameImage(glyphs[last + 1], glyphs[g])) {
                ++last;
            }
            if (apart && last > first) {
                t.image_joins[p] += g == first && last - first + 1 == h.size() ? 1 : 0;
                apart = last - first + 1 != h.size();
            }
            if (apart) {
                ++t.false_joins[p];
                if (p == kEnd && g_examples > 0) {
                    --g_examples;
                    std::printf("  false join %s: '%c' %s over", label.c_str(),
                                run.snap[p].glyphs[g].code, RectText(run.snap[p].glyphs[g].r).c_str());
                    for (int u : h) {
                        std::printf(" '%s'", Chars(truth[u].text).c_str());
                    }
                    std::printf("\n");
                }
            }
        }
    }
    for (size_t i = 0; i < truth.size(); ++i) {
        if (m[kSegmented].parts[i].size() < 2 || truth[i].code < 0) {
            continue;
        }
        ++t.broken;
        const GlyphRecord* record = nullptr;
        if (Joined(run.snap[kEnd], m[kEnd], truth, static_cast<int>(i), &record)) {
            ++t.joined_end;
        }
        for (int p = kLined; p < kPoints; ++p) {
            if (Joined(run.snap[p], m[p], truth, static_cast<int>(i), &record)) {
                ++t.joined_at[p];
                if (p == kStep3) {
                    auto it = run.repairs.find(record);
                    if (it != run.repairs.end()) {
                        ++t.joined_repair[RepairIndex(it->second)];
                    }
                }
                break;
            }
        }
        if (g_examples > 0 && !Joined(run.snap[kEnd], m[kEnd], truth, static_cast<int>(i), &record)) {
            --g_examples;
            std::printf("  not joined %s: '%s' %d..%d:", label.c_str(), Chars(truth[i].text).c_str(),
                        truth[i].box.x0, truth[i].box.x1);
            for (int g : m[kEnd].parts[i]) {
                std::printf(" '%c' %s", run.snap[kEnd].glyphs[g].code,
                            RectText(run.snap[kEnd].glyphs[g].r).c_str());
            }
            std::printf("\n");
        }
    }
    return t;
}

double Share(long n, long of) {
    return of == 0 ? 0 : 100.0 * static_cast<double>(n) / static_cast<double>(of);
}

// ---- Settings -----------------------------------------------------------------

struct Setting {
    std::string name;
    std::string preset;
    int tracking = 0;
    int threshold = 0;   // 0 keeps the preset's
    double dropout = -1;  // < 0 keeps the preset's
};

struct Options {
    std::string mode = "touching";
    std::string program;
    std::string set = "evaluation";
    std::string family;
    std::string setting;  // one setting by name ("heavy -8")
    uint64_t seed = 0;    // every page with this seed (0: each its own)
    std::vector<double> sizes = {10, 11, 12};
    int examples = 0;
    int repeats = 3;
    bool degraded = false;
    std::string work;
};

std::optional<pagerender::PageOptions> PageOptionsOf(const std::string& family, double size,
                                                     const Setting& s, uint64_t seed) {
    pagerender::PageOptions o;
    o.family = family;
    o.size_pt = size;
    o.seed = seed;
    o.pictures = false;
    o.tracking = s.tracking;
    if (!pagerender::DegradationPreset(s.preset, &o.degradation)) {
        return std::nullopt;
    }
    if (s.threshold != 0) {
        o.degradation.threshold = s.threshold;
    }
    if (s.dropout >= 0) {
        o.degradation.dropout = s.dropout;
    }
    return o;
}

bool RenderTo(const pagerender::PageOptions& o, const pagerender::PageContent& content,
              const pagerender::FontList& fonts, const std::string& prefix,
              pagerender::PageTruth* truth) {
    pagerender::RenderedPage page;
    std::string error;
    if (!pagerender::RenderPage(o, content, &fonts, &page, &error) ||
        !pagerender::WritePage(page, prefix, &error)) {
        std::fprintf(stderr, "touching_bench: %s %.0f pt: %s\n", o.family.c_str(), o.size_pt,
                     error.c_str());
        return false;
    }
    *truth = page.truth;
    return true;
}

int PagesMode(const Options& opt, QelClient client, const pagerender::FontList& fonts) {
    const bool touching = opt.mode == "touching";
    std::vector<Setting> settings;
    if (touching) {
        for (const char* preset : {"touching", "heavy"}) {
            for (int tracking : {0, -4, -8}) {
                settings.push_back({std::string(preset) + " " + std::to_string(tracking), preset,
                                    tracking});
            }
        }
    } else {
        settings = {{"broken", "broken", 0},
                    {"thin, threshold 200", "thin", 0, 200},
                    {"clean, dropout 8", "clean", 0, 0, 8}};
    }
    if (touching) {
        std::printf(
            "| face | setting | glyphs | pairs | cut | cut right | read right | pairs in 3+ blobs, "
            "cut right | missed: line dropped / not re-read / re-read, not cut / cut off | missed: cut offered / split elsewhere / no split / not asked | one image, two codes | false cuts | kept reading: cut right, false cuts | pages read again |\n"
            "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    } else {
        std::printf(
            "| face | setting | glyphs | broken | joined at end | line pass | word recognition | "
            "step 3 re-seg. | step 3 repairs y/w/f/T | steps 4-8 | false joins line / words / "
            "step 3 / end | one image, its codes (end) |\n|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    }
    TouchTally touch_all;
    BrokenTally broken_all;
    // Each page's seed follows from its face, setting and size, so that a
    // subset (--family, --sizes, --setting) renders the same pages.
    uint64_t family_index = 0;
    for (const pagerender::FontFamily* family : fonts.Select(opt.set, "")) {
        ++family_index;
        if (!opt.family.empty() && family->family != opt.family) {
            continue;
        }
        uint64_t setting_index = 0;
        for (const Setting& s : settings) {
            ++setting_index;
            if (!opt.setting.empty() && s.name != opt.setting) {
                continue;
            }
            g_examples = opt.examples;  // per row
            TouchTally touch;
            BrokenTally broken;
            for (double size : opt.sizes) {
                const uint64_t seed = 5200 + 1000 * family_index + 10 * setting_index +
                                      static_cast<uint64_t>(size);
                auto o = PageOptionsOf(family->family, size, s, opt.seed != 0 ? opt.seed : seed);
                if (!o) {
                    return 2;
                }
                pagerender::PageContent content;
                content.sample = "prose";
                pagerender::PageTruth truth;
                const std::string prefix = opt.work + "/page";
                if (!RenderTo(*o, content, fonts, prefix, &truth)) {
                    continue;
                }
                const Run run = Recognize(client, prefix + ".tif");
                if (!run.ok) {
                    continue;
                }
                const auto glyphs = TruthGlyphs(truth);
                char label[160];
                std::snprintf(label, sizeof label, "%s %s %.0fpt", family->family.c_str(),
                              s.name.c_str(), size);
                if (g_trace) {
                    std::fprintf(stderr, "%s: truth %zu, glyphs", label, glyphs.size());
                    for (const Snapshot& snap : run.snap) {
                        std::fprintf(stderr, " %zu", snap.glyphs.size());
                    }
                    std::fprintf(stderr, ", %.0f ms, segmenter calls %llu\n", 1000 * run.seconds,
                                 static_cast<unsigned long long>(run.counts.calls));
                }
                if (touching) {
                    touch.Add(TouchMeasure(run, glyphs, label));
                } else {
                    broken.Add(BrokenMeasure(run, glyphs, label));
                }
            }
            if (touching) {
                touch_all.Add(touch);
                std::printf(
                    "| %s | %s | %ld | %ld | %.1f %% | %.1f %% | %.1f %% | %ld, %.1f %% | %ld / %ld / "
                    "%ld / %ld | %ld / %ld / %ld / %ld | %ld | %ld (%.2f %%) | %.1f %%, %ld (%.2f %%) | %ld |\n",
                    family->family.c_str(), s.name.c_str(), touch.glyphs, touch.pairs,
                    Share(touch.cut, touch.pairs), Share(touch.cut_right, touch.pairs),
                    Share(touch.read_right, touch.pairs), touch.multi,
                    Share(touch.multi_right, touch.multi), touch.dropped, touch.not_reread, touch.not_cut,
                    touch.cut_wrong, touch.offered, touch.elsewhere, touch.no_split, touch.not_asked,
                    touch.one_image, touch.false_cuts,
                    Share(touch.false_cuts, touch.glyphs), Share(touch.kept_right, touch.pairs),
                    touch.kept_false_cuts, Share(touch.kept_false_cuts, touch.glyphs),
                    touch.reread_pages);
            } else {
                broken_all.Add(broken);
                std::printf(
                    "| %s | %s | %ld | %ld | %ld (%.1f %%) | %ld | %ld | %ld | %ld/%ld/%ld/%ld | "
                    "%ld | %ld / %ld / %ld / %ld | %ld |\n",
                    family->family.c_str(), s.name.c_str(), broken.glyphs, broken.broken,
                    broken.joined_end, Share(broken.joined_end, broken.broken),
                    broken.joined_at[kLined], broken.joined_at[kWords],
                    broken.joined_at[kStep3] - broken.joined_repair[0] - broken.joined_repair[1] -
                        broken.joined_repair[2] - broken.joined_repair[3],
                    broken.joined_repair[0], broken.joined_repair[1], broken.joined_repair[2],
                    broken.joined_repair[3], broken.joined_at[kEnd], broken.false_joins[kLined],
                    broken.false_joins[kWords], broken.false_joins[kStep3],
                    broken.false_joins[kEnd], broken.image_joins[kEnd]);
            }
            std::fflush(stdout);
        }
    }
    if (touching) {
        std::printf("| all | | %ld | %ld | %.1f %% | %.1f %% | %.1f %% | %ld, %.1f %% | %ld / %ld / %ld / %ld | %ld / %ld / %ld / %ld | %ld | %ld (%.2f %%) | %.1f %%, %ld (%.2f %%) | %ld |\n",
                    touch_all.glyphs, touch_all.pairs, Share(touch_all.cut, touch_all.pairs),
                    Share(touch_all.cut_right, touch_all.pairs),
                    Share(touch_all.read_right, touch_all.pairs), touch_all.multi,
                    Share(touch_all.multi_right, touch_all.multi), touch_all.dropped, touch_all.not_reread,
                    touch_all.not_cut, touch_all.cut_wrong, touch_all.offered, touch_all.elsewhere,
                    touch_all.no_split, touch_all.not_asked, touch_all.one_image,
                    touch_all.false_cuts,
                    Share(touch_all.false_cuts, touch_all.glyphs),
                    Share(touch_all.kept_right, touch_all.pairs), touch_all.kept_false_cuts,
                    Share(touch_all.kept_false_cuts, touch_all.glyphs), touch_all.reread_pages);
        std::printf("offered pairs missed at the end, cut right after word recognition %ld, after step 3 %ld\n",
                    touch_all.offered_at[kWords], touch_all.offered_at[kStep3]);
        std::printf("kept reading's misses, by its own segmenter calls: cut offered %ld / split elsewhere %ld / "
                    "no split %ld / not asked %ld\n",
                    touch_all.kept_why[0], touch_all.kept_why[1], touch_all.kept_why[2],
                    touch_all.kept_why[3]);
    } else {
        std::printf("| all | | %ld | %ld | %ld (%.1f %%) | %ld | %ld | %ld | %ld/%ld/%ld/%ld | %ld | "
                    "%ld / %ld / %ld / %ld | %ld |\n",
                    broken_all.glyphs, broken_all.broken, broken_all.joined_end,
                    Share(broken_all.joined_end, broken_all.broken), broken_all.joined_at[kLined],
                    broken_all.joined_at[kWords],
                    broken_all.joined_at[kStep3] - broken_all.joined_repair[0] -
                        broken_all.joined_repair[1] - broken_all.joined_repair[2] -
                        broken_all.joined_repair[3],
                    broken_all.joined_repair[0], broken_all.joined_repair[1],
                    broken_all.joined_repair[2], broken_all.joined_repair[3],
                    broken_all.joined_at[kEnd], broken_all.false_joins[kLined],
                    broken_all.false_joins[kWords], broken_all.false_joins[kStep3],
                    broken_all.false_joins[kEnd], broken_all.image_joins[kEnd]);
    }
    return 0;
}

// ---- Worst cases ----------------------------------------------------------------

std::u32string Repeat(const std::u32string& s, size_t glyphs) {
    std::u32string out;
    while (out.size() < glyphs) {
        out += s;
    }
    out.resize(glyphs);
    return out;
}

// The line rendered on its own (in its setting) pasted under a few lines of
// text in the host setting, so that the page's font is found and its words
// go to word recognition as on any page.
bool WorstPageWrite(const pagerender::PageOptions& host_options, const std::u32string& host_text,
                    const pagerender::PageOptions& line_options, const std::u32string& line,
                    const pagerender::FontList& fonts, const std::string& prefix, int* line_rows) {
    pagerender::PageContent host_content;
    host_content.text = host_text;
    pagerender::PageContent line_content;
    line_content.text = line + U"\n";
    pagerender::RenderedPage host, alone;
    std::string error;
    if (!pagerender::RenderPage(host_options, host_content, &fonts, &host, &error) ||
        (!line.empty() &&
         !pagerender::RenderPage(line_options, line_content, &fonts, &alone, &error))) {
        std::fprintf(stderr, "touching_bench: %s\n", error.c_str());
        return false;
    }
    *line_rows = 0;
    if (!line.empty()) {
        int bottom = 0;
        for (const auto& zone : host.truth.zones) {
            for (const auto& l : zone.lines) {
                bottom = std::max(bottom, l.box.y1);
            }
        }
        pagerender::Box box;
        for (const auto& zone : alone.truth.zones) {
            for (const auto& l : zone.lines) {
                box.Add(l.box);
            }
        }
        const int margin = 4;
        const int dy = bottom + 80 - box.y0;
        for (int y = box.y0 - margin; y < box.y1 + margin; ++y) {
            for (int x = box.x0 - margin; x < box.x1 + margin; ++x) {
                if (alone.image.Inside(x, y) && host.image.Inside(x, y + dy) && alone.image.Get(x, y)) {
                    host.image.Set(x, y + dy);
                }
            }
        }
        *line_rows = box.y1 - box.y0;
    }
    if (!pagerender::WritePage(host, prefix, &error)) {
        std::fprintf(stderr, "touching_bench: %s\n", error.c_str());
        return false;
    }
    return true;
}

struct WorstResult {
    double ms = 0;
    qel::SegCounts counts{};
    int widest = 0;
};

WorstResult WorstRun(QelClient client, const std::string& image, int repeats) {
    std::vector<double> times;
    WorstResult r;
    for (int k = 0; k < repeats; ++k) {
        const Run run = Recognize(client, image);
        times.push_back(run.seconds);
        r.counts = run.counts;
        r.widest = 0;
        for (const Glyph& g : run.snap[kSegmented].glyphs) {
            r.widest = std::max(r.widest, int{g.bytes_per_row});
        }
    }
    std::sort(times.begin(), times.end());
    r.ms = 1000 * times[times.size() / 2];
    return r;
}

// The longest repetition of `unit` whose blob stays within `bytes_max` bytes
// a row (rendered alone in the setting): 124 is the most the segmenter
// takes; it searches blobs of 32 to 62 bytes at half size, wider ones at a
// quarter.
std::u32string LongestFitting(const pagerender::PageOptions& o, const std::u32string& unit,
                              size_t glyphs_max, int bytes_max, const pagerender::FontList& fonts) {
    for (size_t n = glyphs_max; n > unit.size(); n -= unit.size()) {
        pagerender::PageContent content;
        content.text = Repeat(unit, n) + U"\n";
        pagerender::RenderedPage page;
        std::string error;
        if (!pagerender::RenderPage(o, content, &fonts, &page, &error)) {
            continue;
        }
        int x0 = 1 << 30, x1 = 0;
        for (const auto& zone : page.truth.zones) {
            for (const auto& l : zone.lines) {
                x0 = std::min(x0, l.box.x0);
                x1 = std::max(x1, l.box.x1);
            }
        }
        if ((x1 - 1) / 8 - x0 / 8 + 1 <= bytes_max) {
            return Repeat(unit, n);
        }
    }
    return unit;
}

int WorstMode(const Options& opt, QelClient client, const pagerender::FontList& fonts) {
    const std::u32string letters =
        U"thequickbrownfoxjumpsoverthelazydogpackmyboxwithfivedozenliquorjugs";
    const std::u32string host_text =
        U"The quick brown fox jumps over the lazy dog while five boxing wizards jump quickly.\n"
        U"Pack my box with five dozen liquor jugs, and judge my vow of seven small sphinxes.\n"
        U"A mad boxer shot a quick, gloved jab to the jaw of his dizzy opponent at night.\n"
        U"How vexingly quick daft zebras jump over the farm gate in the summer morning.\n\n";
    const std::string family = opt.family.empty() ? "Noto Serif" : opt.family;
    std::printf(
        "face %s; each line pasted under four lines of text printed heavy at tracking 0;\n"
        "medians of %d runs; the line's share is the page with it less the page without\n\n",
        family.c_str(), opt.repeats);
    std::printf(
        "| line | pt | line rows | widest blob, bytes/row | job ms (without the line) | "
        "segmenter calls (refused) | classifications | most in one call (whole page) | mean per call |\n"
        "|---|---|---|---|---|---|---|---|---|\n");
    const Setting host_setting{"heavy 0", "heavy", 0};
    struct Case {
        std::string name;
        std::u32string unit;  // repeated to fit one blob; empty: line80
        int tracking;
        int bytes_max;  // the widest blob
    };
    const std::vector<Case> cases = {{"80 glyphs", U"", -12, 124}, {"mmmm", U"m", -12, 31},
                                     {"mmmm", U"m", -12, 62},      {"mmmm", U"m", -12, 124},
                                     {"rnrn", U"rn", -12, 31},     {"rnrn", U"rn", -12, 62},
                                     {"rnrn", U"rn", -12, 124}};
    for (const Case& c : cases) {
        for (double size : opt.sizes) {
            const Setting line_setting{"heavy", "heavy", c.tracking};
            auto host = PageOptionsOf(family, size, host_setting, 77);
            auto line_options = PageOptionsOf(family, size, line_setting, 78);
            if (!host || !line_options) {
                return 2;
            }
            std::u32string line;
            if (c.unit.empty()) {
                // 80 glyphs: the longest first word that stays one blob, the
                // rest in words of 8.
                line = LongestFitting(*line_options, letters, 80, c.bytes_max, fonts);
                size_t n = line.size();
                for (size_t k = 0; n < 80; k += 8) {
                    const size_t take = std::min<size_t>(8, 80 - n);
                    line += U" " + Repeat(letters.substr(k % 40), take);
                    n += take;
                }
            } else {
                line = LongestFitting(*line_options, c.unit, 80, c.bytes_max, fonts);
            }
            const std::string prefix = opt.work + "/worst";
            int rows = 0;
            if (!WorstPageWrite(*host, host_text, *line_options, U"", fonts, prefix, &rows)) {
                continue;
            }
            const WorstResult base = WorstRun(client, prefix + ".tif", opt.repeats);
            if (!WorstPageWrite(*host, host_text, *line_options, line, fonts, prefix, &rows)) {
                continue;
            }
            const WorstResult with = WorstRun(client, prefix + ".tif", opt.repeats);
            const uint64_t calls = with.counts.calls - std::min(with.counts.calls, base.counts.calls);
            const uint64_t refused =
                with.counts.refused - std::min(with.counts.refused, base.counts.refused);
            const uint64_t classified = with.counts.classifications -
                                        std::min(with.counts.classifications, base.counts.classifications);
            size_t glyphs = 0;
            for (char32_t ch : line) {
                glyphs += ch != U' ' ? 1 : 0;
            }
            char name[96];
            std::snprintf(name, sizeof name, "%s (%zu glyphs), tracking %d", c.name.c_str(), glyphs,
                          c.tracking);
            std::printf("| %s | %.0f | %d | %d | %.1f (%.1f) | %llu (%llu) | %llu | %u | %.1f |\n",
                        name, size, rows, with.widest, with.ms, base.ms,
                        static_cast<unsigned long long>(calls),
                        static_cast<unsigned long long>(refused),
                        static_cast<unsigned long long>(classified),
                        with.counts.call_classifications_max,
                        calls > refused ? static_cast<double>(classified) / (calls - refused) : 0.0);
            std::fflush(stdout);
        }
    }
    return 0;
}

bool ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--degraded") {
            o->degraded = true;
            continue;
        }
        if (a == "--trace") {
            g_trace = true;
            continue;
        }
        if (a == "--check") {
            g_check = true;
            continue;
        }
        if (a == "--kept-examples") {
            g_kept_examples = true;
            continue;
        }
        if (i + 1 >= argc) {
            return false;
        }
        const std::string v = argv[++i];
        if (a == "--mode") {
            o->mode = v;
        } else if (a == "--program") {
            o->program = v;
        } else if (a == "--set") {
            o->set = v;
        } else if (a == "--family") {
            o->family = v;
        } else if (a == "--setting") {
            o->setting = v;
        } else if (a == "--seed") {
            o->seed = std::strtoull(v.c_str(), nullptr, 10);
        } else if (a == "--examples") {
            o->examples = std::atoi(v.c_str());
        } else if (a == "--repeats") {
            o->repeats = std::max(1, std::atoi(v.c_str()));
        } else if (a == "--sizes") {
            o->sizes.clear();
            size_t s = 0;
            while (s <= v.size()) {
                const size_t c = v.find(',', s);
                o->sizes.push_back(std::atof(v.substr(s, c - s).c_str()));
                if (c == std::string::npos) {
                    break;
                }
                s = c + 1;
            }
        } else {
            return false;
        }
    }
    return o->mode == "touching" || o->mode == "broken" || o->mode == "worst";
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    o.program = TOUCHING_BENCH_DATA_DIR;
    if (!ParseArgs(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: touching_bench --mode touching|broken|worst [--program DIR]\n"
                     "         [--set SET] [--family NAME] [--setting NAME] [--sizes 10,11,12]\n"
                     "         [--examples N] [--trace] [--check] [--seed N]\n"
                     "         [--degraded] [--repeats N]\n");
        return 2;
    }
    g_examples = o.examples;
    std::string error;
    auto fonts = pagerender::FontList::Load(pagerender::DefaultFontListPath(), &error);
    if (!fonts) {
        std::fprintf(stderr, "touching_bench: %s\n", error.c_str());
        return 1;
    }
    benchengine::Session engine;
    if (!engine.Start(o.program, "touching", &error) ||
        QelClientLocatePicturesSet(engine.client(), kPicturesOff) != 0 ||
        (o.degraded && QelClientRecognizeMethodSet(engine.client(), kMethodDegraded) != 0)) {
        std::fprintf(stderr, "touching_bench: starting the engine (program folder %s): %s\n",
                     o.program.c_str(), error.empty() ? "a setting was refused" : error.c_str());
        return 1;
    }
    o.work = engine.folder();
    QelClient client = engine.client();
    std::printf("program folder %s, set %s%s\n\n", o.program.c_str(), o.set.c_str(),
                o.degraded ? ", degraded quality" : "");
    return o.mode == "worst" ? WorstMode(o, client, *fonts) : PagesMode(o, client, *fonts);
}
