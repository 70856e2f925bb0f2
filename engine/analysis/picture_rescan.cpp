// The rescan of the picture regions when a page is located: the grid is cut
// out of the image, whatever the first pass found inside a region is dropped,
// each region is scanned again for its own blobs, and the lines of every
// region and of the rest of the page are built apart.
#include <algorithm>

#include "analysis/band_scan.h"
#include "analysis/layout_list.h"
#include "analysis/layout_memory.h"
#include "analysis/layout_node_ops.h"
#include "analysis/locate_phases.h"
#include "analysis/rule_pieces.h"
#include "analysis/text_lines.h"

namespace qel {
namespace {

// Unlinks the blobs of a node's child list that lie mostly inside a region.
void ChildBlobsDrop(LayoutNode* n, const PictureRegion* regions) {
    Blob* head = WordFirstBlob(n);
    Blob** link = &head;
    while (*link != nullptr) {
        if (BoxMostlyInside(*link, regions) != nullptr) {
            *link = (*link)->next;
        } else {
            link = &(*link)->next;
        }
    }
    // Stored back because the first blob may have been dropped; null means that none is left,
    // which NodeListPictureDrop tests for.
    n->first_child = head;
}

void NodeListPictureDrop(LayoutNode** head, const PictureRegion* regions) {
    LayoutNode** link = head;
    while (*link != nullptr) {
        LayoutNode* n = *link;
        ChildBlobsDrop(n, regions);
        // The rectangle tested here is still the one from before the blobs were dropped, since
        // WordRefresh comes only afterwards and only for nodes that keep a blob.
        if (n->first_child == nullptr || BoxLargelyInside(n, regions) != nullptr) {
            *link = n->next;
            continue;
        }
        WordRefresh(n);
        link = &n->next;
    }
}

void LineListPictureDrop(LayoutNode** head, const PictureRegion* regions) {
    LayoutNode** link = head;
    while (*link != nullptr) {
        LayoutNode* line = *link;
        LayoutNode* words = LineFirstWord(line);
        NodeListPictureDrop(&words, regions);
        // The first word may have been unlinked, so the line takes the new head; a line without
        // words leaves the list unrefreshed.
        line->first_child = words;
        if (line->first_child == nullptr) {
            *link = line->next;
            continue;
        }
        LineRefresh(line);
        link = &line->next;
    }
}

// Overwrites the context's open lines, finished lines and blobs, so a caller must save whatever it
// still needs from them.
void RegionLinesBuild(LayoutContext* c, Blob* blobs) {
    c->open_lines = nullptr;
    c->finished_lines = nullptr;
    c->blobs = blobs;
    TextLinesBuild(c);
    LinesMergeOverlapping(c);
    SmallLinesAttach(c);
    LinesMergeOverlapping(c);
}

}  // namespace

void LineBlobsGather(LayoutContext* c) {
    Blob* all = nullptr;
    Blob** tail = &all;
    for (LayoutNode* line = c->finished_lines; line != nullptr; line = line->next) {
        for (LayoutNode* w = LineFirstWord(line); w != nullptr; w = w->next) {
            *tail = WordFirstBlob(w);
            // Walks to the end of this word's blobs, where the next word's are hooked on; a word
            // without blobs leaves the tail where it was.
            while (*tail != nullptr) {
                tail = &(*tail)->next;
            }
            w->first_child = nullptr;
            w->last_child = nullptr;
        }
    }
    c->finished_lines = nullptr;
    // Replaces whatever c->blobs held. The sort is stable, so blobs with the same left keep the
    // order in which they were gathered.
    c->blobs = ListSortStable(all, [](const Blob* a, const Blob* b) { return a->left < b->left; });
}

void PictureContentsDrop(LayoutContext* c) {
    const PictureRegion* regions = c->picture_regions;
    Blob** link = &c->blobs;
    while (*link != nullptr) {
        if (BoxMostlyInside(*link, regions) != nullptr) {
            *link = (*link)->next;
        } else {
            link = &(*link)->next;
        }
    }
    // The finished lines need no filtering, because LineBlobsGather has already turned them back
    // into blobs.
    NodeListPictureDrop(&c->graphics, regions);
    LineListPictureDrop(&c->picture_candidates, regions);
}

void PictureRegionLinesBuild(LayoutContext* c) {
    Blob* page_blobs = c->blobs;
    for (PictureRegion* r = c->picture_regions; r != nullptr; r = r->next) {
        Blob* inner = r->inner_blobs;
        r->inner_blobs = nullptr;
        RegionLinesBuild(c, inner);
        // The region takes over the lines before the next round resets the context's list.
        r->lines = c->finished_lines;
    }
    // The page comes last, so the context ends up holding the page's own lines and not those of
    // the last region.
    c->open_lines = nullptr;
    c->finished_lines = nullptr;
    c->blobs = page_blobs;
    TextLinesBuild(c);
}

void PictureRegionsRescan(LayoutContext* c) {
    if (c->picture_regions == nullptr) {
        return;
    }
    LineBlobsGather(c);
    c->new_blobs->next = nullptr;
    PictureStrokesCut(c);
    // The cut pieces are held aside so that the scan starts with an empty list, and are hung back
    // afterwards.
    Blob* held = c->new_blobs->next;
    c->new_blobs->next = nullptr;
    PictureContentsDrop(c);
    // Saved around the scan and put back, so that PictureRegionLinesBuild finds the page's
    // filtered blobs in c->blobs.
    Blob* page_blobs = c->blobs;
    PictureRegionsBlobScan(c);
    c->blobs = page_blobs;
    c->new_blobs->next = held;
    PictureRegionLinesBuild(c);
}

}  // namespace qel
