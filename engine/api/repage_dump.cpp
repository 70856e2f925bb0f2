/*
 * Walks a page's blocks, lines, words and glyphs along their next links and turns them into text
 * records. PageInfoText gathers neighbouring glyphs that point to the same bitmap into a group and
 * hands each finished group to GroupAppend, which writes the present reading and then the
 * candidate readings through GroupLineAppend. PageInfoWrite builds the whole text in memory and
 * writes it in chunks to a newly created file.
 */
#include "api/repage_dump.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "analysis/glyph_code_tables.h"
#include "foundation/file_layer.h"

namespace qel {
namespace {

// Codes 197 to 205 count as ligatures, but only 201 to 204 have letters here; a group whose first
// candidate is one of the others gets no candidate lines.
constexpr uint8_t kLigatureFirst = 197;
constexpr uint8_t kLigatureLast = 205;
constexpr uint8_t kWordSuspectFlag = 0x80;
// FileWrite takes a 16-bit count, so a chunk must stay below 65,536 bytes.
constexpr uint16_t kWriteChunk = 32768;

// The letters of a ligature code; empty for a code without letters.
std::string_view LigatureLetters(uint8_t code) {
    switch (code) {
        case 201:
            return "fi";
        case 202:
            return "fl";
        case 203:
            return "ffi";
        case 204:
            return "ffl";
        default:
            return {};
    }
}

bool IsLigature(uint8_t code) {
    return code >= kLigatureFirst && code <= kLigatureLast;
}

// One piece may format to at most 63 characters; a rectangle needs at most 29. A negative answer
// from snprintf appends nothing.
void Append(std::string* out, const char* format, auto... values) {
    char buffer[64];
    int n = std::snprintf(buffer, sizeof(buffer), format, values...);
    out->append(buffer, static_cast<size_t>(std::max(n, 0)));
}

// Four digits are the least width: 100 becomes 0100, while longer numbers widen the field.
void RectAppend(std::string* out, char tag, const QelRect& r) {
    Append(out, "%c %04d %04d %04d %04d", tag, r.left, r.top, r.right, r.bottom);
}

// A candidate code as glyph i of a group of n shows it: a ligature shared by
// several glyphs gives each its own letter.
uint8_t CandidateFor(uint8_t code, size_t i, size_t n) {
    if (n > 1 && IsLigature(code)) {
        std::string_view letters = LigatureLetters(code);
        if (i < letters.size()) {
            return static_cast<uint8_t>(letters[i]);
        }
    }
    return code;
}

struct Candidates {
    const uint8_t* codes;
    uint16_t count;
};

// The line carries the first glyph's rectangle for the whole group; `shown` must hold one code for
// each glyph.
void GroupLineAppend(std::string* out, const std::vector<const GlyphRecord*>& group,
                     const std::vector<uint8_t>& shown, uint8_t size) {
    RectAppend(out, 'C', group.front()->rect);
    Append(out, " %01d", static_cast<int>(group.size()));
    for (size_t i = 0; i < group.size(); ++i) {
        const GlyphRecord* g = group[i];
        // A score counts doubt, so it is turned round into a percentage: 0 gives 100, 51 gives 204
        // * 100 / 255 = 80, and 255 gives 00.
        Append(out, " %c %02d %03d %d %d %02d", shown[i], (255 - g->score) * 100 / 255, g->font_id,
               g->flags & 0x01, (g->flags & 0x02) != 0 ? 1 : 0, size);
    }
    out->append("\r\n");
}

void GroupAppend(std::string* out, const REPage* page, const std::vector<const GlyphRecord*>& group,
                 uint8_t size) {
    std::vector<uint8_t> shown;
    std::vector<Candidates> cands;
    for (const GlyphRecord* g : group) {
        shown.push_back(static_cast<uint8_t>(g->code & 0xFF));
        Candidates c{nullptr, 0};
        c.codes = GlyphAlternatesGet(page, g, &c.count);
        cands.push_back(c);
    }
    GroupLineAppend(out, group, shown, size);
    size_t n = group.size();
    // A leading ligature must have as many letters as the group has glyphs: "fi" over three glyphs
    // ends the group after its present reading. The count is tested first because codes[0] exists
    // only in a list that is not empty.
    if (cands[0].count > 0 && n > 1 && IsLigature(cands[0].codes[0]) &&
        LigatureLetters(cands[0].codes[0]).size() != n) {
        return;
    }
    // k indexes every glyph's list, so the shortest one sets the limit; one glyph without
    // candidates leaves none for the group.
    uint16_t m = cands[0].count;
    for (const Candidates& c : cands) {
        m = std::min(m, c.count);
    }
    for (uint16_t k = 0; k < m; ++k) {
        // A candidate that spells what the glyphs already read is skipped: code 201 on glyphs f
        // and i gives f and i again.
        bool same = true;
        for (size_t i = 0; i < n && same; ++i) {
            same = CandidateFor(cands[i].codes[k], i, n) == (group[i]->code & 0xFF);
        }
        if (same) {
            continue;
        }
        // The first glyph's candidate stands for the whole group, a ligature being spread letter
        // by letter.
        for (size_t i = 0; i < n; ++i) {
            shown[i] = CandidateFor(cands[0].codes[k], i, n);
        }
        GroupLineAppend(out, group, shown, size);
    }
}

}  // namespace

std::string PageInfoText(const REPage* page) {
    std::string out;
    if (page == nullptr) {
        return out;
    }
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
        out.append("\r\n");
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            RectAppend(&out, 'L', l->rect);
            out.append("\r\n");
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                RectAppend(&out, 'W', w->rect);
                Append(&out, " %d \r\n", (w->flags & kWordSuspectFlag) != 0 ? 0 : 1);
                std::vector<const GlyphRecord*> group;
                for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    // Glyphs without a bitmap must not match each other, so each of them forms its
                    // own group.
                    bool shares =
                        !group.empty() && g->bitmap != nullptr && g->bitmap == group.back()->bitmap;
                    if (!group.empty() && !shares) {
                        GroupAppend(&out, page, group, w->size);
                        group.clear();
                    }
                    group.push_back(g);
                }
                // The last group has no following glyph to close it.
                if (!group.empty()) {
                    GroupAppend(&out, page, group, w->size);
                }
            }
        }
    }
    return out;
}

// The deletion's answer is not looked at, since there may be no old file; the creation decides.
Status PageInfoWrite(const REPage* page, const char* path) {
    FileDelete(0, path);
    FileSlot slot = 0;
    Status st = FileCreate(0, path, &slot);
    if (st != kOk) {
        return st;
    }
    std::string text = PageInfoText(page);
    // 70,000 bytes go out as 32,768, 32,768 and 4,464. An empty text writes nothing and leaves an
    // empty file.
    for (size_t at = 0; at < text.size() && st == kOk; at += kWriteChunk) {
        size_t n = std::min<size_t>(kWriteChunk, text.size() - at);
        st = FileWrite(slot, text.data() + at, static_cast<uint16_t>(n));
    }
    // The file is closed after a failed write too, and the write's code then wins over the
    // closing's.
    Status closed = FileClose(slot);
    return st != kOk ? st : closed;
}

}  // namespace qel
