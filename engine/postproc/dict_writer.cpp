/*
 * Turns a word list into the bytes of a main dictionary file. Words are first sorted into one
 * section per starting letter, where two-letter words become bits and longer ones a tree of codes.
 * Each section is then laid out in its own buffer, so its offsets count from the section's start,
 * and appended to the file. Sizes and offsets not known in advance are written as zeros and
 * patched later. A failure anywhere ends the run with a message, and the caller's output and
 * statistics are left untouched.
 */
#include "postproc/dict_writer.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>

#include "foundation/byte_io.h"
#include "postproc/dict_format.h"
#include "postproc/word_code.h"

namespace qel {
namespace {

// A node stands for the codes that lead to it and owns its children. A node without children ends
// a word, since AddWord creates nodes only along a word and sets `end` on the last.
struct TrieNode {
    bool end = false;
    bool mark = false;
    std::map<WordCode, std::unique_ptr<TrieNode>> kids;  // ascending codes
};

struct Section {
    TrieNode roots[kDictRootCount];  // by second code; their kids are the third codes
    uint32_t two_code_mask = 0;
    uint32_t two_code_mark = 0;
};

// Answers false so that a caller can return it directly; a null error pointer just drops the
// message.
bool Fail(std::string* error, const std::string& message) {
    if (error != nullptr) {
        *error = message;
    }
    return false;
}

// Number of codes of a chain that ends in a leaf, or 0 when the subtree
// below `node` branches (a tail node can hold only a single chain).
size_t ChainLength(const TrieNode& node) {
    // Words may end inside the chain: "cat" and "cats" still form a single chain, because each
    // node has one child.
    size_t n = 0;
    const TrieNode* at = &node;
    while (!at->kids.empty()) {
        if (at->kids.size() != 1) {
            return 0;
        }
        at = at->kids.begin()->second.get();
        ++n;
    }
    return n;
}

bool IsTail(const TrieNode& node) {
    size_t n = ChainLength(node);
    return n >= 1 && n <= kDictMaxTailCodes;
}

// Must agree byte for byte with EmitTail and EmitBranch, since positions are computed from it
// before anything is written. The node needs at least one child, or count - 1 would wrap around.
size_t NodeBytes(const TrieNode& node) {
    if (IsTail(node)) {
        return ChainLength(node) + 1;
    }
    size_t count = node.kids.size();
    return 2 + count + (count - 1 >= kDictBranchExtended ? 1 : 0);
}

uint8_t MarkBits(const TrieNode& node) {
    return node.end && node.mark ? kDictMarkBit : 0;
}

void EmitTail(const TrieNode& node, ByteWriter* w) {
    // The head byte stores the length less one, so a chain of 3 codes stores 2.
    w->U8(static_cast<uint8_t>(kDictTailFlag | (ChainLength(node) - 1)));
    for (const TrieNode* at = &node; !at->kids.empty();) {
        const auto& [code, kid] = *at->kids.begin();
        w->U8(static_cast<uint8_t>(code | (kid->end ? kDictTailEnds : 0) | MarkBits(*kid)));
        at = kid.get();
    }
}

void EmitBranch(const TrieNode& node, uint32_t offset, ByteWriter* w) {
    int n = static_cast<int>(node.kids.size()) - 1;
    int nfield = std::min(n, kDictBranchExtended);
    // The child count less one goes into the high four bits, and the offset's top four bits share
    // the byte. With 3 children and offset 0x123 the first two bytes are 0x21 and 0x23, if 2 is
    // below kDictBranchExtended.
    w->U8(static_cast<uint8_t>((nfield << 4) | (offset >> 8)));
    w->U8(static_cast<uint8_t>(offset & 0xFF));
    if (nfield == kDictBranchExtended) {
        w->U8(static_cast<uint8_t>(n - kDictBranchExtended));
    }
    for (const auto& [code, kid] : node.kids) {
        uint8_t b = code;
        // A child with no node of its own must end a word, so kDictChildEnds is needed only where
        // the word can also go on.
        if (!kid->kids.empty()) {
            b |= kDictChildHasNode;
            b |= kid->end ? kDictChildEnds : 0;
        }
        w->U8(static_cast<uint8_t>(b | MarkBits(*kid)));
    }
}

// Lays one root's subtree out breadth-first: the child nodes of a branch are
// consecutive in the queue, and a node's children follow within the rest of
// its level and the children of the nodes before it, which keeps the 12-bit
// offsets short. Every offset is checked.
bool EmitSubtree(const TrieNode& root, ByteWriter* w, DictWriterStats* stats, std::string* error) {
    std::vector<const TrieNode*> order;
    std::deque<const TrieNode*> queue{&root};
    while (!queue.empty()) {
        const TrieNode* node = queue.front();
        queue.pop_front();
        order.push_back(node);
        // A tail holds its whole chain in its own bytes, so the nodes below it are not queued.
        if (IsTail(*node)) {
            continue;
        }
        for (const auto& kv : node->kids) {
            if (!kv.second->kids.empty()) {
                queue.push_back(kv.second.get());
            }
        }
    }
    // Positions are fixed in a first pass because a branch is written before the children its
    // offset points to.
    std::unordered_map<const TrieNode*, size_t> pos;
    size_t at = w->size();
    for (const TrieNode* node : order) {
        pos[node] = at;
        at += NodeBytes(*node);
    }
    for (const TrieNode* node : order) {
        if (IsTail(*node)) {
            EmitTail(*node, w);
            ++stats->tail_nodes;
            continue;
        }
        // One offset to the first child that has a node is enough, as the others follow it
        // directly. It stays 0 when all the children are leaves.
        uint32_t offset = 0;
        for (const auto& kv : node->kids) {
            if (!kv.second->kids.empty()) {
                offset = static_cast<uint32_t>(pos[kv.second.get()] - pos[node]);
                break;
            }
        }
        if (offset > kDictMaxChildOffset) {
            return Fail(error, "child offset " + std::to_string(offset) + " beyond 12 bits");
        }
        stats->largest_child_offset = std::max<size_t>(stats->largest_child_offset, offset);
        EmitBranch(*node, offset, w);
        ++stats->branch_nodes;
    }
    return true;
}

bool EmitSection(const Section& s, ByteWriter* w, DictWriterStats* stats, std::string* error) {
    // Reserves the table of root offsets. A root without words keeps 0, which cannot be a real
    // offset because the table itself lies there.
    for (size_t i = 0; i < kDictRootCount; ++i) {
        w->U16(0);
    }
    w->U32(s.two_code_mask);
    w->U32(s.two_code_mark);
    for (size_t i = 0; i < kDictRootCount; ++i) {
        if (s.roots[i].kids.empty()) {
            continue;
        }
        // Checked before the size is cut to 16 bits for the table; the check after the loop covers
        // the last subtree, as DictWrite stores the section size in 16 bits too.
        if (w->size() > kDictSectionMaxBytes) {
            return Fail(error, "section larger than 65535 bytes");
        }
        w->PutU16(i * 2, static_cast<uint16_t>(w->size()));
        if (!EmitSubtree(s.roots[i], w, stats, error)) {
            return false;
        }
    }
    if (w->size() > kDictSectionMaxBytes) {
        return Fail(error, "section larger than 65535 bytes");
    }
    return true;
}

bool AddWord(std::vector<Section>* sections, const DictWriterWord& word, DictWriterStats* stats,
             std::string* error) {
    std::vector<WordCode> codes;
    for (char ch : word.text) {
        WordCode c = WordCodeFromChar(static_cast<uint8_t>(ch));
        // Capitals are refused even if they have a code, so the stored words carry no case.
        if (c == 0 || (ch >= 'A' && ch <= 'Z')) {
            return Fail(error, "word \"" + word.text + "\" has a character without a code");
        }
        codes.push_back(c);
    }
    if (codes.empty() || codes[0] > 26) {
        return Fail(error, "word \"" + word.text + "\" does not start with a letter");
    }
    if (codes.size() >= kWordLookupMaxChars) {
        return Fail(error, "word \"" + word.text + "\" is too long to be looked up");
    }
    // Single letters are counted in the statistics but take no space in the file.
    if (codes.size() == 1) {
        ++stats->single_letters;
        return true;
    }
    // Codes start at 1 and the arrays at 0: "cat" goes to section 2 and root 0, and its "t"
    // becomes a child of that root.
    Section& s = (*sections)[codes[0] - 1];
    if (codes.size() == 2) {
        s.two_code_mask |= 1u << codes[1];
        // A word given twice is stored once and stays marked if either copy was marked.
        s.two_code_mark |= word.marked ? 1u << codes[1] : 0;
        return true;
    }
    TrieNode* node = &s.roots[codes[1] - 1];
    for (size_t i = 2; i < codes.size(); ++i) {
        auto& kid = node->kids[codes[i]];
        if (!kid) {
            kid = std::make_unique<TrieNode>();
        }
        node = kid.get();
    }
    node->end = true;
    node->mark = node->mark || word.marked;
    return true;
}

// Counts from the finished sections rather than the input, so duplicates count once and single
// letters not at all.
size_t CountStored(const std::vector<Section>& sections) {
    size_t n = 0;
    for (const Section& s : sections) {
        n += static_cast<size_t>(__builtin_popcount(s.two_code_mask));
        std::vector<const TrieNode*> stack;
        for (const TrieNode& r : s.roots) {
            stack.push_back(&r);
        }
        while (!stack.empty()) {
            const TrieNode* t = stack.back();
            stack.pop_back();
            for (const auto& kv : t->kids) {
                n += kv.second->end ? 1 : 0;
                stack.push_back(kv.second.get());
            }
        }
    }
    return n;
}

}  // namespace

bool DictWrite(const std::vector<DictWriterWord>& words, std::vector<uint8_t>* out,
               DictWriterStats* stats, std::string* error) {
    DictWriterStats local;
    std::vector<Section> sections(kDictSectionCount);
    for (const DictWriterWord& word : words) {
        if (!AddWord(&sections, word, &local, error)) {
            return false;
        }
    }
    ByteWriter file(ByteOrder::kLittle);
    file.Bytes(kDictTitle, sizeof(kDictTitle) - 1);
    file.Fill(0, kDictTitleBytes - (sizeof(kDictTitle) - 1));
    file.U32(0);
    file.U16(0);
    file.Fill(0, kDictSectionCount * 2);
    size_t total = 0;
    for (size_t k = 0; k < kDictSectionCount; ++k) {
        ByteWriter w(ByteOrder::kLittle);
        if (!EmitSection(sections[k], &w, &local, error)) {
            // The longer message is built from the old text before Fail overwrites it, so the
            // section letter is put in front of the original reason.
            return Fail(error, "section " + std::string(1, static_cast<char>('a' + k)) + ": " +
                                   (error != nullptr ? *error : std::string()));
        }
        file.PutU16(kDictSectionSizesAt + 2 * k, static_cast<uint16_t>(w.size()));
        file.Bytes(w.bytes().data(), w.size());
        local.section_bytes[k] = w.size();
        total += w.size();
    }
    // Each section may fit its own limit while all of them together still exceed what the loader
    // can hold.
    if (total > kDictSectionBudget) {
        return Fail(error, "sections need " + std::to_string(total) + " bytes, more than the " +
                               std::to_string(kDictSectionBudget) + " the loader has");
    }
    // Patched last, when the file has its full length.
    file.PutU32(kDictFileSizeAt, static_cast<uint32_t>(file.size()));
    local.words = CountStored(sections);
    // The size is taken before the buffer is moved out to the caller.
    local.file_bytes = file.size();
    *out = std::move(file.bytes());
    if (stats != nullptr) {
        *stats = local;
    }
    return true;
}

}  // namespace qel
