/*
 * Carries the text settled on for a word back onto its chain of glyphs, and repairs letters and
 * digits that look alike. One group of functions edits only the text in a WordWorkBuffer, so its
 * results reach the glyphs through a later WordCandidatesApply. That call picks its mode from the
 * buffer's flags: text unchanged, text changed one character per glyph, or an accepted text that
 * may also join, copy and split glyphs and words. The remaining functions skip the buffer and set
 * codes on the glyphs directly, judging by neighbouring characters, glyph boxes, bitmap shapes or
 * the adjacent words of the line.
 */
#include "postproc/word_apply.h"

#include <algorithm>
#include <cstring>

#include "postproc/glyph_utils.h"
#include "postproc/shape_tests.h"
#include "postproc/word_heights.h"
#include "postproc/word_merge.h"

namespace qel {
namespace {

constexpr uint8_t kClassStemL = 1;
constexpr uint8_t kClassCapitalI = 2;
constexpr uint8_t kClassDigit3 = 3;
constexpr uint8_t kClassDigit4 = 4;
constexpr uint8_t kClassSmallL = 5;

// Both tables are indexed by the letter's offset in the alphabet: 'S' is offset 18 and gives '5'.
// A letter with no digit counterpart stands for itself, so a caller must test whether the entry is
// a digit.
constexpr char kCapitalDigits[] = "A8CDEF6H1JKLMN0PQR57UVWXY2";
constexpr char kSmallDigits[] = "a6cdef9h1jk1mn0p4r5tuvwxy2";

bool DigitClass(uint8_t k) {
    return k == kClassDigit3 || k == kClassDigit4;
}

bool SmallVowel(const PostProcContext* c, uint8_t ch) {
    // IsSmall has to be tested first, as it keeps the index into letter_kinds within the small
    // letters.
    return IsSmall(ch) && c->letter_kinds[ch - 'a'] == 3;
}

// The character of WordText at i, a space outside the text.
uint8_t At(const WordWorkBuffer* b, int i) {
    if (i < 0 || i >= kWordCharsMax) {
        return ' ';
    }
    // A terminator anywhere before i puts i outside the text, so leftovers behind the end of a
    // shorter word are not read as neighbours.
    for (int k = 0; k < i; ++k) {
        if (b->text[k] == 0) {
            return ' ';
        }
    }
    return b->text[i] == 0 ? ' ' : b->text[i];
}

// Lowers a high score by one step, to just above the next threshold down. With 120, 80 and 60, a
// score of 200 becomes 81, 100 becomes 61, and 70 stays. The thresholds are expected in descending
// order.
void ScoreRule(GlyphRecord* g, uint8_t t1, uint8_t t2, uint8_t t3) {
    if (g->score > t1) {
        g->score = static_cast<uint8_t>(t2 + 1);
    } else if (g->score > t2) {
        g->score = static_cast<uint8_t>(t3 + 1);
    }
}

// The i-dot test of a glyph: its measure, or 0 when it has none.
uint16_t WaistOf(PostProcContext* c, WordWorkBuffer* b, GlyphRecord* g, Status* failed) {
    uint16_t measure = 0;
    const Status st = StemWaistRatio(g, b->word, b, c, &measure);
    // A failed measurement is reported through *failed and answered as 0, which misses both ranges
    // StemChoice tests, so the character stays as it was.
    if (st != 0) {
        *failed = st;
        return 0;
    }
    return measure;
}

// AcceptedWalk marks the first two pieces of a copied glyph itself, so looking at the previous
// glyph as well covers a third piece. The glyph right after a marked one counts too.
bool SplitPiece(const GlyphRecord* g) {
    return (g->flags & kGlyphSplitPiece) != 0 ||
           (g->prev != nullptr && (g->prev->flags & kGlyphSplitPiece) != 0);
}

// The contextual choice among 1, I, i and l of mode B.
uint8_t StemChoice(PostProcContext* c, WordWorkBuffer* b, GlyphRecord* g, int p, int glyphs,
                   Status* failed) {
    // The neighbours come from the buffer's text, not from the glyphs. The caller stores the
    // answer on the glyph only, so a choice made at one position does not influence the next.
    const uint8_t now = At(b, p);
    const uint8_t prev2 = At(b, p - 2);
    const uint8_t prev = At(b, p - 1);
    const uint8_t next = At(b, p + 1);
    const uint8_t next2 = At(b, p + 2);
    const bool alpha = (b->kind & kKindAlpha) != 0;
    switch (now) {
        case '1':
            if (alpha && IsSmall(prev) && IsSmall(next)) {
                return 'l';
            }
            return now;
        case 'I': {
            const uint8_t own = GlyphCode(g);
            if (own >= 191 && own <= 194 &&
                ((!IsAlnum(prev2) && IsLetter(prev) && IsSmall(next) && IsSmall(next2)) ||
                 (IsSmall(prev2) && IsSmall(prev) && IsLetter(next) && IsSmall(next2)) ||
                 (IsSmall(prev) && IsLetter(next)))) {
                return 'l';
            }
            return now;
        }
        case 'i':
            if (SmallVowel(c, prev) && SmallVowel(c, next) && !SplitPiece(g)) {
                const uint16_t m = WaistOf(c, b, g, failed);
                // The measure is a whole number, so this range admits exactly 1.
                if (m >= 1 && m < 2) {
                    return 'l';
                }
            }
            return now;
        case 'l':
            // The second stroke of a standalone "Il" follows the first, giving "II"; a letter on
            // either side of the pair prevents it.
            if (prev == 'I' && !IsLetter(next) && !IsLetter(prev2)) {
                return 'I';
            }
            if ((b->flags & kWorkCaps) != 0 && alpha && !IsSmall(prev) && !IsSmall(next)) {
                return 'I';
            }
            // The kind must equal kKindNumeric exactly here, whereas alpha above is a bit test
            // that allows other bits beside it.
            if (b->kind == kKindNumeric && (IsDigit(prev) || IsDigit(next))) {
                return '1';
            }
            if (prev == '-' && next == ' ') {
                return 'I';
            }
            // An l turns into an i only on strong evidence: at least seven glyphs, small vowels on
            // both sides, another one two places away, and a measure of 7 or more.
            if (glyphs >= 7 && SmallVowel(c, prev) && SmallVowel(c, next) &&
                (SmallVowel(c, prev2) || SmallVowel(c, next2)) && !SplitPiece(g)) {
                if (WaistOf(c, b, g, failed) >= 7) {
                    return 'i';
                }
            }
            return now;
        default:
            return now;
    }
}

// The entries of the recognizer's glyph groups that name the old word and a
// glyph now in the new word are pointed at the new word.
void GlyphGroupsRetarget(PostProcContext* c, const WordRecord* old_word, WordRecord* fresh) {
    // Membership is decided by walking the new word's chain and comparing pointers, so this must
    // run after the split has moved the glyphs over. Entries for glyphs left in the old word keep
    // pointing there.
    auto in_fresh = [&](const GlyphRecord* g) {
        for (const GlyphRecord* x = fresh->first_glyph; x != nullptr; x = x->next) {
            if (x == g) {
                return true;
            }
        }
        return false;
    };
    for (GlyphGroup* gg = c->glyph_groups; gg != nullptr; gg = gg->next) {
        if (gg->word == old_word && in_fresh(gg->glyph)) {
            gg->word = fresh;
        }
        for (GlyphGroupPlaces* p = gg->places; p != nullptr; p = p->next) {
            for (int i = 0; i < 5; ++i) {
                if (p->words[i] == old_word && p->glyphs[i] != nullptr && in_fresh(p->glyphs[i])) {
                    p->words[i] = fresh;
                }
            }
        }
    }
}

// State shared by the walks of one WordCandidatesApply call. A failure stored in status does not
// stop a walk and is not cleared by a later success, so the caller still learns of it at the end;
// a later failure replaces it.
struct ApplyRun {
    PostProcContext* c;
    WordWorkBuffer* b;
    uint8_t t1;
    uint8_t t2;
    uint8_t t3;
    Status status;
};

// Mode C over the glyphs of a word from g on, from the output position p;
// answers the position after them. *word may become the last part of a split.
int AcceptedWalk(ApplyRun& run, WordRecord** word, GlyphRecord* g, int p) {
    PostProcContext* c = run.c;
    WordWorkBuffer* b = run.b;
    WordRecord* w = *word;
    // Read once, from the word the walk starts in, so the parts split off later are treated by the
    // same rule.
    const bool numeric_field = (w->flags & kWordNumeric) != 0;
    // Glyphs and text advance together, and the walk ends with whichever runs out first. Glyphs
    // beyond the end of the text keep their codes.
    while (g != nullptr && p < kWordCharsMax && b->text[p] != 0) {
        const uint8_t a = b->applied[p];
        if ((a & kAppliedDoubt) != 0) {
            g->flags |= kGlyphDoubt;
        }
        // Compares with the glyph's old code, so it must come before any GlyphCodeSet below;
        // afterwards the two would agree and the score would stay untouched.
        if (numeric_field && GlyphCode(g) != b->text[p]) {
            ScoreRule(g, run.t1, run.t2, run.t3);
        }
        // Two glyphs answer for one character, so the text advances by one place only. The walk
        // continues from the record the join returned, as that is the one now linked to what
        // follows.
        if ((a & kAppliedJoinNext) != 0) {
            GlyphRecord* joined = WordGlyphPairJoin(c, w, g);
            if (joined != nullptr) {
                GlyphCodeSet(joined, b->text[p]);
                g = joined;
            }
            g = g->next;
            ++p;
            continue;
        }
        if ((a & (kAppliedTwo | kAppliedThree)) == 0) {
            if (GlyphCode(g) == kCodeReject) {
                // The test for zero keeps the unsigned score from wrapping round to 255, the value
                // given to rejects.
                if (g->score > 0) {
                    --g->score;
                }
                g->flags |= kGlyphWasReject;
            }
            GlyphCodeSet(g, b->text[p]);
            g = g->next;
            ++p;
            continue;
        }
        const uint8_t here = b->text[p];
        const uint8_t after = p + 1 < kWordCharsMax ? b->text[p + 1] : 0;
        // One glyph covers two places of text, one of them a space, which gets no glyph of its
        // own. For "of the" with the f marked, here is 'f' and after is ' ': the f keeps its
        // letter, the cut falls behind it, and p moves from 1 to 3, onto the 't'. When the space
        // comes first, the glyph takes the character after it and the cut falls before the glyph.
        if ((b->flags & kWorkSplits) != 0 && (here == ' ' || after == ' ')) {
            GlyphRecord* cut = g;
            if (here == ' ') {
                GlyphCodeSet(g, after);
                cut = g->prev;
            } else {
                GlyphCodeSet(g, here);
            }
            ++p;
            // Fetched before WordSplit reworks the chain, since g itself may become the last glyph
            // of the first part.
            GlyphRecord* next_glyph = g->next;
            // There is nothing to cut when the space stands before the first glyph; both places of
            // text are still consumed.
            if (cut != nullptr) {
                WordRecord* second = w;
                const Status st = WordSplit(cut, &second, c);
                if (st == 0) {
                    // The first part gets its character rules now, because the final call in
                    // WordCandidatesApply covers only b->word, which moves on to the last part.
                    WordCharRulesApply(b, c, w);
                    GlyphGroupsRetarget(c, w, second);
                    if (c->line != nullptr) {
                        ++c->line->word_count;
                    }
                    // In the walk over the hyphen-joined next word, w is not b->word, and b->word
                    // must then stay with the word being applied.
                    if (b->word == w) {
                        b->word = second;
                    }
                    w = second;
                    *word = second;
                } else if (st != kWordSplitNothing) {
                    // An answer of kWordSplitNothing is no failure: the word simply goes on whole.
                    // Any other status marks it suspect and is passed up.
                    w->flags |= kWordSuspect;
                    run.status = st;
                }
            }
            g = next_glyph;
            ++p;
            continue;
        }
        // The glyph becomes two or three characters of one image.
        GlyphCodeSet(g, here);
        // With kAppliedTwo at p = 3, the glyph takes text[3], one copy takes text[4], and p
        // becomes 5. With kAppliedThree there are two copies and p becomes 6.
        const int extra = (a & kAppliedTwo) != 0 ? 1 : 2;
        GlyphRecord* last = g;
        for (int k = 0; k < extra; ++k) {
            GlyphRecord* copy = GlyphCopyAfter(c, last);
            // When a copy can't be made, the original glyph becomes a reject with the highest
            // score and the word is marked unknown. The text position below still moves past all
            // the characters meant for it, so the following glyphs stay in step.
            if (copy == nullptr) {
                GlyphCodeSet(g, kCodeReject);
                g->score = 255;
                w->flags |= kWordUnknown | kWordSuspect;
                break;
            }
            const int at = p + 1 + k;
            GlyphCodeSet(copy, at < kWordCharsMax && b->text[at] != 0 ? b->text[at] : kCodeReject);
            // The copies are counted here by hand, so glyph_count keeps matching the chain.
            ++w->glyph_count;
            if (k == 0) {
                g->flags |= kGlyphSplitPiece;
                copy->flags |= kGlyphSplitPiece;
            }
            last = copy;
        }
        p += 1 + extra;
        g = last->next;
    }
    return p;
}

}  // namespace

namespace verify {

// A missing word or an empty chain answers kCodeReject, the same value WordLetterDigitFix uses for
// a neighbour too far away to matter.
uint8_t WordFirstCode(const WordRecord* w) {
    return w != nullptr && w->first_glyph != nullptr ? GlyphCode(w->first_glyph) : kCodeReject;
}

uint8_t WordLastCode(const WordRecord* w) {
    const GlyphRecord* g = w != nullptr ? WordLastGlyph(w) : nullptr;
    return g != nullptr ? GlyphCode(g) : kCodeReject;
}

}  // namespace verify

// Writes b->text onto the glyphs of b->word and finishes with the word's character rules. A buffer
// without a word is no error and answers 0. The status returned is the last failure met; the work
// goes on past it, so the glyphs may have changed even when it is not 0.
Status WordCandidatesApply(PostProcContext* c, WordWorkBuffer* b) {
    WordRecord* word = b->word;
    if (word == nullptr) {
        return 0;
    }
    b->flags |= kWorkVotes;
    ApplyRun run{c, b, 120, 80, 60, 0};
    SuspectThresholdsGet(&run.t1, &run.t2, &run.t3);
    const bool numeric_field = (word->flags & kWordNumeric) != 0;
    // The text stands as it was, so codes are left alone except for glyphs still at kCodeSeeAlts.
    // Doubt marks are taken over here only for verified words, while the two other modes take them
    // over regardless.
    if ((b->flags & kWorkTextChanged) == 0) {
        int p = 0;
        for (GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next, ++p) {
            if ((word->flags & kWordVerified) != 0 && p < kWordCharsMax &&
                (b->applied[p] & kAppliedDoubt) != 0) {
                g->flags |= kGlyphDoubt;
            }
            // The reading was kept as it stood, and it stood on this glyph's
            // first alternate: the glyph takes that reading, or the final
            // dictionary pass would turn the unresolved glyph into a reject.
            if (GlyphCode(g) == kCodeSeeAlts && p < kWordCharsMax && p < b->profile_len &&
                b->text[p] != 0 && b->text[p] != kCodeReject && b->text[p] != kCodeSeeAlts) {
                GlyphCodeSet(g, b->text[p]);
            }
            // In a numeric field that was not accepted, a letter is scored just under a reject,
            // 254 against 255.
            if (numeric_field && (b->flags & kWorkAccepted) == 0) {
                const uint8_t code = GlyphCode(g);
                if (code == kCodeReject) {
                    g->score = 255;
                } else if (IsLetter(code)) {
                    g->score = 254;
                }
            }
        }
        WordCharRulesApply(b, c, word);
    } else if ((b->flags & kWorkAccepted) == 0) {
        // Mode B pairs one glyph with one character, so no joins, copies or splits happen here.
        // The glyph count is taken once, for the long-word test in StemChoice.
        const int glyphs = WordGlyphsCount(word);
        int p = 0;
        for (GlyphRecord* g = word->first_glyph; g != nullptr && p < kWordCharsMax && b->text[p] != 0;
             g = g->next, ++p) {
            if ((b->applied[p] & kAppliedDoubt) != 0) {
                g->flags |= kGlyphDoubt;
            }
            if (GlyphCode(g) == kCodeReject && g->score > 0) {
                --g->score;
            }
            const uint8_t fresh = b->text[p];
            // The scores are judged on the text's character and the glyph's old code, so this has
            // to precede the GlyphCodeSet below. StemChoice may then store a different character
            // than the one scored.
            if (numeric_field) {
                if (fresh == kCodeReject) {
                    g->score = 255;
                } else if (IsLetter(fresh)) {
                    g->score = 254;
                } else if (GlyphCode(g) != fresh) {
                    ScoreRule(g, run.t1, run.t2, run.t3);
                }
            }
            GlyphCodeSet(g, StemChoice(c, b, g, p, glyphs, &run.status));
        }
        WordCharRulesApply(b, c, word);
    } else {
        // Cleared before the walk and not after it, because the walk sets it again when a glyph
        // can't be copied.
        word->flags &= static_cast<uint16_t>(~kWordUnknown);
        WordRecord* w = word;
        int p = AcceptedWalk(run, &w, w->first_glyph, 0);
        if ((b->flags & kWorkMergeNext) != 0 && w->next != nullptr) {
            // The last glyph must be remembered before the merge: afterwards it sits in the middle
            // of the chain and marks where the added glyphs begin. w is the last part if the walk
            // has split the word.
            GlyphRecord* join_at = WordLastGlyph(w);
            WordsMerge(w, w->next);
            if (c->line != nullptr && c->line->word_count > 0) {
                --c->line->word_count;
            }
            // The walk goes on into the merged glyphs.
            if (join_at != nullptr) {
                p = AcceptedWalk(run, &w, join_at->next, p);
            }
        }
        // What is left of the text from p on belongs to the next word, whose glyphs are walked
        // with a local pointer, so splits there do not move b->word. The flag is up only during
        // this walk.
        if ((b->flags & kWorkHyphenJoin) != 0 && b->next_word != nullptr) {
            b->flags |= kWorkWalkingNext;
            WordRecord* next = b->next_word;
            AcceptedWalk(run, &next, next->first_glyph, p);
            b->flags &= static_cast<uint16_t>(~kWorkWalkingNext);
        }
        // After splits b->word is the last part; the earlier parts had their rules applied as they
        // were cut off.
        WordCharRulesApply(b, c, b->word);
    }
    b->flags &= static_cast<uint16_t>(~kWorkWalkingNext);
    return run.status;
}

void WordLetterDigitFix(PostProcContext* c, WordWorkBuffer* b) {
    using verify::WordFirstCode;
    using verify::WordLastCode;
    uint8_t* s = b->text;
    int n = 0;
    while (n < kWordCharsMax && s[n] != 0) {
        ++n;
    }
    if (n == 0) {
        return;
    }
    // Both lookups answer 0 outside their range, so the tests below may look past either end of
    // the word without bounds checks of their own.
    auto at = [&](int i) -> uint8_t { return i >= 0 && i < n ? s[i] : 0; };
    auto cls = [&](int i) -> uint8_t { return i >= 0 && i < kWordPositions ? b->pos_class[i] : 0; };
    if (n == 1) {
        const uint8_t ch = s[0];
        if (ch != 'I' && ch != '1' && ch != 'l') {
            return;
        }
        if (cls(0) == kClassCapitalI) {
            s[0] = 'I';
            return;
        }
        if (cls(0) == kClassSmallL) {
            s[0] = 'l';
            return;
        }
        const WordRecord* w = b->word;
        const GlyphRecord* g = w != nullptr ? w->first_glyph : nullptr;
        if (g == nullptr) {
            return;
        }
        const WordRecord* before = b->prev_word;
        const WordRecord* after = w->next;
        constexpr int kFar = 16384;
        // A missing neighbour counts as very far away, so the other one decides. Boxes that
        // overlap, or no neighbour at all, leave the character as it is.
        const int gp = before != nullptr ? g->rect.left - before->rect.right : kFar;
        const int gn = after != nullptr ? after->rect.left - g->rect.right : kFar;
        if (gp < 0 || gn < 0 || (before == nullptr && after == nullptr)) {
            return;
        }
        // Half the word's high size, rounded up: 31 gives 16. A gap below it makes a neighbour
        // close.
        const int half = (w->high_size + 1) / 2;
        if (std::min(gp, gn) <= half) {
            const uint8_t pc = gp < half ? WordLastCode(before) : kCodeReject;
            const uint8_t nc = gn < half ? WordFirstCode(after) : kCodeReject;
            // A digit at the facing end of either close neighbour makes a 1. Failing that, the
            // nearer neighbour decides, the following word winning a tie, and a small letter there
            // makes an I. With gaps of 3 before and 12 after, the previous word's last character
            // is the one looked at.
            if (IsDigit(pc) || IsDigit(nc)) {
                s[0] = '1';
            } else if (IsSmall(gn <= gp ? nc : pc) && !DigitClass(cls(0))) {
                s[0] = 'I';
            }
            return;
        }
        s[0] = DigitClass(cls(0)) ? '1' : 'I';
        return;
    }
    (void)c;
    // Going from right to left lets a repaired character support the one before it. In "l,l5" the
    // second l becomes 1 because of the 5, and the first then sees a digit behind the comma,
    // giving "1,15".
    for (int i = n - 1; i >= 0; --i) {
        switch (s[i]) {
            case '0':
                // Only inside a word of four or more characters with capitals on both sides:
                // "R0AD" becomes "ROAD".
                if (i > 0 && i < n - 1 && n >= 4 && IsCapital(at(i - 1)) && IsCapital(at(i + 1))) {
                    s[i] = 'O';
                }
                break;
            case '1':
                if (n == 4 && i == 3 && s[0] == 'I' && s[1] == '\'' && s[2] == '1') {
                    s[2] = s[3] = 'l';
                    return;
                }
                // In "wa11s" the second 1 is followed by s and preceded by another 1 with a small
                // letter before it, so it turns into l. The first 1 then stands between two small
                // letters and follows, giving "walls".
                if (IsSmall(at(i + 1))) {
                    if ((i > 0 && IsSmall(at(i - 1))) ||
                        (i > 2 && IsSmall(at(i - 2)) && at(i - 1) == '1')) {
                        s[i] = 'l';
                    }
                } else if (i >= 1 && IsCapital(at(i + 1)) && IsCapital(at(i - 1)) &&
                           !DigitClass(cls(i))) {
                    // Between two capitals, as in "V1P", unless the position's class is one of the
                    // digit classes.
                    s[i] = 'I';
                }
                break;
            case 'O':
                // "2O," becomes "20,". A letter behind the O keeps it a letter.
                if (i > 0 && IsDigit(at(i - 1)) && (i == n - 1 || !IsLetter(at(i + 1)))) {
                    s[i] = '0';
                }
                break;
            case 'l': {
                // The two-letter words "ln", "lt" and "lf" become "In", "It" and "If".
                if (n == 2 && i == 0 && (s[1] == 'n' || s[1] == 't' || s[1] == 'f')) {
                    s[0] = 'I';
                    return;
                }
                // "lst" becomes "1st", also with a full stop or comma behind it.
                if (i == 0 && (n == 3 || (n == 4 && (s[3] == '.' || s[3] == ','))) && s[1] == 's' &&
                    s[2] == 't') {
                    s[0] = '1';
                    return;
                }
                const bool digit_after = IsDigit(at(i + 1)) && (i == 0 || !IsAlnum(at(i - 1)));
                // The last alternative serves two strokes in a row. In "2ll.5" the second l is
                // accepted because an l with a digit before it precedes it; the first l then lies
                // between digits and is changed by the closing test of this loop, giving "211.5".
                const bool decimal = IsDigit(at(i + 2)) && (at(i + 1) == '.' || at(i + 1) == ',') &&
                                     (i == 0 || IsDigit(at(i - 1)) ||
                                      (i >= 2 && at(i - 1) == 'l' && IsDigit(at(i - 2))));
                const bool range = IsDigit(at(i + 2)) && IsDigit(at(i + 3)) &&
                                   (at(i + 1) == '-' || at(i + 1) == '/') &&
                                   (i == 0 || IsDigit(at(i - 1)));
                if (digit_after || decimal || range) {
                    s[i] = '1';
                } else if (i < 3 && (i == n - 1 || (i == n - 2 && (at(i + 1) == '.' ||
                                                                      at(i + 1) == ','))) &&
                           (cls(i) == 0 || cls(i) == kClassStemL)) {
                    // A run of one to three l's that makes up the whole word, bar one closing full
                    // stop or comma, is read as capital I's: "lll." becomes "III.".
                    bool all = true;
                    for (int k = 0; k <= i; ++k) {
                        all = all && s[k] == 'l';
                    }
                    if (all) {
                        for (int k = 0; k <= i; ++k) {
                            s[k] = 'I';
                        }
                    }
                }
                break;
            }
            default:
                break;
        }
        if (s[i] == 'I' || s[i] == 'l') {
            const bool between = i >= 1 && IsDigit(at(i + 1)) && IsDigit(at(i - 1));
            const bool decimal = IsDigit(at(i + 2)) && (at(i + 1) == '.' || at(i + 1) == ',') &&
                                 (i == 0 || IsDigit(at(i - 1)));
            const bool range = IsDigit(at(i + 2)) && IsDigit(at(i + 3)) &&
                               cls(i) != kClassCapitalI && (at(i + 1) == '-' || at(i + 1) == '/') &&
                               (i == 0 || IsDigit(at(i - 1)));
            if (between || decimal || range) {
                s[i] = '1';
            }
        }
    }
}

// Rewrites the text in place as a figure, turning letters into their digits and unsuitable marks
// into rejects. "l2S" becomes "125" and sets kWorkAccepted; "A12" keeps its A and does not. The
// text is rewritten in either case, so a caller that needs the old reading must keep its own copy.
void WordDigitReadingBuild(WordWorkBuffer* b) {
    uint8_t* s = b->text;
    bool clean = true;
    for (int i = 0; i < kWordCharsMax && s[i] != 0; ++i) {
        uint8_t ch = s[i];
        if (ch < 32) {
            ch = kCodeReject;
        } else if (ch <= 64) {
            if (ch == '!' || ch == '&' || ch == '\'' || ch == '?' || ch == '@') {
                ch = kCodeReject;
            }
        } else if (IsCapital(ch)) {
            ch = static_cast<uint8_t>(kCapitalDigits[ch - 'A']);
        } else if (IsSmall(ch)) {
            ch = static_cast<uint8_t>(kSmallDigits[ch - 'a']);
        } else if (ch == '\\' || ch == '^' || ch == '_' || ch == '`' || ch == '|') {
            ch = kCodeReject;
        } else if (ch >= 127 && ch != 156 && ch != 158 && ch != 189 && ch != 190 && ch != 223 &&
                   ch != 248) {
            ch = kCodeReject;
        }
        s[i] = ch;
        if (ch == kCodeReject || IsLetter(ch)) {
            clean = false;
        }
    }
    if (clean) {
        b->flags |= kWorkAccepted;
    }
}

namespace {

// The digit a letter stands for inside a figure; 0 when it stands for none.
uint8_t LetterDigit(uint8_t ch) {
    char d = 0;
    if (IsCapital(ch)) {
        d = kCapitalDigits[ch - 'A'];
    } else if (IsSmall(ch)) {
        d = kSmallDigits[ch - 'a'];
    }
    // A letter that stands for itself in the table fails the digit test and gives 0: 'S' yields
    // '5', but 't' yields 0.
    return IsDigit(static_cast<uint8_t>(d)) ? static_cast<uint8_t>(d) : 0;
}

// A figure closed by a percent sign ("S0%", "l2.S%", "S%" read from "5%"):
// nothing but digits, separators and letters that stand for digits before
// the sign, and only closing marks (or rejects, or a degree sign read from
// the rest of a per mille sign) after it. Its letters are digits: no word is
// spelt with a percent sign. Small letters only beside a real digit or
// alone ("s%"): "lo%" is more likely a "log" whose g went wrong.
void PercentFigureFix(uint8_t* s, int n) {
    int p = n - 1;
    // The test for 0 is needed because strchr also finds a string's terminator, so a zero would
    // pass for a closing mark.
    while (p >= 0 && s[p] != 0 && std::strchr("?!.,;:)", s[p]) != nullptr) {
        --p;
    }
    while (p >= 0 && (s[p] == kCodeReject || s[p] == 248)) {
        --p;
    }
    if (p < 1 || s[p] != '%') {
        return;
    }
    bool digits = false;
    // Everything before the sign is checked before anything is written, so one unsuitable
    // character leaves the whole text alone. For "l2.S%" p is 4, the 2 sets digits, and the second
    // loop writes "12.5%".
    for (int i = 0; i < p; ++i) {
        if (!IsDigit(s[i]) && LetterDigit(s[i]) == 0 && !((s[i] == '.' || s[i] == ',') && i > 0)) {
            return;
        }
        digits = digits || IsDigit(s[i]);
    }
    for (int i = 0; i < p; ++i) {
        if (const uint8_t d = LetterDigit(s[i]); d != 0 && (digits || p == 1 || IsCapital(s[i]))) {
            s[i] = d;
        }
    }
}

}  // namespace

void NumberLookalikesFix(uint8_t* s, int n) {
    // Runs first, so the digits it restores count towards the two that the rest of this function
    // requires.
    PercentFigureFix(s, n);
    auto digit = [&](int i) { return i >= 0 && i < n && IsDigit(s[i]); };
    auto separator = [&](int i) { return i >= 0 && i < n && (s[i] == ',' || s[i] == '.'); };
    int digits = 0;
    for (int i = 0; i < n; ++i) {
        digits += IsDigit(s[i]) ? 1 : 0;
    }
    if (digits < 2) {
        return;
    }
    // Works from left to right on the text as repaired so far, so a restored digit carries the
    // next letter: in "12SO" the S becomes 5, and the O then follows a digit, giving "1250".
    for (int i = 0; i < n; ++i) {
        const uint8_t d = LetterDigit(s[i]);
        if (d == 0) {
            continue;
        }
        const bool capital = IsCapital(s[i]);
        const bool after_digit = digit(i - 1) || (separator(i - 1) && digit(i - 2));
        const bool before_digit = digit(i + 1) || (separator(i + 1) && digit(i + 2));
        // A capital after a digit: "58S7", "2T0.01"; a small letter only
        // between digits ("93s8"), so "1990s" keeps its s.
        if (capital ? after_digit : after_digit && before_digit) {
            s[i] = d;
        }
    }
    // A capital leading a figure written with separators ("T4,787.63"), once
    // the letters inside it are digits again; not "B-220" or "A4".
    bool formatted = false;
    for (int i = 1; i < n; ++i) {
        formatted = formatted || (separator(i) && digit(i - 1) && digit(i + 1));
    }
    // In "T4,S87" the loop above first turns the S into 5; only then does the comma stand between
    // two digits, and the T may become 7, giving "74,587".
    if (n > 1 && IsCapital(s[0]) && digit(1) && formatted && LetterDigit(s[0]) != 0) {
        s[0] = LetterDigit(s[0]);
    }
}

void NumberLookalikesFix(WordWorkBuffer* b) {
    int n = 0;
    while (n < kWordCharsMax && b->text[n] != 0) {
        ++n;
    }
    NumberLookalikesFix(b->text, n);
}

namespace {

// Readings a tailed Q is given: the rounds, and the q whose tail hangs the
// same way (not g: the ear of some faces' g reaches as high as a capital).
bool TailedRoundReading(uint8_t code) {
    return code == '0' || code == 'O' || code == 'o' || code == 'D' || code == 'q' ||
           (code >= 217 && code <= 220);
}

}  // namespace

void WordTailedRoundsFix(const PostProcContext* c, WordRecord* w) {
    // A short word's own sizes take the tail in; its line's are the truer.
    auto size = [](int word, int line) { return line > 0 ? std::min(word, line) : word; };
    // The line's size is used only when it is known and smaller than the word's own.
    const int cap = size(w->high_size, c != nullptr ? c->line_high : 0);
    const int x = size(w->low_size, c != nullptr ? c->line_low : 0);
    for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        // A Q rarely follows a digit in a word ("50" with a blot under its 0).
        const uint8_t reading = GlyphCodeRead(c, g);
        if (!TailedRoundReading(reading) || GlyphOwnsBitmap(g) == 0 ||
            (g->prev != nullptr && IsDigit(GlyphCodeRead(c, g->prev)))) {
            continue;
        }
        long sum = 0;
        int n = 0;
        int cap_top = -1;  // the highest top of the capitals and digits beside it
        for (const GlyphRecord* o = w->first_glyph; o != nullptr; o = o->next) {
            const uint8_t code = GlyphCodeRead(c, o);
            // Other glyphs with a round reading are left out of the baseline, since they may have
            // tails themselves and would pull it down.
            if (o == g || TailedRoundReading(code) || GlyphOwnsBitmap(o) == 0 ||
                CharBaselineKind(code) != 1) {
                continue;
            }
            sum += o->rect.bottom;
            ++n;
            if ((IsCapital(code) || IsDigit(code)) && (cap_top < 0 || o->rect.top < cap_top)) {
                cap_top = o->rect.top;
            }
        }
        // With no other glyph to give a baseline, the tail can't be measured and the reading
        // stays.
        if (n == 0) {
            continue;
        }
        const int base = static_cast<int>(sum / n);
        const int tail = g->rect.bottom - base;
        // The tail must reach at least 3 below the baseline and a fifth of the x-height: with x at
        // 20, a tail of 3 is too short and 4 is enough.
        if (tail < 3 || 5 * tail < x) {
            continue;
        }
        // Its top at the capitals' height, and not above it by more than
        // half the tail (a round only bigger than its neighbours): by the
        // capitals and digits beside it, else by the sizes (above the middle
        // of the x-height and the cap height).
        const int top = base - g->rect.top;
        // A q is taken for a Q only beside capitals or digits.
        const bool capital_high =
            cap_top >= 0 ? g->rect.top <= cap_top + std::max(2, tail / 4) &&
                               cap_top - g->rect.top <= tail / 2
                         : reading != 'q' && 2 * top > cap + x && top <= cap + tail / 2;
        // With cap_top at 100 and a tail of 8, a top from 96 to 102 passes.
        if (capital_high) {
            GlyphCodeSet(g, 'Q');
        }
    }
}

// Turns a 7 between two digits into a slash when its box reaches beyond both neighbours, above and
// below. Real sevens stand level with the digits beside them and keep their reading.
void WordSlashSevensFix(const PostProcContext* c, WordRecord* w) {
    for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        const GlyphRecord* p = g->prev;
        const GlyphRecord* n = g->next;
        if (p == nullptr || n == nullptr || GlyphCodeRead(c, g) != '7' ||
            !IsDigit(GlyphCodeRead(c, p)) || !IsDigit(GlyphCodeRead(c, n)) ||
            GlyphOwnsBitmap(g) == 0) {
            continue;
        }
        const int base = std::max(p->rect.bottom, n->rect.bottom);
        const int top = std::min(p->rect.top, n->rect.top);
        const int below = g->rect.bottom - base;
        // The overhang below must be at least 2, or a twelfth of the low size when that is more: 3
        // for a size of 36. Above, any excess will do.
        if (below >= std::max(2, w->low_size / 12) && g->rect.top < top) {
            GlyphCodeSet(g, '/');
        }
    }
}

void WordStemBowlsFix(const PostProcContext* c, WordRecord* w) {
    for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        const uint8_t reading = GlyphCodeRead(c, g);
        // The order matters: the bits are fetched only for a glyph that has an S reading and owns
        // its bitmap.
        if ((reading == 'S' || reading == 's') && GlyphOwnsBitmap(g) != 0 &&
            StemBowlShapeIs(GlyphBitsOf(c, g))) {
            GlyphCodeSet(g, 'b');
        }
    }
}

void WordNumberLookalikesFix(WordRecord* w) {
    uint8_t codes[kWordCharsMax];
    int n = 0;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        if (n == kWordCharsMax) {
            // A word with more glyphs than the array holds is left entirely unchanged.
            return;
        }
        codes[n++] = GlyphCode(g);
    }
    NumberLookalikesFix(codes, n);
    int i = 0;
    for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next, ++i) {
        // The fix keeps the number of characters, so index i still belongs to the same glyph. Only
        // codes that differ are written back.
        if (codes[i] != GlyphCode(g)) {
            GlyphCodeSet(g, codes[i]);
        }
    }
}

// A looser map than LetterDigit, for places where the context already calls for a figure. A
// character that is already a digit gives 0, meaning there is nothing to change.
uint8_t FigureLookalike(uint8_t c) {
    if (const uint8_t d = LetterDigit(c); d != 0) {
        return d;
    }
    switch (c) {
        case 't':
        case 'j':
        case '|':
        case '!':
            return '1';
        case 'a':
        case 'A':
            return '4';
        case 'D':
            return '0';
        default:
            return 0;
    }
}

namespace {

// The capital of a word of two glyphs, a capital and one more; else 0.
uint8_t CodeCapital(const WordRecord* w) {
    const GlyphRecord* g = w != nullptr ? w->first_glyph : nullptr;
    if (g == nullptr || g->next == nullptr || g->next->next != nullptr ||
        !IsCapital(GlyphCode(g))) {
        return 0;
    }
    return GlyphCode(g);
}

bool IsFigureCode(const WordRecord* w, uint8_t capital) {
    // CodeCapital must match before the second glyph is read: a capital other than 0 proves that
    // the word and both its glyphs exist.
    return capital != 0 && CodeCapital(w) == capital && IsDigit(GlyphCode(w->first_glyph->next));
}

// Whether c is read where the capital stands: its small form, or for a Q
// another round letter (a Q of a monospaced face reads g). Only the Q takes
// the others' places, so two siblings never trade capitals; a figure that
// begins "02" stays one.
bool CapitalLookalike(uint8_t capital, uint8_t c) {
    if (c == ToSmall(capital)) {
        return true;
    }
    return capital == 'Q' && std::strchr("qgOoGD", c) != nullptr;
}

}  // namespace

void WordSentenceInitialIFix(const WordRecord* before, WordRecord* w) {
    GlyphRecord* g = w != nullptr ? w->first_glyph : nullptr;
    bool opens = false;
    while (g != nullptr && (GlyphCode(g) == '"' || GlyphCode(g) == '\'' || GlyphCode(g) == '(')) {
        opens = true;
        g = g->next;
    }
    if (g == nullptr || GlyphCode(g) != 'l' || g->next == nullptr) {
        return;
    }
    const uint8_t n = GlyphCode(g->next);
    // An l before a vowel, l or y may well begin a real word, as in "like", so only other small
    // letters count: "ln" at a sentence start becomes "In".
    if (!IsSmall(n) || std::strchr("aeiouly", n) != nullptr) {
        return;
    }
    // An opening quote or bracket is enough by itself. Otherwise the previous word must end in a
    // sentence mark, so a word with none before it stays unchanged.
    if (!opens) {
        const uint8_t end = before != nullptr ? verify::WordLastCode(before) : 0;
        if (end != '.' && end != '!' && end != '?') {
            return;
        }
    }
    GlyphCodeSet(g, 'I');
}

// Repairs two-glyph codes, a capital and a figure, by the words directly beside them. A word needs
// an intact neighbour to learn from: beside "A1", "Al" becomes "A1", and beside "Q1", "g2" becomes
// "Q2".
void LineSiblingCodesFix(RELine* line) {
    bool changed = true;
    // Repairs spread to the right within one round but only one word to the left per round. In "AS
    // Al A1" the first round mends "Al" and the second turns "AS" into "A5". It stops once a round
    // changes nothing, or after eight.
    for (int round = 0; changed && round < 8; ++round) {
        changed = false;
        WordRecord* prev = nullptr;
        for (WordRecord* w = line->first_word; w != nullptr; prev = w, w = w->next) {
            GlyphRecord* first = w->first_glyph;
            if (first == nullptr || first->next == nullptr || first->next->next != nullptr) {
                continue;
            }
            GlyphRecord* second = first->next;
            const uint8_t capital = CodeCapital(w);
            if (capital != 0) {
                const uint8_t figure = FigureLookalike(GlyphCode(second));
                if (figure != 0 &&
                    (IsFigureCode(prev, capital) || IsFigureCode(w->next, capital))) {
                    GlyphCodeSet(second, figure);
                    changed = true;
                    continue;
                }
            }
            // A figure after a letter that reads like the siblings' capital.
            if (!IsDigit(GlyphCode(second))) {
                continue;
            }
            for (const WordRecord* sibling :
                 {static_cast<const WordRecord*>(prev), static_cast<const WordRecord*>(w->next)}) {
                const uint8_t cap = CodeCapital(sibling);
                if (IsFigureCode(sibling, cap) && cap != GlyphCode(first) &&
                    CapitalLookalike(cap, GlyphCode(first))) {
                    GlyphCodeSet(first, cap);
                    changed = true;
                    break;
                }
            }
        }
    }
}

}  // namespace qel
