// The general path of line segmentation: connected components found row by
// row in each part of a located line (only their last-row spans are kept),
// gathered into the printed lines they form, grouped where they overlap and
// copied out into glyphs; the parts' line records are then joined line by
// line across the located line and ordered from top to bottom.
#include <algorithm>
#include <cstring>

#include "analysis/segment_extract.h"
#include "analysis/segment_lines.h"
#include "foundation/image.h"

namespace qel {
namespace {

constexpr int32_t kFlatWidth = 1000;  // wider and lower than kFlatRows: a rule
constexpr int32_t kFlatRows = 100;
constexpr int32_t kGroupMaxRows = 320;
constexpr int32_t kGroupMaskRows = 80;
constexpr int32_t kUnderlineReach = 25;

struct Comp {
    int32_t left;
    int32_t top;
    int32_t right;   // exclusive
    int32_t bottom;  // last row reached while open, exclusive once closed
    int32_t span_start;  // the span of the last row that extended it
    int32_t span_end;
    int32_t ns;  // the span in the row being read
    int32_t ne;
    int32_t touched;  // the row that last extended it
    Comp* forward;    // merged into this component
    Comp* next;
    int32_t line;     // printed line it was given to
};

Comp* Resolve(Comp* c) {
    while (c->forward != nullptr) {
        c = c->forward;
    }
    return c;
}

struct TextLine {
    int32_t top_sum;
    int32_t bottom_sum;
    int32_t count;
    int32_t core_top;
    int32_t core_bottom;
    Comp* members;
};

// The components of a part, closed, in no particular order.
struct PartScan {
    ScratchFrame* mark;
    Comp** open;
    int32_t open_n;
    Comp** next_open;
    Comp* closed;
    int32_t capacity;
};

Comp* CompNew(PartScan* s) {
    auto* c = ScratchNew<Comp>(s->mark);  // the mark's catch point takes failures
    return c;
}

void Close(PartScan* s, Comp* c) {
    c->bottom += 1;
    if (c->right - c->left > kFlatWidth && c->bottom - c->top < kFlatRows) {
        return;  // a rule or an underline stretch
    }
    c->next = s->closed;
    s->closed = c;
}

// Advances the open components by the runs of row y (spans are those of the
// row before; a run touching a span, diagonally too, extends it, and every
// component a run touches becomes one).
void RowAdvance(PartScan* s, const uint16_t* runs, int32_t n, int32_t y) {
    int32_t k = 0;
    int32_t m = 0;
    auto finish = [&](Comp* c) {
        if (c->forward == nullptr && c->touched != y) {
            Close(s, c);
        }
    };
    for (int32_t i = 0; i < n; ++i) {
        int32_t rs = runs[2 * i];
        int32_t re = runs[2 * i + 1];
        while (k < s->open_n && s->open[k]->span_end < rs) {
            finish(s->open[k++]);
        }
        Comp* owner = nullptr;
        for (int32_t j = k; j < s->open_n && s->open[j]->span_start <= re; ++j) {
            Comp* c = Resolve(s->open[j]);
            if (owner == nullptr) {
                owner = c;
            } else if (c != owner) {
                owner->left = std::min(owner->left, c->left);
                owner->top = std::min(owner->top, c->top);
                owner->right = std::max(owner->right, c->right);
                owner->bottom = std::max(owner->bottom, c->bottom);
                if (c->touched == y) {
                    if (owner->touched != y) {
                        owner->touched = y;
                        owner->ns = c->ns;
                        owner->ne = c->ne;
                        s->next_open[m++] = owner;
                    }
                    owner->ns = std::min(owner->ns, c->ns);
                    owner->ne = std::max(owner->ne, c->ne);
                }
                c->forward = owner;
            }
        }
        if (owner == nullptr) {
            Comp* c = CompNew(s);
            *c = Comp{rs, y, re, y, rs, re, rs, re, y, nullptr, nullptr, -1};
            s->next_open[m++] = c;
            continue;
        }
        if (owner->touched != y) {
            owner->touched = y;
            owner->ns = rs;
            owner->ne = re;
            s->next_open[m++] = owner;
        }
        owner->ns = std::min(owner->ns, rs);
        owner->ne = std::max(owner->ne, re);
        owner->left = std::min(owner->left, rs);
        owner->right = std::max(owner->right, re);
        owner->bottom = y;
        while (k < s->open_n && s->open[k]->span_end <= re) {
            finish(s->open[k++]);
        }
    }
    for (; k < s->open_n; ++k) {
        finish(s->open[k]);
    }
    // The new open list: the components extended in this row, each once.
    int32_t w = 0;
    for (int32_t i = 0; i < m; ++i) {
        Comp* c = Resolve(s->next_open[i]);
        bool seen = false;
        for (int32_t j = w - 1; j >= 0 && j >= w - 8 && !seen; --j) {
            seen = s->next_open[j] == c;
        }
        if (!seen) {
            for (int32_t j = 0; j < w - 8 && !seen; ++j) {
                seen = s->next_open[j] == c;
            }
        }
        if (!seen) {
            s->next_open[w++] = c;
        }
    }
    std::sort(s->next_open, s->next_open + w,
              [](const Comp* a, const Comp* b) { return a->ns < b->ns; });
    for (int32_t i = 0; i < w; ++i) {
        s->next_open[i]->span_start = s->next_open[i]->ns;
        s->next_open[i]->span_end = s->next_open[i]->ne;
    }
    std::swap(s->open, s->next_open);
    s->open_n = w;
}

// Printed lines of the components: tall ones by the overlap with a line's
// core band, the others to the nearest band.
int32_t LinesAssign(Comp* comps, TextLine* lines, int32_t max_lines, int32_t min_h) {
    int32_t n = 0;
    // Tall components from the top down.
    Comp* sorted = nullptr;
    for (Comp* c = comps; c != nullptr;) {
        Comp* next = c->next;
        Comp** link = &sorted;
        while (*link != nullptr && (*link)->top <= c->top) {
            link = &(*link)->next;
        }
        c->next = *link;
        *link = c;
        c = next;
    }
    for (Comp* c = sorted; c != nullptr; c = c->next) {
        int32_t h = c->bottom - c->top;
        c->line = -1;
        if (h < min_h) {
            continue;
        }
        int32_t best = -1;
        int32_t best_ov = 0;
        for (int32_t i = 0; i < n; ++i) {
            int32_t ov = std::min(c->bottom, lines[i].core_bottom) - std::max(c->top, lines[i].core_top);
            int32_t core = lines[i].core_bottom - lines[i].core_top;
            if (2 * ov > std::min(h, core) && ov > best_ov) {
                best = i;
                best_ov = ov;
            }
        }
        if (best < 0) {
            if (n >= max_lines) {
                best = n - 1;
            } else {
                best = n++;
                lines[best] = TextLine{0, 0, 0, c->top, c->bottom, nullptr};
            }
        }
        TextLine& l = lines[best];
        // Very tall components (initials, touching lines) do not move the band.
        if (l.count == 0 || h <= 2 * (l.core_bottom - l.core_top)) {
            l.top_sum += c->top;
            l.bottom_sum += c->bottom;
            ++l.count;
            l.core_top = l.top_sum / l.count;
            l.core_bottom = l.bottom_sum / l.count;
        }
        c->line = best;
    }
    if (n == 0) {
        // Only small components: one line for all of them.
        lines[0] = TextLine{0, 0, 1, 0, 0, nullptr};
        n = 1;
    }
    for (Comp* c = sorted; c != nullptr;) {
        Comp* next = c->next;
        if (c->line < 0) {
            int32_t cy = (c->top + c->bottom) / 2;
            int32_t best = 0;
            int32_t best_d = 0x7FFFFFFF;
            for (int32_t i = 0; i < n; ++i) {
                int32_t d = cy < lines[i].core_top      ? lines[i].core_top - cy
                            : cy >= lines[i].core_bottom ? cy - lines[i].core_bottom + 1
                                                         : 0;
                if (d < best_d) {
                    best_d = d;
                    best = i;
                }
            }
            c->line = best;
        }
        Comp** link = &lines[c->line].members;
        while (*link != nullptr && (*link)->left < c->left) {
            link = &(*link)->next;
        }
        c->next = *link;
        *link = c;
        c = next;
    }
    return n;
}

// The glyphs of one printed line: members grouped where they overlap.
Status LineGlyphsExtract(Comp* members, GlyphRecord** out) {
    *out = nullptr;
    GlyphRecord* head = nullptr;
    GlyphRecord** tail = &head;
    constexpr int32_t kMaxMembers = 256;
    SegMember boxes[kMaxMembers];
    Comp* c = members;
    while (c != nullptr) {
        SegBox box{c->left, c->top, c->right, c->bottom};
        int32_t count = 0;
        boxes[count++] = {c->left, c->top, c->right, c->bottom};
        Comp* m = c->next;
        while (m != nullptr && m->left < box.right) {
            box.left = std::min(box.left, m->left);
            box.top = std::min(box.top, m->top);
            box.right = std::max(box.right, m->right);
            box.bottom = std::max(box.bottom, m->bottom);
            if (count < kMaxMembers) {
                boxes[count++] = {m->left, m->top, m->right, m->bottom};
            }
            m = m->next;
        }
        c = m;
        int32_t h = box.bottom - box.top;
        if (h < 2 || h >= kGroupMaxRows) {
            continue;
        }
        bool masked = count > 1 && h > kGroupMaskRows;
        if (masked) {
            GroupNeighbourInkMask(box, boxes, count);
        }
        GlyphRecord* glyphs = nullptr;
        Status st = ComponentGroupExtract(box, &glyphs);
        if (masked) {
            MaskedInkRestore(SegStageGet().save[1]);
        }
        if (st != kOk) {
            if (SegLineResult(st)) {
                continue;
            }
            *out = head;
            return st;
        }
        *tail = glyphs;
        while (*tail != nullptr) {
            tail = &(*tail)->next;
        }
    }
    *out = head;
    return kOk;
}

void GlyphListFree(GlyphRecord* g) {
    while (g != nullptr) {
        GlyphRecord* next = g->next;
        GlyphFree(g);
        g = next;
    }
}

void RecordsFree(WordRecord* r) {
    while (r != nullptr) {
        WordRecord* next = r->next;
        GlyphListFree(r->first_glyph);
        LineRecordRecycle(r);
        r = next;
    }
}

// Thin tall pieces of rules crossing the line leave it.
void RulePiecesRemove(WordRecord** records) {
    WordRecord* only = *records;
    if (only != nullptr && only->next == nullptr && only->first_glyph != nullptr &&
        only->first_glyph->next == nullptr && RectHeight(only->first_glyph->rect) > 60 &&
        RectWidth(only->first_glyph->rect) < 4) {
        RecordsFree(only);
        *records = nullptr;
        return;
    }
    for (WordRecord* r = *records; r != nullptr; r = r->next) {
        for (GlyphRecord* g = r->first_glyph; g != nullptr; g = g->next) {
            g->flags &= static_cast<uint8_t>(~kGlyphColumnMark);
        }
    }
    WordRecord* prev_r = nullptr;
    for (WordRecord* r = *records; r != nullptr; prev_r = r, r = r->next) {
        for (GlyphRecord* g = r->first_glyph; g != nullptr; g = g->next) {
            int32_t w = RectWidth(g->rect);
            if (w <= 4 && RectHeight(g->rect) > 60) {
                g->flags |= kGlyphColumnMark;
                continue;
            }
            if (w >= 6 || (g->flags & kGlyphColumnMark) != 0) {
                continue;
            }
            WordRecord* other = r->next != nullptr ? r->next : prev_r;
            bool below = r->next != nullptr;
            if (other == nullptr) {
                continue;
            }
            for (GlyphRecord* p = other->first_glyph; p != nullptr; p = p->next) {
                bool meets = below ? p->rect.top == g->rect.bottom : p->rect.bottom == g->rect.top;
                if (meets && RectWidth(p->rect) < 6 && std::abs(p->rect.left - g->rect.left) < 2) {
                    g->flags |= kGlyphColumnMark;
                    p->flags |= kGlyphColumnMark;
                }
            }
        }
    }
    WordRecord** link = records;
    while (*link != nullptr) {
        WordRecord* r = *link;
        GlyphRecord** glink = &r->first_glyph;
        while (*glink != nullptr) {
            GlyphRecord* g = *glink;
            if ((g->flags & kGlyphColumnMark) != 0) {
                *glink = g->next;
                g->next = nullptr;
                GlyphFree(g);
                continue;
            }
            glink = &g->next;
        }
        if (r->first_glyph == nullptr) {
            *link = r->next;
            LineRecordRecycle(r);
            continue;
        }
        WordBoundsFromGlyphs(r);
        link = &r->next;
    }
}

Status PartComponentsScan(const LayoutNode* part, ScratchJump* jump, WordRecord** out) {
    SegStage& st = SegStageGet();
    int32_t left = std::max<int32_t>(part->left, 0);
    int32_t right = std::min<int32_t>(part->right, int32_t{st.image->bytes_per_row} - 1);
    int32_t top = std::max<int32_t>(part->top, 0);
    int32_t bottom = std::min<int32_t>(part->bottom, int32_t{st.image->height} - 1);
    if (right < left || bottom < top) {
        return kSegNothingLeft;
    }
    ScratchFrame* mark = nullptr;
    if (ScratchMark(jump, &mark) != kOk) {
        return kSegNoMark;
    }
    ScratchMarkGuard guard(mark);
    int32_t cols = right - left + 1;
    PartScan s{};
    s.mark = mark;
    s.capacity = cols * 4 + 4;
    s.open = ScratchNew<Comp*>(mark, static_cast<uint32_t>(s.capacity));
    s.next_open = ScratchNew<Comp*>(mark, static_cast<uint32_t>(s.capacity));
    auto* runs = ScratchNew<uint16_t>(mark, static_cast<uint32_t>(cols * 8 + 4));
    for (int32_t y = top; y <= bottom; ++y) {
        Status rs = kOk;
        const uint8_t* row = SegRow(y, &rs);
        if (row == nullptr) {
            return rs;
        }
        int32_t n = RowToRuns(runs, row, static_cast<uint16_t>(left), static_cast<int16_t>(cols));
        RowAdvance(&s, runs, n, y);
    }
    RowAdvance(&s, runs, 0, bottom + 1);
    if (s.closed == nullptr) {
        return kSegNothingLeft;
    }
    constexpr int32_t kMaxLines = 64;
    auto* lines = ScratchNew<TextLine>(mark, kMaxLines);
    int32_t n = LinesAssign(s.closed, lines, kMaxLines, SegStageGet().min_char_height);
    // Lines from top to bottom.
    std::sort(lines, lines + n, [](const TextLine& a, const TextLine& b) {
        return a.core_top + a.core_bottom < b.core_top + b.core_bottom;
    });
    WordRecord* head = nullptr;
    WordRecord** tail = &head;
    for (int32_t i = 0; i < n; ++i) {
        GlyphRecord* glyphs = nullptr;
        Status es = LineGlyphsExtract(lines[i].members, &glyphs);
        if (es != kOk) {
            GlyphListFree(glyphs);
            RecordsFree(head);
            return es;
        }
        if (glyphs == nullptr) {
            continue;
        }
        Status rs = kOk;
        WordRecord* r = LineRecordNew(&rs);
        if (r == nullptr) {
            GlyphListFree(glyphs);
            RecordsFree(head);
            return rs;
        }
        r->first_glyph = glyphs;
        WordBoundsFromGlyphs(r);
        GlyphListBox(&r->rect, glyphs);
        WordBoundsFromGlyphs(r);
        *tail = r;
        tail = &r->next;
    }
    RulePiecesRemove(&head);
    *out = head;
    return head != nullptr ? kOk : kSegNothingLeft;
}

// Merges r's glyphs into o by left edge.
void RecordMerge(WordRecord* o, WordRecord* r) {
    GlyphRecord* g = r->first_glyph;
    while (g != nullptr) {
        GlyphRecord* next = g->next;
        GlyphRecord** link = &o->first_glyph;
        while (*link != nullptr && (*link)->rect.left <= g->rect.left) {
            link = &(*link)->next;
        }
        g->next = *link;
        *link = g;
        g = next;
    }
    r->first_glyph = nullptr;
    WordBoundsFromGlyphs(o);
    LineRecordRecycle(r);
}

}  // namespace

// The parts' records of one printed line become one record.
Status LinePartComponentsFind(const LayoutNode* part, WordRecord** out) {
    *out = nullptr;
    SegStage& s = SegStageGet();
    int32_t top = std::max<int32_t>(part->top, 0);
    int32_t bottom = std::min<int32_t>(part->bottom, int32_t{s.image->height} - 1);
    SegRowsHold hold(top, bottom);
    if (hold.status() != kOk) {
        return hold.status();
    }
    NeighbourInkMask(part);
    ScratchJump jump{kSegTooLarge};
    Status st = ScratchCatch(&jump, [&]() -> Status { return PartComponentsScan(part, &jump, out); });
    MaskedInkRestore(s.save[0]);
    MaskedInkRestore(s.save[1]);
    return st;
}

Status LineSegmentGeneral(const LayoutNode* line, WordRecord** out) {
    *out = nullptr;
    Status st = SegLineRowsLock(line->top, line->bottom);
    if (st != kOk) {
        return st;
    }
    WordRecord* collected = nullptr;
    for (const LayoutNode* part = LineFirstWord(line); part != nullptr; part = part->next) {
        WordRecord* records = nullptr;
        st = LinePartComponentsFind(part, &records);
        if (st != kOk) {
            if (SegLineResult(st)) {
                continue;
            }
            SegLineRowsUnlock();
            RecordsFree(collected);
            return st;
        }
        for (WordRecord* r = records; r != nullptr; r = r->next) {
            if ((part->flags & kPartUnderlined) != 0) {
                for (GlyphRecord* g = r->first_glyph; g != nullptr; g = g->next) {
                    if (part->bottom + 1 - g->rect.bottom < kUnderlineReach) {
                        g->flags |= kGlyphUnderline;
                    }
                }
            }
            if ((part->flags & kPartAfterStroke) != 0) {
                r->first_glyph->flags |= kGlyphColumnMark;
            }
            if ((part->flags & kPartCallerMarked) != 0) {
                for (GlyphRecord* g = r->first_glyph; g != nullptr; g = g->next) {
                    g->flags |= kGlyphCallerMark;
                }
            }
        }
        // Each record joins the collected record of its printed line, or
        // goes into the list by its vertical centre.
        while (records != nullptr) {
            WordRecord* r = records;
            records = r->next;
            r->next = nullptr;
            WordRecord* target = nullptr;
            for (WordRecord* o = collected; o != nullptr; o = o->next) {
                int32_t ov = std::min(o->rect.bottom, r->rect.bottom) - std::max(o->rect.top, r->rect.top);
                int32_t lower = std::min(RectHeight(o->rect), RectHeight(r->rect));
                if (2 * ov > lower) {
                    target = o;
                    break;
                }
            }
            if (target != nullptr) {
                RecordMerge(target, r);
                continue;
            }
            WordRecord** link = &collected;
            while (*link != nullptr &&
                   (*link)->rect.top + (*link)->rect.bottom < r->rect.top + r->rect.bottom) {
                link = &(*link)->next;
            }
            r->next = *link;
            *link = r;
        }
    }
    SegLineRowsUnlock();
    if (collected == nullptr) {
        return kSegNothingLeft;
    }
    for (WordRecord* r = collected; r != nullptr; r = r->next) {
        GlyphListBox(&r->rect, r->first_glyph);
        WordBoundsFromGlyphs(r);
        r->font_id = 0;
        r->flags = 0;
        r->high_size = 0;
        r->low_size = 0;
        r->join_field = 0;
    }
    *out = collected;
    return kOk;
}

}  // namespace qel
