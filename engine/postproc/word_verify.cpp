// Word verification for the recognizer: reads a word's characters, decides
// whether it is alphabetic or numeric, lets every character's verifier
// propose readings, asks the dictionaries for the best word those readings
// spell, and, unless the caller only asks, writes the corrected characters
// back into the glyphs.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "classifier/word_verify_entry.h"
#include "postproc/dict_search.h"
#include "postproc/glyph_utils.h"
#include "postproc/marks.h"
#include "postproc/postproc_arena.h"
#include "postproc/word_heights.h"

namespace qel {
namespace {

// The longest word checked has 79 glyphs; a word and its hyphenated continuation must also stay
// below 80 together.
constexpr int kTooManyGlyphs = 80;

// One verification in progress. The steps pass results to each other through b, so their order
// matters: classification fills the profile, the rules fill the text and position records, and the
// dictionary search works on those.
struct VerifyRun {
    PostProcContext* c;
    WordWorkBuffer* b;
    WordRecord* word;
    bool write;  // false: verdict only, the glyphs stay as they are
};

int GlyphsUpTo(const WordRecord* w, int cap) {
    int n = 0;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr && n < cap; g = g->next) {
        ++n;
    }
    return n;
}

// Step 4: ProfileText, the letter span and the word kind; the line-end
// hyphen join. Answers false when the word cannot be checked.
bool WordStringClassify(VerifyRun& v) {
    WordWorkBuffer* b = v.b;
    int letters = 0;
    int digits = 0;
    int alnum = 0;
    bool parens = false;
    b->first_letter = 255;
    b->last_letter = 0;
    // Run once per word of a hyphen join. Profile, counters and letter span carry on from the
    // first word to the second, but prev restarts, so a bracket pair split between them is not
    // seen.
    auto walk = [&](WordRecord* w) {
        uint8_t prev = 0;
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            if (b->profile_len >= kWordCharsMax) {
                return false;
            }
            const uint8_t code = GlyphCode(g);
            const uint16_t at = b->profile_len;
            b->profile[b->profile_len++] = code;
            if (v.write) {
                g->flags &= static_cast<uint8_t>(~kGlyphDoubt);
            }
            if (IsAlnum(code) || code == '$') {
                ++alnum;
            }
            if (code == kCodeSeeAlts) {
                b->flags |= kWorkSeeAlts;
            } else if (code == kCodeReject) {
                b->flags |= kWorkReject;
            }
            const uint8_t p = v.c->char_props[code];
            // A character carrying both properties counts as neither, so it cannot decide the
            // kind; the letter span below is stricter still and takes only codes with no other
            // property bit.
            if ((p & kPropLetter) != 0 && (p & kPropDigit) == 0) {
                ++letters;
            } else if ((p & kPropDigit) != 0 && (p & kPropLetter) == 0) {
                ++digits;
            }
            if (p == kPropLetter) {
                b->first_letter = std::min<uint16_t>(b->first_letter, at);
                b->last_letter = at;
            }
            if (prev == '(' && code == ')') {
                parens = true;
            }
            prev = code;
        }
        return true;
    };
    if (!walk(v.word)) {
        return false;
    }
    WordRecord* next = b->next_word;
    if (letters > 0 && digits == 0 && v.word->next == nullptr && next != nullptr &&
        b->profile_len + GlyphsUpTo(next, kTooManyGlyphs) < kTooManyGlyphs) {
        GlyphRecord* last = WordLastGlyph(v.word);
        if (MarkIs(GlyphCode(last), v.c, last)) {
            WordBaselineMeasure(v.c->page, v.word);
            if (v.word->baseline_offset != 0 && MarkClassify(last, b, v.c) == '-') {
                // The profile gets the hyphen even in a verdict-only run, while the glyph changes
                // only when writing. The next word's characters follow it: recog- and nition give
                // recog-nition, 12 characters.
                b->profile[b->profile_len - 1] = '-';
                if (v.write) {
                    GlyphCodeSet(last, '-');
                }
                b->flags |= kWorkHyphenJoin;
                if (!walk(next)) {
                    return false;
                }
            }
        }
    }
    b->profile[b->profile_len] = 0;
    // The subtraction is done in int, so a minimum of 2 gives -1 and rejects nothing; a minimum of
    // 6 asks for at least 3 letters, digits or dollar signs.
    if (alnum < b->min_length - 3) {
        b->kind = kKindOther;
    } else if (letters > 0 && digits == 0) {
        b->kind = kKindAlpha;
    } else if (digits > 0 && letters == 0 && !parens) {
        b->kind = kKindNumeric;
    } else {
        b->kind = kKindOther;
    }
    return true;
}

// The next glyph of the walk and its character.
GlyphRecord* NextOf(const VerifyRun& v, GlyphRecord* g, bool walking_next) {
    if (g->next != nullptr) {
        return g->next;
    }
    // Crosses into the next word once only: without walking_next the end of that word would lead
    // back to its own first glyph.
    if (!walking_next && (v.b->flags & kWorkHyphenJoin) != 0 && v.b->next_word != nullptr) {
        return v.b->next_word->first_glyph;
    }
    return nullptr;
}

// Step 7: the position records. Answers false when the check ends with 0.
bool WordRulesApply(VerifyRun& v) {
    WordWorkBuffer* b = v.b;
    PostProcContext* c = v.c;
    const bool alpha = b->kind == kKindAlpha;
    // pos numbers the records, t the text and glyph_at the profile. Each turn adds one record, but
    // a verifier that takes several glyphs moves t and glyph_at further, so pos falls behind them.
    uint16_t pos = 0;
    uint16_t t = 0;
    uint16_t glyph_at = 0;
    b->prev_char = ' ';
    bool walking_next = false;
    WordRecord* w = v.word;
    GlyphRecord* g = w->first_glyph;
    while (g != nullptr) {
        if (pos >= kWordPositions || t >= kWordCharsMax) {
            return false;
        }
        // Read from the profile, not the glyph, since a verdict-only run records a line-end hyphen
        // only there.
        const uint8_t code = b->profile[glyph_at];
        GlyphRecord* ng = NextOf(v, g, walking_next);
        uint8_t next_char = ' ';
        if (ng != nullptr) {
            next_char = b->profile[glyph_at + 1];
            if (next_char == kCodeSeeAlts) {
                next_char = GlyphFirstAlt(c, ng);
                if (next_char == 0) {
                    return false;
                }
            }
        }
        b->text[t] = code;
        b->cur_char = code;
        b->next_char = next_char;
        b->glyph = g;
        b->pos = pos;
        b->text_at = t;
        // The verifier reports extra glyphs by lowering next_pos: with pos 4 and next_pos 3, took
        // is 1, one more profile character is copied into the text and the walk moves on two
        // glyphs, all under a single record.
        b->next_pos = pos;
        int consumed = 1;
        const CandidateEntry* e = CandidateEntryOf(c->cand_index, code);
        if (e != nullptr && e->verifier != nullptr) {
            if (e->verifier(c, b, e) != 0) {
                return false;
            }
            b->rec[pos].doubt = 1;
            const int took = pos - b->next_pos;
            if (took > 0) {
                for (int k = 0; k < took && ng != nullptr; ++k) {
                    if (t + 1 >= kWordCharsMax || glyph_at + consumed >= b->profile_len) {
                        return false;
                    }
                    b->text[++t] = b->profile[glyph_at + consumed];
                    ++consumed;
                }
            }
            // The verifier may have replaced the code in the text, so the text is tested. In a
            // number only a digit passes, or a comma or period after a digit: the comma of 3,5
            // does, a leading one does not, as prev_char is then a space.
            if (code == kCodeSeeAlts && b->kind == kKindNumeric) {
                const uint8_t ch = b->text[b->text_at];
                const bool ok_mark = (ch == ',' || ch == '.') && IsDigit(b->prev_char) &&
                                     (IsAlnum(next_char) || next_char == ' ');
                if (!IsDigit(ch) && !ok_mark) {
                    return false;
                }
            }
        } else if (alpha) {
            // Without a verifier the character stands as its own reading at full confidence. A
            // numeric word gets no record here, as its text is not sent to the dictionaries.
            PositionRecord& r = b->rec[pos];
            r.cand[0][0] = code;
            r.conf[0] = 255;
            r.count = 1;
            r.doubt = 1;
            // A comma or period after a letter with more glyphs to come may be another mark, so
            // the classifier's answer is added as a second reading at 235, below the 255 of the
            // original.
            if ((code == ',' || code == '.') && ng != nullptr && IsLetter(b->prev_char)) {
                const uint8_t m = MarkClassify(g, b, c);
                if (m != code && m != 0) {
                    r.cand[1][0] = m;
                    r.conf[1] = 235;
                    r.count = 2;
                }
            }
        }
        b->prev_char = b->text[t];
        ++t;
        ++pos;
        for (int k = 0; k < consumed && g != nullptr; ++k) {
            GlyphRecord* following = NextOf(v, g, walking_next);
            // True only at the crossing: the glyph ends its own word yet something follows.
            // kWorkWalkingNext then stays set for the later verifier calls and is cleared after
            // the loop.
            if (g->next == nullptr && following != nullptr) {
                walking_next = true;
                b->flags |= kWorkWalkingNext;
                w = b->next_word;
            }
            g = following;
            ++glyph_at;
        }
    }
    b->flags &= static_cast<uint16_t>(~kWorkWalkingNext);
    b->text[t] = 0;
    b->positions = pos;
    return true;
}

// Step 11: WordText into the glyphs. Every record a split or a join needs is
// made first, so that a failure leaves the glyphs untouched.
bool GlyphsWrite(VerifyRun& v) {
    WordWorkBuffer* b = v.b;
    PostProcContext* c = v.c;
    const bool joined = (b->flags & kWorkHyphenJoin) != 0 && b->next_word != nullptr;
    // Holds the new records in the order in which the second pass takes them: for each character a
    // merged glyph first, then its copies. Both passes must therefore walk text, glyphs and words
    // in the same steps.
    GlyphRecord* made[kWordTextBytes * 2] = {};
    int made_count = 0;
    auto release = [&]() {
        for (int i = 0; i < made_count; ++i) {
            MemHeapFree(c->record_heap, made[i], sizeof(GlyphRecord));
        }
    };
    {
        WordRecord* w = v.word;
        GlyphRecord* g = w->first_glyph;
        for (int t = 0; t < kWordCharsMax && b->text[t] != 0 && g != nullptr; ++t) {
            const uint8_t a = b->applied[t];
            int extra = 0;
            if ((a & kAppliedJoinNext) != 0) {
                if (g->next == nullptr) {
                    release();
                    return false;
                }
                GlyphRecord* m = GlyphsMergeNew(c, g, g->next);
                if (m == nullptr) {
                    release();
                    return false;
                }
                made[made_count++] = m;
                g = g->next;
            }
            extra = (a & kAppliedThree) != 0 ? 2 : (a & kAppliedTwo) != 0 ? 1 : 0;
            for (int k = 0; k < extra; ++k) {
                GlyphRecord* copy = nullptr;
                if (c->record_heap == 0 || MemHeapAllocRecord(c->record_heap, &copy) != 0) {
                    release();
                    return false;
                }
                made[made_count++] = copy;
            }
            t += extra;
            g = g->next;
            if (g == nullptr && joined && w == v.word) {
                w = b->next_word;
                g = w->first_glyph;
            }
        }
    }
    int used = 0;
    WordRecord* w = v.word;
    GlyphRecord* g = w->first_glyph;
    for (int t = 0; t < kWordCharsMax && b->text[t] != 0 && g != nullptr; ++t) {
        const uint8_t a = b->applied[t];
        // The merged record takes the place of two glyphs, so both neighbours or the word's head
        // are relinked and the count drops by one. g then points to it, so that the text character
        // lands on the new glyph.
        if ((a & kAppliedJoinNext) != 0) {
            GlyphRecord* m = made[used++];
            GlyphRecord* second = g->next;
            m->prev = g->prev;
            m->next = second->next;
            if (g->prev != nullptr) {
                g->prev->next = m;
            } else {
                w->first_glyph = m;
            }
            if (second->next != nullptr) {
                second->next->prev = m;
            }
            if (w->glyph_count > 0) {
                --w->glyph_count;
            }
            g = m;
        }
        GlyphCodeSet(g, b->text[t]);
        if ((a & kAppliedDoubt) != 0) {
            g->flags |= kGlyphDoubt;
        }
        // An m that reads as rn: g takes the r, the copy behind it the n, and the word grows by
        // one glyph. A third piece follows the second because g moves to each copy.
        const int extra = (a & kAppliedThree) != 0 ? 2 : (a & kAppliedTwo) != 0 ? 1 : 0;
        for (int k = 0; k < extra; ++k) {
            GlyphRecord* copy = made[used++];
            *copy = *g;
            copy->prev = g;
            copy->next = g->next;
            if (g->next != nullptr) {
                g->next->prev = copy;
            }
            g->next = copy;
            g->flags |= kGlyphSplitPiece;
            copy->flags |= kGlyphSplitPiece;
            GlyphCodeSet(copy, b->text[t + 1 + k]);
            ++w->glyph_count;
            g = copy;
        }
        t += extra;
        g = g->next;
        if (g == nullptr && joined && w == v.word) {
            w = b->next_word;
            g = w->first_glyph;
        }
    }
    return true;
}

// Low byte: 1 for a reject or see-alts code, 2 for alphabetic, 4 for a hyphen join; high byte: the
// dictionary word count of an alphabetic word. Alphabetic with one word and a hyphen join gives
// 0x0106. A plain number gives 0, the same as a failed check, so kWordSuspect is what tells the
// two apart.
uint16_t Result(const WordWorkBuffer* b) {
    uint16_t low = 0;
    if (b->kind == kKindAlpha) {
        low = 2;
    }
    if ((b->flags & (kWorkReject | kWorkSeeAlts)) != 0) {
        low |= 1;
    }
    if ((b->flags & kWorkHyphenJoin) != 0) {
        low |= 4;
    }
    const uint16_t high = b->kind == kKindAlpha ? b->dict_words : 0;
    return static_cast<uint16_t>((high << 8) | low);
}

uint16_t Verify(VerifyRun& v, RELine* line, int min_length) {
    WordRecord* word = v.word;
    WordWorkBuffer* b = v.b;
    PostProcContext* c = v.c;
    // 1. The word is suspect until it verifies.
    if ((word->flags & kWordSuspect) == 0) {
        word->flags |= kWordSuspect;
        word->flags &= static_cast<uint16_t>(~kWordContinues);
    }
    WordRecord* next_line_first =
        word->next == nullptr && line != nullptr && line->next != nullptr ? line->next->first_word
                                                                          : nullptr;
    // A continuation from an earlier check loses its verdict too, since the joined reading it
    // rests on is being worked out again.
    if (next_line_first != nullptr && (next_line_first->flags & kWordSuspect) == 0 &&
        (next_line_first->flags & kWordContinues) != 0) {
        next_line_first->flags |= kWordSuspect;
        next_line_first->flags &= static_cast<uint16_t>(~kWordContinues);
    }
    word->flags &= static_cast<uint16_t>(~(kWordVerified | kWordMultiDict));
    // 2. Words too long, too short or empty are not checked.
    const int glyphs = GlyphsUpTo(word, kTooManyGlyphs + 1);
    if (glyphs >= kTooManyGlyphs || glyphs < min_length || glyphs == 0) {
        return 0;
    }
    // 3. The work buffer.
    std::memset(b, 0, sizeof(*b));
    b->min_length = static_cast<uint8_t>(std::min(min_length, 255));
    b->word = word;
    WordRecord* next = word->next != nullptr ? word->next : next_line_first;
    b->next_word = next != nullptr && next->first_glyph != nullptr ? next : nullptr;
    b->cap_height = word->high_size;
    b->x_height = word->low_size;
    // 4, 5.
    if (!WordStringClassify(v) || b->kind == kKindOther ||
        (b->kind == kKindNumeric && (b->flags & kWorkReject) != 0)) {
        return 0;
    }
    // 6. Heights and the case vote.
    WordHeightProfileMeasure(c, b, word);
    int capitals = 0;
    int smalls = 0;
    WordCaseVote(c, b, &capitals, &smalls);
    if (capitals > smalls) {
        b->flags |= kWorkCaps;
    }
    // 7. The verifiers.
    if (!WordRulesApply(v)) {
        return 0;
    }
    // 8. The dictionaries.
    if (b->kind == kKindNumeric) {
        word->flags &= static_cast<uint16_t>(~kWordSuspect);
    } else if (DictCorrectionSearch(c, b) == 0 && (b->flags & kWorkAccepted) != 0) {
        word->flags &= static_cast<uint16_t>(~kWordSuspect);
        if ((b->flags & kWorkAfterBoundary) != 0) {
            word->flags |= kWordVerified;
        } else if (b->dict_words >= 2) {
            word->flags |= kWordMultiDict;
        }
        // Both halves are cleared and marked as continuing only if the search used the next word.
        // Otherwise the hyphen flag is dropped, which keeps GlyphsWrite and the result to the
        // first word.
        if ((b->flags & kWorkTookNext) != 0 && b->next_word != nullptr) {
            b->next_word->flags &= static_cast<uint16_t>(~kWordSuspect);
            b->next_word->flags |= kWordContinues;
            word->flags |= kWordContinues;
        } else {
            b->flags &= static_cast<uint16_t>(~kWorkHyphenJoin);
        }
    } else {
        b->flags &= static_cast<uint16_t>(~kWorkHyphenJoin);
    }
    // 9.
    if (WordStringCompare(b->text, b->profile) != 0) {
        b->flags |= kWorkTextChanged;
    }
    // 10.
    if ((word->flags & kWordSuspect) != 0) {
        return 0;
    }
    const uint16_t result = Result(b);
    // Verdict-only runs end here, yet the word flags above have already been changed; only the
    // glyphs are spared.
    if (!v.write) {
        return result;
    }
    // With equal text there is nothing to split, join or recode, so only the doubt marks move to
    // the glyphs, one text position per glyph.
    if ((b->flags & kWorkTextChanged) == 0) {
        int t = 0;
        WordRecord* w = word;
        for (GlyphRecord* g = w->first_glyph; g != nullptr && t < kWordCharsMax; ++t) {
            if ((b->applied[t] & kAppliedDoubt) != 0) {
                g->flags |= kGlyphDoubt;
            }
            g = g->next;
            if (g == nullptr && w == word && (b->flags & kWorkHyphenJoin) != 0 &&
                b->next_word != nullptr) {
                w = b->next_word;
                g = w->first_glyph;
            }
        }
        return result;
    }
    // 11.
    if (!GlyphsWrite(v)) {
        // No record was to be had or a join lacked a partner: the glyphs are untouched, so the
        // word goes back to suspect.
        word->flags |= kWordSuspect;
        return 0;
    }
    return result;
}

}  // namespace

// The sign of mode selects verdict only, its size the least glyph count: -3 checks words of three
// or more without writing, 3 also writes, and 0 writes with no minimum. The context's line is put
// back afterwards, its page is not. A null line also means that no word of a following line is
// considered.
uint16_t WordVerify(PostProcContext* context, REPage* page, RELine* line, WordRecord* word,
                    int16_t mode) {
    if (context == nullptr || word == nullptr || context->wbuf == nullptr) {
        return 0;
    }
    if (page != nullptr) {
        PostProcPageSet(context, page);
    }
    RELine* saved_line = context->line;
    if (line != nullptr) {
        context->line = line;
    }
    VerifyRun v{context, context->wbuf, word, mode >= 0};
    const uint16_t result = Verify(v, line, std::abs(static_cast<int>(mode)));
    context->line = saved_line;
    return result;
}

}  // namespace qel
