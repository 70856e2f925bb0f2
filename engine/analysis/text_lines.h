// Text lines and words: chaining the blobs of the first pass into words and
// lines (all skew estimation needs), and the clean-up passes that split,
// join, attach, reclassify and drop lines before zoning.
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"

namespace qel {

// Builds the finished lines from the blob list, which it consumes. The open
// and finished lists are emptied first; nothing is left in the open list.
void TextLinesBuild(LayoutContext* context);
void TextLinesBlobAdd(LayoutContext* context, Blob* blob);
bool LineEndsBefore(const LayoutContext* context, const LayoutNode* line, const Blob* blob);
bool LineAcceptsBlob(const LayoutContext* context, const LayoutNode* line, const Blob* blob);

// The clean-up of the finished lines, in the order the locate step runs them.
void TextLinesPass(LayoutContext* context);
void BarsCutLines(LayoutContext* context);
void LinesMergeOverlapping(LayoutContext* context);
void SmallLinesAttach(LayoutContext* context);
void SolidLinesToRules(LayoutContext* context);
void TallLinesClassify(LayoutContext* context);
void PictureCandidatesRecheck(LayoutContext* context);
int PictureCandidatesMerge(LayoutContext* context);
int GraphicsToPictures(LayoutContext* context);
int BarsToPictures(LayoutContext* context);
int LinesToPictures(LayoutContext* context);
void LinesInFramesDrop(LayoutContext* context);
// Every picture candidate becomes a finished line flagged as a picture line.
void PictureCandidatesToLines(LayoutContext* context);

}  // namespace qel
