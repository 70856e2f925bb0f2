#include "api/reading_lines.h"

#include <algorithm>
#include <array>
#include <span>

#include "analysis/glyph_code_tables.h"
#include "api/repage_copy.h"
#include "postproc/dict_main.h"
#include "postproc/word_code.h"

namespace qel {
namespace {

int32_t LineBaseline(const RELine* line) {
    for (const WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        if (w->baseline_offset != 255) {
            return w->rect.top + w->baseline_offset;
        }
    }
    return line->rect.bottom;
}

// The one line of the block that is the same line as `line`, else null.
const RELine* SameLineIn(const REBlock* block, const RELine* line) {
    const RELine* found = nullptr;
    uint32_t walked = 0;
    for (const RELine* l = block->first_line; l != nullptr && walked < kRecordListMax;
         l = l->next, ++walked) {
        if (ReadingLinesSame(l, line)) {
            if (found != nullptr) {
                return nullptr;
            }
            found = l;
        }
    }
    return found;
}

// A line reads better when it is less doubtful by the measure whole
// readings are compared by, and besides leaves fewer doubts in all (suspect
// characters and doubtful words): a line's tally is small, and a reading
// that cut the same print into more pieces makes its share of suspects
// smaller without reading any of them better.
bool LineReadsBetter(const ReadingTally& now, const ReadingTally& was, bool thickened) {
    // A thickened reading may not make a larger share of the words
    // doubtful; but a line has few words, and one more doubtful word there
    // is no larger share of the page's.
    const bool guard = thickened && now.doubtful_words > was.doubtful_words + 1;
    if (!ReadingTallyBetter(now, was, guard)) {
        return false;
    }
    return uint64_t{now.suspects} + now.doubtful_words <
           uint64_t{was.suspects} + was.doubtful_words;
}

int32_t EdgeApart(int32_t a, int32_t b) {
    return a > b ? a - b : b - a;
}

// The word checks of recognition that left a word in doubt although it
// was read as a word (the classifier's two verification flags).
constexpr uint16_t kWordChecksInDoubt = 0x0400 | 0x0800;

// A kept run is in doubt when a word of it is doubtful or a word check left
// it in doubt.
bool RunHasDoubt(const REPage* page, const WordRecord* first, uint32_t count, uint16_t threshold) {
    for (uint32_t i = 0; i < count; ++i, first = first->next) {
        if ((first->flags & kWordChecksInDoubt) != 0 || !ReadingWordSure(page, first, threshold)) {
            return true;
        }
    }
    return false;
}

// A run of the other reading is taken only when every word of it reads
// surely and no word check left it in doubt. A run of more words than the
// kept run it replaces is a word cut apart: each of its pieces must be a
// word of two characters or more, since a lone character reads surely as
// readily when it is a piece of a broken letter.
bool RunSure(const REPage* page, const WordRecord* first, uint32_t count, bool pieces,
             uint16_t threshold) {
    for (uint32_t i = 0; i < count; ++i, first = first->next) {
        if (first->first_glyph == nullptr || (first->flags & kWordChecksInDoubt) != 0 ||
            (pieces && first->first_glyph->next == nullptr) ||
            !ReadingWordSure(page, first, threshold)) {
            return false;
        }
    }
    return true;
}

bool IsLetter(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigitCode(uint8_t c) {
    return c >= '0' && c <= '9';
}

bool IsAlnum(uint8_t c) {
    return IsLetter(c) || IsDigitCode(c);
}

// The letters of a word looked up in the main dictionary: the word without
// the marks around it, letters and apostrophes within. A word of other
// characters inside (digits, signs, rejects) or of fewer than two letters is
// no dictionary word. *common tells whether the word found is one of the
// dictionary's common words.
bool WordKnown(const REPage* page, const WordRecord* w, bool* common = nullptr) {
    bool common_sink = false;
    common = common != nullptr ? common : &common_sink;
    *common = false;
    std::array<uint8_t, kWordLookupMaxChars> letters{};
    size_t n = 0;
    bool ended = false;
    uint32_t walked = 0;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr && walked < kRecordListMax;
         g = g->next, ++walked) {
        const uint8_t c = GlyphReadingCode(page, g);
        const bool letter = IsLetter(c) || (c == '\'' && n > 0);
        if (letter && !ended) {
            if (n == letters.size()) {
                return false;
            }
            letters[n++] = c;
        } else if (letter || (n == 0 && IsAlnum(c))) {
            return false;  // letters again after marks, or a digit before them
        } else if (n > 0) {
            ended = true;
            if (IsAlnum(c)) {
                return false;
            }
        }
    }
    while (n > 0 && letters[n - 1] == '\'') {
        --n;
    }
    uint32_t found = 0;
    return n >= 2 &&
           DictWordLookupCodesMarked(std::span<const uint8_t>(letters.data(), n), &found, common) ==
               kOk &&
           found != 0;
}

// How a run reads as figures. A figure is a word of digits and no letter
// (its stops, commas, slashes and signs aside). A lettered figure begins
// and ends with digits and holds letters between them ("1c.i87", "72ee8"),
// or holds digits and an ampersand ("78&", "14&5"): the letters of a
// figure stand before or after its digits ("A4", "12th") and an ampersand
// stands between words, so those are pieces of digits read wrongly. The
// ampersand counts among the letters.
struct RunFigures {
    bool figures = false;   // every word a figure, two digits or more in all
    bool letters = false;   // a letter anywhere in the run
    bool lettered = false;  // a word of it a lettered figure
};

RunFigures RunFiguresOf(const REPage* page, const WordRecord* first, uint32_t count) {
    RunFigures r;
    bool every_figure = count > 0;
    uint32_t digits = 0;
    for (uint32_t i = 0; i < count && first != nullptr; ++i, first = first->next) {
        bool digit_first = false;
        bool digit_last = false;
        bool alnum_seen = false;
        bool letter = false;
        bool digit = false;
        bool ampersand = false;
        uint32_t walked = 0;
        for (const GlyphRecord* g = first->first_glyph; g != nullptr && walked < kRecordListMax;
             g = g->next, ++walked) {
            const uint8_t c = GlyphReadingCode(page, g);
            if (!IsAlnum(c) && c != '&') {
                continue;
            }
            const bool is_digit = IsDigitCode(c);
            digit_first = alnum_seen ? digit_first : is_digit;
            digit_last = is_digit;
            alnum_seen = true;
            letter = letter || !is_digit;
            ampersand = ampersand || c == '&';
            digit = digit || is_digit;
            digits += is_digit ? 1 : 0;
        }
        every_figure = every_figure && digit && !letter;
        r.letters = r.letters || letter;
        r.lettered = r.lettered || (letter && digit && (ampersand || (digit_first && digit_last)));
    }
    r.figures = every_figure && digits >= 2;
    return r;
}

// Whether a run of the other reading may replace a kept run for the way
// the two read as figures, and whether it must be taken whatever its own
// doubts (*mend). Thin digits come apart into pieces that read surely as
// letters of a word ("7607" read "Piety"): a kept figure does not give way
// to a run with letters. A kept lettered figure does give way to a figure
// of the same span that has no more suspects than it, sure or not: a figure
// reads as digits or not at all.
bool FiguresAllowTaking(const REPage* kept, const WordRecord* k, uint32_t kn,
                        const REPage* other, const WordRecord* o, uint32_t on,
                        uint16_t threshold, bool* mend) {
    const RunFigures was = RunFiguresOf(kept, k, kn);
    const RunFigures now = RunFiguresOf(other, o, on);
    *mend = false;
    if (was.figures && now.letters) {
        return false;
    }
    if (was.lettered && now.figures) {
        uint32_t kept_suspects = 0;
        uint32_t other_suspects = 0;
        for (uint32_t i = 0; i < kn && k != nullptr; ++i, k = k->next) {
            kept_suspects += ReadingWordSuspects(kept, k, threshold);
        }
        bool checked = true;
        for (uint32_t i = 0; i < on && o != nullptr; ++i, o = o->next) {
            other_suspects += ReadingWordSuspects(other, o, threshold);
            checked = checked && (o->flags & kWordChecksInDoubt) == 0;
        }
        *mend = checked && other_suspects <= kept_suspects;
    }
    return true;
}

// How the words of a run stand in the dictionary: every one known, and
// every one a common word.
struct RunStanding {
    bool known = false;
    bool common = false;
};

RunStanding RunStandingOf(const REPage* page, const WordRecord* first, uint32_t count) {
    RunStanding r{count > 0, count > 0};
    for (uint32_t i = 0; i < count && r.known; ++i, first = first->next) {
        bool common = false;
        r.known = WordKnown(page, first, &common);
        r.common = r.common && r.known && common;
    }
    return r;
}

// How many ways a run is in doubt: its suspect characters, and each of its
// words read as no word or left in doubt by a word check.
uint32_t RunDoubts(const REPage* page, const WordRecord* first, uint32_t count,
                   uint16_t threshold) {
    uint32_t doubts = 0;
    for (uint32_t i = 0; i < count; ++i, first = first->next) {
        doubts += ReadingWordSuspects(page, first, threshold);
        doubts += (first->flags & kWordSuspect) != 0 ? 1 : 0;
        doubts += (first->flags & kWordChecksInDoubt) != 0 ? 1 : 0;
    }
    return doubts;
}

// A kept run of words cut apart, in doubt, gives way to fewer words over
// the same span that are in doubt far less (kJoinedDoubtsFactor times
// fewer doubts, RunDoubts), sure or not, when no word check left them in
// doubt: a copy that bridged the hairlines a letter fell apart at reads the
// word whole, if not every letter of it surely.
constexpr uint32_t kJoinedDoubtsFactor = 3;

bool RunJoinsPieces(const REPage* kept, const WordRecord* k, uint32_t kn, const REPage* other,
                    const WordRecord* o, uint32_t on, uint16_t threshold) {
    if (on >= kn) {
        return false;
    }
    const WordRecord* w = o;
    for (uint32_t i = 0; i < on && w != nullptr; ++i, w = w->next) {
        if ((w->flags & kWordChecksInDoubt) != 0) {
            return false;
        }
    }
    return RunDoubts(other, o, on, threshold) * kJoinedDoubtsFactor <=
           RunDoubts(kept, k, kn, threshold);
}

// The signs of words: their glyphs, their letters, and how many of each
// character that is neither a letter nor a digit (stops, commas, hyphens,
// brackets, quotes).
struct SignTally {
    uint32_t glyphs = 0;
    uint32_t letters = 0;
    std::array<uint16_t, 128> signs{};
    uint32_t inner_apostrophes = 0;  // an apostrophe between two letters of a word
};

SignTally SignsOf(const REPage* page, const WordRecord* first, uint32_t count) {
    SignTally t;
    for (uint32_t i = 0; i < count && first != nullptr; ++i, first = first->next) {
        uint32_t walked = 0;
        uint8_t before = 0;  // the codes two glyphs back and one back
        uint8_t last = 0;
        for (const GlyphRecord* g = first->first_glyph; g != nullptr && walked < kRecordListMax;
             g = g->next, ++walked) {
            ++t.glyphs;
            const uint8_t c = GlyphReadingCode(page, g);
            t.letters += IsLetter(c) ? 1 : 0;
            // A reject is a glyph read as nothing, no sign.
            if (c > ' ' && c < t.signs.size() && c != kCodeReject && !IsAlnum(c)) {
                ++t.signs[c];
            }
            t.inner_apostrophes += IsLetter(before) && last == '\'' && IsLetter(c) ? 1 : 0;
            before = last;
            last = c;
        }
    }
    return t;
}

// Whether words of one reading of heavy print keep the signs of the words
// they would replace: as many glyphs, and as many of each sign. Thinning
// wipes out thin strokes (a stop, a comma, a hyphen, a bracket) along with
// the blots it parts, and leaves fewer suspects where it did; unthinned,
// a sign may run into a letter.
bool SignsKept(const SignTally& now, const SignTally& was) {
    if (now.glyphs < was.glyphs) {
        return false;
    }
    for (size_t c = 0; c < was.signs.size(); ++c) {
        if (now.signs[c] < was.signs[c]) {
            return false;
        }
    }
    return true;
}

// A run of dictionary words that is in doubt in one way only (RunDoubts)
// does not give way to a run of more letters: where a copy cut a letter in
// two ('h' read as "li", 'u' as "in") the pieces read surely as readily and
// may spell another word.
constexpr uint32_t kKnownRunDoubtsMin = 2;

// Whether no word of a run has a capital after a small letter ("totE"):
// print capitalizes a word's start, or all of it.
bool RunPlainlyCased(const REPage* page, const WordRecord* first, uint32_t count) {
    for (uint32_t i = 0; i < count && first != nullptr; ++i, first = first->next) {
        bool small_seen = false;
        uint32_t walked = 0;
        for (const GlyphRecord* g = first->first_glyph; g != nullptr && walked < kRecordListMax;
             g = g->next, ++walked) {
            const uint8_t c = GlyphReadingCode(page, g);
            if (c >= 'A' && c <= 'Z' && small_seen) {
                return false;
            }
            small_seen = small_seen || (c >= 'a' && c <= 'z');
        }
    }
    return true;
}

// Between two readings that both spell dictionary words, the commoner one
// is the likelier: a kept run with a word outside the dictionary's common
// words ("mimi", "rm") gives way to a sure run of common words alone, when
// that run keeps the kept run's signs (a stop read as a letter makes a
// longer word as readily) and is plainly cased.
bool RunPlainlyBetter(const REPage* kept, const WordRecord* k, uint32_t kn, const REPage* other,
                      const WordRecord* o, uint32_t on, uint16_t threshold) {
    if (SignsOf(other, o, on).letters <= SignsOf(kept, k, kn).letters) {
        return true;
    }
    const RunStanding was = RunStandingOf(kept, k, kn);
    return !was.known || RunDoubts(kept, k, kn, threshold) >= kKnownRunDoubtsMin ||
           (!was.common && RunStandingOf(other, o, on).common &&
            SignsKept(SignsOf(other, o, on), SignsOf(kept, k, kn)) &&
            RunPlainlyCased(other, o, on));
}

// The word of the line whose left edge lies within the slack of `left`.
const WordRecord* WordAtLeft(const RELine* line, int32_t left) {
    uint32_t walked = 0;
    for (const WordRecord* w = line->first_word; w != nullptr && walked < kRecordListMax;
         w = w->next, ++walked) {
        if (EdgeApart(w->rect.left, left) <= kWordEdgeSlack) {
            return w;
        }
    }
    return nullptr;
}

// From two words whose left edges match, the shortest runs whose right
// edges match too: the run ending left of the other grows by a word. False
// when no runs of at most kWordGroupMax words do.
bool RunsMatch(const WordRecord* k, const WordRecord* o, uint32_t* kn, uint32_t* on) {
    *kn = 1;
    *on = 1;
    for (;;) {
        const int32_t apart = k->rect.right - o->rect.right;
        if (EdgeApart(k->rect.right, o->rect.right) <= kWordEdgeSlack) {
            return true;
        }
        if (apart < 0) {
            if (k->next == nullptr || *kn == kWordGroupMax) {
                return false;
            }
            k = k->next;
            ++*kn;
        } else {
            if (o->next == nullptr || *on == kWordGroupMax) {
                return false;
            }
            o = o->next;
            ++*on;
        }
    }
}

// Replaces the run of `kn` words at *at by deep copies of the `on` words of
// `other` from `o` on; *at then points past the copies. False when they
// cannot be copied (the run stays).
bool RunReplace(REPage* kept, WordRecord*** at, uint32_t kn, const REPage* other,
                const WordRecord* o, uint32_t on, uint16_t* alt_next) {
    WordRecord* k = **at;
    WordRecord* copy = nullptr;
    if (REPageWordsCopy(kept, other, o, on, alt_next, &copy) != kOk) {
        return false;
    }
    WordRecord* after = k;
    for (uint32_t i = 1; i < kn; ++i) {
        after = after->next;
    }
    after = after->next;
    WordRecord* last = copy;
    while (last->next != nullptr) {
        last = last->next;
    }
    copy->blanks_before = k->blanks_before;
    last->next = after;
    **at = copy;
    *at = &last->next;
    return true;
}

// A run of a kept line to replace: the reading and its words that replace
// `kept_count` kept words; none when `first` is null.
struct RunPick {
    const REPage* from = nullptr;
    const WordRecord* first = nullptr;
    uint32_t kept_count = 0;
    uint32_t count = 0;
};

uint16_t ListCount(const WordRecord* w);

// Walks the words of a kept line and replaces each run that `pick` picks
// from the word it starts with (RunReplace); a run that cannot be copied
// stays. Answers the kept words replaced.
template <typename Pick>
uint32_t LineRunsReplace(REPage* kept, RELine* line, uint16_t* alt_next, Pick pick) {
    uint32_t replaced = 0;
    WordRecord** at = &line->first_word;
    uint32_t walked = 0;
    while (*at != nullptr && walked < kRecordListMax) {
        WordRecord* k = *at;
        ++walked;
        const RunPick p = pick(k);
        if (p.first != nullptr &&
            RunReplace(kept, &at, p.kept_count, p.from, p.first, p.count, alt_next)) {
            replaced += p.kept_count;
            continue;
        }
        at = &k->next;
    }
    line->word_count = ListCount(line->first_word);
    return replaced;
}

// The codes of a run of words in order, a blank between words.
class RunCodes {
  public:
    RunCodes(const REPage* page, const WordRecord* first, uint32_t count)
        : page_(page), word_(first), left_(count) {
        glyph_ = word_ != nullptr && left_ > 0 ? word_->first_glyph : nullptr;
    }
    // The next code, or -1 after the last.
    int32_t Next() {
        while (left_ > 0 && word_ != nullptr && walked_ < kRecordListMax) {
            ++walked_;
            if (glyph_ != nullptr) {
                const GlyphRecord* g = glyph_;
                glyph_ = g->next;
                return GlyphReadingCode(page_, g);
            }
            word_ = word_->next;
            glyph_ = word_ != nullptr ? word_->first_glyph : nullptr;
            if (--left_ > 0 && word_ != nullptr) {
                return ' ';
            }
        }
        return -1;
    }

  private:
    const REPage* page_;
    const WordRecord* word_;
    uint32_t left_;
    const GlyphRecord* glyph_ = nullptr;
    uint32_t walked_ = 0;
};

// Whether two runs read alike; with `any_case`, letters that differ in case
// alone count as alike.
bool RunsReadAlike(const REPage* a_page, const WordRecord* a, uint32_t an, const REPage* b_page,
                   const WordRecord* b, uint32_t bn, bool any_case = false) {
    RunCodes x(a_page, a, an);
    RunCodes y(b_page, b, bn);
    for (;;) {
        const int32_t cx = x.Next();
        const int32_t cy = y.Next();
        if (cx != cy && !(any_case && cx >= 0 && cy >= 0 && IsLetter(static_cast<uint8_t>(cx)) &&
                          IsLetter(static_cast<uint8_t>(cy)) && (cx | 0x20) == (cy | 0x20))) {
            return false;
        }
        if (cx < 0) {
            return true;
        }
    }
}

uint16_t ListCount(const WordRecord* w) {
    uint32_t n = 0;
    for (; w != nullptr && n < kRecordListMax; w = w->next) {
        ++n;
    }
    return static_cast<uint16_t>(n);
}

}  // namespace

uint32_t ReadingWordSuspects(const REPage* page, const WordRecord* word, uint16_t threshold) {
    if (page == nullptr || word == nullptr) {
        return 0;
    }
    WordRecord alone = *word;
    alone.next = nullptr;
    RELine line{};
    line.rect = word->rect;
    line.first_word = &alone;
    line.word_count = 1;
    return LineTallyOf(page, &line, threshold).suspects;
}

bool ReadingWordSure(const REPage* page, const WordRecord* word, uint16_t threshold) {
    if (page == nullptr || word == nullptr) {
        return false;
    }
    return (word->flags & kWordSuspect) == 0 && ReadingWordSuspects(page, word, threshold) == 0;
}

namespace {

// A sign heavy print ran into a letter: thinning wipes marks out and never
// makes one, so where the thinned copy reads a run of as many words and as
// many letters as the kept one, surely, with every sign of the kept run and
// a stop or a comma more ("river." where the heavy print read "riven"), that
// mark is ink the kept reading merged into the letter beside it, however
// surely that reads. An apostrophe more between two letters of a word is
// taken the same way where the kept run is in doubt and the copy's run is in
// no more doubt than it, sure or not: a name's "'s" ran into the letters
// before it ("Berg's" read "Beats"), and a name is no dictionary word
// however well it is read.
bool SignRecovered(const REPage* kept, const WordRecord* k, uint32_t kn, const REPage* other,
                   const WordRecord* o, uint32_t on, uint16_t threshold) {
    if (kn != on) {
        return false;
    }
    const SignTally was = SignsOf(kept, k, kn);
    const SignTally now = SignsOf(other, o, on);
    if (now.letters != was.letters || !SignsKept(now, was)) {
        return false;
    }
    if (now.signs['.'] + now.signs[','] > was.signs['.'] + was.signs[',']) {
        return RunSure(other, o, on, false, threshold);
    }
    if (now.inner_apostrophes > was.inner_apostrophes) {
        const uint32_t doubts = RunDoubts(kept, k, kn, threshold);
        return doubts > 0 && RunDoubts(other, o, on, threshold) <= doubts;
    }
    return false;
}

}  // namespace

uint32_t ReadingWordsChoose(REPage* kept, RELine* line, const REPage* other,
                            const RELine* other_line, uint16_t* alt_next, uint16_t threshold,
                            bool keep_signs) {
    if (kept == nullptr || line == nullptr || other == nullptr || other_line == nullptr ||
        alt_next == nullptr || line == other_line) {
        return 0;
    }
    return LineRunsReplace(kept, line, alt_next, [&](const WordRecord* k) {
        RunPick p;
        const WordRecord* o = WordAtLeft(other_line, k->rect.left);
        uint32_t kn = 0;
        uint32_t on = 0;
        if (o == nullptr || !RunsMatch(k, o, &kn, &on)) {
            return p;
        }
        if (keep_signs && SignRecovered(kept, k, kn, other, o, on, threshold)) {
            return RunPick{other, o, kn, on};
        }
        bool mend = false;
        if (!FiguresAllowTaking(kept, k, kn, other, o, on, threshold, &mend) ||
            (!mend && (!RunHasDoubt(kept, k, kn, threshold) ||
                       (!RunSure(other, o, on, on > kn, threshold) &&
                        !RunJoinsPieces(kept, k, kn, other, o, on, threshold)) ||
                       !RunPlainlyBetter(kept, k, kn, other, o, on, threshold))) ||
            (keep_signs && !SignsKept(SignsOf(other, o, on), SignsOf(kept, k, kn)))) {
            return p;
        }
        return RunPick{other, o, kn, on};
    });
}

ReadingTally LineTallyOf(const REPage* page, const RELine* line, uint16_t threshold) {
    if (page == nullptr || line == nullptr) {
        return ReadingTally{};
    }
    // A page of one block of this one line, over the same pool.
    RELine alone = *line;
    alone.next = nullptr;
    REBlock block{};
    block.first_line = &alone;
    block.line_count = 1;
    REPage view = *page;
    view.first_block = &block;
    view.block_count = 1;
    return ReadingTallyOf(&view, threshold);
}

bool ReadingLinesSame(const RELine* a, const RELine* b) {
    const QelRect& ra = a->rect;
    const QelRect& rb = b->rect;
    const int32_t overlap =
        std::min<int32_t>(ra.right, rb.right) - std::max<int32_t>(ra.left, rb.left);
    const int32_t narrower = std::min<int32_t>(ra.right - ra.left, rb.right - rb.left);
    if (overlap <= 0 || narrower <= 0 || overlap * 2 < narrower) {
        return false;
    }
    if (std::min<int32_t>(ra.bottom, rb.bottom) <= std::max<int32_t>(ra.top, rb.top)) {
        return false;
    }
    const int32_t apart = LineBaseline(a) - LineBaseline(b);
    return apart <= kLineBaselineSlack && -apart <= kLineBaselineSlack;
}

namespace {

// What a line holds that reads wrong however surely its glyphs were read:
// lettered figures (RunFiguresOf: "72ee8", "1c.i87", "78&"), and rejects,
// glyphs read as nothing at all.
struct LineMisreads {
    uint32_t lettered_figures = 0;
    uint32_t rejects = 0;
};

LineMisreads LineMisreadsOf(const REPage* page, const RELine* line) {
    LineMisreads m;
    uint32_t words = 0;
    for (const WordRecord* w = line->first_word; w != nullptr && words < kRecordListMax;
         w = w->next, ++words) {
        uint32_t walked = 0;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr && walked < kRecordListMax;
             g = g->next, ++walked) {
            m.rejects += GlyphReadingCode(page, g) == kCodeReject ? 1 : 0;
        }
        // A word already doubtful by its own flag counts once.
        const bool counted = w->first_glyph != nullptr && w->first_glyph->next != nullptr &&
                             (w->flags & kWordSuspect) != 0;
        m.lettered_figures += RunFiguresOf(page, w, 1).lettered && !counted ? 1 : 0;
    }
    return m;
}

// The tally lines are chosen by: a figure with letters inside it is a
// doubtful word however surely its letters were read.
ReadingTally LineChoiceTallyOf(const REPage* page, const RELine* line, const LineMisreads& m,
                               uint16_t threshold) {
    ReadingTally t = LineTallyOf(page, line, threshold);
    t.doubtful_words += m.lettered_figures;
    t.words = std::max(t.words, t.doubtful_words);
    return t;
}

// The longest run of glyphs of `line`, one after the other, that
// `other_line`, the same line read from another copy, leaves out: no glyph
// of it covers their middle column (its glyphs' edges taken kLeftOutSlack
// pixels wider each way, as a reweighed copy moves them). Rejects neither
// count nor end a run.
constexpr int32_t kLeftOutSlack = 2;

uint32_t LeftOutRun(const REPage* page, const RELine* line, const RELine* other_line) {
    uint32_t longest = 0;
    uint32_t run = 0;
    uint32_t words = 0;
    for (const WordRecord* w = line->first_word; w != nullptr && words < kRecordListMax;
         w = w->next, ++words) {
        uint32_t walked = 0;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr && walked < kRecordListMax;
             g = g->next, ++walked) {
            const uint8_t c = GlyphReadingCode(page, g);
            if (c <= ' ' || c == kCodeReject) {
                continue;
            }
            const int32_t mid = (int32_t{g->rect.left} + g->rect.right) / 2;
            bool covered = false;
            uint32_t other_words = 0;
            for (const WordRecord* ow = other_line->first_word;
                 ow != nullptr && !covered && other_words < kRecordListMax;
                 ow = ow->next, ++other_words) {
                if (mid < ow->rect.left - kLeftOutSlack || mid >= ow->rect.right + kLeftOutSlack) {
                    continue;
                }
                uint32_t other_walked = 0;
                for (const GlyphRecord* o = ow->first_glyph;
                     o != nullptr && !covered && other_walked < kRecordListMax;
                     o = o->next, ++other_walked) {
                    covered = mid >= o->rect.left - kLeftOutSlack &&
                              mid < o->rect.right + kLeftOutSlack;
                }
            }
            run = covered ? 0 : run + 1;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

// A line that leaves out a run of kLeftOutRun characters or more its kept
// line reads dropped that print as noise: its doubts are fewer because it
// read less. A copy of light print reads fragments apart (a dot, a broken
// stem) that a grown copy joins or drops one by one, never a run of them.
constexpr uint32_t kLeftOutRun = 3;

// Whether the boxes of two lines share rows.
bool LinesShareRows(const RELine* a, const RELine* b) {
    return std::min<int32_t>(a->rect.bottom, b->rect.bottom) >
           std::max<int32_t>(a->rect.top, b->rect.top);
}

// A line the kept reading lost: one reading drops a line of print as noise
// (a table head of short codes read poorly, "Q1 Q2 Q3 Q4") that a reweighed
// copy reads as text. A line of the other reading's block that no line of
// the kept block shares rows with is put into the kept block, in its place
// by its top, when kLostLineWordsMin of its words or more read surely and
// three quarters of its glyphs or more are letters and digits. Answers the
// lines put in.
constexpr uint32_t kLostLineWordsMin = 2;
uint32_t LinesLostTake(REPage* kept, REBlock* kb, const REPage* other, const REBlock* ob,
                       uint16_t* alt_next, uint16_t threshold) {
    uint32_t taken = 0;
    uint32_t walked = 0;
    for (const RELine* ol = ob->first_line; ol != nullptr && walked < kRecordListMax;
         ol = ol->next, ++walked) {
        bool shared = false;
        uint32_t kept_walked = 0;
        for (const RELine* kl = kb->first_line; kl != nullptr && kept_walked < kRecordListMax;
             kl = kl->next, ++kept_walked) {
            if (LinesShareRows(kl, ol)) {
                shared = true;
                break;
            }
        }
        if (shared || ol->word_count < kLostLineWordsMin) {  // too few words to read surely
            continue;
        }
        uint32_t sure = 0;
        uint32_t words = 0;
        uint32_t alnum = 0;
        uint32_t glyphs = 0;
        for (const WordRecord* w = ol->first_word; w != nullptr && words < kRecordListMax;
             w = w->next, ++words) {
            sure += ReadingWordSure(other, w, threshold) ? 1 : 0;
            uint32_t walked_glyphs = 0;
            for (const GlyphRecord* g = w->first_glyph;
                 g != nullptr && walked_glyphs < kRecordListMax; g = g->next, ++walked_glyphs) {
                ++glyphs;
                alnum += IsAlnum(GlyphReadingCode(other, g)) ? 1 : 0;
            }
        }
        if (sure < kLostLineWordsMin || 4 * alnum < 3 * glyphs) {
            continue;
        }
        RELine* copy = nullptr;
        if (REPageLineCopy(kept, other, ol, alt_next, &copy) != kOk) {
            continue;
        }
        RELine** at = &kb->first_line;
        while (*at != nullptr && (*at)->rect.top < copy->rect.top) {
            at = &(*at)->next;
        }
        copy->next = *at;
        *at = copy;
        ++kb->line_count;
        kb->rect.left = std::min(kb->rect.left, copy->rect.left);
        kb->rect.top = std::min(kb->rect.top, copy->rect.top);
        kb->rect.right = std::max(kb->rect.right, copy->rect.right);
        kb->rect.bottom = std::max(kb->rect.bottom, copy->rect.bottom);
        ++taken;
    }
    return taken;
}

uint32_t LinesChoose(REPage* kept, const REPage* other, bool other_thickened, bool keep_signs,
                     uint16_t threshold, uint32_t* words) {
    if (words != nullptr) {
        *words = 0;
    }
    if (kept == nullptr || other == nullptr || kept == other) {
        return 0;
    }
    uint32_t words_taken = 0;
    uint16_t alt_next = REPageAltPoolPack(kept);
    uint32_t replaced = 0;
    const REBlock* ob = other->first_block;
    uint32_t blocks = 0;
    for (REBlock* kb = kept->first_block; kb != nullptr && ob != nullptr && blocks < kRecordListMax;
         kb = kb->next, ob = ob->next, ++blocks) {
        const bool same_block = std::min<int32_t>(kb->rect.right, ob->rect.right) >
                                    std::max<int32_t>(kb->rect.left, ob->rect.left) &&
                                std::min<int32_t>(kb->rect.bottom, ob->rect.bottom) >
                                    std::max<int32_t>(kb->rect.top, ob->rect.top);
        if (!same_block) {
            continue;
        }
        RELine** at = &kb->first_line;
        uint32_t walked = 0;
        while (*at != nullptr && walked < kRecordListMax) {
            RELine* line = *at;
            const RELine* match = SameLineIn(ob, line);
            if (match != nullptr && SameLineIn(kb, match) == line) {
                RELine* copy = nullptr;
                const LineMisreads kept_misreads = LineMisreadsOf(kept, line);
                const LineMisreads other_misreads = LineMisreadsOf(other, match);
                const ReadingTally was = LineChoiceTallyOf(kept, line, kept_misreads, threshold);
                // Of heavy print a line must keep the kept line's signs,
                // and a kept line that reads surely stays whole.
                const bool may_take =
                    !keep_signs || (was.suspects + was.doubtful_words != 0 &&
                                    SignsKept(SignsOf(other, match->first_word, kRecordListMax),
                                              SignsOf(kept, line->first_word, kRecordListMax)));
                // The line replaced stays in the page's heaps, which go
                // with the page: its words may still be taken.
                // A line that cut the kept line's print into more words and
                // reads more glyphs as nothing at all has cut a letter apart
                // there, however well it reads the rest.
                const bool cut_to_rejects = match->word_count > line->word_count &&
                                            other_misreads.rejects > kept_misreads.rejects;
                const bool leaves_out = LeftOutRun(kept, line, match) >= kLeftOutRun;
                if (may_take && !cut_to_rejects && !leaves_out &&
                    LineReadsBetter(LineChoiceTallyOf(other, match, other_misreads, threshold), was,
                                    other_thickened) &&
                    REPageLineCopy(kept, other, match, &alt_next, &copy) == kOk) {
                    copy->next = line->next;
                    *at = copy;
                    ++replaced;
                    words_taken += ReadingWordsChoose(kept, copy, kept, line, &alt_next, threshold);
                } else if (!keep_signs || was.suspects + was.doubtful_words != 0) {
                    words_taken += ReadingWordsChoose(kept, line, other, match, &alt_next,
                                                      threshold, keep_signs);
                } else {
                    // A sure line of heavy print still takes the signs it
                    // ran into its letters.
                    words_taken += LineRunsReplace(kept, line, &alt_next, [&](const WordRecord* k) {
                        const WordRecord* o = WordAtLeft(match, k->rect.left);
                        uint32_t kn = 0;
                        uint32_t on = 0;
                        if (o == nullptr || !RunsMatch(k, o, &kn, &on) ||
                            !SignRecovered(kept, k, kn, other, o, on, threshold)) {
                            return RunPick{};
                        }
                        return RunPick{other, o, kn, on};
                    });
                }
            }
            at = &(*at)->next;
            ++walked;
        }
        replaced += LinesLostTake(kept, kb, other, ob, &alt_next, threshold);
    }
    if (words != nullptr) {
        *words = words_taken;
    }
    return replaced;
}

// The one line of any block of the page that is the same line as `line`.
const RELine* SameLineOf(const REPage* page, const RELine* line) {
    uint32_t blocks = 0;
    for (const REBlock* b = page->first_block; b != nullptr && blocks < kRecordListMax;
         b = b->next, ++blocks) {
        if (const RELine* found = SameLineIn(b, line); found != nullptr) {
            return found;
        }
    }
    return nullptr;
}

// One reading's run over the span of a kept run.
struct RunVote {
    const WordRecord* first = nullptr;  // null: the reading has no run there
    uint32_t kept_count = 0;
    uint32_t count = 0;
};

// Whether a run holds a digit: a dictionary word that agreeing copies read
// with digits stands in a table or a number ("OS" for "Q3"), not in words.
bool RunHasDigit(const REPage* page, const WordRecord* first, uint32_t count) {
    RunCodes codes(page, first, count);
    for (int32_t c = codes.Next(); c >= 0; c = codes.Next()) {
        if (IsDigitCode(static_cast<uint8_t>(c))) {
            return true;
        }
    }
    return false;
}

// Whether a kept run is a copy of another reading's run, taken from it
// when the readings' lines and words were chosen: every glyph in the very
// box of the other's. Copies of the image grown or closed apart move the
// edges of their glyphs, so a run read alike in those boxes is one reading
// and one vote, not two.
bool RunsCopied(const WordRecord* o, uint32_t on, const WordRecord* k, uint32_t kn) {
    if (on != kn) {
        return false;
    }
    for (uint32_t i = 0; i < kn; ++i, k = k->next, o = o->next) {
        if (k == nullptr || o == nullptr) {
            return false;
        }
        const GlyphRecord* a = k->first_glyph;
        const GlyphRecord* b = o->first_glyph;
        uint32_t walked = 0;
        for (; a != nullptr && b != nullptr && walked < kRecordListMax;
             a = a->next, b = b->next, ++walked) {
            if (a->rect.left != b->rect.left || a->rect.top != b->rect.top ||
                a->rect.right != b->rect.right || a->rect.bottom != b->rect.bottom) {
                return false;
            }
        }
        if (a != nullptr || b != nullptr) {
            return false;
        }
    }
    return true;
}

// The run of a line's words that covers the span of the `kn` kept words
// from `k`: its first word's left edge matches k's and its last word's
// right edge the last kept word's (within kWordEdgeSlack); null when no
// run of at most kWordGroupMax words does.
const WordRecord* RunOver(const RELine* line, const WordRecord* k, uint32_t kn, uint32_t* on) {
    const WordRecord* last = k;
    for (uint32_t i = 1; i < kn && last != nullptr; ++i) {
        last = last->next;
    }
    const WordRecord* first = WordAtLeft(line, k->rect.left);
    if (last == nullptr || first == nullptr) {
        return nullptr;
    }
    uint32_t n = 1;
    for (const WordRecord* w = first; w != nullptr && n <= kWordGroupMax; w = w->next, ++n) {
        if (EdgeApart(w->rect.right, last->rect.right) <= kWordEdgeSlack) {
            *on = n;
            return first;
        }
        if (w->rect.right > last->rect.right) {
            return nullptr;
        }
    }
    return nullptr;
}

// The run the vote gives the kept run from `k` (ReadingWordsVote) among
// the `count` other readings, `matches` their same lines (null: none).
RunPick RunVoted(const REPage* kept, const WordRecord* k, const REPage* const* others,
                 const RELine* const* matches, uint32_t count, uint16_t threshold) {
    std::array<RunVote, kReadingVotersMax> votes{};
    for (uint32_t i = 0; i < count; ++i) {
        const WordRecord* o =
            matches[i] != nullptr ? WordAtLeft(matches[i], k->rect.left) : nullptr;
        RunVote& v = votes[i];
        if (o != nullptr && RunsMatch(k, o, &v.kept_count, &v.count)) {
            v.first = o;
        }
    }
    // The reading most others agree on, more than agree with the kept
    // run; of the readings that agree, the one with fewest suspects
    // over the run gives the words.
    int32_t from = -1;
    uint32_t from_suspects = 0;
    uint32_t from_kn = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const RunVote& v = votes[i];
        if (v.first == nullptr) {
            continue;
        }
        // Letters read in another case alone: the heights that tell a
        // capital from a small letter change as a copy grows, and the
        // case rules settle them later.
        if (RunsReadAlike(others[i], v.first, v.count, kept, k, v.kept_count, true)) {
            continue;
        }
        uint32_t agree = 0;
        uint32_t keep = 1;
        for (uint32_t j = 0; j < count; ++j) {
            // Each reading's run over the same kept words: one whose
            // shortest run ended elsewhere may still cover them.
            const WordRecord* wf = votes[j].first;
            uint32_t wn = votes[j].count;
            if (wf == nullptr || votes[j].kept_count != v.kept_count) {
                wf = matches[j] != nullptr ? RunOver(matches[j], k, v.kept_count, &wn) : nullptr;
            }
            if (wf != nullptr) {
                agree += RunsReadAlike(others[j], wf, wn, others[i], v.first, v.count) ? 1 : 0;
                keep += RunsReadAlike(others[j], wf, wn, kept, k, v.kept_count) &&
                                !RunsCopied(wf, wn, k, v.kept_count)
                            ? 1
                            : 0;
            }
        }
        if (agree < kRunVotesMin || agree <= keep) {
            continue;
        }
        uint32_t suspects = 0;
        const WordRecord* w = v.first;
        for (uint32_t n = 0; n < v.count; ++n, w = w->next) {
            suspects += ReadingWordSuspects(others[i], w, threshold);
        }
        if (from < 0 || suspects < from_suspects) {
            from = static_cast<int32_t>(i);
            from_suspects = suspects;
            from_kn = v.kept_count;
        }
    }
    // A run of dictionary words (of common words) gives way only to
    // such a run: copies grown alike cut the same letter alike.
    if (from >= 0) {
        const RunStanding was = RunStandingOf(kept, k, from_kn);
        const RunStanding now = RunStandingOf(others[from], votes[from].first, votes[from].count);
        if (!RunHasDigit(others[from], votes[from].first, votes[from].count) &&
            ((was.known && !now.known) || (was.common && !now.common))) {
            from = -1;
        }
        // Nor does a figure give way to letters (FiguresAllowTaking).
        if (from >= 0 && RunFiguresOf(kept, k, from_kn).figures &&
            RunFiguresOf(others[from], votes[from].first, votes[from].count).letters) {
            from = -1;
        }
    }
    if (from < 0) {
        return RunPick{};
    }
    return RunPick{others[from], votes[from].first, from_kn, votes[from].count};
}

}  // namespace

uint32_t ReadingWordsVote(REPage* kept, const REPage* const* others, uint32_t count,
                          uint16_t threshold) {
    if (kept == nullptr || others == nullptr || count == 0 || count > kReadingVotersMax) {
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (others[i] == nullptr || others[i] == kept) {
            return 0;
        }
    }
    uint16_t alt_next = REPageAltPoolPack(kept);
    uint32_t replaced = 0;
    uint32_t blocks = 0;
    for (REBlock* kb = kept->first_block; kb != nullptr && blocks < kRecordListMax;
         kb = kb->next, ++blocks) {
        uint32_t lines = 0;
        for (RELine* line = kb->first_line; line != nullptr && lines < kRecordListMax;
             line = line->next, ++lines) {
            std::array<const RELine*, kReadingVotersMax> matches{};
            for (uint32_t i = 0; i < count; ++i) {
                matches[i] = SameLineOf(others[i], line);
            }
            replaced += LineRunsReplace(kept, line, &alt_next, [&](const WordRecord* k) {
                return RunVoted(kept, k, others, matches.data(), count, threshold);
            });
        }
    }
    return replaced;
}

uint32_t ReadingLinesChoose(REPage* kept, const REPage* other, bool other_thickened,
                            uint16_t threshold, uint32_t* words) {
    return LinesChoose(kept, other, other_thickened, false, threshold, words);
}

uint32_t ReadingLinesChooseHeavy(REPage* kept, const REPage* other, uint16_t threshold,
                                 uint32_t* words) {
    return LinesChoose(kept, other, false, true, threshold, words);
}

}  // namespace qel
