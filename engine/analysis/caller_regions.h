// Layout inside the caller's own text regions: locating only inside them on
// a first-pass context, and rebuilding a located context so that it holds one
// zone per caller region with exactly the lines, words and blobs inside it
// (cut where they straddle its edge). Caller regions are in the coordinates
// of the page as scanned; the skew map relates them to a straightened image.
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"
#include "analysis/layout_status.h"
#include "analysis/skew_map.h"
#include "analysis/zone.h"

namespace qel {

// RegionZoneEntry::flags
constexpr uint16_t kRegionMarkWords = 0x0001;     // mark the region's zone and words
constexpr uint16_t kRegionFromGraphics = 0x0002;  // build lines from graphics and specks too
constexpr uint16_t kRegionNested = 0x0004;        // described by its nested entries

// One caller region, in pixels (right and bottom exclusive).
struct RegionZoneEntry {
    uint16_t flags;
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
    RegionZoneEntry* nested;  // the nested entries, or null
    int32_t nested_count;
};

// Zones scanned again inside each region; 0x1002 when done, 0x1001 when out
// of memory.
Status LocateInRegions(LayoutContext* first_pass, RegionZoneEntry* entries, int32_t count);
// A new context (*out, set whenever one was made; the caller frees it) with
// one zone per caller region; the located context is not changed. 0 or 0x1001.
Status LayoutContextForRegions(const LayoutContext* located, RegionZoneEntry* entries,
                               int32_t count, const SkewMap* map, LayoutContext** out);

// --- the procedures, for the tests -------------------------------------
// A region of the chain: its rectangle in layout units (byte columns and
// rows, inclusive), its entry, the region before it in the caller's list.
struct RegionEntry {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
    RegionZoneEntry* entry;
    RegionEntry* next;
    Zone* matched;
};

// What the clipping works with: the context, the map, the chain head.
struct RegionBuild {
    LayoutContext* context;
    const SkewMap* map;
};

Zone* RegionZonesBuild(RegionBuild* build, RegionZoneEntry* entries, int32_t count);
RegionEntry* RegionEntriesMake(RegionBuild* build, RegionZoneEntry* entries, int32_t count);
Zone* RegionZoneMake(RegionBuild* build, RegionEntry* e);
// 0: left alone, 1: cut, 2: wholly taken (see caller_regions.cpp).
int ZoneClip(RegionBuild* build, Zone* zone, const RegionEntry* e);
int BlockClip(RegionBuild* build, LayoutNode* block, const RegionEntry* e);
int LineClip(RegionBuild* build, LayoutNode* line, const RegionEntry* e);
// The part of a word inside e as a new word (blobs moved or copied clipped).
LayoutNode* WordRegionSplit(RegionBuild* build, LayoutNode* word, const RegionEntry* e);
LayoutNode* WordClip(RegionBuild* build, LayoutNode* word, const RegionEntry* e);
void BlobClipMapped(const SkewMap* map, Blob* copy, const RegionEntry* e, const SkewRect& mapped);
void GraphicsIntoLines(RegionBuild* build, const RegionEntry* e);
void SpecksIntoLines(RegionBuild* build, const RegionEntry* e);

}  // namespace qel
