// Operations on words and text lines: making them from blobs, adding and
// joining children in left order, the merges of words inside a line, typical
// heights and the facing overlap of two lines.
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"

namespace qel {

LayoutNode* WordFromBlob(LayoutContext* context, Blob* blob);
LayoutNode* LineFromWord(LayoutContext* context, LayoutNode* word);
// A node holding a copy of nothing but the rectangle of src (no children).
LayoutNode* NodeFromRect(LayoutContext* context, int32_t left, int32_t top, int32_t right,
                         int32_t bottom);
void WordBlobAdd(LayoutNode* word, Blob* blob);
void LineWordAdd(LayoutNode* line, LayoutNode* word);
void LineBlobAdd(LayoutContext* context, LayoutNode* line, Blob* blob);
bool WordTouchesBlob(const LayoutNode* word, const Blob* blob);
// Inserts before the first finished line whose top is not smaller.
void FinishedLineInsert(LayoutContext* context, LayoutNode* line);
// a takes all words of b, merges its words and widens to the union.
void LinesJoin(LayoutContext* context, LayoutNode* a, LayoutNode* b);
// The same for a line whose words are already merged as far as they go (as
// after LineWordsMerge): only pairs with a word of b, or a word that changed,
// are tested, with the same result as a full merge.
void LinesJoinSettled(LayoutContext* context, LayoutNode* a, LayoutNode* b);
// a takes all blobs of b.
void WordsJoin(LayoutNode* a, LayoutNode* b);
void LineWordsMerge(LayoutContext* context, LayoutNode* line);
void LineTouchingWordsMerge(LayoutNode* line);
// Recomputes the last word (greatest right, on a tie the taller) and the
// rectangle of a line from its words.
void LineRefresh(LayoutNode* line);
void WordRefresh(LayoutNode* word);
int32_t TypicalWordHeightGet(const LayoutContext* context, const LayoutNode* line);
int32_t TypicalLineHeightGet(const LayoutContext* context, const LayoutNode* lines);
int32_t LinesFacingOverlap(const LayoutNode* a, const LayoutNode* b);
// Unlinks node from the list at *head; true when it was there.
bool NodeListRemove(LayoutNode** head, LayoutNode* node);
int32_t NodeListCount(const LayoutNode* head);
int32_t BlobListCount(const Blob* head);

}  // namespace qel
