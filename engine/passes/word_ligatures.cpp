#include "passes/word_ligatures.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <span>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_samples.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "classifier/sample_propagation.h"
#include "postproc/dict_main.h"

namespace qel {
namespace {

constexpr int16_t kVerifyCheck = -2;
constexpr int16_t kVerifyWrite = 2;
constexpr uint16_t kRankOne = 256;
constexpr uint8_t kDoubtfulScore = 96;  // the score of a reading made by other means
constexpr uint16_t kRankOutright = 1;   // the dictionaries accept the word outright
constexpr uint8_t kAccentedCapitalFirst = 192;
constexpr uint8_t kAccentedCapitalLast = 222;
constexpr uint8_t kCodeTimes = 215;
constexpr uint8_t kPoorScore = 144;  // the score of a class-tree reading
// The left part of a glyph where a ligature's f rises: its first 9/20.
constexpr int kFLeftPartNumerator = 9;
constexpr int kFLeftPartDenominator = 20;
// Letters the fonts read, besides the glyph, that a word must hold.
constexpr int kReadLettersMin = 2;

// A sample reading that says nothing about letters: undecided, unread, or a
// sign.
bool ReadingUnknown(const GlyphSample* s) {
    if (s->code == kCodeRejectedPiece || s->code == kCodeReject) {
        return true;
    }
    return s->code2 == kSampleSingle && !CodeIsAlnum(s->code) &&
           !(s->code >= kCodeLigatureFi && s->code <= kCodeLigatureFfl);
}

// The code pair of a ligature's image among the samples: one code for the
// two-letter ligatures, the ff code and the last letter for the others.
std::array<uint8_t, 2> SampleCodes(uint8_t ligature) {
    if (ligature == kCodeLigatureFfi) {
        return {kCodeLigatureFf, 'i'};
    }
    if (ligature == kCodeLigatureFfl) {
        return {kCodeLigatureFf, 'l'};
    }
    return {ligature, kSampleSingle};
}

// The image of the glyph, read as the ligature in a word that verified,
// teaches the page: a sample of the same image that is undecided or unread
// takes the reading at all its places; without one the glyph's own sample
// joins the page's samples. A sample that reads letters is left to the
// page's sample checks.
void LigatureTeach(PostProcContext* verify, REPage* page, WordRecord* word, SampleProbe probe,
                   GlyphRecord* glyph, uint8_t ligature) {
    if (probe.sample == nullptr) {
        return;
    }
    const auto codes = SampleCodes(ligature);
    GlyphSample* match = probe.match;
    const bool same_image = match != nullptr && probe.code != kSampleSingle;
    if (same_image && ReadingUnknown(match)) {
        SampleFree(probe.sample);
        match->check = kSampleToVerify;
        SampleCodesPropagate(verify, page, match, word, codes[0], codes[1]);
        match->code = codes[0];
        match->code2 = codes[1];
        return;
    }
    if (same_image) {
        SampleFree(probe.sample);
        return;
    }
    GlyphSample* sample = probe.sample;
    sample->code = codes[0];
    sample->code2 = codes[1];
    sample->check = kSampleToVerify;
    sample->glyph = glyph;
    SampleGroupAdd(word->font_id, match, sample);
}

// The letters of each ligature code.
struct Ligature {
    uint8_t code;
    const char* letters;
};
constexpr std::array<Ligature, 5> kLigatureLetters = {{{kCodeLigatureFi, "fi"},
                                                       {kCodeLigatureFl, "fl"},
                                                       {kCodeLigatureFf, "ff"},
                                                       {kCodeLigatureFfi, "ffi"},
                                                       {kCodeLigatureFfl, "ffl"}}};
constexpr int kLettersAfterF = 2;

// The glyph read as a ligature's letters: the glyph reads the f and records
// that share its image read the others, linked after it (as a written
// ligature is). The records are made once per word and linked for each
// trial.
class LetterTrial {
  public:
    LetterTrial(REPage* page, WordRecord* word) : page_(page), word_(word) {}
    LetterTrial(const LetterTrial&) = delete;
    LetterTrial& operator=(const LetterTrial&) = delete;
    ~LetterTrial() {
        for (GlyphRecord* r : extra_) {
            if (r != nullptr) {
                GlyphRecordFree(page_, r);
            }
        }
    }

    // False without room for the records.
    bool Put(GlyphRecord* glyph, const char* letters) {
        glyph_ = glyph;
        code_ = glyph->code;
        score_ = glyph->score;
        alt_offset_ = glyph->alt_offset;
        flags_ = glyph->flags;
        after_ = glyph->next;
        glyph->code = static_cast<uint8_t>(letters[0]);
        glyph->score = kDoubtfulScore;
        glyph->alt_offset = 0;
        linked_ = 0;
        GlyphRecord* prev = glyph;
        for (int i = 1; letters[i] != 0 && i <= kLettersAfterF; ++i) {
            GlyphRecord*& r = extra_[static_cast<size_t>(i - 1)];
            if (r == nullptr) {
                if (GlyphInsertAfter(page_, word_, glyph, 'f') == 0) {
                    Back();
                    return false;
                }
                r = glyph->next;
                GlyphUnlink(word_, r);
            }
            *r = *glyph;
            r->code = static_cast<uint8_t>(letters[i]);
            r->prev = prev;
            r->next = after_;
            prev->next = r;
            prev->flags |= kGlyphContinues;
            r->flags = static_cast<uint8_t>(r->flags & ~kGlyphContinues);
            if (after_ != nullptr) {
                after_->prev = r;
            }
            prev = r;
            ++linked_;
        }
        word_->glyph_count = static_cast<uint16_t>(word_->glyph_count + linked_);
        return true;
    }

    // The glyph as it came, the records unlinked.
    void Back() {
        glyph_->code = code_;
        glyph_->score = score_;
        glyph_->alt_offset = alt_offset_;
        glyph_->flags = flags_;
        glyph_->next = after_;
        if (after_ != nullptr) {
            after_->prev = glyph_;
        }
        word_->glyph_count = static_cast<uint16_t>(word_->glyph_count - linked_);
        linked_ = 0;
    }

    // The records now in the word stay there, given up by the trial.
    void Keep() {
        for (int i = 0; i < linked_; ++i) {
            extra_[static_cast<size_t>(i)] = nullptr;
        }
        linked_ = 0;
    }

    // The glyph and its records still read the letters.
    bool Reads(const char* letters) const {
        const GlyphRecord* r = glyph_;
        for (int i = 0; letters[i] != 0; ++i, r = r->next) {
            if (r == nullptr || GlyphCode(r) != static_cast<uint8_t>(letters[i])) {
                return false;
            }
        }
        return true;
    }

  private:
    REPage* page_;
    WordRecord* word_;
    GlyphRecord* glyph_ = nullptr;
    GlyphRecord* after_ = nullptr;
    std::array<GlyphRecord*, kLettersAfterF> extra_{};
    int linked_ = 0;
    uint16_t code_ = 0;
    uint16_t alt_offset_ = 0;
    uint8_t score_ = 0;
    uint8_t flags_ = 0;
};

// The codes and flags of a word's glyphs, to be put back after a written
// verification that did not read what was tried.
struct CodesSnapshot {
    int count = 0;
    std::array<GlyphRecord*, kLigatureWordGlyphsMax + kLettersAfterF> glyphs{};
    std::array<uint16_t, kLigatureWordGlyphsMax + kLettersAfterF> codes{};
    std::array<uint8_t, kLigatureWordGlyphsMax + kLettersAfterF> flags{};
    uint16_t word_flags = 0;

    void Take(const WordRecord* word) {
        word_flags = word->flags;
        count = 0;
        for (GlyphRecord* g = word->first_glyph;
             g != nullptr && count < static_cast<int>(glyphs.size()); g = g->next, ++count) {
            glyphs[static_cast<size_t>(count)] = g;
            codes[static_cast<size_t>(count)] = g->code;
            flags[static_cast<size_t>(count)] = g->flags;
        }
    }
    // Whether the word holds the same records in the same order.
    bool SameChain(const WordRecord* word) const {
        int i = 0;
        for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next, ++i) {
            if (i == count || glyphs[static_cast<size_t>(i)] != g) {
                return false;
            }
        }
        return i == count;
    }
    void PutBack(WordRecord* word) const {
        for (int i = 0; i < count; ++i) {
            glyphs[static_cast<size_t>(i)]->code = codes[static_cast<size_t>(i)];
            glyphs[static_cast<size_t>(i)]->flags = flags[static_cast<size_t>(i)];
        }
        word->flags = word_flags;
    }
};

// Whether the ink above the x height starts in the glyph's left part, where
// a ligature's f stands: two letters whose tall one comes second (an r and
// a d run together) do not. `rise` is the glyph's rows above the x height.
bool FRisesAtLeft(const GlyphRecord* g, int rise) {
    const int w = GlyphWidth(g);
    const int rows = std::min(GlyphHeight(g), std::max(1, rise / 2));
    const int offset = g->rect.left & 7;
    if (g->bitmap == nullptr || w <= 0 || (offset + w + 7) / 8 > g->bytes_per_row) {
        return false;
    }
    int leftmost = w;
    for (int row = 0; row < rows; ++row) {
        for (int x = 0; x < leftmost; ++x) {
            if (GlyphInkAt(g, g->rect.left + x, row)) {
                leftmost = x;
                break;
            }
        }
    }
    return leftmost * kFLeftPartDenominator < w * kFLeftPartNumerator;
}

// Whether the dictionaries accept the word outright by the verifier's rank.
bool RankOutright(uint16_t v) {
    if (v != 0 && v < kRankOne) {
        v = static_cast<uint16_t>(v + kRankOne);
    }
    return v != 0 && (v >> 8) == kRankOutright;
}

// Whether the next record is cut from the same image as g (one blob read
// as several characters).
bool SharesImageWithNext(const GlyphRecord* g) {
    const GlyphRecord* n = g->next;
    return (g->flags & kGlyphContinues) != 0 && n != nullptr && g->bitmap != nullptr &&
           n->bitmap == g->bitmap && n->rect.left == g->rect.left &&
           n->rect.right == g->rect.right && n->rect.top == g->rect.top &&
           n->rect.bottom == g->rect.bottom;
}

// The other of i and l at the end of a ligature: the last record of a
// chain cut from one image, or a glyph read as one of the ligatures that
// end in either; 0 for any other.
uint8_t OtherLastLetter(uint8_t c, bool chain_end) {
    switch (c) {
        case 'i':
            return chain_end ? 'l' : 0;
        case 'l':
            return chain_end ? 'i' : 0;
        case kCodeLigatureFi:
            return kCodeLigatureFl;
        case kCodeLigatureFl:
            return kCodeLigatureFi;
        case kCodeLigatureFfi:
            return kCodeLigatureFfl;
        case kCodeLigatureFfl:
            return kCodeLigatureFfi;
        default:
            return 0;
    }
}

// Whether the word's letters as read (ligatures spelled out), signs before
// and after them left out, are a word of the main dictionary: 1 yes, 0 no,
// -1 when they cannot be asked (no letters, a sign or a digit among them, a
// capital after a small letter, too long, no dictionary).
int WordLettersKnown(const WordRecord* word) {
    constexpr size_t kMax = 2 * kLigatureWordGlyphsMax;
    std::array<uint8_t, kMax + 3> letters{};
    size_t n = 0;
    bool signs_after = false;  // signs read since the first letter
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        const uint8_t c = GlyphCode(g);
        const char* spelled = nullptr;
        for (const Ligature& l : kLigatureLetters) {
            if (l.code == c) {
                spelled = l.letters;
            }
        }
        if (spelled == nullptr && !CodeIsLetter(c)) {
            signs_after = signs_after || n > 0;
            continue;
        }
        const bool small_before = n > 0 && CodeIsLower(letters[n - 1]);
        if (signs_after || n > kMax || (small_before && spelled == nullptr && !CodeIsLower(c))) {
            return -1;
        }
        if (spelled == nullptr) {
            letters[n++] = c;
        }
        for (; spelled != nullptr && *spelled != 0; ++spelled) {
            letters[n++] = static_cast<uint8_t>(*spelled);
        }
    }
    uint32_t found = 0;
    if (n == 0 || DictWordLookupCodes(std::span<const uint8_t>(letters.data(), n), &found) != 0) {
        return -1;
    }
    return found != 0 ? 1 : 0;
}

}  // namespace

bool LigatureCandidate(const REPage* page, const WordRecord* word, const GlyphRecord* glyph) {
    if (word == nullptr || glyph == nullptr) {
        return false;
    }
    uint8_t c = GlyphCode(glyph);
    if (c == kCodeSeeAlternates && page != nullptr) {
        c = GlyphAltCode(page->alt_pool, glyph);
    }
    if (c >= kCodeLigatureFi && c <= kCodeLigatureFfl) {
        return false;  // read as one already: the word's verification tried it
    }
    // A small letter read worse than the class trees read is doubtful
    // enough; a capital or a digit, accented or not, or a class of
    // look-alike letters, is one character however poorly read.
    if (CodeIsAlnum(c)) {
        if (!CodeIsLower(c) || glyph->score <= kPoorScore) {
            return false;
        }
    } else if (c >= kAccentedCapitalFirst && c <= kAccentedCapitalLast && c != kCodeTimes) {
        return false;
    } else {
        for (const uint8_t m : LookalikeMembers(c)) {
            if (CodeIsAlnum(m)) {
                return false;
            }
        }
    }
    const int x = word->low_size;
    const int cap = word->high_size;
    if (x <= 0 || cap <= x) {
        return false;  // no heights to judge the glyph by
    }
    const int h = GlyphHeight(glyph);
    const int w = GlyphWidth(glyph);
    // The f rises about to the capitals' height; two letters of the x
    // height, one of them an i or an l, are at least three quarters of it
    // wide; three letters are not three capitals wide.
    if (2 * h < x + cap || 4 * w < 3 * x || w > 3 * cap) {
        return false;
    }
    return FRisesAtLeft(glyph, h - x);
}

bool WordLigatureRead(REPage* page, WordRecord* word, PostProcContext* verify, RELine* line) {
    if (page == nullptr || word == nullptr) {
        return false;
    }
    std::array<GlyphRecord*, kLigatureGlyphsTried> tried{};
    int candidates = 0;
    int glyphs = 0;
    for (GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        if (++glyphs > kLigatureWordGlyphsMax) {
            return false;
        }
        if (candidates < kLigatureGlyphsTried && LigatureCandidate(page, word, g)) {
            tried[static_cast<size_t>(candidates++)] = g;
        }
    }
    if (candidates == 0) {
        return false;
    }
    // The dictionaries vouch for the glyph only through letters the fonts
    // read around it.
    int letters = 0;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        if (g != tried[0] && CodeIsLetter(GlyphCode(g))) {
            ++letters;
        }
    }
    if (letters < kReadLettersMin) {
        return false;
    }
    const uint16_t flags = word->flags;
    LetterTrial trial(page, word);
    GlyphRecord* best = nullptr;
    const Ligature* best_ligature = nullptr;
    for (int i = 0; i < candidates && best == nullptr; ++i) {
        GlyphRecord* g = tried[static_cast<size_t>(i)];
        for (const Ligature& l : kLigatureLetters) {
            if (!trial.Put(g, l.letters)) {
                return false;
            }
            const uint16_t v = WordVerify(verify, page, line, word, kVerifyCheck);
            word->flags = flags;
            trial.Back();
            // Only a word the dictionaries accept outright: a reading they
            // make of several words, or with other letters changed, says
            // too little for a glyph no font read.
            if (RankOutright(v)) {
                best = g;
                best_ligature = &l;
                break;
            }
        }
    }
    if (best == nullptr) {
        return false;
    }
    // The image is taken as it came, before its letters are linked.
    const SampleProbe probe = SampleProbeMake(page, word, best);
    if (!trial.Put(best, best_ligature->letters)) {
        SampleFree(probe.sample);
        return false;
    }
    CodesSnapshot before;
    before.Take(word);
    const uint16_t v = WordVerify(verify, page, line, word, kVerifyWrite);
    if (v != 0 && trial.Reads(best_ligature->letters)) {
        trial.Keep();
        LigatureTeach(verify, page, word, probe, best, best_ligature->code);
        return true;
    }
    SampleFree(probe.sample);
    if (!before.SameChain(word)) {
        // The verifier rewrote the chain: what it wrote stays, suspect
        // unless it verified.
        trial.Keep();
        return v != 0;
    }
    // Written as other letters, or not verified: the word as it came.
    before.PutBack(word);
    trial.Back();
    word->flags = flags;
    return false;
}

namespace {

// The word with `g` given a new letter is verified and written; true when
// the letter stays (or the verifier rewrote the word's chain, whose writing
// stays). Otherwise the word is put back: g's code `was` and its flags.
bool LetterWrittenKept(REPage* page, WordRecord* word, PostProcContext* verify, RELine* line,
                       GlyphRecord* g, uint16_t was, uint16_t flags) {
    const uint8_t tried = GlyphCode(g);
    CodesSnapshot before;
    before.Take(word);
    const uint16_t written = WordVerify(verify, page, line, word, kVerifyWrite);
    if (!before.SameChain(word)) {
        return written != 0;  // the verifier rewrote the chain: what it wrote stays
    }
    if (written != 0 && GlyphCode(g) == tried) {
        return true;
    }
    before.PutBack(word);
    g->code = was;
    word->flags = flags;
    return false;
}

}  // namespace

bool WordChainLetterRead(REPage* page, WordRecord* word, PostProcContext* verify, RELine* line) {
    if (page == nullptr || word == nullptr) {
        return false;
    }
    const uint16_t flags = word->flags;
    for (GlyphRecord* first = word->first_glyph; first != nullptr;) {
        // The records cut from first's image: f's (or an ff), then the last.
        GlyphRecord* last = first;
        bool all_f = true;
        while (SharesImageWithNext(last)) {
            all_f = all_f && (GlyphCode(last) == 'f' || GlyphCode(last) == kCodeLigatureFf);
            last = last->next;
        }
        GlyphRecord* const next = last->next;
        const uint8_t other = OtherLastLetter(GlyphCode(last), last != first);
        if (other == 0 || !all_f) {
            first = next;
            continue;
        }
        // The letters as read, not as the verifier may take them (it may
        // pass one ligature for the other and keep the reading).
        if (WordLettersKnown(word) != 0) {
            return false;  // a word as read, or not one to ask
        }
        const uint16_t code = last->code;
        last->code = other;
        if (WordLettersKnown(word) != 1) {
            last->code = code;
            first = next;
            continue;
        }
        return LetterWrittenKept(page, word, verify, line, last, code, flags);
    }
    return false;
}

bool WordTallPieceRead(REPage* page, WordRecord* word, PostProcContext* verify, RELine* line) {
    if (page == nullptr || word == nullptr || word->low_size <= 0 ||
        word->high_size <= word->low_size) {
        return false;
    }
    const int x = word->low_size;
    const int cap = word->high_size;
    const uint16_t flags = word->flags;
    for (GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        const GlyphRecord* f = g->prev;
        const uint8_t c = GlyphCode(g);
        if (f == nullptr || GlyphCode(f) != 'f' || g->rect.left >= f->rect.right ||
            !CodeIsLetter(c) || std::strchr("ilbdfhkt", c) != nullptr) {
            continue;
        }
        // Cut from the f's image (their boxes overlap), standing on the
        // f's baseline and rising about to the capitals' height: no letter
        // of the x height, nor a capital after a small f.
        const int h = GlyphHeight(g);
        if (2 * h < x + cap || std::abs(g->rect.bottom - f->rect.bottom) * 4 > x) {
            continue;
        }
        const uint16_t code = g->code;
        uint8_t known = 0;
        for (const uint8_t letter : {uint8_t{'i'}, uint8_t{'l'}}) {
            g->code = letter;
            if (WordLettersKnown(word) == 1) {
                known = known == 0 ? letter : uint8_t{255};
            }
        }
        g->code = code;
        if (known == 0 || known == 255) {
            continue;  // neither makes a word, or both do
        }
        g->code = known;
        return LetterWrittenKept(page, word, verify, line, g, code, flags);
    }
    return false;
}

void LigatureReadPass(REPage* page) {
    RecognitionContext* ctx = RecognizerContextGet();
    PostProcContext* verify = SampleVerifierGet();
    if (ctx == nullptr || page == nullptr || verify == nullptr) {
        return;
    }
    void* const block_before = ctx->cur_block;
    void* const line_before = ctx->cur_line;
    void* const word_before = ctx->cur_word;
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        ctx->cur_block = b;
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            ctx->cur_line = l;
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                ctx->cur_word = w;
                if (WordChainLetterRead(page, w, verify, l) ||
                    WordTallPieceRead(page, w, verify, l)) {
                    continue;
                }
                if ((w->flags & kWordSuspect) == 0) {
                    continue;
                }
                if (WordLigatureRead(page, w, verify, l)) {
                    w->flags = static_cast<uint16_t>(w->flags & ~kWordHoldsReject);
                    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                        if (GlyphCode(g) == kCodeReject) {
                            w->flags |= kWordHoldsReject;
                        }
                    }
                }
            }
        }
    }
    ctx->cur_block = block_before;
    ctx->cur_line = line_before;
    ctx->cur_word = word_before;
}

}  // namespace qel
