#include "passes/line_recognize.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "analysis/glyph_code_tables.h"
#include "classifier/font_slot_cache.h"
#include "classifier/handle_blocks.h"
#include "classifier/line_font_identify.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "passes/line_figures.h"
#include "passes/line_rounds.h"

namespace qel {
namespace {

constexpr uint16_t kAcceptAbove = 144;
constexpr uint32_t kLowQualityBelow = 275;
constexpr int kRedoDeviationAbove = 15;
constexpr int kGoodDeviationBelow = 15;
constexpr int kGoodMeanBelow = 40;
constexpr int kGoodWorstBelow = 96;
constexpr int kFewGlyphsAtMost = 3;
// A group read with the block's font keeps that font unchecked unless it
// looks doubtful against the line history; but the history of a block that
// began with a heading in another style of the family (bold over regular, a
// fixed-pitch address over a letter's text) holds only the heading's good
// lines, and a whole paragraph read in the wrong style stays just inside it.
// A group that leaves more than a tenth of its glyphs unread, or reads them
// with a mean score this poor, is therefore identified afresh, and the fresh
// font is taken when it reads clearly more of the group.
constexpr int kFontCheckGlyphsFrom = 10;
constexpr int kFontCheckRejectTenths = 1;
constexpr int kFontCheckMeanAbove = 48;
constexpr uint32_t kFontCheckMargin = 20;
// The other style of the kept font's family (the regular rows of a table
// under a bold header row) is read by it with hardly a reject and a mean
// score under that mark, only far worse than the page's recent lines. A
// group that reads more than twice as badly as the line history, at a mean
// above 10, is identified afresh as well; the fresh font is taken when it
// reads as much of the group at no more than half its mean score, so a page
// that reads badly all through (degraded print) keeps its fonts. The check
// starts that low because the rows read in the wrong style enter the history
// too: a bold header row's rows, read at 15 to 20 in the bold over a history
// of 4, have raised the history past half their mean within three rows.
constexpr int kStyleCheckMeanAbove = 10;
// A group that reads well in the block's font can still be in another face:
// the block's typewriter face reads a proportional paragraph after a table
// with hardly a reject. Segmentation has measured each line's pitch, so a
// group whose lines all disagree with the kept font on fixed pitch is
// identified afresh; the fresh font is taken when it agrees with the lines on
// pitch and reads the group at least as well as the kept one.
constexpr int kPitchCheckGlyphsFrom = 10;
// A gap between two lines of a group this many times the gap between its
// first two lines is a blank line.
constexpr int kBlankLineGaps = 2;

RecognitionContext* Ctx() {
    return RecognizerContextGet();
}

int16_t CurFont() {
    return static_cast<int16_t>(Ctx()->cur_font_id);
}

void AcceptThresholdSet(uint16_t mean) {
    Ctx()->accept_threshold = static_cast<uint16_t>(std::min<int>(mean + kAcceptAbove, 255));
}

void BlockQualityAdd(uint32_t quality) {
    Ctx()->block_quality_sum += quality;
    Ctx()->block_quality_count = static_cast<uint16_t>(Ctx()->block_quality_count + 1);
}

void SmallLinesDrop(RELine* line, RELine* end) {
    LinesDrop(line, end);
    RecognitionContext* ctx = Ctx();
    ctx->dropped_lines = static_cast<uint8_t>(std::min(255, ctx->dropped_lines + 1));
    ctx->dropped_line_size = line->high_size;
}

int GroupGlyphs(RELine* first, RELine* end) {
    int n = 0;
    for (RELine* l = first; l != nullptr && l != end; l = l->next) {
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            n += w->glyph_count;
        }
    }
    return n;
}

int GroupWorstScore(RELine* first, RELine* end) {
    int worst = 0;
    for (RELine* l = first; l != nullptr && l != end; l = l->next) {
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                worst = std::max<int>(worst, g->score);
            }
        }
    }
    return worst;
}

bool GroupHasWords(RELine* first, RELine* end) {
    for (RELine* l = first; l != nullptr && l != end; l = l->next) {
        if (l->first_word != nullptr) {
            return true;
        }
    }
    return false;
}

// Segmentation leaves a line's pitch where the pass keeps its font: a line
// taken into a group starts without a font of its own.
void PitchesClear(RELine* first, RELine* end) {
    for (RELine* l = first; l != nullptr && l != end; l = l->next) {
        l->font_id = 0;
    }
}

bool FontsConfirm(int16_t found, int16_t current) {
    if (found == 0) {
        return false;
    }
    if (found == current) {
        return true;
    }
    uint16_t a = FontSlotFind(found);
    uint16_t b = FontSlotFind(current);
    if (a == 0 || b == 0) {
        return false;
    }
    for (uint16_t link : Ctx()->font_slots[a].links) {
        if (link == static_cast<uint16_t>(current)) {
            return true;
        }
    }
    for (uint16_t link : Ctx()->font_slots[b].links) {
        if (link == static_cast<uint16_t>(found)) {
            return true;
        }
    }
    return false;
}

GroupFigures FiguresAndClusters(RELine* first, RELine* end, uint16_t mode) {
    GroupFigures f = GroupStatistics(first, end, mode);
    GroupSizeClusters(first, end, kHeightTolerance);
    GroupSizeClusters(first, end, kWidthTolerance);
    GroupSizesFinish(first, end);
    return f;
}

bool KeptFontPoor(const GroupFigures& f) {
    return f.g >= kFontCheckGlyphsFrom &&
           (f.r * 10 > f.g * kFontCheckRejectTenths || f.s > kFontCheckMeanAbove);
}

// A group read far worse than the history of the page's lines.
bool KeptStyleDoubtful(const GroupFigures& f) {
    HistoryFigures h = LineHistoryFigures();
    return f.g >= kFontCheckGlyphsFrom && f.s > kStyleCheckMeanAbove && h.any && f.s > 2 * h.mean_s;
}

// The group's run quality with the kept font, on the identification's scale:
// glyphs read per thousand plus the bonus for good scores.
uint32_t KeptFontQuality(const GroupFigures& f) {
    if (f.g <= 0) {
        return 0;
    }
    int read = std::max(0, f.g - f.r);
    return static_cast<uint32_t>(read * 1000 / f.g + 144 / std::max(1, f.s));
}

// Identifies a poorly read (`poor`) or doubtful group afresh (all the page's
// fonts and the voted ones compete, the kept one among them) and switches the
// block to the font found when it reads clearly more of the group (a doubtful
// group: as much of it, at no more than half its mean score). That holds for a font linked
// to the kept one too: the regular of a bold heading's face is usually linked
// to it, and a table's rows under a bold header row would otherwise stay in
// the header's style. Either way the glyphs keep the best readings the
// identification found.
GroupFigures BetterFontTry(REPage* page, RELine* line, RELine* end, const GroupFigures& kept,
                           bool poor) {
    RecognitionContext* ctx = Ctx();
    int16_t current = CurFont();
    uint32_t kept_quality = KeptFontQuality(kept);
    uint16_t mean = LineHistoryMean();
    uint32_t quality = 0;
    int16_t found = LineFontIdentify(page->alt_pool, line, end, &mean, 0, &quality);
    // Both fonts read nearly every glyph of a doubtful group, so their
    // qualities differ by the small bonus for good scores only: the halved
    // mean decides there.
    bool better = poor ? quality > kept_quality + kFontCheckMargin
                       : quality >= kept_quality && 2 * static_cast<int>(mean) <= kept.s;
    if (found > 0 && found != current && better) {
        AcceptThresholdSet(mean);
        ctx->cur_font_id = static_cast<uint16_t>(found);
        ctx->font_confirm_run = 0;
        for (RELine* l = line; l != nullptr && l != end; l = l->next) {
            l->font_id = static_cast<uint16_t>(found);
        }
    } else {
        for (RELine* l = line; l != nullptr && l != end; l = l->next) {
            l->font_id = static_cast<uint16_t>(current);
        }
    }
    return FiguresAndClusters(line, end, kRecognizeFontFromFirst);
}

// 1 when every line of the group was measured fixed pitch, 0 when none was,
// -1 when they differ.
int GroupPitchFixed(RELine* line, RELine* end) {
    int fixed = -1;
    for (RELine* l = line; l != nullptr && l != end; l = l->next) {
        int f = (l->flags & kLineFixedPitch) != 0 ? 1 : 0;
        if (fixed >= 0 && f != fixed) {
            return -1;
        }
        fixed = f;
    }
    return fixed;
}

bool FontFixedPitch(int16_t font) {
    return font > 0 && FontFamilyOf(static_cast<uint16_t>(font)) == kFontFamilyMono;
}

// The kept font and the group's lines disagree on fixed pitch.
bool KeptPitchWrong(RELine* line, RELine* end, const GroupFigures& f) {
    int fixed = GroupPitchFixed(line, end);
    return f.g >= kPitchCheckGlyphsFrom && fixed >= 0 && (fixed == 1) != FontFixedPitch(CurFont());
}

// Identifies a group whose pitch disagrees with its kept font afresh; the
// fresh font is taken when its pitch agrees with the lines and it reads the
// group at least as well. Answers the group's figures as they now stand.
GroupFigures PitchFontTry(REPage* page, RELine* line, RELine* end, const GroupFigures& kept) {
    RecognitionContext* ctx = Ctx();
    int16_t current = CurFont();
    bool fixed = GroupPitchFixed(line, end) == 1;
    uint32_t kept_quality = KeptFontQuality(kept);
    uint16_t mean = LineHistoryMean();
    uint32_t quality = 0;
    int16_t found = LineFontIdentify(page->alt_pool, line, end, &mean, 0, &quality);
    int16_t take = current;
    if (found > 0 && found != current && FontFixedPitch(found) == fixed &&
        quality >= kept_quality) {
        AcceptThresholdSet(mean);
        ctx->cur_font_id = static_cast<uint16_t>(found);
        ctx->font_confirm_run = 0;
        take = found;
    }
    for (RELine* l = line; l != nullptr && l != end; l = l->next) {
        l->font_id = static_cast<uint16_t>(take);
    }
    return FiguresAndClusters(line, end, kRecognizeFontFromFirst);
}

}  // namespace

RELine* LineGroupEnd(RELine* line, uint16_t mode) {
    if (line == nullptr) {
        return nullptr;
    }
    if (mode == kGroupOneLine) {
        return line->next;
    }
    if (Ctx()->blocks_joined != 0) {
        return nullptr;
    }
    RELine* first = line;
    if (first->next == nullptr) {
        return nullptr;
    }
    int reference = first->next->rect.bottom - first->rect.bottom - first->next->high_size;
    int glyphs = 0;
    RELine* current = first;
    while (glyphs < kGroupGlyphsMax) {
        for (WordRecord* w = current->first_word; w != nullptr; w = w->next) {
            glyphs += w->glyph_count;
        }
        RELine* l = current->next;
        if (l == nullptr) {
            return nullptr;
        }
        int diff = std::abs(first->high_size - l->high_size) * 10;
        if (diff > first->high_size && diff > l->high_size) {
            return l;
        }
        if (l->next != nullptr &&
            2 * (l->next->rect.bottom - l->rect.bottom - l->next->high_size) < reference) {
            return l;
        }
        // A blank line parts what comes before it from what follows: a short
        // table in a typewriter face over a paragraph of the text face is
        // set off so, and taken with the paragraph's first line the table's
        // few glyphs are outvoted by the paragraph's and the table is read
        // in the text face.
        int gap = l->rect.bottom - current->rect.bottom - l->high_size;
        if (reference > 0 && gap > kBlankLineGaps * reference) {
            return l;
        }
        current = l;
    }
    return current;
}

void LinesDrop(RELine* line, RELine* end) {
    if (Ctx()->degraded != 0) {
        return;
    }
    for (RELine* l = line; l != nullptr && l != end; l = l->next) {
        l->first_word = nullptr;
        l->word_count = 0;
    }
}

void FontVotesApply(const uint16_t* votes) {
    RecognitionContext* ctx = Ctx();
    if (votes == nullptr || ctx->font_slots == nullptr) {
        return;
    }
    for (size_t i = kFirstFontSlot; i < kFontSlotCount; ++i) {
        FontSlot& s = ctx->font_slots[i];
        if (s.font_id > 0 && s.font_id < static_cast<int32_t>(ctx->set_count)) {
            s.score = static_cast<uint16_t>(std::min(0xFFFF, s.score + votes[s.font_id]));
        }
    }
}

uint16_t LineGroupNext(REPage* page, RELine* line, RELine** end) {
    RecognitionContext* ctx = Ctx();
    *end = line->next;
    PitchesClear(line, *end);
    if (ctx->dropped_lines != 0 && line->high_size < ctx->dropped_line_size + 2 &&
        line->first_word != nullptr && (line->first_word->flags & kWordDottedLeader) == 0 &&
        !BlockKeepsLines()) {
        SmallLinesDrop(line, *end);
        return 0;
    }
    if (CurFont() >= 1) {
        return 0;
    }
    *end = LineGroupEnd(line, kGroupByRule);
    PitchesClear(line, *end);
    uint16_t mean = LineHistoryMean();
    uint32_t quality = 0;
    int16_t font =
        LineFontIdentify(page->alt_pool, line, *end, &mean, ctx->first_identify, &quality);
    ctx->cur_font_id = static_cast<uint16_t>(font);
    if (font < 0) {
        LinesDrop(line, *end);
    } else if (!NotTextRule(page->alt_pool, line, *end) || BlockKeepsLines()) {
        if (SizeDropRule(quality, line)) {
            SmallLinesDrop(line, *end);
        } else {
            BlockQualityAdd(quality);
        }
    } else {
        LinesDrop(line, *end);
    }
    AcceptThresholdSet(mean);
    return kGroupFontIdentified;
}

uint16_t BlockFirstGroupIdentify(REPage* page, RELine* line, RELine* end) {
    RecognitionContext* ctx = Ctx();
    if (ctx->font_votes != nullptr) {
        std::memset(ctx->font_votes, 0, sizeof(uint16_t) * ctx->set_count);
    }
    ctx->cur_font_id = 0;
    // The first line holds the previous group's font unless this is the
    // page's first group; every other line still holds its pitch.
    PitchesClear(ctx->first_identify != 0 ? line : line->next, end);
    uint16_t mean = LineHistoryMean();
    uint32_t quality = 0;
    int16_t font =
        LineFontIdentify(page->alt_pool, line, end, &mean, ctx->first_identify, &quality);
    AcceptThresholdSet(mean);
    int glyphs = GroupGlyphs(line, end);
    if (font <= 0 && (glyphs <= kFewGlyphsAtMost || (glyphs == 4 && quality == 0))) {
        return 0;
    }
    if (font < 0) {
        LinesDrop(line, end);
        return 0;
    }
    ctx->cur_font_id = static_cast<uint16_t>(font);
    if (SizeDropRule(quality, line)) {
        SmallLinesDrop(line, end);
    } else if (!NotTextRule(page->alt_pool, line, end) || BlockKeepsLines()) {
        BlockQualityAdd(quality);
    } else {
        LinesDrop(line, end);
    }
    ctx->first_identify = 0;
    LineRecognize(page, line, end, kRecognizeFontFromFirst);
    if (!GroupHasWords(line, end)) {
        ctx->cur_font_id = 0;
    }
    return 1;
}

Status LineRecognize(REPage* page, RELine* line, RELine* end, uint16_t mode) {
    RecognitionContext* ctx = Ctx();
    if (line->font_id == 0) {
        line->font_id = ctx->cur_font_id;
    } else {
        ctx->cur_font_id = line->font_id;
    }
    if (CurFont() < 1 || ctx->cur_font_id > ctx->set_count - 3u) {
        for (RELine* l = line; l != nullptr && l != end; l = l->next) {
            l->font_id = static_cast<uint16_t>(ctx->set_count + 1);
        }
        return 0;
    }
    WorkBlock buffer(kGroupBufferBytes);
    StoredRejects stored;
    int worst = 0;
    if (mode == kRecognizeFontKnown) {
        ShortLineSizesFix(line, end);
        stored.buffer = buffer.as<uint8_t>();
        Status st = FirstRound(page, line, end, &stored, &worst);
        if (st != 0) {
            return st;
        }
    } else {
        worst = GroupWorstScore(line, end);
    }
    FigureWordsReread(page, line, end);
    GroupFigures f = FiguresAndClusters(line, end, mode);
    if (f.r == 0 && f.d < kGoodDeviationBelow && f.s < kGoodMeanBelow && worst < kGoodWorstBelow) {
        // Reading without a reject under the good marks says nothing of the
        // style: the regular rows under a bold header row read so in the bold,
        // only far worse than the page's recent lines.
        if (mode == kRecognizeFontKnown && KeptStyleDoubtful(f)) {
            f = BetterFontTry(page, line, end, f, false);
        } else if (mode == kRecognizeFontKnown && KeptPitchWrong(line, end, f)) {
            f = PitchFontTry(page, line, end, f);
        }
        LineHistoryRecord(f);
        return 0;
    }
    // The second round hands the kept font's worst readings to its linked
    // fonts: under a bold header row the regular rereads the digits the bold
    // could hardly read, and the rows' mean falls under the doubt mark though
    // the bold still reads nearly all of them. The style check therefore also
    // looks at the group's first reading.
    const GroupFigures first_reading = f;
    if (f.r > 0) {
        RejectsSplit(page, line, end);
    }
    Status st = SecondRound(page, line, end, &stored);
    if (st != 0) {
        return st;
    }
    // A word whose unread glyphs the linked fonts read may be a figure only now.
    FigureWordsReread(page, line, end);
    f = GroupStatistics(line, end, mode);
    ctx->other_font_glyphs = static_cast<uint16_t>(ctx->other_font_glyphs + f.o);
    bool text_like = true;
    if (mode == kRecognizeFontKnown) {
        text_like = LineDoubtTest(page->alt_pool, line, end, f);
        bool doubtful = KeptStyleDoubtful(f) || KeptStyleDoubtful(first_reading);
        if (text_like && (KeptFontPoor(f) || doubtful)) {
            f = BetterFontTry(page, line, end, f, KeptFontPoor(f));
        } else if (text_like && KeptPitchWrong(line, end, f)) {
            f = PitchFontTry(page, line, end, f);
        }
    }
    if (mode == kRecognizeFontKnown && !text_like) {
        uint16_t mean = LineHistoryMean();
        uint32_t quality = 0;
        int16_t found =
            LineFontIdentify(page->alt_pool, line, end, &mean, ctx->first_identify, &quality);
        BlockDoubtRule(quality, f.r, f.g);
        ctx->font_confirm_run =
            FontsConfirm(found, CurFont()) ? static_cast<uint16_t>(ctx->font_confirm_run + 1) : 0;
        bool keeps = BlockKeepsLines();
        if (SizeDropRule(quality, line)) {
            SmallLinesDrop(line, end);
        } else if (found < 0) {
            LinesDrop(line, end);
        } else if (found == 0) {
            if (!NotTextRule(page->alt_pool, line, end) || keeps) {
                AcceptThresholdSet(mean);
                BlockQualityAdd(quality);
            } else {
                LinesDrop(line, end);
            }
        } else {
            AcceptThresholdSet(mean);
            ctx->cur_font_id = static_cast<uint16_t>(found);
            f = FiguresAndClusters(line, end, kRecognizeFontFromFirst);
            if (quality < kLowQualityBelow && f.r * 10 > f.g * 6 &&
                NotTextRule(page->alt_pool, line, end) && !keeps) {
                LinesDrop(line, end);
            } else {
                BlockQualityAdd(quality);
                if (f.d > kRedoDeviationAbove) {
                    StoredRejects none;
                    st = SecondRound(page, line, end, &none);
                    if (st != 0) {
                        return st;
                    }
                    f = GroupStatistics(line, end, kRecognizeFontFromFirst);
                }
            }
        }
    } else if (f.g / 2 < f.r && NotTextRule(page->alt_pool, line, end) && !BlockKeepsLines()) {
        LinesDrop(line, end);
    }
    if (GroupHasWords(line, end)) {
        LineHistoryRecord(f);
    }
    return 0;
}

}  // namespace qel
