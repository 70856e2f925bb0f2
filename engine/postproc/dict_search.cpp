/*
 * Looks for the reading of a recognized word that the dictionaries support, choosing among the
 * candidate characters of each position. Each node is one character linked to the one before it,
 * and carries its place in the main dictionary's trie and in the sorted user dictionary. Nodes
 * wait in queues arranged in levels, where a further word in the same text moves to higher levels
 * with a section of its own. The driver takes the first node of the highest filled level, extends
 * it by the next position, and judges nodes that reach the last one. The best reading is copied
 * into the work buffer while the nodes still exist; after that the sections, the user dictionary
 * and the arena are released.
 */
#include "postproc/dict_search.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "foundation/mem_handle.h"
#include "postproc/dict_format.h"
#include "postproc/dict_main.h"
#include "postproc/postproc_arena.h"
#include "postproc/word_code.h"

namespace qel {
namespace {

// Node flags.
constexpr uint16_t kNoUser = 0x001;
// There is no trie position to go on from. The node may still end a word or follow the user
// dictionary.
constexpr uint16_t kNoTrie = 0x002;
// The node is the first letter of a word, so the next code is looked up in the tables at the head
// of the section, not in a trie node.
constexpr uint16_t kAtRoot = 0x004;
// The trie offset points at the next code of a tail, a run without branches, and not at a node.
constexpr uint16_t kInTail = 0x008;
// Punctuation has gone on beyond the first mark after a word, or follows a single letter; a letter
// can then not begin a new word part.
constexpr uint16_t kAfterEnd = 0x010;
constexpr uint16_t kMatched = 0x020;
constexpr uint16_t kWordEnds = 0x040;
constexpr uint16_t kMarked = 0x080;
constexpr uint16_t kUserEnds = 0x100;
// Set on a copy of a node at which the word is taken as finished, so that the next letter begins
// another word. The original stays queued and carries the word on.
constexpr uint16_t kBoundary = 0x200;
constexpr uint16_t kNewPart = 0x400;
constexpr uint16_t kDoubtful = 0x800;
// The flags that describe the place in the dictionaries. They are cleared when a section is opened
// and carried over a dropped hyphen; kBoundary, kNewPart and kDoubtful belong to the reading and
// are left out.
constexpr uint16_t kDictState = kNoUser | kNoTrie | kAtRoot | kInTail | kAfterEnd | kMatched |
                                kWordEnds | kMarked | kUserEnds;

// Level flags.
constexpr uint8_t kLevelWord = 1;
// Tells that the level owes one unlock. The letter is kept after unlocking, so the section can be
// locked again later.
constexpr uint8_t kLevelLocked = 2;
constexpr uint8_t kLevelAfterBoundary = 4;

// Bounds the arrays on the stack into which a reading is unrolled; a longer chain is refused, not
// cut.
constexpr int kChainMax = 256;

// Nodes live in the arena and are not freed one by one, so parent links stay valid until the
// search ends, even after a node has left its queue. Several nodes may share one pos when a
// position is read as two or three characters. depth is the index of the character in its
// dictionary word, 0 for the first letter, and user_first to user_end is a half-open range of the
// user index. changed grows by one for each position that begins with a letter.
struct Node {
    Node* parent;
    Node* next;
    uint8_t ch;
    uint8_t code;
    uint8_t score;
    uint8_t pos;
    uint16_t trie;
    uint16_t flags;
    uint8_t tail_left;
    uint8_t depth;
    uint16_t user_first;
    uint16_t user_end;
    uint8_t penalties;
    uint8_t changed;
};

// One queue and the section its nodes are looked up in. The section bytes may be used only while
// kLevelLocked is set.
struct Level {
    Node* head;
    int letter;  // section index 0-25, -1 none
    std::span<const uint8_t> section;
    uint8_t flags;
    bool lock_failed;
};

// Reads low byte first, so the bytes 34 12 (hex) give 0x1234. An offset that does not fit gives 0,
// which callers take as no entry.
uint16_t U16At(std::span<const uint8_t> s, size_t at) {
    return at + 1 < s.size() ? static_cast<uint16_t>(s[at] | (s[at + 1] << 8)) : 0;
}
uint32_t U32At(std::span<const uint8_t> s, size_t at) {
    return static_cast<uint32_t>(U16At(s, at)) | (static_cast<uint32_t>(U16At(s, at + 2)) << 16);
}

// A letter, or a character of the upper half of the code page (the accented
// letters among others).
bool LetterLike(uint8_t x) {
    return IsLetter(x) || x >= 0x80;
}

// The accented letters among the code page 850 positions (the box-drawing
// positions carry the engine's own codes and are left out).
bool IsAccentedLetter(uint8_t x) {
    return (x >= 128 && x <= 155) || x == 157 || (x >= 160 && x <= 165 && x != 164) ||
           (x >= 181 && x <= 183) || x == 198 || x == 199 || (x >= 208 && x <= 216) ||
           x == 222 || (x >= 224 && x <= 237 && x != 230);
}

class Search {
  public:
    Search(PostProcContext* c, WordWorkBuffer* b) : c_(c), b_(b) {}

    Status Run();

  private:
    // Dictionaries.
    bool UserOpen();
    void UserClose();
    // The index holds entry positions in units of four bytes, so an index value of 3 means byte
    // 12.
    const WordCode* UserEntry(uint32_t i) const { return user_entries_ + 4u * user_index_[i]; }
    bool UserNarrow(uint16_t* first, uint16_t* end, int depth, WordCode code, bool* ends) const;
    bool UserBucket(int letter_code, uint16_t* first, uint16_t* end) const;
    Status LevelLock(int level);
    void LevelUnlock(int level);

    // Nodes.
    Node* NodeNew();
    Node* Clone(const Node* n);
    Status Extend(Node* n, uint8_t x, uint8_t q, int penalty, Node** child, int* level);
    bool Open(Node* n, Status* st);
    bool TrieStep(const Node* n, uint8_t x, WordCode c, Node* ch, int* level);
    Node* Queue(int level, Node* child);
    void QueueInsert(int level, Node* n);
    void QueueRemove(int level, Node* n);
    int FreshLevel();
    Status Expand(Node* n, int p);
    Status ExpandOrdinary(Node* n, const PositionRecord& rec);
    Status ExpandMulti(Node* n, const PositionRecord& rec);
    Status ExpandReject(Node* n);
    int RejectLetters(const Node* n, uint8_t* out);
    bool CopyBreaksDoubt(const Node* copy) const;

    // Readings.
    int Chain(const Node* last, const Node** out) const;
    bool ReadingCheck(Node* last, int words) const;
    bool ReadingApply(const Node* last, int words, bool after_boundary);
    Status Drive();

    PostProcContext* c_;
    WordWorkBuffer* b_;
    DictDescriptor* dict_ = nullptr;
    const ProoferState* proofer_ = nullptr;
    bool user_ = false;
    const uint8_t* user_entries_ = nullptr;
    const uint16_t* user_index_ = nullptr;
    Level lv_[kSearchLevels] = {};
    // The level whose section the current step reads. Extend can raise it by opening a section, so
    // callers that need the earlier value save it first.
    int cur_ = 0;
    int pos_ = 0;
    // Set when the first candidate of a position went to a level without a section; Extend then
    // opens no section for the remaining candidates.
    bool no_new_section_ = false;
    int fresh_level_ = -1;  // the level begun for a new word part during one expansion
    int min_word_ = 3;
    int last_pos_ = 0;
    Node* pool_ = nullptr;
    uint16_t pool_left_ = 0;
    int nodes_ = 0;
    // Separates a used-up node budget, which ends the search normally, from an arena failure,
    // which is reported as an error.
    bool out_of_nodes_ = false;
    // Best reading.
    Node* best_ = nullptr;
    int best_words_ = 0;
    bool best_after_boundary_ = false;
    int readings_ = 0;
    int dead_ends_ = 0;
};

// Locks both user dictionary blocks or neither. A false answer is no error: the search then runs
// on the main dictionary alone, and UserClose does nothing.
bool Search::UserOpen() {
    proofer_ = c_->proofer;
    if (proofer_ == nullptr || (proofer_->flags & kProoferUserLoaded) == 0 ||
        proofer_->user_entries_handle == 0 || proofer_->user_index_handle == 0) {
        return false;
    }
    void* e = nullptr;
    void* x = nullptr;
    if (MemHandleLock(proofer_->user_entries_handle, 0, &e) != 0) {
        return false;
    }
    if (MemHandleLock(proofer_->user_index_handle, 0, &x) != 0) {
        MemHandleUnlock(proofer_->user_entries_handle);
        return false;
    }
    user_entries_ = static_cast<const uint8_t*>(e);
    user_index_ = static_cast<const uint16_t*>(x);
    user_ = true;
    return true;
}

void Search::UserClose() {
    if (user_) {
        MemHandleUnlock(proofer_->user_index_handle);
        MemHandleUnlock(proofer_->user_entries_handle);
        user_ = false;
    }
}

// Gives the entries that start with letter code k, 1 to 26. Code 3 takes the range from bounds[2]
// up to, but not including, bounds[3]; an empty range answers false.
bool Search::UserBucket(int k, uint16_t* first, uint16_t* end) const {
    if (!user_ || k < 1 || k > 26) {
        return false;
    }
    *first = proofer_->bounds[k - 1];
    *end = proofer_->bounds[k];
    return *first < *end;
}

// Narrows a range to the entries that have this code at depth, by a binary search for the first
// and a walk to the last. With the entries "at", "ate" and "axe", the code of t at depth 1 keeps
// the first two. When nothing matches, the range is left as it was. Code 0 is refused because it
// terminates an entry.
bool Search::UserNarrow(uint16_t* first, uint16_t* end, int depth, WordCode code,
                        bool* ends) const {
    *ends = false;
    if (!user_ || code == 0) {
        return false;
    }
    // The entries in range share their codes up to depth - 1 and are sorted
    // by their 6-bit codes, so the ones with this code at depth are a run.
    uint16_t lo = *first;
    uint16_t hi = *end;
    while (lo < hi) {
        const uint16_t mid = static_cast<uint16_t>(lo + (hi - lo) / 2);
        if ((UserEntry(mid)[depth] & kWordCodeMask) < code) {
            lo = static_cast<uint16_t>(mid + 1);
        } else {
            hi = mid;
        }
    }
    uint16_t stop = lo;
    while (stop < *end && (UserEntry(stop)[depth] & kWordCodeMask) == code) {
        ++stop;
    }
    if (lo == stop) {
        return false;
    }
    *first = lo;
    *end = stop;
    *ends = UserEntry(lo)[depth + 1] == 0;
    return true;
}

// Does nothing for a level that is already locked or has no letter, so it may be called before
// each use. The flag is set only on success, because a failed lock leaves nothing to unlock.
Status Search::LevelLock(int level) {
    Level& l = lv_[level];
    if ((l.flags & kLevelLocked) != 0 || l.letter < 0) {
        return 0;
    }
    std::span<const uint8_t> s;
    Status st = DictSectionLock(dict_, static_cast<size_t>(l.letter), &s);
    if (st != 0) {
        l.lock_failed = true;
        return st == kDictSectionUnavailable ? kMemHandleNotLocked : st;
    }
    l.section = s;
    l.flags |= kLevelLocked;
    return 0;
}

// May be repeated without harm. The span is cleared because the contents can be dropped once the
// section is unlocked.
void Search::LevelUnlock(int level) {
    Level& l = lv_[level];
    if ((l.flags & kLevelLocked) != 0) {
        DictSectionUnlock(dict_, static_cast<size_t>(l.letter));
        l.flags &= static_cast<uint8_t>(~kLevelLocked);
        l.section = {};
    }
}

// Hands out zeroed nodes from runs taken from the arena. A null result has two causes, told apart
// by out_of_nodes_: the budget is spent, or the arena gave nothing.
Node* Search::NodeNew() {
    if (nodes_ >= kSearchNodesMax) {
        out_of_nodes_ = true;
        return nullptr;
    }
    if (pool_left_ == 0) {
        void* mem = nullptr;
        uint16_t n = 0;
        if (PostProcArenaAllocArray(sizeof(Node), &mem, &n) != 0 || n == 0) {
            return nullptr;
        }
        pool_ = static_cast<Node*>(mem);
        pool_left_ = n;
    }
    Node* node = pool_;
    // The arena hands out 8-aligned runs of whole elements.
    pool_ = reinterpret_cast<Node*>(reinterpret_cast<uint8_t*>(pool_) +
                                    ((sizeof(Node) + 7u) & ~size_t{7}));
    --pool_left_;
    ++nodes_;
    std::memset(node, 0, sizeof(Node));
    return node;
}

// The copy has the same parent, so it stands for the same characters and not for one more. It
// belongs to no queue yet.
Node* Search::Clone(const Node* n) {
    Node* copy = NodeNew();
    if (copy != nullptr) {
        *copy = *n;
        copy->next = nullptr;
    }
    return copy;
}

// All candidates of one expansion that begin a new word part share this level, since creating it
// again would drop the nodes already queued there. The level above cur_ can be overwritten because
// the driver works on the highest filled level and has unlocked the empty ones above it.
int Search::FreshLevel() {
    if (fresh_level_ >= 0) {
        return fresh_level_;
    }
    if (cur_ + 1 >= kSearchLevels) {
        return -1;
    }
    // The level the node stands on keeps its section for the candidates
    // still to come; the driver gives it up when the level runs empty.
    const int l = cur_ + 1;
    lv_[l] = Level{nullptr, -1, {}, 0, false};
    fresh_level_ = l;
    return l;
}

// Starts a dictionary word at letter n, or at its parent when both letters were read at one
// position. It changes n itself, giving it the state of the first or second letter, and makes the
// new level current. False with status 0 means that no word starts this way or that the levels are
// used up.
bool Search::Open(Node* n, Status* st) {
    *st = 0;
    const PositionRecord& rec = b_->rec[n->pos];
    const Node* parent = n->parent;
    const bool two_step = (rec.flags & (kPosJoinNext | kPosSplit | kPosSplitThree)) != 0 &&
                          parent != nullptr && parent->pos == n->pos && IsLetter(parent->ch);
    // Three letters read at the word's first position: a section starts
    // from at most two, and checking from the second or third letter on
    // would take words the first letters do not begin.
    if (two_step && parent->parent != nullptr && parent->parent->pos == n->pos) {
        return false;
    }
    const uint8_t first = two_step ? parent->ch : n->ch;
    if (cur_ + 1 >= kSearchLevels) {
        return false;
    }
    const int l = cur_ + 1;
    // The level is filled in before locking, because LevelLock takes the section from its letter.
    lv_[l] = Level{nullptr, ToSmall(first) - 'a', {}, kLevelWord, false};
    if ((*st = LevelLock(l)) != 0) {
        return false;
    }
    // The flag to look at is on the character before the word's first letter: the parent for a
    // single letter, the grandparent for a pair.
    if (parent != nullptr && (parent->flags & kBoundary) != 0 && !two_step) {
        lv_[l].flags |= kLevelAfterBoundary;
    }
    if (two_step && parent->parent != nullptr && (parent->parent->flags & kBoundary) != 0) {
        lv_[l].flags |= kLevelAfterBoundary;
    }
    cur_ = l;
    const WordCode k = WordCodeFromChar(first);
    uint16_t uf = 0;
    uint16_t ue = 0;
    const bool has_user = UserBucket(k, &uf, &ue);
    // Until now the letter had no dictionary behind it, so its flags say it is on no path. They
    // have to go before the real state is set.
    n->flags = static_cast<uint16_t>(n->flags & ~(kDictState));
    n->tail_left = 0;
    if (!two_step) {
        n->depth = 0;
        n->user_first = uf;
        n->user_end = ue;
        n->flags |= kMatched | kAtRoot | (has_user ? 0 : kNoUser);
        return true;
    }
    // The pair of letters at one position takes the two-letter step at once.
    n->depth = 1;
    bool ends = false;
    if (!has_user || !UserNarrow(&uf, &ue, 1, n->code, &ends)) {
        n->flags |= kNoUser;
    } else if (ends) {
        n->flags |= kWordEnds | kUserEnds;
    }
    n->user_first = uf;
    n->user_end = ue;
    const std::span<const uint8_t> s = lv_[l].section;
    // The section starts with 30 two-byte node offsets for the second code of a word. Code 20
    // reads bytes 38 and 39.
    const uint16_t root = n->code >= 1 && n->code <= 30 ? U16At(s, (n->code - 1u) * 2u) : 0;
    n->trie = root;
    n->flags |= kMatched | (root == 0 ? kNoTrie : 0);
    // Two-letter words are held as one bit per second code, with a second mask for their marks, so
    // such a word can end here even when no longer word goes on from it.
    if (n->code >= 1 && n->code <= 30 && ((U32At(s, kDictTwoCodeMaskAt) >> n->code) & 1) != 0) {
        n->flags |= kWordEnds;
        if (((U32At(s, kDictTwoCodeMarkAt) >> n->code) & 1) != 0) {
            n->flags |= kMarked;
        }
    }
    // The pair is dropped only if neither dictionary continues it and it is no word itself.
    return !((n->flags & kNoUser) != 0 && (n->flags & kNoTrie) != 0 &&
             (n->flags & kWordEnds) == 0);
}

// Moves the trie state from n to its child ch for character x with word code c, 0 if it has none.
// The user dictionary state is already in ch, so a child that leaves the trie can live on through
// it. False means that the reading stops here; level changes only when the letter begins a new
// word part.
bool Search::TrieStep(const Node* n, uint8_t x, WordCode c, Node* ch, int* level) {
    const std::span<const uint8_t> s = lv_[cur_].section;
    const uint16_t nf = n->flags;
    const bool before_letter = n->parent != nullptr && IsLetter(n->parent->ch);
    const bool has_user = (ch->flags & kNoUser) == 0;
    // An accented letter has no word code, but right after a letter it
    // carries the word on: the letters before it are no word of their own
    // ("cat" must not be found in "café" read as "caté").
    if (c == 0 && IsAccentedLetter(x) && IsLetter(n->ch)) {
        return false;
    }
    if ((nf & kAtRoot) != 0) {
        if (c != 0) {
            const uint16_t root = c <= 30 ? U16At(s, (c - 1u) * 2u) : 0;
            if (root >= kDictSectionHeadBytes) {
                ch->trie = root;
                ch->flags |= kMatched;
            } else {
                ch->flags |= kNoTrie;
            }
            if (c <= 30 && ((U32At(s, kDictTwoCodeMaskAt) >> c) & 1) != 0) {
                ch->flags |= kMatched | kWordEnds;
                if (((U32At(s, kDictTwoCodeMarkAt) >> c) & 1) != 0) {
                    ch->flags |= kMarked;
                }
            } else if (c == kWordCodeHyphen && !before_letter) {
                ch->flags |= kWordEnds;
            } else if (!has_user && (ch->flags & kNoTrie) != 0) {
                return false;
            }
            return true;
        }
        if (before_letter) {
            return false;
        }
        // Of the characters without a code, only a slash leaves kAfterEnd clear after a single
        // letter, so in "a/b" the b may begin a new part.
        ch->flags |= kNoTrie | kWordEnds | (x != '/' ? kAfterEnd : 0);
        return true;
    }
    if ((nf & kNoTrie) != 0) {
        ch->flags |= kNoTrie;
        if (c >= 1 && c <= 26) {
            if (has_user) {
                return true;
            }
            // The letter after a plain space stays on this level and is only flagged; the driver
            // moves it to a level of its own when its turn comes.
            if (n->ch == ' ' && (nf & kNewPart) == 0) {
                ch->flags |= kNewPart;
                return true;
            }
            // Another word may begin after a boundary copy, or after a character that belongs to
            // no word path and is no digit. After a matched letter it may not, so "cat" at the end
            // of its trie path followed by another letter is dropped.
            if ((nf & kBoundary) != 0 ||
                ((nf & (kAfterEnd | kMatched)) == 0 && !IsDigit(n->ch))) {
                *level = FreshLevel();
                return *level >= 0;
            }
            return false;
        }
        // Punctuation is kept only after a finished word or on a user path. The finished state
        // passes through it, so the reading can still end after the closing marks.
        if ((nf & kWordEnds) == 0 && !has_user) {
            return false;
        }
        ch->flags |= nf & (kWordEnds | kMarked | kUserEnds);
        // The first mark after a matched letter leaves kAfterEnd clear and a second one sets it,
        // except that two hyphens count as a single break.
        if ((nf & kMatched) == 0 && !(n->ch == '-' && x == '-')) {
            ch->flags |= kAfterEnd;
        }
        return true;
    }
    if (c == 0) {
        if ((nf & kWordEnds) == 0) {
            return false;
        }
        ch->flags |= kNoTrie | kWordEnds | (nf & kMarked);
        return true;
    }
    const size_t at = n->trie;
    // Punctuation that has a word code may be part of a word or may just follow it. After a word
    // end it is accepted even if the trie does not go on with it.
    const bool punct_end = c >= kWordCodeAmpersand && c <= kWordCodeLast && (nf & kWordEnds) != 0;
    bool matched = false;
    auto ends = [&](uint8_t byte, uint8_t end_bit) {
        if ((byte & end_bit) != 0) {
            ch->flags |= kWordEnds | ((byte & kDictMarkBit) != 0 ? kMarked : 0);
        }
    };
    if ((nf & kInTail) != 0) {
        if (at < s.size() && (s[at] & kDictCodeMask) == c) {
            matched = true;
            ch->flags |= kMatched;
            ends(s[at], kDictTailEnds);
            // The last code of a tail ends a word by its position, whether or not its end bit is
            // set.
            if (n->tail_left <= 1) {
                ch->flags |= kNoTrie | kWordEnds | ((s[at] & kDictMarkBit) != 0 ? kMarked : 0);
            } else {
                ch->flags |= kInTail;
                ch->trie = static_cast<uint16_t>(at + 1);
                ch->tail_left = static_cast<uint8_t>(n->tail_left - 1);
            }
        }
    } else if (DictTrieNodeSize(s, at) != 0) {
        const uint8_t b0 = s[at];
        if ((b0 & kDictTailFlag) != 0) {
            const int L = b0 & kDictTailLengthMask;
            const uint8_t tb = s[at + 1];
            if ((tb & kDictCodeMask) == c) {
                matched = true;
                ch->flags |= kMatched;
                ends(tb, kDictTailEnds);
                if (L == 0) {
                    ch->flags |= kNoTrie | kWordEnds | ((tb & kDictMarkBit) != 0 ? kMarked : 0);
                } else {
                    // The length field counts the codes after the first. A tail with length 3
                    // holds four codes: the first is matched here, and tail_left then runs 3, 2,
                    // 1.
                    ch->flags |= kInTail;
                    ch->trie = static_cast<uint16_t>(at + 2);
                    ch->tail_left = static_cast<uint8_t>(L);
                }
            }
        } else {
            // Bits 4 to 6 hold the child count less one, so a first byte of 0x25 means three
            // children. The highest form adds a signed byte to the count, which moves the child
            // list on by one byte.
            int count = ((b0 >> 4) & 7) + 1;
            size_t first_child = at + 2;
            if (count - 1 == kDictBranchExtended) {
                count += static_cast<int8_t>(s[at + 2]);
                first_child = at + 3;
            }
            // The low four bits and the next byte form a 12-bit distance from this node to the
            // first child node: 0x25 followed by 0x10 gives 0x510, or 1296 bytes.
            const size_t offset = ((b0 & 0x0Fu) << 8) | s[at + 1];
            size_t with_nodes = 0;
            for (int k = 0; k < count; ++k) {
                const uint8_t cb = s[first_child + static_cast<size_t>(k)];
                const uint8_t code = cb & kDictCodeMask;
                if (code == c) {
                    matched = true;
                    ch->flags |= kMatched;
                    // A child without a node can only be the end of a word, so no end bit is
                    // needed.
                    if ((cb & kDictChildHasNode) == 0) {
                        ch->flags |= kNoTrie | kWordEnds |
                                     ((cb & kDictMarkBit) != 0 ? kMarked : 0);
                        break;
                    }
                    ends(cb, kDictChildEnds);
                    size_t next = at + offset;
                    // Child nodes lie one after another without offsets of their own, so those of
                    // the earlier children are stepped over by size. If the match is the third
                    // child and only the first has a node, one node is skipped.
                    for (size_t m = 0; m < with_nodes && next != 0; ++m) {
                        const size_t size = DictTrieNodeSize(s, next);
                        next = size == 0 ? 0 : next + size;
                    }
                    // The character itself did match, so the child is kept with any word end it
                    // has; only the way onward is closed.
                    if (next == 0 || DictTrieNodeSize(s, next) == 0 || next > 0xFFFF) {
                        ch->flags |= kNoTrie;
                    } else {
                        ch->trie = static_cast<uint16_t>(next);
                    }
                    break;
                }
                // Letter children are in ascending order, so a greater letter shows that c is
                // absent. Codes above 26 are outside this order and do not stop the loop.
                if (code >= 1 && code <= 26 && code > c) {
                    break;
                }
                with_nodes += (cb & kDictChildHasNode) != 0 ? 1 : 0;
            }
        }
    }
    if (punct_end) {
        ch->flags |= kWordEnds | (nf & kMarked);
    }
    if (!matched) {
        ch->flags |= kNoTrie;
        if (!punct_end && !has_user) {
            return false;
        }
    }
    return true;
}

// Tries character x with confidence q after n. A null child with status 0 means that the
// dictionaries or the rules drop this reading, which is no error. On success the child is not
// queued yet, and level tells the caller which queue it belongs to.
Status Search::Extend(Node* n, uint8_t x, uint8_t q, int penalty, Node** child, int* level) {
    *child = nullptr;
    *level = cur_;
    const bool dropped_hyphen = x == kCodeDroppedHyphen;
    const WordCode c = dropped_hyphen ? 0 : WordCodeFromChar(x);
    if (c == 0 && IsCurrencySign(x)) {
        return 0;
    }
    // A section is opened one step late, when the character after the first letter is read,
    // because a position may supply two letters and the pair is then looked up together.
    if ((lv_[cur_].flags & kLevelWord) == 0 && n != nullptr && IsLetter(n->ch) &&
        !no_new_section_) {
        if (n->pos < pos_) {
            Status st = 0;
            if (!Open(n, &st)) {
                return st;
            }
            *level = cur_;
        } else if (!IsLetter(x)) {
            return 0;
        }
    }
    Node ch{};
    ch.parent = n;
    ch.ch = x;
    ch.code = c;
    ch.pos = static_cast<uint8_t>(pos_);
    // Confidences multiply in units of 1/256, so a score of 200 followed by 255 becomes 51000 /
    // 256 = 199. Even a fully confident character costs a little.
    ch.score = static_cast<uint8_t>(n != nullptr ? n->score * q / 256 : q);
    ch.penalties = static_cast<uint8_t>((n != nullptr ? n->penalties : 0) + penalty);
    ch.changed = static_cast<uint8_t>((n != nullptr ? n->changed : 0) +
                                      (IsLetter(x) && (n == nullptr || n->pos != pos_) ? 1 : 0));
    if ((lv_[cur_].flags & kLevelLocked) == 0 || n == nullptr) {
        // Without a locked section there is nothing to look up; the character is kept and waits
        // for a word to begin.
        ch.flags = kNoUser | kNoTrie;
    } else if (dropped_hyphen) {
        // The hyphen is passed over as if it were not there: the child takes the whole place of n,
        // depth included, so the letters on both sides join into one word.
        ch.flags = n->flags & kDictState;
        ch.trie = n->trie;
        ch.tail_left = n->tail_left;
        ch.depth = n->depth;
        ch.user_first = n->user_first;
        ch.user_end = n->user_end;
    } else {
        ch.depth = static_cast<uint8_t>(n->depth + 1);
        ch.user_first = n->user_first;
        ch.user_end = n->user_end;
        bool user_ends = false;
        // The user range is narrowed before the trie step, because TrieStep uses kNoUser to decide
        // whether an unmatched character may live on.
        if ((n->flags & kNoUser) != 0 ||
            !UserNarrow(&ch.user_first, &ch.user_end, ch.depth, c, &user_ends)) {
            ch.flags |= kNoUser;
            ch.user_first = 0;
            ch.user_end = 0;
        } else if (user_ends) {
            ch.flags |= kWordEnds | kUserEnds;
        }
        if (!TrieStep(n, x, c, &ch, level)) {
            return 0;
        }
    }
    // Short words are held back after a boundary, as they would fit almost anywhere. depth counts
    // from 0, so with min_word_ 3 a one-character word cannot end, a two-character word needs to
    // be free of penalties, and three characters are enough.
    if ((lv_[*level].flags & kLevelAfterBoundary) != 0 && (ch.flags & kWordEnds) != 0 &&
        (ch.depth < min_word_ - 2 || (ch.depth == min_word_ - 2 && ch.penalties > 0))) {
        ch.flags &= static_cast<uint16_t>(~kWordEnds);
    }
    Node* node = NodeNew();
    if (node == nullptr) {
        return out_of_nodes_ ? 0 : kArenaNextBlockFailed;
    }
    *node = ch;
    *child = node;
    return 0;
}

// Keeps higher scores in front, equal scores in order of arrival, and boundary copies behind the
// nodes this function inserts. A node without kNewPart also goes ahead of the first one that has
// it.
void Search::QueueInsert(int level, Node* n) {
    Node** pp = &lv_[level].head;
    while (*pp != nullptr && ((*pp)->flags & kBoundary) == 0 &&
           !((n->flags & kNewPart) == 0 && ((*pp)->flags & kNewPart) != 0) &&
           (*pp)->score >= n->score) {
        pp = &(*pp)->next;
    }
    n->next = *pp;
    *pp = n;
}

void Search::QueueRemove(int level, Node* n) {
    for (Node** pp = &lv_[level].head; *pp != nullptr; pp = &(*pp)->next) {
        if (*pp == n) {
            *pp = n->next;
            return;
        }
    }
}

// Queues the child and, where a word may end inside the text, also a boundary copy from which a
// new word can start. The copy is returned so that the caller can take it out again; null means
// there is none.
Node* Search::Queue(int level, Node* child) {
    QueueInsert(level, child);
    const uint16_t f = child->flags;
    // After a hyphen or ampersand that the trie can follow, both ways stay open: the compound goes
    // on in the child, a new word starts from the copy right behind it.
    if ((child->ch == '-' || child->ch == '&') && (f & kWordEnds) != 0 && (f & kNoTrie) == 0) {
        Node* copy = Clone(child);
        if (copy != nullptr) {
            copy->flags = static_cast<uint16_t>((f | kBoundary | kNoUser | kNoTrie) & ~kMatched);
            copy->next = child->next;
            child->next = copy;
        }
        return copy;
    }
    // Splitting two words with nothing between them is limited to the low levels, to few penalties
    // and to words long enough. With min_word_ 3, the last letter of "the" has depth 2 and
    // qualifies, while "at" reaches only depth 1.
    if (IsLetter(child->ch) && (f & kWordEnds) != 0 && level <= 2 &&
        child->depth >= min_word_ - 1 && child->penalties < 2 && child->pos != last_pos_) {
        Node* copy = Clone(child);
        if (copy == nullptr) {
            return nullptr;
        }
        copy->flags = static_cast<uint16_t>(f | kBoundary | kNoUser | kNoTrie);
        Node** pp = &lv_[level].head;
        while (*pp != nullptr && ((*pp)->flags & kBoundary) == 0) {
            pp = &(*pp)->next;
        }
        while (*pp != nullptr && (*pp)->score >= copy->score) {
            pp = &(*pp)->next;
        }
        copy->next = *pp;
        *pp = copy;
        return copy;
    }
    return nullptr;
}

// True when the path replaces the first candidate at some position that was read without doubt.
// The copy's own character counts too.
bool Search::CopyBreaksDoubt(const Node* copy) const {
    for (const Node* m = copy; m != nullptr; m = m->parent) {
        const PositionRecord& r = b_->rec[m->pos];
        if (r.doubt == 0 && r.count > 0 && m->ch != r.cand[0][0]) {
            return true;
        }
    }
    return false;
}

// Handles a position where each candidate is a single character. The first candidate is free of
// penalty and the others may cost one.
Status Search::ExpandOrdinary(Node* n, const PositionRecord& rec) {
    Node* child = nullptr;
    int level = 0;
    const int base = cur_;
    Status st = Extend(n, rec.cand[0][0], rec.conf[0], 0, &child, &level);
    if (st != 0) {
        return st;
    }
    if (child != nullptr) {
        // A word split after a sure letter was changed further back is no
        // likelier than one split right at the change.
        Node* copy0 = Queue(level, child);
        if (copy0 != nullptr && CopyBreaksDoubt(copy0)) {
            QueueRemove(level, copy0);
        }
        if (level != base && (lv_[level].flags & kLevelWord) == 0) {
            no_new_section_ = true;
        }
    }
    // A letter read with confidence and followed by another letter stands
    // inside a word: a mark offered in its place would only cut the word into
    // pieces that happen to spell dictionary words ("r" of "firm's" read as
    // "." gives "fl.m's"), so only letters may replace it.
    const bool sure_inside = rec.doubt == 0 && IsLetter(rec.cand[0][0]) && pos_ < last_pos_ &&
                             LetterLike(b_->rec[pos_ + 1].cand[0][0]);
    for (int k = 1; k < rec.count; ++k) {
        if (sure_inside && !IsLetter(rec.cand[k][0])) {
            continue;
        }
        const bool soft = (rec.flags & (kPosClass | kPosReject)) != 0 || rec.conf[k] >= 250;
        // At a soft position only the last costly candidates are penalized: with five candidates
        // and costly 2, numbers 3 and 4 cost one each, and 1 and 2 are free. Elsewhere each
        // alternative costs one.
        const int penalty = soft ? (k >= rec.count - rec.costly ? 1 : 0) : 1;
        st = Extend(n, rec.cand[k][0], rec.conf[k], penalty, &child, &level);
        if (st != 0) {
            return st;
        }
        if (child == nullptr) {
            continue;
        }
        Node* copy = Queue(level, child);
        if (copy != nullptr && CopyBreaksDoubt(copy)) {
            QueueRemove(level, copy);
        }
    }
    return 0;
}

// Handles positions whose candidates are strings of up to two or three characters. The characters
// are extended one after another at the same position, and only the last is queued; the others are
// reached through its parents. If one of them is dropped, the whole candidate is.
Status Search::ExpandMulti(Node* n, const PositionRecord& rec) {
    const bool three = (rec.flags & (kPosJoinTwo | kPosSplitThree)) != 0;
    const int max_chars = three ? 3 : 2;
    if (three && n != nullptr && (n->flags & kBoundary) != 0) {
        return 0;
    }
    for (int k = 0; k < rec.count; ++k) {
        const uint8_t* cand = rec.cand[k];
        int penalty = 0;
        if (k > 0) {
            const bool last_costly = k >= rec.count - rec.costly;
            const bool soft = (rec.flags & (kPosClass | kPosReject)) != 0 && !last_costly;
            penalty = soft || cand[0] == ' ' || cand[1] == ' ' ? 0 : 1;
        }
        // cur_ is where this node's children go; a level opened on the way
        // stays so for the later candidates, a level begun for a new word
        // part serves only the rest of this candidate.
        const int section_level = cur_;
        Node* at = n;
        int level = cur_;
        bool dead = false;
        int base = cur_;
        for (int i = 0; i < max_chars && cand[i] != 0; ++i) {
            Node* child = nullptr;
            // Confidence and penalty belong to the candidate as a whole, so they are charged to
            // its first character only.
            const uint8_t q = i == 0 ? rec.conf[k] : 255;
            const int before = cur_;
            Status st = Extend(at, cand[i], q, i == 0 ? penalty : 0, &child, &level);
            if (st != 0) {
                return st;
            }
            if (cur_ != before) {
                base = cur_;  // a section was opened
            }
            if (child == nullptr) {
                dead = true;
                break;
            }
            if (cand[i] == ' ') {
                child->flags |= kNewPart;
            }
            at = child;
            // The next character of the string has to be looked up where this one ended, which may
            // be a fresh level after a space.
            cur_ = level;
        }
        // Returns from a level begun for a new word part, but stays on a section opened meanwhile,
        // since n has been moved there.
        cur_ = base;
        (void)section_level;
        if (!dead && at != n) {
            Queue(level, at);
        }
    }
    return 0;
}

// Collects, without repeats, the characters that can follow n in either dictionary, those of the
// user dictionary first. The array must have room for 64.
int Search::RejectLetters(const Node* n, uint8_t* out) {
    int count = 0;
    auto add = [&](WordCode code) {
        const uint8_t ch = WordCodeToChar(code & kWordCodeMask);
        if (ch == 0) {
            return;
        }
        for (int i = 0; i < count; ++i) {
            if (out[i] == ch) {
                return;
            }
        }
        if (count < 64) {
            out[count++] = ch;
        }
    };
    if ((n->flags & kNoUser) == 0) {
        WordCode previous = 0;
        for (uint32_t i = n->user_first; i < n->user_end; ++i) {
            const WordCode code = UserEntry(i)[n->depth + 1] & kWordCodeMask;
            // The entries are sorted, so equal codes are neighbours and comparing with the
            // previous one skips most repeats. Code 0 means the entry ends at n.
            if (code != 0 && code != previous) {
                add(code);
            }
            previous = code;
        }
    }
    if ((n->flags & kNoTrie) != 0) {
        return count;
    }
    const std::span<const uint8_t> s = lv_[cur_].section;
    const size_t at = n->trie;
    if ((n->flags & kInTail) != 0) {
        if (at < s.size()) {
            add(s[at] & kDictCodeMask);
        }
        return count;
    }
    if (DictTrieNodeSize(s, at) == 0) {
        return count;
    }
    const uint8_t b0 = s[at];
    if ((b0 & kDictTailFlag) != 0) {
        add(s[at + 1] & kDictCodeMask);
        return count;
    }
    int children = ((b0 >> 4) & 7) + 1;
    size_t first_child = at + 2;
    if (children - 1 == kDictBranchExtended) {
        children += static_cast<int8_t>(s[at + 2]);
        first_child = at + 3;
    }
    for (int k = 0; k < children; ++k) {
        add(s[first_child + static_cast<size_t>(k)] & kDictCodeMask);
    }
    return count;
}

// Fills an unreadable position with the letters the dictionaries allow after n, each at the price
// of one penalty. It needs an open word beyond its first letter and never fills the last position;
// otherwise the path ends here.
Status Search::ExpandReject(Node* n) {
    const Level& l = lv_[cur_];
    if ((l.flags & kLevelLocked) == 0 || b_->shape_switch == 0 || n == nullptr ||
        (n->flags & kAtRoot) != 0 || pos_ == last_pos_) {
        return 0;
    }
    uint8_t letters[64];
    const int count = RejectLetters(n, letters);
    if (count > 0) {
        // From here on the driver asks more of a reading and does not accept the first one at
        // once.
        b_->flags |= kWorkFilledRejects;
    }
    for (int i = 0; i < count; ++i) {
        Node* child = nullptr;
        int level = 0;
        // Falling values, 255, 254 and so on, keep the letters in the order they were collected
        // when they enter the queue.
        const auto q = static_cast<uint8_t>(255 - std::min(i, 200));
        Status st = Extend(n, letters[i], q, 1, &child, &level);
        if (st != 0) {
            return st;
        }
        if (child != nullptr) {
            Queue(level, child);
        }
    }
    return 0;
}

// Resets the state that belongs to one expansion, then picks the method for the position. A reject
// is tested first, since its first candidate is a code and no character to extend with. A position
// without candidates ends the path.
Status Search::Expand(Node* n, int p) {
    pos_ = p;
    no_new_section_ = false;
    fresh_level_ = -1;
    const PositionRecord& rec = b_->rec[p];
    if (rec.count == 0) {
        return 0;
    }
    if (rec.cand[0][0] == kCodeReject) {
        return ExpandReject(n);
    }
    if ((rec.flags & (kPosJoinNext | kPosSplit | kPosJoinTwo | kPosSplitThree)) != 0) {
        return ExpandMulti(n, rec);
    }
    return ExpandOrdinary(n, rec);
}

int Search::Chain(const Node* last, const Node** out) const {
    int n = 0;
    for (const Node* m = last; m != nullptr; m = m->parent) {
        if (n == kChainMax) {
            return -1;
        }
        out[n++] = m;
    }
    // The links run from last to first, so the array is turned round to reading order.
    for (int i = 0; i < n / 2; ++i) {
        const Node* t = out[i];
        out[i] = out[n - 1 - i];
        out[n - 1 - i] = t;
    }
    return n;
}

// Applies rules about the whole text that the steps cannot see. Some refuse the reading; others
// only set kDoubtful on its last node, which makes the driver go on looking for a better one.
bool Search::ReadingCheck(Node* last, int words) const {
    const Node* chain[kChainMax];
    const int n = Chain(last, chain);
    if (n <= 0) {
        return false;
    }
    auto ch_at = [&](int i) -> uint8_t {
        if (i < 0 || i >= n) {
            return 0;
        }
        return chain[i]->ch == kCodeDroppedHyphen ? '-' : chain[i]->ch;
    };
    const bool ends_in_digits = IsDigit(ch_at(n - 1));
    int letters = 0;
    int matched = 0;
    for (int i = n - 1; i >= 0; --i) {
        const uint8_t ch = ch_at(i);
        const uint8_t prev = ch_at(i - 1);
        const uint8_t next = ch_at(i + 1);
        letters += IsLetter(ch) ? 1 : 0;
        // A character on a user dictionary path is matched as well as one
        // on a trie path.
        matched += (chain[i]->flags & kMatched) != 0 || (chain[i]->flags & kNoUser) == 0 ? 1 : 0;
        // A digit between two letters, as in "a1b", is refused.
        if (IsDigit(ch) && IsLetter(prev) && IsLetter(next)) {
            return false;
        }
        if (IsLetter(ch) && (chain[i]->flags & kBoundary) != 0) {
            last->flags |= kDoubtful;
        }
        // With two or more words, a letter standing alone is suspect, except the s of a
        // possessive. If it looks like a digit and has a digit beside it, as the l in "5l", the
        // reading is refused.
        if (words >= 2 && IsLetter(ch) && !IsLetter(prev) && !IsLetter(next) && ch != 's') {
            if (std::strchr("IOilo", ch) != nullptr && (IsDigit(prev) || IsDigit(next))) {
                return false;
            }
            last->flags |= kDoubtful;
        }
        if (ch == '\'' && IsLetter(prev) && IsDigit(next) && ends_in_digits) {
            last->flags |= kDoubtful;
        }
    }
    // When rejects are not filled in, enough characters must have come from a dictionary path, so
    // that punctuation around a tiny word does not pass.
    if (b_->shape_switch == 0 && matched < b_->min_length) {
        return false;
    }
    // A single letter in a text of three or more characters is refused, so "(a)" fails while "a."
    // may pass.
    return !(letters == 1 && n >= 3);
}

// Works in local arrays and copies them at the end, so a refused reading leaves the work buffer's
// text as it was.
bool Search::ReadingApply(const Node* last, int words, bool after_boundary) {
    const Node* chain[kChainMax];
    const int n = Chain(last, chain);
    if (n <= 0 || n > kWordCharsMax) {
        return false;
    }
    uint8_t text[kWordTextBytes] = {};
    uint8_t applied[kWordTextBytes] = {};
    uint16_t flags = 0;
    for (int i = 0; i < n;) {
        const int p = chain[i]->pos;
        int k = 0;
        while (i + k < n && chain[i + k]->pos == p) {
            ++k;
        }
        const uint8_t pf = b_->rec[p].flags;
        // span is how many original positions the record covers and k how many characters were
        // read from it. A joined pair read as one character has span 2 and k 1 and is noted as a
        // join; an ordinary position read as two characters has span 1 and k 2.
        const int span = 1 + ((pf & kPosJoinNext) != 0 ? 1 : 0) + ((pf & kPosJoinTwo) != 0 ? 2 : 0);
        if (span - k >= 2 || k - span > 2) {
            return false;
        }
        if (k < span) {
            applied[i] |= kAppliedJoinNext;
        } else if (k == span + 1) {
            applied[i] |= kAppliedTwo;
        } else if (k == span + 2) {
            applied[i] |= kAppliedThree;
        }
        for (int j = i; j < i + k; ++j) {
            uint8_t ch = chain[j]->ch;
            if (ch == kCodeDroppedHyphen) {
                ch = '-';
                flags |= kWorkTookNext;
            }
            if (ch == ' ' || (IsLetter(ch) && (chain[j]->flags & kBoundary) != 0)) {
                flags |= kWorkSplits;
            }
            // The note goes on the character after the boundary, the first one of the new word.
            if (j > 0 && (chain[j - 1]->flags & kBoundary) != 0) {
                applied[j] |= kAppliedDoubt;
            }
            text[j] = ch;
        }
        i += k;
    }
    std::memcpy(b_->text, text, sizeof(text));
    std::memcpy(b_->applied, applied, sizeof(applied));
    b_->flags |= kWorkAccepted | flags;
    b_->dict_words = static_cast<uint8_t>(words);
    if (after_boundary) {
        b_->flags |= kWorkAfterBoundary;
    }
    if ((last->flags & kMarked) != 0) {
        b_->flags |= kWorkMarkedEnd;
    }
    return true;
}

// Runs until the queues are empty, a reading is good enough, or a limit is met. Within a level the
// nodes come in queue order, but a word already begun on a higher level is followed up before
// lower ones. Meeting a limit is no error and keeps the best reading so far.
Status Search::Drive() {
    Status st = Expand(nullptr, 0);
    // A node with this many penalties is dropped: a length of 5 gives 3, so at most two are
    // allowed.
    const int limit = (b_->profile_len + 1) / 2;
    while (st == 0) {
        // The highest level holding nodes; empty levels above it give up
        // their sections on the way down.
        int top = kSearchLevels - 1;
        while (top >= 0 && lv_[top].head == nullptr) {
            LevelUnlock(top);
            lv_[top].flags = 0;
            lv_[top].letter = -1;
            --top;
        }
        if (top < 0) {
            break;
        }
        cur_ = top;
        // The section may have been given up when a new word part was begun above, so it is locked
        // again before its nodes are used.
        if ((lv_[top].flags & kLevelWord) != 0 && (st = LevelLock(top)) != 0) {
            break;
        }
        Node* n = lv_[top].head;
        lv_[top].head = n->next;
        if (n->penalties >= limit) {
            continue;
        }
        if (n->pos < last_pos_) {
            // This letter follows a space and starts a new word, so it is expanded from an empty
            // level above. The old section is unlocked meanwhile and comes back when the search
            // returns to it.
            if ((n->flags & kNewPart) != 0 && n->ch != ' ' && top < 9 &&
                (lv_[top].flags & kLevelLocked) != 0) {
                LevelUnlock(top);
                lv_[top + 1] = Level{nullptr, -1, {}, 0, false};
                cur_ = top + 1;
            }
            st = Expand(n, n->pos + 1);
            if (out_of_nodes_) {
                break;
            }
            continue;
        }
        // The text ended before a section was opened for its last word, so no dictionary can
        // confirm it.
        if ((lv_[top].flags & kLevelLocked) == 0) {
            continue;
        }
        const bool filled = (b_->flags & kWorkFilledRejects) != 0;
        // A word takes two levels, one where its first letter waits and one for its section. The
        // first word is looked up on level 1 and a second on level 3, which gives 1 and 2.
        const int words = (top + 1) / 2;
        // Each penalty has to be carried by two positions that begin with letters, so five such
        // positions allow two penalties. Filled rejects need at least three.
        if (n->changed / 2 < n->penalties || (filled && n->changed < 3) ||
            (n->flags & kWordEnds) == 0 || !ReadingCheck(n, words)) {
            if (++dead_ends_ >= kSearchDeadEndsMax) {
                break;
            }
            continue;
        }
        const bool after_boundary = (lv_[top].flags & kLevelAfterBoundary) != 0;
        const bool doubtful = (n->flags & kDoubtful) != 0;
        const bool strong_end = (n->flags & (kMarked | kUserEnds)) != 0;
        ++readings_;
        if (best_ == nullptr) {
            best_ = n;
            best_words_ = words;
            best_after_boundary_ = after_boundary;
            // A marked word or a user word is accepted at once, unless it is doubtful or rests on
            // filled letters.
            if (strong_end && !filled && !doubtful) {
                break;
            }
            continue;
        }
        const bool best_doubtful = (best_->flags & kDoubtful) != 0;
        // A clean best reading cannot be improved by one that needs penalties.
        if (best_->penalties == 0 && n->penalties > 0 && !filled && !best_doubtful) {
            break;
        }
        if ((!best_after_boundary_ && after_boundary) || (doubtful && !best_doubtful)) {
            continue;
        }
        if (filled) {
            // A second filling that costs no more shows that the gap is ambiguous, so neither is
            // taken. A costlier one leaves the best in place.
            if (n->penalties <= best_->penalties) {
                best_ = nullptr;
            }
            break;
        }
        if (n->penalties < best_->penalties ||
            (n->penalties == best_->penalties && strong_end && !doubtful)) {
            best_ = n;
            best_words_ = words;
            best_after_boundary_ = after_boundary;
            if (best_->penalties == 0 || strong_end) {
                break;
            }
        }
    }
    return st;
}

// Without a dictionary, or with a length out of range, it answers 0 and leaves the buffer
// unchanged. Everything acquired after the arena is released on the common path at the end,
// including when the search fails.
Status Search::Run() {
    const ProoferState* p = c_->proofer;
    dict_ = p != nullptr ? p->first : nullptr;
    if (dict_ == nullptr || b_->profile_len == 0 || b_->profile_len > kWordPositions) {
        return 0;
    }
    min_word_ = std::max<int>(3, b_->min_length);
    const int positions = b_->positions != 0 ? b_->positions : b_->profile_len;
    if (positions > kWordPositions) {
        return 0;
    }
    last_pos_ = positions - 1;
    bool arena_ours = false;
    // An arena that is already open is used and then reset, not freed; one opened here is freed
    // here.
    if (!PostProcArenaIsOpen()) {
        Status st = PostProcArenaInit();
        if (st != 0) {
            return st;
        }
        arena_ours = true;
    }
    UserOpen();
    lv_[0] = Level{nullptr, -1, {}, 0, false};
    Status st = Drive();
    if (st == 0 && best_ != nullptr) {
        // Has to come before the arena is reset or freed, because the reading consists of nodes
        // stored in it.
        ReadingApply(best_, best_words_, best_after_boundary_);
    }
    for (int l = 0; l < kSearchLevels; ++l) {
        LevelUnlock(l);
    }
    UserClose();
    if (arena_ours) {
        PostProcArenaFree();
    } else {
        PostProcArenaReset();
    }
    return st;
}

}  // namespace

// Status 0 does not mean that a reading was found; kWorkAccepted in the buffer's flags tells that.
Status DictCorrectionSearch(PostProcContext* context, WordWorkBuffer* b) {
    Search search(context, b);
    return search.Run();
}

}  // namespace qel
