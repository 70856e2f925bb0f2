/*
 * Gathers the page's glyph samples that still need a check and tests their reading against the
 * words they stand in. The pass hands a chosen sample to SampleVerify, which routes it by kind:
 * marks to a vote over alternates, two-code images to the pair check, rejected pieces to a new
 * recognition, the rest to the shape key and then perhaps a vote. SampleCodeTry is the common
 * judge: it puts a code into the glyph records and asks the word verifier. Trials write into live
 * words, so code that runs after one asks SampleOwnPlaceValid again before it uses the sample's
 * own glyph.
 */
#include "classifier/sample_verify.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "classifier/char_tables.h"
#include "classifier/feature_memo.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_classify.h"
#include "classifier/glyph_features.h"
#include "classifier/glyph_geometry.h"
#include "classifier/glyph_snapshot.h"
#include "classifier/page_records.h"
#include "classifier/page_work_counts.h"
#include "classifier/recognizer.h"
#include "classifier/sample_propagation.h"
#include "classifier/shape_key.h"
#include "classifier/word_seg_entries.h"
#include "classifier/word_verify_entry.h"

namespace qel {
namespace {

constexpr int16_t kVerifyTrial = -2;
constexpr int16_t kVerifyWrite = 2;
constexpr int16_t kVerifyWriteBack = 3;
// Tests against this mask ask for a nonzero result, so one of the two bits is enough to make a
// word doubtful.
constexpr uint16_t kWordDoubtful = kWordVerified1 | kWordVerified2;
// Lower scores are better here: a reading counts when its score lies below the limit it is
// compared with.
constexpr uint8_t kDoubtfulScore = 96;
constexpr uint8_t kSureScore = 32;
constexpr uint8_t kPropagatedScore = 254;
constexpr uint8_t kCodePercent = '%';
constexpr uint8_t kCodeSlash = '/';
constexpr uint8_t kCodeQuestion = '?';
constexpr int kFewShapeCandidates = 5;
constexpr int kNarrowPercent = 27;  // width x 100 / height of a stroke
constexpr uint8_t kDenseInk = 160;
constexpr uint8_t kLetterVotes = 6;

bool SingleCode(const GlyphSample* s) {
    return s->code2 == kSampleSingle;
}

bool IsLigatureFollower(uint8_t c) {
    return c == 'i' || c == 'l' || c == 'f' || c == 't';
}

// Gives the sample a single-code reading at every place and takes it.
void SampleRelabel(REPage* page, GlyphSample* s, uint8_t check, uint8_t code) {
    s->check = check;
    SampleCodesPropagate(SampleVerifierGet(), page, s, nullptr, code, kSampleSingle);
    s->code = code;
    s->code2 = kSampleSingle;
}

// A ligature read where the glyph goes on into a letter keeps that letter as
// the second code.
void LigatureFollowerKeep(GlyphSample* s, uint8_t code) {
    // The glyph is read without a null check, so callers ask SampleOwnPlaceValid first. They also
    // call this after SampleRelabel, which sets code2 to kSampleSingle and would wipe out the
    // follower kept here.
    const GlyphRecord* g = s->glyph;
    if ((code == kCodeLigatureFi || code == kCodeLigatureFl || code == kCodeLigatureFf) &&
        (g->flags & kGlyphContinues) != 0 && g->next != nullptr &&
        IsLigatureFollower(GlyphCode(g->next))) {
        s->code2 = GlyphCode(g->next);
    }
}

// Whether a is strictly nearer to m than b is.
bool Nearer(int a, int b, int m) {
    return std::abs(a - m) < std::abs(b - m);
}

// A tie counts as not nearer: with sizes 20 and 30, a height of 24 passes and 25 fails.
bool HeightNearerLow(const WordRecord* word, int h) {
    return std::abs(h - word->low_size) < std::abs(h - word->high_size);
}

// The glyph two records on, as its character.
uint8_t TwoOnCharacter(const REPage* page, const GlyphRecord* g) {
    const GlyphRecord* t = g->next != nullptr ? g->next->next : nullptr;
    return t != nullptr ? GlyphCharacter(page, t) : 0;
}

// Features of a copy of the glyph (extraction may trim the glyph it is
// given); false when none can be made.
bool GlyphFeatures(const GlyphRecord* g, uint16_t size, uint8_t* fb) {
    GlyphRecord copy = *g;
    // The copy is cut from its neighbours, so extraction cannot reach the word's other records
    // through it.
    copy.next = nullptr;
    copy.prev = nullptr;
    return (FeaturesExtractMemo(&copy, size, fb) & kFeaturesMade) != 0;
}

// Replaces first..last of the word by one merged glyph reading code. The
// records taken out are only unlinked: samples may still name them.
GlyphRecord* GlyphRunMergeInto(REPage* page, WordRecord* word, GlyphRecord* first,
                               GlyphRecord* last, GlyphRecord* merged, uint8_t code) {
    // A caller that has already built the merged record passes it in; otherwise it is made here.
    // When that fails the word's chain has not been relinked yet, so the caller can simply give
    // up.
    if (merged == nullptr) {
        merged = GlyphsMerge(page, first, last);
        if (merged == nullptr) {
            return nullptr;
        }
    }
    merged->code = code;
    merged->font_id = first->font_id;
    // Only the style bits are carried over. A kGlyphContinues bit left from the first record would
    // claim that the reading goes on into the next glyph, which the run has just absorbed.
    merged->flags = static_cast<uint8_t>(first->flags & (kGlyphBold | kGlyphItalic));
    merged->alt_offset = 0;
    WordGlyphRunReplace(word, first, last, merged, merged);
    return merged;
}

}  // namespace

void PlaceStringMerge(const REPage* page, const GlyphRecord* place, const uint8_t* read,
                      uint8_t* out) {
    // Clearing the whole buffer ends a short string with a zero. A string that fills all
    // kAltStringBytes has no terminator, which is why the loops over such strings also stop at
    // that length.
    std::memset(out, 0, kAltStringBytes);
    int n = 0;
    auto put = [&](uint8_t c) {
        if (c == 0 || c == kCodeReject || c == kCodeSeeAlternates || n == kAltStringBytes ||
            std::find(out, out + n, c) != out + n) {
            return;
        }
        out[n++] = c;
    };
    // A 207 glyph reads its string's first code: that stays its reading.
    if (GlyphCode(place) == kCodeSeeAlternates && place->alt_offset != 0 &&
        page->alt_pool != nullptr && place->alt_offset + kAltStringBytes <= kAltPoolBytes) {
        put(page->alt_pool[place->alt_offset]);
    }
    // The place's own first code went in before these, so it stays in front. A 207 place that
    // reads 'c', given "ec", ends with "ce": 'c' is put first, 'e' follows, and the second 'c' is
    // dropped as a duplicate.
    for (int i = 0; i < kAltStringBytes && read[i] != 0; ++i) {
        put(read[i]);
    }
}

bool WordLettersOpenOutside(const REPage* page, const WordRecord* word, const GlyphRecord* first,
                            const GlyphRecord* last) {
    bool inside = false;
    for (const GlyphRecord* c = word->first_glyph; c != nullptr; c = c->next) {
        if (c == first) {
            inside = true;
        }
        // The state is copied before the last glyph clears it, so both ends of the run are
        // skipped. With first equal to last, as SampleCodeTry calls it, exactly that one glyph is
        // left out.
        const bool skip = inside;
        if (c == last) {
            inside = false;
        }
        if (skip) {
            continue;
        }
        const uint8_t code = GlyphCode(c);
        if (code == kCodeReject) {
            return true;
        }
        if (code != kCodeSeeAlternates || c->alt_offset == 0) {
            continue;
        }
        for (int i = 0; i < kAltStringBytes; ++i) {
            const uint8_t a = page->alt_pool[c->alt_offset + i];
            if (a == 0) {
                break;
            }
            // Alternates that are digits or marks do not open the word; one letter anywhere in the
            // string does.
            if (CodeIsLetter(a)) {
                return true;
            }
        }
    }
    return false;
}

bool SampleOwnPlaceValid(const GlyphSample* s) {
    return s != nullptr && s->word != nullptr && s->glyph != nullptr &&
           WordHasGlyph(s->word, s->glyph);
}

uint8_t GlyphCharacter(const REPage* page, const GlyphRecord* g) {
    const uint8_t c = GlyphCode(g);
    return c == kCodeSeeAlternates ? GlyphAltCode(page->alt_pool, g) : c;
}

bool CodesCompatible(uint8_t a, uint8_t b) {
    if (a == b) {
        return true;
    }
    if (CharShapeHas(a, kShapeVerticalBar) && CharShapeHas(b, kShapeVerticalBar)) {
        return true;
    }
    if (CharShapeHas(a, kShapeRound) && CharShapeHas(b, kShapeRound)) {
        return true;
    }
    // What remains are letters whose capital and small forms differ mainly in size, so 'C' agrees
    // with 'c'. 'A' and 'a' also share a lower case but are not in the list, so they fail here.
    const uint8_t la = CodeToLower(a);
    return CodeIsLetter(a) && CodeIsLetter(b) && la == CodeToLower(b) &&
           std::strchr("cpsuvwxz", la) != nullptr;
}

bool WordTrialAcceptable(uint16_t after, uint16_t before) {
    // A word accepted only in doubt (run together of dictionary words, a
    // part after a boundary) verified with its own reading: that it is
    // accepted in doubt with the tried code as well says nothing for the
    // code ("st'rite" as "sT'rite"). It speaks for the code when the code
    // makes it verify without doubt.
    if ((before & kWordSuspect) != 0) {
        return true;
    }
    // A word that was doubtful before and has none of the three bits after the trial passes. One
    // that moves from one doubtful bit to the other does not, and neither does a word that had no
    // such bit to begin with.
    return (before & kWordDoubtful) != 0 && (after & (kWordSuspect | kWordDoubtful)) == 0;
}

uint16_t SampleOccurrencesCount(const GlyphSample* s, uint16_t* good) {
    uint16_t total = 0;
    *good = 0;
    for (const SampleOccurrenceBlock* b = s->occurrences; b != nullptr; b = b->next) {
        for (int i = 0; i < kOccurrencesPerBlock; ++i) {
            const WordRecord* w = b->words[i];
            if (w == nullptr) {
                continue;
            }
            total = static_cast<uint16_t>(std::min<uint32_t>(total + 1u, UINT16_MAX));
            // A filled slot whose glyph has left its word adds to the total but not to the good
            // ones, so lost places lower the share that SampleVerify tests.
            if (b->glyphs[i] != nullptr && WordHasGlyph(w, b->glyphs[i]) &&
                (w->flags & kWordSuspect) == 0) {
                ++*good;
            }
        }
    }
    return total;
}

uint16_t SampleAlternatesTally(REPage* page, GlyphSample* s, uint8_t codes[2], uint8_t votes[2]) {
    codes[0] = codes[1] = kCodeReject;
    votes[0] = votes[1] = 0;
    // The count starts at one for the own place, and the flag keeps the first call of the lambda
    // from counting it a second time.
    uint32_t n = 1;
    bool own = true;
    auto tally = [&](WordRecord*, GlyphRecord* g) {
        if (!own) {
            ++n;
        }
        // A place without alternates is already in the count but casts no vote, so it weighs
        // against the unanimity and majority tests of the callers.
        if (g->alt_offset == 0) {
            return;
        }
        for (int i = 0; i < 2; ++i) {
            const uint8_t c = page->alt_pool[g->alt_offset + i];
            if (c == 0) {
                break;
            }
            CodeTally(codes, votes, c, 2);
        }
    };
    if (SampleOwnPlaceValid(s)) {
        tally(s->word, s->glyph);
    }
    own = false;
    SamplePlacesVisit(s, false, tally);
    // Codes and votes change places together, so slot 0 holds the leader for the callers. On a tie
    // the order stays as it was.
    if (votes[1] > votes[0]) {
        std::swap(votes[0], votes[1]);
        std::swap(codes[0], codes[1]);
    }
    return static_cast<uint16_t>(std::min<uint32_t>(n, UINT16_MAX));
}

uint8_t SampleCodeTry(REPage* page, GlyphSample* s, uint8_t a, uint8_t* out, uint8_t* count) {
    *out = a;
    *count = 0;
    uint8_t r = 0;
    bool accepted_before = false;
    PostProcContext* verify = SampleVerifierGet();
    // Read before the first trial, because verifying the own word may rewrite this glyph, and the
    // other places need the string it had at the start.
    const uint16_t sample_alts = s->glyph != nullptr ? s->glyph->alt_offset : 0;
    auto trial = [&](WordRecord* word, GlyphRecord* g, bool own) {
        PageWorkVerifyTrial();
        const uint16_t flags_before = word->flags;
        const uint16_t code_before = g->code;
        const uint16_t alts_before = g->alt_offset;
        g->code = a;
        // A 207 code is read through its alternates string, so the other places borrow the
        // sample's string for the trial. The own place already points at it.
        if (a == kCodeSeeAlternates && !own) {
            g->alt_offset = sample_alts;
        }
        const uint16_t v = WordVerify(verify, page, nullptr, word, kVerifyTrial);
        // A word that verified with no doubt before the trial verifies
        // with its own reading: that it verifies with another one as well
        // says nothing for the other. Only a dictionary word read (the high
        // byte) speaks for the tried code: a number passes the character
        // rules with any digit at the place ("#43996" as "843996", "1?" as
        // "17"). And only one whose letters are the word's own: a word that
        // verified by choosing other glyphs' letters among their alternates
        // or for their rejects is another word than the one the code would
        // stand in, and writing it back rewrites those letters too ("1?" as
        // "pg"); alternates of marks and brackets ("<tag>") leave it whole.
        const bool accepted =
            (flags_before & (kWordSuspect | kWordDoubtful)) != 0 && (v >> 8) != 0 &&
            ((v & kVerifiedThroughAlternates) == 0 || !WordLettersOpenOutside(page, word, g, g)) &&
            WordTrialAcceptable(word->flags, flags_before);
        if (accepted) {
            WordVerify(verify, page, nullptr, word, kVerifyWrite);
            // The verifier may have written the word again; the place is
            // only counted while the glyph is still in it.
            if (WordHasGlyph(word, g)) {
                if (g->score == 255) {
                    g->score = kPropagatedScore;
                }
                *out = GlyphCode(g);
            }
            // The first accepted place gives 1, and a later one in a differing context raises that
            // to 255, where it stays. Own place accepted, then one in the same context, then one
            // in another gives 1, 1, 255. If the own place fails, the first accepted occurrence
            // takes its role and its context is not compared.
            if (own || !accepted_before) {
                r = std::max<uint8_t>(r, 1);
            } else if (SampleContextDiffers(s, g)) {
                r = 255;
            }
            accepted_before = true;
            *count = static_cast<uint8_t>(std::min(*count + 1, 255));
        } else {
            // A refused code is taken back together with the borrowed alternates, so the glyph
            // reads as it did before the trial.
            g->code = code_before;
            g->alt_offset = alts_before;
        }
        // The flags go back after an accepted trial too. The next code tried in this word, or a
        // second place of the image in it, is thus judged against the same starting state.
        word->flags = flags_before;
    };
    if (SampleOwnPlaceValid(s)) {
        trial(s->word, s->glyph, true);
    }
    SamplePlacesVisit(s, false, [&](WordRecord* w, GlyphRecord* g) { trial(w, g, false); });
    return r;
}

void SampleMarkRecheck(REPage* page, GlyphSample* s) {
    if ((s->code != ',' && s->code != '.') || !SingleCode(s)) {
        return;
    }
    uint8_t codes[2];
    uint8_t votes[2];
    const uint16_t n = SampleAlternatesTally(page, s, codes, votes);
    // The halving rounds down: of 5 places 3 votes are needed, of 4 also 3, and with a single
    // place its one vote is enough.
    if (votes[0] > n / 2 && (codes[0] == ';' || codes[0] == ':')) {
        SampleCodesPropagate(SampleVerifierGet(), page, s, nullptr, codes[0], kSampleSingle);
    }
}

void SampleRelabelByVote(REPage* page, GlyphSample* s, const uint8_t* cands, uint16_t k,
                         uint16_t good) {
    uint8_t codes[2];
    uint8_t votes[2];
    const uint16_t n = SampleAlternatesTally(page, s, codes, votes);
    auto l_or_i = [](uint8_t c) { return c == 'l' || c == 'I'; };
    // 'l' and 'I' are easily taken for one another, so votes for either are no evidence against a
    // sample that reads one of them and has no suspect words.
    if (s->suspect_count == 0 && SingleCode(s) && l_or_i(s->code) && votes[0] >= 2 &&
        l_or_i(codes[0])) {
        return;
    }
    // The glyph is used unchecked from here on, so the caller must have made sure that the own
    // place is valid.
    GlyphRecord* g = s->glyph;
    const bool at_word_end = g->prev == nullptr || g->next == nullptr;
    uint8_t fresh = kCodeReject;
    // Either all counted places agree and there are at least two votes, or a punctuation mark at a
    // word's edge has more than half of them: 3 of 5 passes as 5 < 6, while 2 of 4 fails as 4 < 4
    // is false.
    if ((votes[0] == n && votes[0] >= 2) ||
        (at_word_end && CharShapeHas(codes[0], kShapePunctuation) && n < 2 * votes[0])) {
        fresh = codes[0];
    }
    // Once the vote has named a code, the method ends in this branch whatever the trial says. The
    // shape candidates are not tried after it, which keeps down the number of word verifications
    // per sample.
    if (fresh != kCodeReject) {
        if (GlyphCode(g) == fresh) {
            return;
        }
        uint8_t out = fresh;
        uint8_t count = 0;
        const uint8_t r = SampleCodeTry(page, s, fresh, &out, &count);
        if (r != 0) {
            // The answer of the trial becomes the sample's check value: 1 for one reading context,
            // 255 for differing ones.
            SampleRelabel(page, s, r, out);
            if (SampleOwnPlaceValid(s)) {
                LigatureFollowerKeep(s, fresh);
            }
        }
        return;
    }
    if (k == 0) {
        return;
    }
    uint16_t best = 0;
    uint8_t best_code = kCodeReject;
    uint8_t best_r = 0;
    auto among = [&](uint8_t c) { return std::find(cands, cands + k, c) != cands + k; };
    auto attempt = [&](uint8_t c, bool strict) {
        uint8_t out = c;
        uint8_t count = 0;
        const uint8_t r = SampleCodeTry(page, s, c, &out, &count);
        // A later code must be accepted at strictly more places, so on a tie the earlier one
        // stays.
        if (r == 0 || count <= best) {
            return;
        }
        // Codes the shape key does not support need 6 accepted places or more than half. With 7
        // places the limit is (7 + 1) / 2 = 4, so 5 are enough; with 20 places 6 still pass.
        if (strict && count < kLetterVotes && count <= (n + 1) / 2) {
            return;
        }
        best = count;
        best_code = out;
        best_r = r;
    };
    for (int i = 0; i < 2; ++i) {
        // Validity is asked on every turn because an accepted attempt may have rewritten the own
        // word. A code the glyph already reads would be no new evidence.
        if (votes[i] == 0 || !SampleOwnPlaceValid(s) || codes[i] == GlyphCode(s->glyph)) {
            continue;
        }
        if (among(codes[i])) {
            attempt(codes[i], false);
        } else if (best == 0 && votes[i] >= kLetterVotes && CodeIsLetter(codes[i])) {
            attempt(codes[i], true);
        }
    }
    if (best_code == kCodeReject && k < kFewCandidatesForAll && SampleOwnPlaceValid(s)) {
        for (uint16_t i = 0; i < k; ++i) {
            const uint8_t c = cands[i];
            const GlyphRecord* sg = s->glyph;
            // A glyph wider than half its height is no plain stroke: 12 by 20 skips the bar-shaped
            // codes as 24 > 20, while 10 by 20 still tries them. Candidates that also had votes
            // had their turn in the loop above.
            if ((CharShapeHas(c, kShapeVerticalBar) && GlyphWidth(sg) * 2 > GlyphHeight(sg)) ||
                (votes[0] != 0 && c == codes[0]) || (votes[1] != 0 && c == codes[1])) {
                continue;
            }
            attempt(c, false);
        }
    }
    // The sample changes its label only if the code was accepted in differing contexts and at more
    // places than already stood in words free of suspicion. Places accepted during the attempts
    // keep what was written to them either way.
    if (best > good && best_r == 255) {
        SampleRelabel(page, s, kSampleSettled, best_code);
    }
}

int FractionNumeratorFits(const WordRecord* word, const GlyphRecord* g) {
    const GlyphRecord* s = g->next;
    const GlyphRecord* d = s != nullptr ? s->next : nullptr;
    // A numerator needs both the stroke and a glyph behind it. The stroke's own code is not looked
    // at here, so the callers make sure that it is a slash.
    if (d == nullptr) {
        return 0;
    }
    const int mid = (s->rect.top + s->rect.bottom) / 2;
    // The glyph must end near the middle of the stroke and the one behind it must start there.
    // With a stroke from 10 to 50 the middle is 30: a bottom edge at 32 is 2 away against 20 for
    // the stroke's end, and fits.
    if (Nearer(g->rect.bottom, s->rect.bottom, mid) && HeightNearerLow(word, GlyphHeight(g)) &&
        Nearer(d->rect.top, s->rect.top, mid) && HeightNearerLow(word, GlyphHeight(d))) {
        return GlyphHeight(g);
    }
    return 0;
}

int FractionDenominatorFits(const WordRecord* word, const GlyphRecord* g) {
    const GlyphRecord* s = g->prev;
    const GlyphRecord* n = s != nullptr ? s->prev : nullptr;
    if (n == nullptr) {
        return 0;
    }
    // The mirror of the numerator test: this glyph's top edge and the bottom edge of the glyph
    // before the stroke must both lie near its middle.
    const int mid = (s->rect.top + s->rect.bottom) / 2;
    if (Nearer(g->rect.top, s->rect.top, mid) && HeightNearerLow(word, GlyphHeight(g)) &&
        Nearer(n->rect.bottom, s->rect.bottom, mid) && HeightNearerLow(word, GlyphHeight(n))) {
        return GlyphHeight(g);
    }
    return 0;
}

int SlashFollowerLow(const WordRecord* word, const GlyphRecord* x) {
    const GlyphRecord* s = x->prev;
    if (s == nullptr) {
        return 0;
    }
    const int mid = (s->rect.top + s->rect.bottom) / 2;
    const int h = GlyphHeight(x);
    const bool nearer_high = std::abs(h - word->high_size) < std::abs(h - word->low_size);
    // Unlike the fraction tests, a height midway between the two sizes is accepted: with 20 and
    // 30, a height of 25 counts as low.
    return Nearer(x->rect.top, s->rect.top, mid) && !nearer_high ? h : 0;
}

uint8_t SampleSegmentRecognize(REPage* page, GlyphSample* s) {
    RecognitionContext* ctx = RecognizerContextGet();
    WordRecord* word = s->word;
    GlyphRecord* g = s->glyph;
    int f = 0;
    if (g->next != nullptr && GlyphCode(g->next) == kCodeSlash) {
        f = FractionNumeratorFits(word, g);
    } else if (g->prev != nullptr && GlyphCode(g->prev) == kCodeSlash) {
        f = FractionDenominatorFits(word, g);
    }
    uint8_t codes[2];
    uint8_t votes[2];
    const uint16_t n = SampleAlternatesTally(page, s, codes, votes);
    // A digit in a fraction is small for its line, so it is measured against its own height
    // instead of the word's high size.
    const uint16_t size = static_cast<uint16_t>(f != 0 ? f : word->high_size);
    // The piece's own place may have been read since; a reading it has is
    // not put aside for an unchecked one.
    const uint8_t own_reading = GlyphCharacter(page, g);
    if (own_reading != kCodeReject && own_reading != 0 && own_reading != kCodeRejectedPiece) {
        return kCodeReject;
    }
    uint8_t code = GlyphRecognize(page, g, size);
    if (code == kCodeReject) {
        const int w = GlyphWidth(g);
        const int h = GlyphHeight(g);
        uint8_t fb[kFeatureBufBytes] = {};
        // The order matters: the height test guards the division, and features are extracted for
        // narrow shapes only. A width of 5 at height 20 gives 25 and goes on to the ink test,
        // while a width of 6 gives 30 and does not.
        const bool dense = h > 0 && w * 100 / h < kNarrowPercent && GlyphFeatures(g, size, fb) &&
                           fb[kInkDensityAt] > kDenseInk;
        if (dense) {
            code = kCodeLookalikeLI1;
        } else if (word->high_size >= 4 * h && w >= 3 * h) {
            // A flat shape: at a high size of 40, a height of 10 passes from a width of 30 on.
            code = '-';
        } else if (BulletRecognize(SampleVerifierGet(), page, word, g, nullptr, static_cast<uint16_t>(h),
                                   static_cast<uint16_t>((ctx != nullptr ? ctx->options : 0) |
                                                         kBulletNoSamples))) {
            code = GlyphCode(g);
            // A bullet is believed only when it stands alone in its word; next to other glyphs the
            // same shape is taken for a quote mark, in the record as well.
            if (code == kCodeBullet && (g->prev != nullptr || g->next != nullptr)) {
                code = kCodeQuoteMark;
                g->code = code;
            }
        } else if (votes[0] == n && votes[0] >= 2) {
            code = codes[0];
        }
    }
    if (code == kCodeReject) {
        return kCodeReject;
    }
    const uint8_t alt = code == kCodeSeeAlternates ? GlyphAltCode(page->alt_pool, g) : kCodeReject;
    uint8_t out = code;
    uint8_t count = 0;
    const uint8_t r = SampleCodeTry(page, s, code, &out, &count);
    if (r != 0) {
        SampleRelabel(page, s, r, out);
        if (SampleOwnPlaceValid(s)) {
            LigatureFollowerKeep(s, code);
        }
        return code;
    }
    const uint8_t read = code == kCodeSeeAlternates ? alt : code;
    // No word confirmed the code, so the score has to carry it. A digit scoring 60 is taken inside
    // a fraction but not elsewhere, where the limit is 32. The sample is marked to be verified,
    // not settled.
    if (g->score < kSureScore || (f != 0 && g->score < kDoubtfulScore && CodeIsDigit(read))) {
        SampleRelabel(page, s, kSampleToVerify, alt != kCodeReject ? alt : code);
        return code;
    }
    // Not settled: the reading stands among the alternates of every place.
    if (!SampleOwnPlaceValid(s) || ctx == nullptr) {
        return code;
    }
    uint8_t string[kAltStringBytes] = {};
    if (code == kCodeSeeAlternates && g->alt_offset != 0) {
        std::memcpy(string, page->alt_pool + g->alt_offset, kAltStringBytes);
    } else {
        string[0] = code;
    }
    auto give = [&](WordRecord*, GlyphRecord* pg) {
        // The own glyph already holds the string that the recognition gave it, so nothing is
        // reserved for it.
        if (pg == g && code == kCodeSeeAlternates && g->alt_offset != 0) {
            return true;
        }
        uint8_t placed[kAltStringBytes] = {};
        if (pg == g) {
            std::memcpy(placed, string, kAltStringBytes);
        } else {
            PlaceStringMerge(page, pg, string, placed);
        }
        // The offset may be cleared only after PlaceStringMerge has read the place's old string
        // through it. It is put back when no room is left, so the place keeps the alternates it
        // had.
        const uint16_t own = pg->alt_offset;
        pg->alt_offset = 0;
        const uint16_t at = GlyphAltsReserve(page->alt_pool, &ctx->alt_pool_next, pg);
        if (at == 0) {
            pg->alt_offset = own;
            return false;
        }
        std::memcpy(page->alt_pool + at, placed, kAltStringBytes);
        return true;
    };
    if (!give(word, g)) {
        return code;
    }
    bool full = false;
    SamplePlacesVisit(s, false, [&](WordRecord* w, GlyphRecord* pg) {
        // The visit cannot be broken off, so after the first failed reservation the flag turns the
        // remaining calls into no-ops.
        if (!full && !give(w, pg)) {
            full = true;
        }
    });
    return code;
}

uint16_t SamplePairOccurrencesTry(REPage* page, GlyphSample* s, uint8_t code) {
    uint16_t count = 0;
    bool stop = false;
    PostProcContext* verify = SampleVerifierGet();
    SamplePlacesVisit(s, false, [&](WordRecord* word, GlyphRecord* g) {
        if (stop || g == s->glyph) {
            return;
        }
        GlyphRecord* prev = g->prev;
        GlyphRecord* next = g->next;
        // When the reading spans two records, the right-hand neighbour is the record after the
        // second. The restore joins the saved glyphs between these two outer neighbours.
        if ((g->flags & kGlyphContinues) != 0 && next != nullptr) {
            next = next->next;
        }
        GlyphSnapshot snap;
        if (!GlyphSnapshotTake(&snap, page, word, g)) {
            stop = true;
            return;
        }
        g->code = code;
        PageWorkVerifyTrial();
        g->flags = static_cast<uint8_t>(g->flags & ~kGlyphContinues);
        // Any nonzero answer counts here, which is looser than SampleCodeTry with its demand for a
        // dictionary word.
        if (WordVerify(verify, page, nullptr, word, kVerifyTrial) != 0) {
            ++count;
        }
        GlyphSnapshotRestore(snap, word, prev, next);
    });
    return count;
}

void SamplePercentMerge(REPage* page, GlyphSample* s) {
    auto merge = [&](WordRecord* word, GlyphRecord* g) -> GlyphRecord* {
        if (g->next == nullptr || g->next->next == nullptr) {
            return nullptr;
        }
        // Three records become one: the ring, the stroke and the second ring of a percent sign.
        return GlyphRunMergeInto(page, word, g, g->next->next, nullptr, kCodePercent);
    };
    if (SampleOwnPlaceValid(s)) {
        GlyphRecord* m = merge(s->word, s->glyph);
        if (m != nullptr) {
            s->glyph = m;
            s->code = kCodePercent;
            s->code2 = kSampleSingle;
            s->suspect_count = 0;
            s->check = kSampleSettled;
        }
    }
    // The blocks are walked directly instead of through SamplePlacesVisit because the slot must be
    // pointed at the merged glyph; the old one is no longer in the word, and the place would stop
    // being valid.
    for (SampleOccurrenceBlock* b = s->occurrences; b != nullptr; b = b->next) {
        for (int i = 0; i < kOccurrencesPerBlock; ++i) {
            WordRecord* w = b->words[i];
            GlyphRecord* g = b->glyphs[i];
            if (w == nullptr || g == nullptr || g == s->glyph || !WordHasGlyph(w, g)) {
                continue;
            }
            GlyphRecord* m = merge(w, g);
            if (m != nullptr) {
                b->glyphs[i] = m;
            }
        }
    }
}

void SamplePairRecheck(REPage* page, GlyphSample* s) {
    if (!SampleOwnPlaceValid(s)) {
        return;
    }
    WordRecord* word = s->word;
    GlyphRecord* g = s->glyph;
    uint8_t fresh = 0;
    GlyphRecord* merged = nullptr;
    if (s->code == '`' && s->code2 == kCodeSlash) {
        fresh = 'y';
    } else if (CharShapeHas(s->code, kShapeRound) && s->code2 == kCodeSlash) {
        const bool two_on_round = CharShapeHas(TwoOnCharacter(page, g), kShapeRound);
        // Two layouts make a percent sign. Either the slash is the record after this ring and the
        // two rings fit around it like a fraction, or ring and slash are two records on one
        // bitmap. In the second case the slash has no outline of its own to measure, so the second
        // ring is tested for standing low.
        const bool stacked = FractionNumeratorFits(word, g) != 0 && two_on_round;
        const bool joined = g->next != nullptr && g->next->bitmap == g->bitmap && two_on_round &&
                            g->next->next != nullptr && SlashFollowerLow(word, g->next->next) != 0;
        if (stacked || joined) {
            SamplePercentMerge(page, s);
        }
        return;
    } else if (s->code == '.' && (s->code2 == '2' || s->code2 == 'z')) {
        // The pair is joined off to the side just to look at the whole image. The word does not
        // change unless the classifier sees a question mark and another place confirms it.
        merged = GlyphPairMerge(page, g);
        if (merged != nullptr) {
            uint8_t score = 255;
            if (SymbolClassify(page, merged, &score) == kCodeQuestion && score < kDoubtfulScore) {
                fresh = kCodeQuestion;
            }
        }
    }
    // The own place does not count as evidence, so a pair with no other confirming place stays as
    // it is.
    if (fresh == 0 || SamplePairOccurrencesTry(page, s, fresh) == 0) {
        if (merged != nullptr) {
            GlyphRecordFree(page, merged);  // never linked anywhere
        }
        return;
    }
    // The other places take the reading as a change of the two records into
    // one, which unlinks their second record; the own place is merged here.
    GlyphRecord* own = s->glyph;
    WordRecord* own_word = s->word;
    s->glyph = nullptr;
    s->word = nullptr;
    SampleCodesPropagate(SampleVerifierGet(), page, s, nullptr, fresh, kSampleSingle);
    s->glyph = own;
    s->word = own_word;
    if (g->next == nullptr) {
        if (merged != nullptr) {
            GlyphRecordFree(page, merged);
        }
        return;
    }
    // For 'y' no record has been built yet, so the merge makes it here; for '?' the one already
    // classified is linked in and belongs to the word from now on.
    GlyphRecord* m = GlyphRunMergeInto(page, word, g, g->next, merged, fresh);
    if (m == nullptr) {
        return;
    }
    s->glyph = m;
    s->code = fresh;
    s->code2 = kSampleSingle;
    WordVerify(SampleVerifierGet(), page, nullptr, word, kVerifyWriteBack);
}

int SampleVerify(REPage* page, GlyphSample* s) {
    if (!SampleOwnPlaceValid(s) || s->code == kCodeBullet || s->code == kCodeOutlinedSquare) {
        return 0;
    }
    WordRecord* word = s->word;
    GlyphRecord* g = s->glyph;
    uint8_t c = GlyphCharacter(page, g);
    if (CharShapeHas(c, kShapeMarkOrDash) && SingleCode(s)) {
        SampleMarkRecheck(page, s);
        return 0;
    }
    // Low glyphs with a single code are left alone: at a high size of 31 the limit is 15, so a
    // height of 15 stops here and 16 goes on.
    if (SingleCode(s) && GlyphHeight(g) <= word->high_size / 2) {
        return 0;
    }
    if (!SingleCode(s)) {
        if (s->code != kCodeRejectedPiece) {
            SamplePairRecheck(page, s);
            return 0;
        }
        if (SampleSegmentRecognize(page, s) != kCodeReject) {
            return 0;
        }
        if (!SampleOwnPlaceValid(s)) {
            return 0;
        }
        // The recognition may have changed the glyph, so the character is read afresh for the
        // tests below.
        c = GlyphCharacter(page, s->glyph);
    }
    uint8_t fb[kFeatureBufBytes] = {};
    if (!GlyphFeatures(s->glyph, word->high_size, fb)) {
        return 0;
    }
    ShapeDescription d;
    ShapeKeyCompute(fb, &d);
    uint8_t cands[kShapeCodesMax] = {};
    uint16_t k = 0;
    ShapeKeyCandidates(&d, &k, cands);
    k = std::min<uint16_t>(k, kShapeCodesMax);
    const bool rejected_piece = s->code == kCodeRejectedPiece;
    // A short candidate list is specific enough to confirm a reading by itself, without a word
    // being verified. Rejected pieces are kept out, as they have no reading to confirm.
    if (k < kFewShapeCandidates && c != kCodeRejectedPiece) {
        for (uint16_t i = 0; i < k; ++i) {
            if (CodesCompatible(cands[i], s->code)) {
                SampleMarkSettled(s);
                return 1;
            }
        }
    }
    uint16_t good = 0;
    const uint16_t total = SampleOccurrencesCount(s, &good);
    // Besides rejected pieces and bar shapes other than '1', a sample goes to the vote when fewer
    // than half of its places are good: 4 of 10 does as 40 < 50, 5 of 10 does not. With three
    // places or fewer the share is not used.
    const bool vote =
        rejected_piece || (SingleCode(s) && ((CharShapeHas(c, kShapeVerticalBar) && c != '1') ||
                                             (good * 10 < total * 5 && total > 3)));
    if (vote) {
        SampleRelabelByVote(page, s, cands, k, good);
    }
    return 0;
}

void SampleVerifyPass(REPage* page) {
    RecognitionContext* ctx = RecognizerContextGet();
    if (ctx == nullptr || page == nullptr) {
        return;
    }
    // The samples to look at are chosen before any is verified, each once.
    std::vector<GlyphSample*> chosen;
    for (auto* grp = static_cast<SampleGroup*>(ctx->sample_groups); grp != nullptr;
         grp = grp->next) {
        if (grp->font_id == 0 || grp->first == nullptr) {
            continue;
        }
        SampleTreeWalk(grp->first, [&](GlyphSample* s) {
            // Settled samples come back if they may be part of a percent sign or question mark, or
            // if more than 60 percent of their places are suspect and the glyph scored badly: 7 of
            // 10 qualifies as 70 > 60, 6 of 10 does not.
            const bool again =
                s->check != kSampleSettled ||
                (CharShapeHas(s->code, kShapeRound) && s->code2 == kCodeSlash) || s->code == '.' ||
                (s->suspect_count >= 2 && s->suspect_count * 10 > s->count * 6 && SingleCode(s) &&
                 s->glyph != nullptr && s->glyph->score > kDoubtfulScore);
            if (again) {
                chosen.push_back(s);
            }
        });
    }
    for (GlyphSample* s : chosen) {
        SampleVerify(page, s);
    }
}

}  // namespace qel
