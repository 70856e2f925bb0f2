/*
 * Trains a small database on pages rendered at 10 and 12 pt and checks the classifier on 11 pt
 * pages with other text seeds. The corpus is built once, on first use, and shared by the tests,
 * which copy the glyphs they work on. The fixture opens the database and holds its fonts for the
 * length of a test. One test measures how many glyphs are read right and that a repeated run
 * agrees; the other lays the serif glyphs out as a page and follows them through sample
 * comparison, collection and relabelling.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>

#include "classifier/char_tables.h"
#include "classifier/font_classify.h"
#include "classifier/font_slot_cache.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_classify.h"
#include "classifier/glyph_features.h"
#include "classifier/prototype_search.h"
#include "classifier/recognizer_test_env.h"
#include "classifier/glyph_samples.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/sample_collect.h"
#include "classifier/sample_propagation.h"
#include "glyph_database.h"
#include "classifier/test_doubles/word_verify_double.h"
#include "glyph_harvest.h"

namespace qel::testing {
namespace {

const char* const kTrainingFamilies[] = {"Liberation Serif", "Liberation Sans", "Liberation Mono"};
const char* const kEvaluationFamilies[] = {"Noto Serif", "Noto Sans", "Go Mono"};
// Length of both family lists. Families are indexed from 0 here, while the database numbers its
// font sets from 1, so family f is set f + 1.
constexpr int kFonts = 3;

// An empty db marks a corpus that could not be built, with the reason in error; SetUp checks this
// before anything else.
struct Corpus {
    std::vector<uint8_t> db;
    std::vector<HarvestedGlyph> test;
    std::vector<HarvestedGlyph> evaluation;
    std::string error;
};

// The lambda runs on the first call only. Each early return hands back a corpus whose db is still
// empty, so a missing font shows up as a failed SetUp with its message rather than as a crash.
const Corpus& TheCorpus() {
    static std::unique_ptr<Corpus> corpus = [] {
        auto c = std::make_unique<Corpus>();
        auto fonts = pagerender::FontList::Load(pagerender::DefaultFontListPath(), &c->error);
        if (!fonts) {
            return c;
        }
        std::vector<HarvestedGlyph> train;
        for (int f = 0; f < kFonts; ++f) {
            for (double size : {10.0, 12.0}) {
                pagerender::RenderedPage page;
                // The seed follows the size, 21 for 10 pt and 23 for 12 pt, so the two training
                // pages differ from each other and from the test page, which uses 777.
                if (!RenderProse(*fonts, kTrainingFamilies[f], size, 11 + static_cast<uint64_t>(size),
                                 &page, &c->error)) {
                    return c;
                }
                auto g = HarvestPage(page, f);
                train.insert(train.end(), g.begin(), g.end());
            }
            pagerender::RenderedPage page;
            if (!RenderProse(*fonts, kTrainingFamilies[f], 11, 777, &page, &c->error)) {
                return c;
            }
            auto g = HarvestPage(page, f);
            c->test.insert(c->test.end(), g.begin(), g.end());
            // The evaluation families are only harvested, not added to the training glyphs, so
            // they show how the database does on faces it has not seen.
            if (!RenderProse(*fonts, kEvaluationFamilies[f], 11, 777, &page, &c->error)) {
                return c;
            }
            g = HarvestPage(page, f);
            c->evaluation.insert(c->evaluation.end(), g.begin(), g.end());
        }
        // The builder runs the engine's own feature code, so the memory state is reset before it
        // starts.
        MemStateReset();
        VqdbContents db;
        if (GlyphDatabaseBuild(train, kFonts, &db, &c->error)) {
            VqdbWrite(db, &c->db, &c->error);
        }
        return c;
    }();
    return *corpus;
}

// A reading counts as right when it is the character, a look-alike of it in
// one LookalikeTable class, or, for c o s u v w x z, its other case.
bool Right(uint8_t truth, uint8_t read) {
    if (read == truth) {
        return true;
    }
    // Collects the class codes in 176 to 220 that are flagged ambiguous and list the character.
    // There can be several, and each is tried below.
    auto members = [](uint8_t c) {
        std::vector<uint8_t> m;
        for (int code = 176; code <= 220; ++code) {
            auto list = LookalikeMembers(static_cast<uint8_t>(code));
            if (std::find(list.begin(), list.end(), c) != list.end() &&
                CharShapeHas(static_cast<uint8_t>(code), kShapeAmbiguous)) {
                m.push_back(static_cast<uint8_t>(code));
            }
        }
        return m;
    };
    for (uint8_t klass : members(truth)) {
        auto list = LookalikeMembers(klass);
        // The class code itself also counts, since a reading may name the class instead of one of
        // its members.
        if (read == klass || std::find(list.begin(), list.end(), read) != list.end()) {
            return true;
        }
    }
    // Only letters whose two cases have the same shape are folded: S read as s is right here,
    // while K read as k is not.
    if (std::string_view("cosuvwxz").find(static_cast<char>(CodeToLower(truth))) !=
            std::string_view::npos &&
        CodeToLower(truth) == CodeToLower(read)) {
        return true;
    }
    return false;
}

// Opens the corpus database for each test with every font set loaded, so that a glyph can be read
// against its own font or against all of them.
class RenderedGlyphsTest : public RecognizerTest {
  protected:
    void SetUp() override {
        // The corpus has to be built before the base SetUp, because building it resets the memory
        // state.
        const Corpus& c = TheCorpus();
        ASSERT_FALSE(c.db.empty()) << c.error;
        RecognizerTest::SetUp();
        ctx_ = nullptr;
        ASSERT_EQ(RecognizerOpen(&ctx_, Write(c.db).c_str()), 0);
        ASSERT_EQ(RecognizerTablesLock(ctx_), 0);
        ClassifierStateReset();
        for (int16_t f = 1; f <= kFonts; ++f) {
            uint16_t slot = 0;
            blocks_[f] = FontGet(f, &slot);
            ASSERT_NE(blocks_[f], nullptr);
            ctx_->font_slots[slot].pinned = 1;
            // Gives sets 1, 2 and 3 the scores 9, 8 and 7, so that no two fonts tie.
            ctx_->font_slots[slot].score = static_cast<uint16_t>(10 - f);
            slots_[f] = slot;
        }
    }
    // Pairs each FontGet of SetUp with an unlock, before the base class takes the engine down.
    void TearDown() override {
        for (int16_t f = 1; f <= kFonts; ++f) {
            FontUnlock(slots_[f], f);
        }
        RecognizerTest::TearDown();
    }

    // When the code only says that alternates exist, the reading is looked up in pool_. It has to
    // be called before the next glyph reuses the pool.
    uint8_t Read(const GlyphRecord& g) {
        uint8_t c = GlyphCode(&g);
        return c == kCodeSeeAlternates ? GlyphAltCode(pool_.data(), &g) : c;
    }

    // Reads every glyph against its own font (GlyphClassify) or against all
    // fonts (FontsClassify); answers the readings.
    std::vector<uint8_t> ReadAll(std::vector<HarvestedGlyph>& glyphs, bool own_font) {
        std::vector<uint8_t> out;
        for (HarvestedGlyph& h : glyphs) {
            GlyphRecord g = GlyphOf(h);
            // Rewinds the pool so that each glyph starts with the same space. The previous glyph's
            // alternates may be overwritten, as its reading has already been taken.
            ctx_->alt_pool_next = kAltPoolFirst;
            if (own_font) {
                // The harvested index is turned into the set number, which selects the block and
                // slot saved by SetUp; the context and the job must name the same font.
                auto font = static_cast<uint16_t>(h.font + 1);
                ctx_->font_set = blocks_[font];
                ctx_->cur_font_slot = slots_[font];
                WordJob job{ctx_, font, nullptr, h.high, h.low, 0, 0, pool_.data(),
                            nullptr, nullptr, 0};
                GlyphClassify(&g, &job);
            } else {
                uint8_t* fb = RecognizerFeatureBuf();
                // When bit 0 is clear the glyph is not classified, and its reading is the code
                // GlyphOf put in the record.
                if ((FeaturesExtract(&g, h.high, fb) & 1) != 0) {
                    FontsClassify(&g, fb, pool_.data(), &ctx_->alt_pool_next,
                                  RecognizerCandidatesA(), h.high, h.low);
                }
            }
            out.push_back(Read(g));
        }
        return out;
    }

    // Reads by the class trees without consulting any font set. A glyph whose features cannot be
    // extracted counts as a reject, so the answer has one entry per glyph.
    std::vector<uint8_t> TreesAlone(std::vector<HarvestedGlyph>& glyphs) {
        std::vector<uint8_t> out;
        for (HarvestedGlyph& h : glyphs) {
            GlyphRecord g = GlyphOf(h);
            uint8_t* fb = RecognizerFeatureBuf();
            uint16_t n = 0;
            out.push_back((FeaturesExtract(&g, h.high, fb) & 1) != 0
                              ? ClassTreeVerify(fb, &n, RecognizerCandidatesA())
                              : kCodeReject);
        }
        return out;
    }

    // The two lists run in parallel and must be equally long. Misses are keyed by truth and
    // reading, such as "l->1" or "l->rej". No glyphs give 0, which fails a minimum check instead
    // of dividing by zero.
    static double Percent(const std::vector<HarvestedGlyph>& glyphs,
                          const std::vector<uint8_t>& read, std::map<std::string, int>* misses) {
        int right = 0;
        for (size_t i = 0; i < glyphs.size(); ++i) {
            if (Right(glyphs[i].code, read[i])) {
                ++right;
            } else if (misses != nullptr) {
                ++(*misses)[std::string(1, static_cast<char>(glyphs[i].code)) + "->" +
                            (read[i] == kCodeReject ? std::string("rej")
                                                    : std::string(1, static_cast<char>(read[i])))];
            }
        }
        return glyphs.empty() ? 0 : 100.0 * right / static_cast<double>(glyphs.size());
    }

    RecognitionContext* ctx_ = nullptr;
    // Indexed by set number, so entry 0 stays unused.
    void* blocks_[kFonts + 1] = {};
    uint16_t slots_[kFonts + 1] = {};
    std::vector<uint8_t> pool_ = std::vector<uint8_t>(kAltPoolBytes, 0);
};

TEST_F(RenderedGlyphsTest, TrainingFontsAreReadRightAndRunsAgree) {
    std::vector<HarvestedGlyph> test = TheCorpus().test;
    // Guards the percentages below against resting on a handful of glyphs.
    ASSERT_GT(test.size(), 3000u);
    std::map<std::string, int> misses;
    std::vector<uint8_t> own = ReadAll(test, true);
    std::vector<uint8_t> all = ReadAll(test, false);
    double own_pct = Percent(test, own, &misses);
    double all_pct = Percent(test, all, nullptr);
    EXPECT_GE(own_pct, 95.0);
    EXPECT_GE(all_pct, 95.0);
    // Compares every reading, not just the percentage, so state left behind by the earlier runs
    // must not change a single glyph.
    EXPECT_EQ(ReadAll(test, true), own);  // a second run agrees exactly
    EXPECT_EQ(ReadAll(test, false), all);

    std::vector<HarvestedGlyph> eval = TheCorpus().evaluation;
    // The figures for the trees alone and for the evaluation fonts are printed for information and
    // have no limit to meet.
    double trees = Percent(test, TreesAlone(test), nullptr);
    double eval_pct = Percent(eval, ReadAll(eval, false), nullptr);
    std::printf("rendered glyphs: %zu test glyphs; word's font %.1f%%, all fonts %.1f%%, "
                "class trees alone %.1f%%; evaluation fonts (%zu glyphs) %.1f%%\n",
                test.size(), own_pct, all_pct, trees, eval.size(), eval_pct);
    std::vector<std::pair<int, std::string>> worst;
    for (const auto& [k, n] : misses) {
        // Counts are negated so that an ascending sort puts the most frequent miss first: 7 and 3
        // become -7 and -3. The sign is turned back when printing.
        worst.push_back({-n, k});
    }
    std::sort(worst.begin(), worst.end());
    for (size_t i = 0; i < std::min<size_t>(12, worst.size()); ++i) {
        std::printf("  %s x%d\n", worst[i].second.c_str(), -worst[i].first);
    }
    RecordProperty("own_font_percent", std::to_string(own_pct));
    RecordProperty("all_fonts_percent", std::to_string(all_pct));
}

// Look-alikes that one image may read as: one LookalikeTable class, or the
// two cases of a letter.
bool LookAlike(uint8_t a, uint8_t b) {
    // Wider than Right: it is tried both ways round, and the two cases of every letter count, so k
    // and K are look-alikes here.
    return Right(a, b) || Right(b, a) || CodeToLower(a) == CodeToLower(b);
}

// Works in stages that depend on each other: build the page, compare samples made by hand and free
// them, let the engine collect its own, then relabel the most frequent one and check all its
// places.
TEST_F(RenderedGlyphsTest, SamplesOfARenderedPage) {
    std::vector<HarvestedGlyph> test = TheCorpus().test;
    VerifyDoubleReset();
    ASSERT_EQ(SamplePoolOpen(), 0);
    // The serif font's glyphs as a recognition page: words of five glyphs,
    // ten words a line, every glyph read right.
    PageBuilder pb;
    REBlock* block = pb.Block({0, 0, 30000, 30000});
    RELine* line = nullptr;
    WordRecord* word = nullptr;
    int glyphs = 0;
    for (HarvestedGlyph& h : test) {
        if (h.font != 0) {
            continue;
        }
        // Lines start at glyphs 0, 50, 100 and so on. Since 50 is a multiple of 5, a new line also
        // starts a new word, and no word is left attached to the line before. The line takes its
        // sizes from its first glyph.
        if (glyphs % 50 == 0) {
            line = pb.Line(block, {0, 0, 30000, 30000}, h.high, h.low);
            line->font_id = 1;
        }
        if (glyphs % 5 == 0) {
            word = pb.Word(line);
            word->font_id = 1;
            word->join_kind = 2;
        }
        GlyphRecord* g = pb.Append(word, h.rect);
        // Append is given only the rectangle, so the pixels have to be copied in separately.
        std::copy(h.bits.begin(), h.bits.end(), g->bitmap);
        g->code = h.code;
        g->score = 10;
        g->font_id = 1;
        ++glyphs;
    }
    // Every image is at distance 0 from itself; one image of each character
    // lies at or above the match threshold from every other character's.
    std::map<uint8_t, GlyphSample*> one_of_each;
    std::vector<GlyphSample*> all;
    for (REBlock* b = block; b != nullptr; b = b->next)
        for (RELine* l = b->first_line; l != nullptr; l = l->next)
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next)
                for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    GlyphSample* s = SampleCreate(w, g);
                    if (s == nullptr) {
                        continue;
                    }
                    uint16_t size = 0;
                    ASSERT_EQ(SampleDistance(s, s, &size), 0);
                    all.push_back(s);
                    // Keeps the first sample of each code and ignores later ones. The map only
                    // borrows the pointers; all is the list that gets freed.
                    one_of_each.emplace(s->code, s);
                }
    // The serif b and h differ only in the bowl's foot, which their edges
    // mostly hide: at 11 pt some pairs of them come within the threshold.
    int pairs = 0;
    int near_pairs = 0;
    std::map<std::string, int> near_kinds;
    for (GlyphSample* s : all) {
        for (const auto& [code, x] : one_of_each) {
            if (LookAlike(code, s->code)) {
                continue;
            }
            uint16_t size = 0;
            ++pairs;
            if (SampleDistance(x, s, &size) < kSampleMatchDistance) {
                ++near_pairs;
                ++near_kinds[std::string{static_cast<char>(s->code), '/', static_cast<char>(code)}];
            }
        }
    }
    // Fewer than one pair in a thousand may be near: of 12000 pairs, 11 pass and 12 fail.
    EXPECT_LT(near_pairs * 1000, pairs);
    for (const auto& [kind, n] : near_kinds) {
        EXPECT_TRUE(kind == "b/h" || kind == "h/b") << kind << " x" << n;
        std::printf("  near: %s x%d\n", kind.c_str(), n);
    }
    // The handmade samples go before the engine collects its own. Neither all nor one_of_each may
    // be followed after this.
    for (GlyphSample* s : all) {
        SampleFree(s);
    }
    EXPECT_GT(pairs, 10000);

    // Collected as the line pass does, the page's exact matches decide
    // whether it is adaptive.
    LineSamplesCollect(pb.page(), block, kBlockQualityBelow850);
    // Also keeps the division below from dividing by zero.
    ASSERT_GT(ctx_->sample_pass_matches, 0);
    SamplesAdaptiveDecide();
    // Whole-number division drops the fraction, so 909 exact of 1000 matches is 90 percent, which
    // does not exceed 90, and the page is not adaptive.
    int percent = ctx_->sample_pass_exact * 100 / ctx_->sample_pass_matches;
    EXPECT_EQ(ctx_->adaptive, percent > 90 ? 1 : 0);
    std::printf("rendered samples: %d matches, %d exact (%d%%), %d of %d pairs of other "
                "characters below the threshold\n",
                ctx_->sample_pass_matches, ctx_->sample_pass_exact, percent, near_pairs, pairs);

    // A relabelling reaches every place of the sample and verifies each word
    // again.
    GlyphSample* most = nullptr;
    // Looks through the tree of every group for the sample with the most occurrences; on a tie the
    // first one met stays.
    for (auto* g = static_cast<SampleGroup*>(ctx_->sample_groups); g != nullptr; g = g->next) {
        SampleTreeWalk(g->first, [&](GlyphSample* s) {
            if (most == nullptr || s->count > most->count) {
                most = s;
            }
        });
    }
    ASSERT_NE(most, nullptr);
    ASSERT_GE(most->count, 3);
    // The sample itself holds its first place, and the occurrence blocks hold the others. A null
    // word ends a block that is not full.
    std::vector<GlyphRecord*> places{most->glyph};
    std::vector<WordRecord*> words{most->word};
    for (SampleOccurrenceBlock* b = most->occurrences; b != nullptr; b = b->next) {
        for (int i = 0; i < kOccurrencesPerBlock && b->words[i] != nullptr; ++i) {
            places.push_back(b->glyphs[i]);
            words.push_back(b->words[i]);
        }
    }
    // The new code must differ from the old one, or the check of the places would pass without any
    // change.
    uint8_t relabel = most->code == 'x' ? 'y' : 'x';
    SampleCodesPropagate(nullptr, pb.page(), most, nullptr, relabel, kSampleSingle);
    for (GlyphRecord* g : places) {
        EXPECT_EQ(GlyphCode(g), relabel);
    }
    // One verification is expected for each place, in the order gathered above. A word that holds
    // the sample twice is listed twice and must be verified twice.
    ASSERT_EQ(VerifyDouble().calls.size(), words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(VerifyDouble().calls[i].word, words[i]);
        EXPECT_EQ(VerifyDouble().calls[i].mode, 3);
    }
    ExpectPageSound(pb.page());
}

}  // namespace
}  // namespace qel::testing
