#include "postproc/dict_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "postproc/postproc_test_env.h"

namespace qel::testing {
namespace {

struct Pos {
    Pos() = default;
    Pos(std::vector<std::string> c, std::vector<uint8_t> f = {}, uint8_t fl = 0, uint8_t co = 0)
        : cands(std::move(c)), conf(std::move(f)), flags(fl), costly(co) {}
    std::vector<std::string> cands;  // candidate 0 first
    std::vector<uint8_t> conf;       // 255 first when empty
    uint8_t flags = 0;
    uint8_t costly = 0;
    uint8_t doubt = 1;
};

class SearchTest : public PostProcTest {
  public:
    // Fills the work buffer with the positions and runs the search.
    std::string Run(const std::vector<Pos>& positions, uint8_t shape_switch = 0,
                    uint8_t min_length = 2, Status* status = nullptr) {
        PostProcContext* c = Context();
        WordWorkBuffer* b = c->wbuf;
        std::memset(b, 0, sizeof(*b));
        b->shape_switch = shape_switch;
        b->min_length = min_length;
        b->kind = kKindAlpha;
        for (size_t p = 0; p < positions.size(); ++p) {
            PositionRecord& r = b->rec[p];
            const Pos& in = positions[p];
            for (size_t k = 0; k < in.cands.size(); ++k) {
                std::memcpy(r.cand[k], in.cands[k].c_str(), std::min<size_t>(3, in.cands[k].size()));
                r.conf[k] = k < in.conf.size() ? in.conf[k] : static_cast<uint8_t>(255 - 5 * k);
            }
            r.count = static_cast<uint8_t>(in.cands.size());
            r.flags = in.flags;
            r.costly = in.costly;
            r.doubt = in.doubt;
            b->profile[p] = static_cast<uint8_t>(in.cands[0][0]);
        }
        b->profile_len = static_cast<uint16_t>(positions.size());
        b->positions = static_cast<uint16_t>(positions.size());
        const Status st = DictCorrectionSearch(c, b);
        if (status != nullptr) {
            *status = st;
        }
        EXPECT_EQ(PostProcArenaIsOpen(), false) << "the search leaves no arena of its own";
        if ((b->flags & kWorkAccepted) == 0) {
            return "";
        }
        return std::string(reinterpret_cast<const char*>(b->text));
    }
    WordWorkBuffer* Buffer() { return Context()->wbuf; }
};

std::vector<Pos> Plain(const std::string& word) {
    std::vector<Pos> out;
    for (char ch : word) {
        out.push_back(Pos{{std::string(1, ch)}});
    }
    return out;
}

TEST_F(SearchTest, AcceptsAWordAsReadWithoutPenalty) {
    LoadMain({"hello", "help", "world"});
    EXPECT_EQ(Run(Plain("hello")), "hello");
    EXPECT_EQ(Buffer()->dict_words, 1);
    EXPECT_EQ(Buffer()->flags & (kWorkSplits | kWorkTookNext), 0);
    EXPECT_EQ(Run(Plain("hellp")), "");
}

TEST_F(SearchTest, TakesTheCandidateThatSpellsAWord) {
    LoadMain({"hello", "cello", "world"});
    std::vector<Pos> p = Plain("he1lo");
    p[2] = Pos{{"1", "l", "I"}, {255, 245, 240}, kPosClass, 1};
    EXPECT_EQ(Run(p), "hello");
    // Two positions, each a costly change: two penalties out of a limit of three.
    p[0] = Pos{{"b", "h"}, {255, 200}};
    EXPECT_EQ(Run(p), "hello");
}

TEST_F(SearchTest, StopsAtAUserWordAndPrefersIt) {
    LoadMain({"cat", "cot"});
    LoadUser("cut\n");
    std::vector<Pos> p = {Pos{{"c"}}, Pos{{"a", "u", "o"}, {255, 254, 253}}, Pos{{"t"}}};
    // "cat" comes first; "cut", as free of penalties, ends in a user word
    // and replaces it.
    EXPECT_EQ(Run(p), "cut");
    // A user word met first ends the search at once.
    p[1] = Pos{{"u", "a"}, {255, 254}};
    EXPECT_EQ(Run(p), "cut");
    // Without the user dictionary the main one's word stands.
    DictUserFree();
    EXPECT_EQ(Run(p), "cat");
}

TEST_F(SearchTest, KeepsASureLetterInsideAWordFromBecomingAMark) {
    LoadMainWords({{"sum", true}, {"firm", false}, {"fl", false}, {"m's", false}});
    // The accented letters have no word code, so "résumé" as read spells
    // nothing; neither the comma offered for the sure "r" nor the accented
    // letters around it make the marked "sum" inside it the reading.
    const std::string e(1, '\x82');
    std::vector<Pos> p = {Pos{{"r", ","}, {255, 235}}, Pos{{e}}, Pos{{"s"}},
                          Pos{{"u"}},                  Pos{{"m"}}, Pos{{e}}};
    p[0].doubt = 0;
    EXPECT_EQ(Run(p), "");
    p[0].doubt = 1;
    EXPECT_EQ(Run(p), "");

    // "firm's" read with certainty is not cut into "fl." and "m's".
    std::vector<Pos> q = {Pos{{"f", "t"}, {255, 215}}, Pos{{"i", "I", "l"}, {255, 215, 215}},
                          Pos{{"r", "."}, {255, 235}}, Pos{{"m"}},
                          Pos{{"'"}},                  Pos{{"s"}}};
    for (Pos& x : q) {
        x.doubt = 0;
    }
    EXPECT_EQ(Run(q), "");
    q[2].doubt = 1;
    EXPECT_EQ(Run(q), "fl.m's");
    EXPECT_EQ(Buffer()->dict_words, 2);

    // Letters may still replace a sure letter, and a mark may follow a word.
    std::vector<Pos> w = {Pos{{"s"}}, Pos{{"x", ".", "u"}, {255, 254, 250}}, Pos{{"m"}}};
    w[1].doubt = 0;
    EXPECT_EQ(Run(w), "sum");
    w = {Pos{{"s"}}, Pos{{"u"}}, Pos{{"m"}}, Pos{{"n", "."}, {255, 235}}};
    w[3].doubt = 0;
    EXPECT_EQ(Run(w), "sum.");
}

TEST_F(SearchTest, EndsNoWordRightBeforeAnAccentedLetter) {
    LoadMainWords({{"cat", true}, {"na", false}, {"nave", false}});
    const std::string e(1, '\x82');  // e acute
    const std::string i(1, '\x8B');  // i diaeresis
    std::vector<Pos> p = {Pos{{"c"}}, Pos{{"a"}}, Pos{{"f", "t"}, {255, 235}}, Pos{{e}}};
    EXPECT_EQ(Run(p), "");
    p = {Pos{{"n"}}, Pos{{"a"}}, Pos{{i}}, Pos{{"v", "y"}, {255, 235}}, Pos{{"e"}}};
    EXPECT_EQ(Run(p), "");
    // Other characters without a word code still follow a word.
    p = {Pos{{"c"}}, Pos{{"a"}}, Pos{{"f", "t"}, {255, 235}}, Pos{{")"}}};
    EXPECT_EQ(Run(p), "cat)");
}

TEST_F(SearchTest, SplitsNoWordWhoseSureLetterWasChanged) {
    LoadMainWords({{"her", false}, {"bour", false}});
    std::vector<Pos> p = Plain("harbour");
    p[1] = Pos{{"a", "e"}, {255, 235}};
    p[1].doubt = 0;
    EXPECT_EQ(Run(p), "");
    p[1].doubt = 1;  // a doubtful letter may still change
    EXPECT_EQ(Run(p), "herbour");
    EXPECT_EQ(Buffer()->dict_words, 2);
}

TEST_F(SearchTest, NeverAcceptsMorePenaltiesThanHalfTheWord) {
    LoadMain({"abcd"});
    std::vector<Pos> p = {Pos{{"x", "a"}, {255, 200}}, Pos{{"x", "b"}, {255, 200}},
                          Pos{{"c"}}, Pos{{"d"}}};
    EXPECT_EQ(Run(p), "");  // two penalties, limit (4 + 1) / 2 = 2
    p[1] = Pos{{"b"}};
    EXPECT_EQ(Run(p), "abcd");
}

TEST_F(SearchTest, InsertsAWordBoundaryBetweenTwoWordsRunTogether) {
    LoadMain({"green", "house", "pencil"});
    EXPECT_EQ(Run(Plain("greenhouse")), "greenhouse");
    EXPECT_EQ(Buffer()->dict_words, 2);
    EXPECT_NE(Buffer()->flags & kWorkSplits, 0);
    EXPECT_NE(Buffer()->applied[5] & kAppliedDoubt, 0) << "the character after the boundary";
    // A second part shorter than the minimum word length less one is no word.
    DictMainFree();
    LoadMain({"green", "ho"});
    EXPECT_EQ(Run(Plain("greenho"), 0, 2), "greenho");
    EXPECT_EQ(Run(Plain("greenho"), 0, 4), "");
}

TEST_F(SearchTest, StartsANewWordPartAfterAHyphenOrAnAmpersand) {
    LoadMain({"well", "known", "black", "white"});
    EXPECT_EQ(Run(Plain("well-known")), "well-known");
    EXPECT_EQ(Buffer()->dict_words, 2);
    EXPECT_EQ(Run(Plain("black&white")), "black&white");
    EXPECT_EQ(Run(Plain("well-knowx")), "");
}

TEST_F(SearchTest, DropsALineEndHyphenInsideOneWord) {
    LoadMain({"example"});
    std::vector<Pos> p = Plain("exam-ple");
    p[4] = Pos{{std::string(1, static_cast<char>(kCodeDroppedHyphen)), "-"}, {255, 250}};
    EXPECT_EQ(Run(p), "exam-ple");
    EXPECT_NE(Buffer()->flags & kWorkTookNext, 0);
    EXPECT_EQ(Buffer()->dict_words, 1);
}

TEST_F(SearchTest, FillsARejectOnlyWhenExactlyOneLetterFits) {
    LoadMain({"house", "horse", "mouse"});
    std::vector<Pos> p = Plain("ho?se");
    p[2] = Pos{{std::string(1, static_cast<char>(kCodeReject))}};
    EXPECT_EQ(Run(p, 0), "") << "no letters are filled in outside the pass";
    EXPECT_EQ(Run(p, 1), "") << "u and r both fit";
    DictMainFree();
    LoadMain({"house", "mouse"});
    EXPECT_EQ(Run(p, 1), "house");
    EXPECT_NE(Buffer()->flags & kWorkFilledRejects, 0);
}

TEST_F(SearchTest, ReadsMultiCharacterPositions) {
    LoadMain({"modern", "finding"});
    // An m read as rn (split) and a ligature read as two letters.
    std::vector<Pos> p = {Pos{{"r", "m"}, {255, 250}, 0, 0}, Pos{{"o"}}, Pos{{"d"}}, Pos{{"e"}},
                          Pos{{"r"}}, Pos{{"n"}}};
    p[0] = Pos{{"rn", "m"}, {255, 250}, kPosJoinNext, 1};
    EXPECT_EQ(Run(p), "modern");
    EXPECT_NE(Buffer()->applied[0] & kAppliedJoinNext, 0);
    std::vector<Pos> q = {Pos{{"\xC9"}}};  // a ligature glyph
    q[0] = Pos{{"fi", "fl"}, {255, 250}, kPosSplit | kPosClass, 0};
    for (char ch : std::string("nding")) {
        q.push_back(Pos{{std::string(1, ch)}});
    }
    EXPECT_EQ(Run(q), "finding");
    EXPECT_NE(Buffer()->applied[0] & kAppliedTwo, 0);
}

TEST_F(SearchTest, ChecksTheFirstPositionsLettersFromTheFirstOne) {
    // Touching-letter readings (two or three letters) at the word's first
    // position: the word must begin with all of them, not with the last one
    // or two ("fo" + "und" spells "found"; "ff" + "ount" must not pass as
    // f + "fount", nor "xfo" + "und" as x + "found").
    LoadMain({"found", "fount"});
    const auto word = [](const char* first, std::vector<std::string> readings) {
        std::vector<Pos> p = {Pos{std::move(readings), {}, kPosClass | kPosReject | kPosSplitThree, 0}};
        for (const char* ch = first; *ch != 0; ++ch) {
            p.push_back(Pos{{std::string(1, *ch)}});
        }
        return p;
    };
    EXPECT_EQ(Run(word("und", {"ff", "fo"}), 1), "found");
    EXPECT_EQ(Run(word("ount", {"ff", "fl"}), 1), "");
    EXPECT_EQ(Run(word("und", {"xfo", "xf"}), 1), "");
}

TEST_F(SearchTest, RefusesAReadingLongerThanWordText) {
    // Five hyphenated parts of sixteen letters from 42 positions of two
    // characters each: 84 characters cannot be written into WordText.
    const std::string part = "abcdefghijklmnop";
    LoadMain({part});
    std::string all;
    for (int i = 0; i < 5; ++i) {
        all += (i > 0 ? "-" : "") + part;
    }
    all += "ab";
    std::vector<Pos> p;
    for (size_t i = 0; i < all.size(); i += 2) {
        p.push_back(Pos{{all.substr(i, 2)}, {255}, kPosSplit, 0});
    }
    ASSERT_LE(p.size(), 80u);
    EXPECT_EQ(Run(p), "");
}

// Brute force over every combination of candidates: where exactly one spells
// a word within the penalty limit the search accepts it, where none does it
// accepts nothing, and what it accepts is always a dictionary word.
TEST_F(SearchTest, AgreesWithBruteForceOverEveryCombination) {
    std::mt19937 rng(12345);
    auto letter = [&](int n) { return static_cast<char>('a' + rng() % n); };
    int unique = 0;
    int none = 0;
    int many = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const int len = 4 + static_cast<int>(rng() % 3);
        std::set<std::string> dict;
        while (dict.size() < 25) {
            std::string w;
            for (int i = 0; i < len; ++i) {
                w += letter(5);
            }
            dict.insert(w);
        }
        std::vector<std::string> main_words(dict.begin(), dict.end());
        std::string user;
        for (int i = 0; i < 3; ++i) {
            std::string w;
            for (int k = 0; k < len; ++k) {
                w += letter(5);
            }
            user += w + "\n";
            dict.insert(w);
        }
        DictUserFree();
        DictMainFree();
        LoadMain(main_words);
        LoadUser(user);
        std::vector<Pos> p;
        for (int i = 0; i < len; ++i) {
            Pos pos;
            const int n = 1 + static_cast<int>(rng() % 3);
            std::set<char> used;
            while (static_cast<int>(pos.cands.size()) < n) {
                const char ch = letter(5);
                if (used.insert(ch).second) {
                    pos.cands.push_back(std::string(1, ch));
                    pos.conf.push_back(pos.cands.size() == 1 ? 255
                                                             : static_cast<uint8_t>(200 + rng() % 55));
                }
            }
            pos.flags = rng() % 3 == 0 ? kPosClass : 0;
            pos.costly = static_cast<uint8_t>(rng() % n);
            p.push_back(pos);
        }
        // Every combination and its penalties.
        std::vector<std::string> valid;
        std::vector<int> index(static_cast<size_t>(len), 0);
        while (true) {
            std::string w;
            int penalties = 0;
            for (int i = 0; i < len; ++i) {
                const Pos& pos = p[static_cast<size_t>(i)];
                const int k = index[static_cast<size_t>(i)];
                w += pos.cands[static_cast<size_t>(k)];
                if (k > 0) {
                    const int count = static_cast<int>(pos.cands.size());
                    const bool soft = (pos.flags & (kPosClass | kPosReject)) != 0 ||
                                      pos.conf[static_cast<size_t>(k)] >= 250;
                    penalties += soft ? (k >= count - pos.costly ? 1 : 0) : 1;
                }
            }
            if (dict.count(w) != 0 && penalties < (len + 1) / 2 && len / 2 >= penalties) {
                valid.push_back(w);
            }
            int i = 0;
            while (i < len && ++index[static_cast<size_t>(i)] ==
                                  static_cast<int>(p[static_cast<size_t>(i)].cands.size())) {
                index[static_cast<size_t>(i++)] = 0;
            }
            if (i == len) {
                break;
            }
        }
        const std::string got = Run(p);
        SCOPED_TRACE("trial " + std::to_string(trial));
        if (valid.empty()) {
            EXPECT_EQ(got, "");
            ++none;
        } else if (valid.size() == 1) {
            EXPECT_EQ(got, valid[0]);
            ++unique;
        } else {
            ++many;
        }
        if (!got.empty()) {
            EXPECT_EQ(Found(got.c_str()), 1) << got;
            EXPECT_NE(std::find(valid.begin(), valid.end(), got), valid.end()) << got;
        }
    }
    EXPECT_GT(unique, 20);
    EXPECT_GT(none, 20);
    EXPECT_GT(many, 5);
}

}  // namespace
}  // namespace qel::testing
