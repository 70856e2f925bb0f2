// The depth-first walk over a sample tree: the `link` of a level's last
// sample names where to go on once the level is done.
#pragma once

namespace qel {

template <typename Visit>
void SampleTreeWalk(GlyphSample* first, Visit visit) {
    for (GlyphSample* s = first; s != nullptr; s = s->next) {
        s->link = nullptr;
    }
    GlyphSample* s = first;
    while (s != nullptr) {
        visit(s);
        if (s->child != nullptr) {
            GlyphSample* last = s->child;
            while (last->next != nullptr) {
                last = last->next;
            }
            last->link = s->next != nullptr ? s->next : s->link;
            s = s->child;
            continue;
        }
        if (s->next != nullptr) {
            s = s->next;
            continue;
        }
        GlyphSample* up = s->link;
        s->link = nullptr;
        s = up;
    }
}

}  // namespace qel
