/*
 * Turns a recognition page into the regions and text lines of a page record. ResultBuildRun calls
 * ResultBuildBegin, then ResultBuildStep for one block after another until it answers
 * kResultBuildDone, then ResultBuildEnd; a failing step leads to ResultBuildAbandon instead. They
 * share one context, which lives in a working heap of its own, while regions and lines come from
 * the page's heap. Building changes the records it reads, since glyph scores are rewritten and
 * initials cut from their words. The reading tallies therefore score copies of the glyphs.
 */
#include "api/result_build.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/glyph_code_tables.h"
#include "api/client_record.h"
#include "api/engine_settings.h"
#include "api/engine_state.h"
#include "api/line_text.h"
#include "api/page_record.h"
#include "api/page_region.h"
#include "api/page_region_list.h"
#include "api/result_columns.h"
#include "api/result_margin_numbers.h"
#include "api/result_pictures.h"
#include "api/result_runs.h"
#include "foundation/progress.h"
#include "qel.h"

namespace qel {
namespace {

constexpr double kScaleDots = 3000.0;
constexpr double kCentimetresPerInch = 2.54;
constexpr double kDefaultDpi = 300.0;
constexpr int16_t kBoundsEmpty = 32752;
// An empty box has left and top this high and right and bottom at 0, so the first rectangle
// widened into it sets its sides. Left greater than right thus means that nothing was added.
constexpr int16_t kBoxEmpty = 32767;
constexpr int32_t kRegionGrow = 3;
constexpr uint16_t kRegionStyleText = 17;
constexpr uint16_t kRegionStyleMarked = 18;
constexpr uint16_t kRegionStyleNested = 64;
constexpr uint16_t kRegionStyleBesidePicture = 0x80;
constexpr uint16_t kMaxLineChars = 1000;
constexpr uint8_t kPunctuationBonus = 20;
constexpr uint8_t kModeOneGlyphs = 8;
constexpr uint8_t kInitialMaxGlyphs = 20;
constexpr double kInitialPointsPerPixel = 0.032;
constexpr char kIllegibleDefault = '~';
constexpr char kLeaderChar = '.';
constexpr uint16_t kInitialFormat = kLineInitial | kLineContinued;
constexpr uint8_t kStyleBigSize = 24;
constexpr uint8_t kStyleSmallSize = 6;

// The current client's character comes first, then the page's, then the default; 0 means none was
// set.
char IllegibleOf(const PageRecord* page) {
    const ClientRecord* client = ClientCurrentGet();
    if (client != nullptr && client->illegible != 0) {
        return static_cast<char>(client->illegible);
    }
    return page->illegible != 0 ? static_cast<char>(page->illegible) : kIllegibleDefault;
}

// Above 24 points the excess is halved, so 40 becomes 24 + 16 / 2 = 32. Sizes below 6 become the
// least style size, and those from 6 to 24 stay.
uint8_t StyleSize(uint8_t size) {
    if (size > kStyleBigSize) {
        return static_cast<uint8_t>(kStyleBigSize + (size - kStyleBigSize) / 2);
    }
    return size < kStyleSmallSize ? kLineStyleMinPoints : size;
}

// The word's flags also carry marks that are no text attributes; the mask keeps them from
// splitting a line into needless pieces.
LineStyle WordStyle(const WordRecord* w) {
    LineStyle s{};
    s.font = FontFamilyOf(w->font_id);
    s.attributes = static_cast<uint16_t>(w->flags & kWordAttributes);
    s.point_size = StyleSize(w->size);
    return s;
}

bool SameStyle(const LineStyle& a, const LineStyle& b) {
    return a.font == b.font && a.attributes == b.attributes && a.point_size == b.point_size;
}

// The character a glyph is written as; a reject gets score 255, and only a
// reject does: a reject that post-processing filled in with a letter but
// left at 255 would be an illegible suspect over a readable character, which
// the page's illegible character then overwrites when the page is saved.
char GlyphChar(const REPage* repage, GlyphRecord* g, char illegible) {
    uint8_t c = GlyphReadingCode(repage, g);
    // Codes below 32 are no printable characters. The reject test comes after the conversion, so
    // that a code which converts to a reject is caught as well.
    if (c < 32) {
        c = kCodeReject;
    } else if (c >= 128) {
        c = GlyphCodeToAnsi(c);
    }
    if (c == kCodeReject) {
        g->score = kSuspectIllegible;
        return illegible;
    }
    if (g->score == kSuspectIllegible) {
        g->score = kSuspectIllegible - 1;
    }
    return static_cast<char>(c);
}

// Scores of a confirmed word are held below the suspect classes they would
// otherwise reach: mode 1 for short words, mode 2 for long ones.
uint8_t ConfirmedScore(uint8_t score, int mode) {
    // For short words 121 and up become 119, 81 to 120 become 79, and lower scores stay. For long
    // words everything from 81 up becomes 79.
    if (mode == 1) {
        if (score > 120) {
            return 119;
        }
        return score > 80 ? 79 : score;
    }
    return score >= 81 ? 79 : score;
}

// How a word's glyph scores are held: 0 for a suspect word, 1 for a short
// confirmed one, 2 for a long one (ConfirmedScore).
int WordScoreMode(const WordRecord* w) {
    // A suspect word is not held down, whatever its length. Of the others, 7 glyphs still count as
    // short and 8 as long.
    return (w->flags & kWordSuspect) != 0 ? 0 : (w->glyph_count < kModeOneGlyphs ? 1 : 2);
}

// The score a glyph's character is written with, after GlyphChar: marks
// are trusted a little more, and a confirmed word holds its scores down.
// True when the glyph is a suspect.
bool GlyphScoreFinish(const REPage* repage, GlyphRecord* g, int mode, uint16_t threshold) {
    // The bonus comes before the threshold test, so a comma scored 30 drops to 10 and is no
    // suspect at a threshold of 20. Scores up to 20 stop at 0 instead of wrapping round.
    if (PunctuationTest(static_cast<uint8_t>(GlyphReadingCode(repage, g)))) {
        g->score =
            g->score > kPunctuationBonus ? static_cast<uint8_t>(g->score - kPunctuationBonus) : 0;
    }
    if (g->score <= threshold) {
        return false;
    }
    // A reject keeps its 255, which marks it as illegible. The holding down does not change the
    // answer: with a threshold of 90, a score of 100 in a short confirmed word becomes 79 and the
    // glyph is still a suspect.
    if (g->score < kSuspectIllegible && mode != 0) {
        g->score = ConfirmedScore(g->score, mode);
    }
    return true;
}

// Suspects are collected while the characters are read and added once the text is in the line,
// because their positions refer to that text.
struct PendingSuspect {
    uint16_t position;
    uint8_t score;
    int16_t rect[4];
};

PendingSuspect SuspectOf(uint16_t position, const GlyphRecord* g) {
    return {position, g->score, {g->rect.left, g->rect.top, g->rect.right, g->rect.bottom}};
}

Status TextAppend(LineText* text, const std::string& chars, const LineStyle& style) {
    if (chars.empty()) {
        return kOk;
    }
    uint16_t end = LineTextLengthGet(text);
    // An empty selection at the end makes the insertion append instead of replacing text.
    LineTextSelectionSet(text, end, end, end);
    return LineTextInsert(text, chars.c_str(), &style);
}

// Suspects added before a failure stay in the text; the callers that build lines destroy the whole
// line then.
Status SuspectsAdd(LineText* text, const std::vector<PendingSuspect>& suspects) {
    for (const PendingSuspect& s : suspects) {
        Status st = LineSuspectAdd(text, s.position, s.score, s.rect, 0);
        if (st != kOk) {
            return st;
        }
    }
    return kOk;
}

void BoxWiden(int16_t box[4], const int16_t r[4]) {
    box[0] = std::min(box[0], r[0]);
    box[1] = std::min(box[1], r[1]);
    box[2] = std::max(box[2], r[2]);
    box[3] = std::max(box[3], r[3]);
}

// The word without its first `taken` glyphs: rectangle and count again.
void WordGlyphsDrop(WordRecord* word, GlyphRecord* rest, uint16_t taken) {
    word->first_glyph = rest;
    word->glyph_count = static_cast<uint16_t>(word->glyph_count - taken);
    // The count of 0 tells InitialLineAdd that the word is used up; the old rectangle and baseline
    // are left as they were.
    if (rest == nullptr) {
        word->glyph_count = 0;
        return;
    }
    // The first remaining glyph must not link back to glyphs that now belong to the initial.
    rest->prev = nullptr;
    QelRect r = rest->rect;
    for (const GlyphRecord* g = rest->next; g != nullptr; g = g->next) {
        r.left = std::min(r.left, g->rect.left);
        r.top = std::min(r.top, g->rect.top);
        r.right = std::max(r.right, g->rect.right);
        r.bottom = std::max(r.bottom, g->rect.bottom);
    }
    word->rect = r;
    int32_t h = r.bottom - r.top;
    // With a descender the height reaches below the baseline, so three quarters are taken as the
    // part above it: 40 pixels give 30.
    if ((WordAlignKind(word) & kHeightDescender) != 0) {
        h = h * 3 / 4;
    }
    word->baseline_offset = static_cast<uint8_t>(std::clamp<int32_t>(h, 1, 254));
}

// Remembers which region came from which block, in the order of building. Without memory for the
// note the build goes on without it, and no error is reported.
void BlockRegionNote(ResultBuildContext* context, REBlock* block, PageRegion* region) {
    BlockRegion* made = nullptr;
    if (ResultAlloc(context->heap, &made) != kOk) {
        return;
    }
    made->block = block;
    made->region = region;
    if (context->made_last == nullptr) {
        context->made_first = made;
    } else {
        context->made_last->next = made;
    }
    context->made_last = made;
}

uint16_t RegionStyleOf(uint16_t block_flags) {
    // The styles add up: plain text is 17, nested 17 + 64 = 81, and nested beside a picture 81
    // with 0x80 set, which is 209.
    uint16_t style = (block_flags & kREBlockMarked) != 0 ? kRegionStyleMarked : kRegionStyleText;
    if ((block_flags & kREBlockNested) != 0) {
        style = static_cast<uint16_t>(style + kRegionStyleNested);
    }
    if ((block_flags & kREBlockPicture) != 0) {
        style |= kRegionStyleBesidePicture;
    }
    return style;
}

// Grown by 3 pixels, kept inside the page.
void RegionRectFinish(PageRegion* region, const REBlock* block, const ResultPageValues& v) {
    int16_t r[4];
    RegionRectGet(region, r);
    // Left beyond right is the empty box that LinesFromGroups leaves behind when no line was made.
    if (r[0] > r[2]) {
        // A region that got no line keeps its block's place on the page.
        r[0] = block->rect.left;
        r[1] = block->rect.top;
        r[2] = block->rect.right;
        r[3] = block->rect.bottom;
    }
    // Reckoned in 32 bits, so that growing a side near the 16-bit limit does not overflow before
    // Clamp16. A left side of 2 becomes 0, not -1.
    int32_t left = std::max<int32_t>(r[0] - kRegionGrow, 0);
    int32_t top = std::max<int32_t>(r[1] - kRegionGrow, 0);
    int32_t right = r[2] + kRegionGrow;
    int32_t bottom = r[3] + kRegionGrow;
    // A width or height of 0 sets no limit; clamping to it would collapse the region.
    if (v.page_width > 0) {
        right = std::min<int32_t>(right, v.page_width);
    }
    if (v.page_height > 0) {
        bottom = std::min<int32_t>(bottom, v.page_height);
    }
    int16_t grown[4] = {Clamp16(left), Clamp16(top), Clamp16(right), Clamp16(bottom)};
    RegionRectSet(region, grown);
}

// Reads the region's rectangle as it stands, so it has to run after RegionRectFinish has grown it.
void PageBoundsWiden(PageRecord* page, const PageRegion* region) {
    int16_t bounds[4];
    PageBoundsGet(page, bounds);
    BoxWiden(bounds, region->rect);
    PageBoundsSet(page, bounds);
}

// The run's box follows its words moved onto one baseline, which can leave
// a glyph of a word whose baseline was guessed (a descender read as another
// letter, a word without a measured baseline) partly outside it: the line
// is widened to hold every glyph where it stands, so that the line holds
// its suspects.
void RunGlyphsHold(const TextRun* run, int16_t rect[4]) {
    for (const WordRecord* w = run->first_word; w != nullptr; w = w->next) {
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            const int16_t r[4] = {g->rect.left, g->rect.top, g->rect.right, g->rect.bottom};
            BoxWiden(rect, r);
        }
        // The word list goes on past the run into the line's other runs, so the walk must end at
        // the run's last word.
        if (w == run->last_word) {
            break;
        }
    }
}

// The run's line: its text, format, tab index, rectangle and baseline.
Status RunLineMake(TextRun* run, PageRegion* region, uint16_t threshold,
                   const ResultBuildContext* context, PageLine** out) {
    *out = nullptr;
    PageLine* line = nullptr;
    // On a failure from here on the line is destroyed and *out stays null, so the caller gets a
    // finished line or none.
    Status st = LineCreate(region->heap, region->styles, &line);
    if (st != kOk) {
        return st;
    }
    st = LineTextBuild(run->first_word, run->last_word, threshold, line, context);
    if (st != kOk) {
        LineDestroy(line);
        return st;
    }
    line->format = static_cast<uint16_t>(line->format | (run->flags & kRunFormatBits));
    line->tab_stop = run->tab_index == kNoTabIndex ? 0 : run->tab_index;
    // Leader marks are kept just where the next run really stands at a tab; at the end of a group
    // there is no gap for them to fill.
    if ((run->flags & kLineLeader) != 0 && run->next != nullptr &&
        (run->next->flags & kLineAtTab) != 0) {
        line->format |= kLineLeader;
    }
    // The top is raised by a sixteenth of the height, but never above the
    // page: a line at the page's top keeps its glyphs (and their suspects)
    // inside its rectangle.
    int32_t h = run->rect.Height();
    // A run 48 pixels high with its top at 100 starts at 97; with its top at 2 it starts at 0.
    int32_t top = std::max<int32_t>(run->rect.top - h / 16, 0);
    int16_t rect[4] = {run->rect.left, Clamp16(top), run->rect.right, run->rect.bottom};
    RunGlyphsHold(run, rect);
    LineRectSet(line, rect);
    // The baseline goes into an unsigned word, where a negative one would turn into a huge row.
    LineLayoutWordSet(line, static_cast<uint16_t>(std::max<int16_t>(run->baseline, 0)));
    *out = line;
    return kOk;
}

// The initial of a run that starts with one: answers false when the run has
// no words left after it.
bool InitialLineAdd(TextRun* run, const RunGroup* next_group, PageRegion* region,
                    uint16_t threshold, ResultBuildContext* context, int16_t box[4], bool* stop) {
    // False means that no line is to be made for the rest of the run: either its words are used
    // up, or a failure has set *stop, which ends the whole region. True means that the run's
    // remaining words still need their line.
    PageLine* line = nullptr;
    if (LineCreate(region->heap, region->styles, &line) != kOk) {
        *stop = true;
        return false;
    }
    Status st = InitialLineBuild(run->first_word, next_group, line, threshold, context);
    // No initial was found, and the word still has all its glyphs, so the run is written whole as
    // an ordinary line.
    if (st == kResultNoInitial || st == kResultLineEmpty) {
        LineDestroy(line);
        return true;
    }
    if (st != kOk) {
        LineDestroy(line);
        *stop = true;
        return false;
    }
    line->tab_stop = run->tab_index == kNoTabIndex ? 0 : run->tab_index;
    // The paragraph end is left out, since the line of the run's remaining words takes it from the
    // same flags.
    line->format =
        static_cast<uint16_t>(line->format | (run->flags & kRunFormatBits & ~kLineParagraphEnd));
    // Once inserted, the line belongs to the region; until then it has to be destroyed here.
    if (RegionLineInsert(region, line, kLineAtEnd) != kOk) {
        LineDestroy(line);
        *stop = true;
        return false;
    }
    BoxWiden(box, line->rect);
    // The initial took the whole first word, so the run starts with the next one, provided the run
    // has another.
    if (run->first_word->glyph_count == 0) {
        if (run->first_word == run->last_word || run->first_word->next == nullptr) {
            return false;
        }
        run->first_word = run->first_word->next;
    }
    // The run's box and baseline still include the tall initial; they are taken anew from the
    // words that remain.
    RunBoundsUpdate(run, WordBaselineRow(run->first_word), context->values.scale);
    return true;
}

}  // namespace

double ResultScaleOf(const PageRecord* page) {
    // Gives 3000 divided by the dots per inch: 300 dpi gives 10, 200 dpi gives 15. A resolution
    // per centimetre is converted first, and one below 1 counts as unknown and becomes 300, which
    // also keeps the division from meeting zero.
    double dpi = page->y_dpi;
    if (page->unit == kPageUnitCentimetre) {
        dpi *= kCentimetresPerInch;
    }
    if (dpi < 1.0) {
        dpi = kDefaultDpi;
    }
    return kScaleDots / dpi;
}

bool PunctuationTest(uint8_t code) {
    // strchr also finds the string's closing zero, so code 0 has to be ruled out separately.
    return std::strchr(",:.\"'-;", code) != nullptr && code != 0;
}

Status LineTextBuild(WordRecord* first, WordRecord* last, uint16_t threshold, PageLine* line,
                     const ResultBuildContext* context) {
    const REPage* repage = context->repage;
    char illegible = context->values.illegible;
    // A stretch of characters in one style. Neighbouring words of equal style share a piece, so
    // the text is inserted in as few steps as the styles allow.
    struct Piece {
        std::string chars;
        LineStyle style;
    };
    std::vector<Piece> pieces;
    std::vector<PendingSuspect> suspects;
    uint32_t position = 0;
    for (WordRecord* w = first; w != nullptr; w = w->next) {
        LineStyle style = WordStyle(w);
        if (pieces.empty() || !SameStyle(pieces.back().style, style)) {
            pieces.push_back({std::string(), style});
        }
        std::string& chars = pieces.back().chars;
        // Blanks before the first word are not written. One to three become a single blank, since
        // they are ordinary spacing, while a wider gap such as 5 keeps its full number.
        if (w != first && w->blanks_before > 0) {
            uint32_t blanks = w->blanks_before <= 3 ? 1u : w->blanks_before;
            chars.append(blanks, ' ');
            position += blanks;
        }
        const int mode = WordScoreMode(w);
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            // GlyphChar must run first: it settles which glyphs score 255, and GlyphScoreFinish
            // relies on that to leave rejects alone.
            char c = GlyphChar(repage, g, illegible);
            // The score is finished first in the condition because the call changes the glyph,
            // even past the length limit. The position test keeps the cast to 16 bits within
            // range.
            if (GlyphScoreFinish(repage, g, mode, threshold) && position <= kMaxLineChars) {
                suspects.push_back(SuspectOf(static_cast<uint16_t>(position), g));
            }
            chars.push_back(c);
            ++position;
        }
        if (w == last) {
            break;
        }
    }
    // Both tests come before the line is touched, so a refused line holds no text; the glyphs'
    // scores have been rewritten by then.
    if (position > kMaxLineChars) {
        return kResultLineTooLong;
    }
    if (position == 0) {
        return kResultLineEmpty;
    }
    LineText* text = LineTextObjectGet(line);
    for (const Piece& piece : pieces) {
        Status st = TextAppend(text, piece.chars, piece.style);
        if (st != kOk) {
            return st;
        }
    }
    Status st = SuspectsAdd(text, suspects);
    if (st != kOk) {
        return st;
    }
    // Words after `last` belong to the same line of print, so this line is marked as going on in
    // another piece.
    if (last->next != nullptr) {
        line->format |= kLineContinued;
    } else {
        line->format = static_cast<uint16_t>(line->format & ~kLineContinued);
    }
    return kOk;
}

Status InitialLineBuild(WordRecord* word, const RunGroup* next_group, PageLine* line,
                        uint16_t threshold, const ResultBuildContext* context) {
    if ((word->flags & kWordInitial) == 0) {
        return kResultNoInitial;
    }
    // A glyph belongs to the initial when it reaches down to this row: the top of the next group
    // or, without one, two thirds down the word. A word from 100 to 160 gives 100 + 40 = 140.
    int32_t reference = next_group != nullptr
                            ? next_group->rect.top
                            : word->rect.top + 2 * (word->rect.bottom - word->rect.top) / 3;
    std::string chars;
    std::vector<PendingSuspect> suspects;
    int16_t box[4] = {kBoxEmpty, kBoxEmpty, 0, 0};
    int32_t tallest = 0;
    int32_t last_height = 0;
    uint16_t taken = 0;
    GlyphRecord* g = word->first_glyph;
    // The first glyph that ends above the reference row closes the initial, even if taller ones
    // follow.
    for (; g != nullptr && taken < kInitialMaxGlyphs && g->rect.bottom >= reference; g = g->next) {
        char c = GlyphChar(context->repage, g, context->values.illegible);
        // The raw score is compared here, without the punctuation bonus or the limits for
        // confirmed words that LineTextBuild applies.
        if (g->score > threshold) {
            suspects.push_back(SuspectOf(taken, g));
        }
        chars.push_back(c);
        int16_t r[4] = {g->rect.left, g->rect.top, g->rect.right, g->rect.bottom};
        BoxWiden(box, r);
        last_height = g->rect.bottom - g->rect.top;
        tallest = std::max(tallest, last_height);
        ++taken;
    }
    if (taken == 0) {
        return kResultLineEmpty;
    }
    LineStyle style{};
    style.font = FontFamilyOf(word->font_id);
    style.attributes = kWordBold;
    // The tallest glyph sets the size: 75 pixels at scale 10 give 75 * 10 * 0.032 = 24 points. The
    // value is clamped before the cast, as a byte could not hold more than 255.
    double points = tallest * context->values.scale * kInitialPointsPerPixel;
    style.point_size = StyleSize(static_cast<uint8_t>(std::clamp(points, 0.0, 255.0)));
    LineText* text = LineTextObjectGet(line);
    LineTextSelectionSet(text, 0, 0, 0);
    Status st = LineTextInsert(text, chars.c_str(), &style);
    if (st == kOk) {
        st = SuspectsAdd(text, suspects);
    }
    if (st != kOk) {
        return st;
    }
    // The baseline lies a sixteenth of the last glyph's height above the box's bottom: bottom 160
    // and height 64 give 156.
    LineLayoutWordSet(line, static_cast<uint16_t>(std::max(box[3] - last_height / 16, 0)));
    LineRectSet(line, box);
    line->format |= kInitialFormat;
    // The glyphs leave the word as the last step, so a failure above keeps the word whole.
    WordGlyphsDrop(word, g, taken);
    return kOk;
}

Status RegionTabStopsBuild(const TabCandidate* tabs, PageRegion* region) {
    // The first stop may have index 0, the same as last_index starts with, so a flag has to tell
    // whether there was a stop before.
    bool any = false;
    uint8_t last_index = 0;
    for (const TabCandidate* t = tabs; t != nullptr; t = t->next) {
        // Candidates that share an index are one stop: a line's index names
        // its stop in the list.
        if (t->kind == kTabDropped || (any && t->index == last_index)) {
            continue;
        }
        TabStop* stop = nullptr;
        Status st = TabStopCreate(region->heap, &stop);
        if (st != kOk) {
            return st;
        }
        // The leader bit is handled apart from the kind, as the stop's leader character, and a
        // position left of the region's origin becomes 0.
        TabStopSet(stop, static_cast<uint16_t>(std::max<int16_t>(t->position, 0)),
                   static_cast<uint8_t>(t->kind & 0x7F));
        stop->leader = (t->kind & kTabLeaderBit) != 0 ? kLeaderChar : 0;
        // A stop that did not get into the list has no owner yet and is freed here; the ones
        // before it stay with the region.
        st = ArrayListInsert(region->tab_stops, ListCount(region->tab_stops), stop);
        if (st != kOk) {
            TabStopFree(region->heap, stop);
            return st;
        }
        any = true;
        last_index = t->index;
    }
    return kOk;
}

// Makes the region's lines run by run and gives the region the box around them. It answers
// nothing: a failure ends both loops, and the lines inserted before it stay in the region.
void LinesFromGroups(RunGroup* first, PageRegion* region, uint16_t threshold,
                     ResultBuildContext* context) {
    int16_t box[4] = {kBoxEmpty, kBoxEmpty, 0, 0};
    bool stop = false;
    for (RunGroup* g = first; g != nullptr && !stop; g = g->next) {
        for (TextRun* run = g->first_run; run != nullptr && !stop; run = run->next) {
            // InitialLineAdd shortens the run, so it must come before RunLineMake, which writes
            // whatever words are left.
            if ((run->flags & kLineInitial) != 0 &&
                !InitialLineAdd(run, g->next, region, threshold, context, box, &stop)) {
                continue;
            }
            if (stop) {
                break;
            }
            PageLine* line = nullptr;
            Status st = RunLineMake(run, region, threshold, context, &line);
            // A run without characters or with too many is passed over, and the rest of the region
            // is still built. RunLineMake has destroyed its line already.
            if (st == kResultLineTooLong || st == kResultLineEmpty) {
                continue;
            }
            if (st != kOk || RegionLineInsert(region, line, kLineAtEnd) != kOk) {
                LineDestroy(line);
                stop = true;
                break;
            }
            BoxWiden(box, line->rect);
        }
    }
    // Without any line the box is still the empty one, which RegionRectFinish recognises and
    // replaces by the block's rectangle.
    RegionRectSet(region, box);
}

Status ResultBuildBegin(PageRecord* page, uint16_t threshold, ResultBuildContext** out) {
    *out = nullptr;
    if (page == nullptr) {
        return QelErrBadPage;
    }
    char illegible = IllegibleOf(page);
    MemHeapId heap = 0;
    Status st = MemHeapCreate(kHeapZeroFill, kResultHeapBytes, kResultHeapBytes, &heap);
    if (st != kOk) {
        return st;
    }
    ResultBuildContext* context = nullptr;
    // The context lies in the very heap it names, so destroying that heap frees the context as
    // well.
    st = ResultAlloc(heap, &context);
    if (st != kOk) {
        MemHeapDestroy(heap);
        return st;
    }
    context->heap = heap;
    context->threshold = threshold;
    context->page = page;
    context->repage = static_cast<REPage*>(page->repage);
    // The bounds start empty and are widened by each finished region.
    const int16_t empty[4] = {kBoundsEmpty, kBoundsEmpty, 0, 0};
    PageBoundsSet(page, empty);
    ResultPageValues& v = context->values;
    v.page = page;
    v.illegible = illegible;
    v.scale = ResultScaleOf(page);
    // Taken now, because the caller may change the page's own state after the build, while the end
    // of the build still decides by this one.
    v.locate_state = page->locate_state;
    v.page_width = page->width;
    v.page_height = page->height;
    // The outermost left and right sides over all blocks. Without blocks they stay at 32752 and 0,
    // an empty span.
    int32_t least = kBoundsEmpty;
    int32_t greatest = 0;
    if (context->repage != nullptr) {
        for (const REBlock* b = context->repage->first_block; b != nullptr; b = b->next) {
            least = std::min<int32_t>(least, b->rect.left);
            greatest = std::max<int32_t>(greatest, b->rect.right);
        }
    }
    v.text_left = Clamp16(least);
    v.text_right = Clamp16(greatest);
    context->margin_numbers = MarginNumbersStrip(context, least, greatest);
    context->current = context->repage != nullptr ? context->repage->first_block : nullptr;
    ProgressEventPost(kProgressResultBegin, page, nullptr);
    *out = context;
    return kOk;
}

Status ResultBuildStep(ResultBuildContext* context) {
    // The end of the blocks is reported as a code of its own, which ResultBuildRun tells apart
    // from a failure.
    if (context == nullptr || context->current == nullptr) {
        return kResultBuildDone;
    }
    REBlock* block = context->current;
    PageRecord* page = context->page;
    MemHeapId heap = context->heap;
    bool flagged = (block->flags & kREBlockPicture) != 0;
    RunGroup* groups = nullptr;
    // Blocks flagged for a picture are split and stacked in their own way; just the other path
    // makes use of the margin numbers and the block's sides.
    Status st =
        flagged ? RunsFromBlockByFlag(heap, block, &groups) : RunsFromBlock(heap, block, &groups);
    if (st == kOk && groups != nullptr) {
        TabCandidate* tabs = nullptr;
        st = flagged ? ColumnsStack(heap, groups, &tabs, context->values)
                     : GroupsToLines(heap, context->margin_numbers, groups, &tabs, block->rect.left,
                                     block->rect.right, context);
        if (st == kOk) {
            // The indexes must stand before the lines are made, since a line copies its run's tab
            // index, and before RegionTabStopsBuild, which merges candidates by index.
            TabsIndex(tabs, groups, block->rect.left);
            st = RunsResplitBySize(groups, heap, context->values);
        }
        PageRegion* region = nullptr;
        if (st == kOk) {
            st = RegionCreate(page->heap, &region);
        }
        if (st == kOk) {
            LinesFromGroups(groups, region, context->threshold, context);
            st = RegionTabStopsBuild(tabs, region);
        }
        if (st == kOk) {
            RegionStyleSet(region, RegionStyleOf(block->flags));
            RegionRectFinish(region, block, context->values);
            // The region joins the page as the last step that can fail, so a failure above cannot
            // leave a half-built region in the page's list.
            st = PageRegionInsert(page, region, kRegionAppend, kAllRegionList);
        }
        if (st != kOk) {
            RegionDestroy(region);
            return st;
        }
        // Noted after the insertion, so a note cannot name a region that was destroyed on failure.
        BlockRegionNote(context, block, region);
        PageBoundsWiden(page, region);
    }
    if (st != kOk) {
        return st;
    }
    // Reached by a block without runs as well: it makes no region, but the build moves on.
    context->current = block->next;
    ProgressEventPost(kProgressResultBlock, page, nullptr);
    return kOk;
}

Status ResultBuildEnd(ResultBuildContext* context) {
    if (context == nullptr) {
        return kOk;
    }
    Status st = kOk;
    const EngineSettings* settings = EngineStateGet().settings;
    bool pictures = settings != nullptr && settings->locate_pictures != 0;
    uint8_t state = context->values.locate_state;
    // Pictures are converted when the setting asks for them and the state noted at the beginning
    // is neither of these two.
    if (state != kLocateByCaller && state != kLocateRunning && pictures) {
        st = PictureBlocksConvert(context);
    }
    // The page is fetched before the heap goes, because the context cannot be read afterwards.
    PageRecord* page = context->page;
    MemHeapDestroy(context->heap);
    ProgressEventPost(kProgressResultEnd, page, nullptr);
    return st;
}

// Gives back the working heap without converting pictures or posting the end event. Regions
// already inserted stay in the page.
void ResultBuildAbandon(ResultBuildContext* context) {
    if (context != nullptr) {
        MemHeapDestroy(context->heap);
    }
}

Status ResultBuildRun(PageRecord* page, uint16_t threshold) {
    ResultBuildContext* context = nullptr;
    Status st = ResultBuildBegin(page, threshold, &context);
    if (st != kOk) {
        return st;
    }
    do {
        st = ResultBuildStep(context);
    } while (st == kOk);
    // kResultBuildDone is the loop's regular end; any other code is a failure and goes to the
    // caller.
    if (st != kResultBuildDone) {
        ResultBuildAbandon(context);
        return st;
    }
    return ResultBuildEnd(context);
}

ReadingTally ReadingTallyOf(const REPage* repage, uint16_t threshold) {
    ReadingTally tally{};
    if (repage == nullptr) {
        return tally;
    }
    for (const REBlock* b = repage->first_block; b != nullptr; b = b->next) {
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                const int mode = WordScoreMode(w);
                // Words of a single glyph are left out of the word counts, while their characters
                // and suspects still count.
                if (w->first_glyph != nullptr && w->first_glyph->next != nullptr) {
                    ++tally.words;
                    tally.doubtful_words += (w->flags & kWordSuspect) != 0 ? 1 : 0;
                }
                for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    // On a copy: the page keeps its scores for result building.
                    GlyphRecord copy = *g;
                    // Called for its effect on the copy's score; the character it answers is not
                    // used.
                    GlyphChar(repage, &copy, '~');
                    ++tally.chars;
                    if (GlyphScoreFinish(repage, &copy, mode, threshold)) {
                        ++tally.suspects;
                    }
                }
            }
        }
    }
    return tally;
}

uint64_t ReadingDoubt(const ReadingTally& tally, bool words) {
    constexpr uint64_t kWhole = 1000000;
    if (tally.chars == 0) {
        return 0;
    }
    // In millionths: 5 suspects among 100 characters give 50,000. Doubtful words weigh half as
    // much, so 4 of 20 add 4 * 500,000 / 20 = 100,000, which makes 150,000.
    const uint64_t suspects = uint64_t{tally.suspects} * kWhole / tally.chars;
    if (!words || tally.words == 0) {
        return suspects;
    }
    return suspects + uint64_t{tally.doubtful_words} * (kWhole / 2) / tally.words;
}

bool ReadingTallyBetter(const ReadingTally& now, const ReadingTally& was, bool thickened) {
    constexpr uint64_t kGainTwentieths = 19;
    constexpr uint64_t kDoubtfulGrowthQuarters = 5;
    constexpr uint64_t kDoubtfulPointsMore = 2;
    // A reading of no characters has no suspects and no doubtful words
    // because it read nothing: a reweighed copy whose print vanished or ran
    // into blots too large for letters.
    if (now.chars == 0) {
        return false;
    }
    // Word doubt is used if both readings have words; otherwise one side would carry an extra
    // share that the other cannot have.
    const bool words = now.words != 0 && was.words != 0;
    // The new reading has to cut the doubt by more than a twentieth: against 100,000 it must come
    // below 95,000, so an equal or barely better one is refused.
    const bool less_doubt =
        ReadingDoubt(now, words) * 20 < ReadingDoubt(was, words) * kGainTwentieths;
    // A thickened reading must also pass the limit on doubtful words below, which is multiplied
    // out by 400 and both word counts to avoid rounding. With 100 words each and 8 doubtful
    // before, the limit is 10 + 2 = 12: 12 pass, 13 do not.
    if (!less_doubt || !thickened || !words) {
        return less_doubt;
    }
    // now.doubtful / now.words <= 5/4 was.doubtful / was.words + 2/100
    return uint64_t{now.doubtful_words} * was.words * 400 <=
           uint64_t{was.doubtful_words} * now.words * 100 * kDoubtfulGrowthQuarters +
               uint64_t{now.words} * was.words * 4 * kDoubtfulPointsMore;
}

}  // namespace qel
