#include "passes/code_images.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "classifier/char_tables.h"
#include "classifier/classifier_state.h"
#include "classifier/feature_memo.h"
#include "classifier/font_classify.h"
#include "classifier/glyph_classify.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_features.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "classifier/sample_propagation.h"
#include "classifier/sample_verify.h"

namespace qel {

namespace {

constexpr int kOneImageBelow = 8;       // two places of one image, as the letters' agreement
constexpr int kOtherImageFrom = 20;     // two images that are clearly not one
constexpr uint8_t kOwnImageBelow = 24;  // a place read this well is the code's own image
constexpr int kWeakerBy = 12;           // a weak group's median score is worse by this at least
constexpr size_t kGroupsPerCode = 64;
constexpr size_t kPlacesPerCode = 4000;
constexpr size_t kComparedOutright = 3;  // groups a place is compared with before its profile
constexpr uint16_t kNoTotal = 0xFFFF;
constexpr int kClearerDivisor = 4;  // a reading clearly better: a quarter of its total better
constexpr int kClearerBy = 4;

struct ImageGroup {
    size_t first;  // the place whose image stands for the group
    std::vector<size_t> members;
    int median = 255;
    GlyphImageProfile profile;  // of the first place's image, once needed
    bool profiled = false;
};

int MedianOf(std::vector<int> v) {
    if (v.empty()) {
        return 255;
    }
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

std::vector<ImageGroup> GroupsMake(const std::vector<CodePlace>& places) {
    std::vector<ImageGroup> groups;
    // A place showing the very image of an earlier place goes where that
    // one went: it meets the same groups before that one's (and none when
    // the groups were all taken). An image without rows is near nothing,
    // not even itself. The earlier places by their images' hashes, in a
    // table of twice their count at least.
    constexpr size_t kNone = ~size_t{0};
    std::vector<size_t> group_of(places.size(), kNone);
    size_t slots = 16;
    while (slots < 2 * places.size()) {
        slots *= 2;
    }
    std::vector<size_t> table(slots, kNone);
    GlyphImageProfile profile;
    for (size_t i = 0; i < places.size(); ++i) {
        const GlyphImage& image = places[i].image;
        if (!image.rows.empty()) {
            size_t slot = GlyphImageHash(image) & (slots - 1);
            while (table[slot] != kNone && !GlyphImagesEqual(places[table[slot]].image, image)) {
                slot = (slot + 1) & (slots - 1);
            }
            if (table[slot] != kNone) {
                group_of[i] = group_of[table[slot]];
                if (group_of[i] != kNone) {
                    groups[group_of[i]].members.push_back(i);
                }
                continue;
            }
            table[slot] = i;
        }
        // Most places join one of the first groups; past those the
        // place's profile rules out most groups before their images are
        // compared.
        ImageGroup* into = nullptr;
        bool profiled = false;
        size_t compared = 0;
        for (ImageGroup& g : groups) {
            const GlyphImage& first = places[g.first].image;
            if (profiled) {
                if (!g.profiled) {
                    GlyphImageProfileMake(first, &g.profile);
                    g.profiled = true;
                }
                if (GlyphImagesApart(first, g.profile, image, profile, kOneImageBelow)) {
                    continue;
                }
            }
            if (GlyphImageDistance(first, image, kOneImageBelow) < kOneImageBelow) {
                into = &g;
                break;
            }
            if (!profiled && ++compared == kComparedOutright) {
                GlyphImageProfileMake(image, &profile);
                profiled = true;
            }
        }
        if (into == nullptr) {
            if (groups.size() >= kGroupsPerCode) {
                continue;
            }
            groups.push_back(ImageGroup{i, {}, 255, profile, profiled});
            into = &groups.back();
        }
        group_of[i] = static_cast<size_t>(into - groups.data());
        into->members.push_back(i);
    }
    for (ImageGroup& g : groups) {
        std::vector<int> scores;
        for (size_t i : g.members) {
            scores.push_back(places[i].score);
        }
        g.median = MedianOf(std::move(scores));
    }
    return groups;
}

bool Confident(const ImageGroup& g) {
    return g.members.size() >= 2 && g.median < kOwnImageBelow;
}

// Of the same size: the ink's boxes differ by a pixel at most in height.
bool SameSize(const GlyphImage& a, const GlyphImage& b) {
    return std::abs(static_cast<int>(a.rows.size()) - static_cast<int>(b.rows.size())) <= 1;
}

}  // namespace

std::vector<std::vector<size_t>> CodeWeakGroups(const std::vector<CodePlace>& places) {
    std::vector<std::vector<size_t>> out;
    const std::vector<ImageGroup> groups = GroupsMake(places);
    const ImageGroup* strong = nullptr;
    for (const ImageGroup& g : groups) {
        if (Confident(g) && (strong == nullptr || g.members.size() > strong->members.size())) {
            strong = &g;
        }
    }
    if (strong == nullptr) {
        return out;
    }
    const GlyphImage& strong_image = places[strong->first].image;
    for (const ImageGroup& g : groups) {
        const GlyphImage& image = places[g.first].image;
        if (&g == strong || g.members.size() < 2 || g.median < strong->median + kWeakerBy ||
            !SameSize(image, strong_image)) {
            continue;
        }
        // Far from every confident image of the code, not a worn copy of one.
        const bool apart = std::all_of(groups.begin(), groups.end(), [&](const ImageGroup& o) {
            return !Confident(o) || GlyphImageDistance(places[o.first].image, image,
                                                       kOtherImageFrom) >= kOtherImageFrom;
        });
        if (apart) {
            out.push_back(g.members);
        }
    }
    return out;
}

bool WordJoinsLettersBySign(const WordRecord* w) {
    // The signs of addresses, paths and code; not the hyphen, apostrophes
    // and quotes of a dictionary's words, nor the codes of letters and
    // ligatures the classifier's table holds past ASCII.
    constexpr std::string_view kJoiningSigns = "@./\\_:+=&#%~|<>";
    bool letter_before = false;
    bool sign_after_letter = false;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        const uint8_t code = GlyphCode(g);
        if (CodeIsLetter(code)) {
            if (sign_after_letter) {
                return true;
            }
            letter_before = true;
        } else if (letter_before &&
                   kJoiningSigns.find(static_cast<char>(code)) != std::string_view::npos) {
            sign_after_letter = true;
        }
    }
    return false;
}

namespace {

struct PagePlace {
    GlyphRecord* glyph;
    WordRecord* word;
};

// The class trees' reading of the glyph's image: the best candidate that is
// neither `own` nor a case or look-alike of it, and the totals of it and of
// `own` (kNoTotal when the trees did not name it).
struct CodeReread {
    uint8_t code = kCodeReject;
    uint16_t total = kNoTotal;
    uint16_t own_total = kNoTotal;
};

CodeReread ImageReread(const GlyphRecord* g, const WordRecord* w, uint8_t own) {
    CodeReread r;
    const int h = GlyphHeight(g);
    const uint16_t size = static_cast<uint16_t>(w->high_size > 0 ? w->high_size : h);
    uint8_t* fb = RecognizerFeatureBuf();
    ClassCandidate* list = RecognizerCandidatesA();
    // The features are taken from a copy: taking them trims the box.
    GlyphRecord copy = *g;
    if (fb == nullptr || list == nullptr || (FeaturesExtractMemo(&copy, size, fb) & 1) == 0) {
        return r;
    }
    uint16_t n = 0;
    ClassTreeVerify(fb, &n, list);
    for (uint16_t i = 0; i < n; ++i) {
        const ClassCandidate& c = list[i];
        if (c.code == own) {
            r.own_total = std::min(r.own_total, c.total);
        } else if (r.code == kCodeReject && CodeIsAlnum(c.code) && !CodesCompatible(c.code, own) &&
                   CodeToLower(c.code) != CodeToLower(own)) {
            r.code = c.code;
            r.total = c.total;
        }
    }
    return r;
}

// Whether the page shows the code's own image elsewhere and it is clearly
// another: a confident group of `code` of the image's size, none near it.
bool TakenByOtherImage(const std::vector<CodePlace>& code_places, const CodePlace& probe) {
    bool other = false;
    for (const ImageGroup& g : GroupsMake(code_places)) {
        if (!Confident(g)) {
            continue;
        }
        const GlyphImage& image = code_places[g.first].image;
        if (GlyphImageDistance(image, probe.image, kOtherImageFrom) < kOtherImageFrom) {
            return false;
        }
        other = other || SameSize(image, probe.image);
    }
    return other;
}

void GlyphChangesSet(const GlyphChange* changes, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        GlyphRecord* g = changes[k].glyph;
        g->code = static_cast<uint16_t>((g->code & 0xFF00) | changes[k].code);
        g->alt_offset = 0;
    }
}

bool WordKeepsLetter(const WordRecord* w, const GlyphChange* changes, size_t n) {
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        uint8_t code = GlyphCode(g);
        for (size_t i = 0; i < n; ++i) {
            code = changes[i].glyph == g ? changes[i].code : code;
        }
        if (CodeIsLetter(code)) {
            return true;
        }
    }
    return false;
}

// Gives the group's places `code` word by word: a word that keeps letters
// when it then verifies and did not as read, or, where the dictionary
// cannot judge it (letters joined by a sign) and it fails as read, when the
// image reads `code` clearly better; a word that becomes figures when the
// image reads `code` clearly better.
int GroupReread(PostProcContext* verify, REPage* page, const std::vector<PagePlace>& places,
                const std::vector<size_t>& group, uint8_t code, bool clearer) {
    int changed = 0;
    std::vector<WordRecord*> done;
    for (size_t i : group) {
        WordRecord* w = places[i].word;
        if (std::find(done.begin(), done.end(), w) != done.end()) {
            continue;
        }
        done.push_back(w);
        std::array<GlyphChange, kChangesPerWord> changes{};
        size_t n = 0;
        for (size_t j : group) {
            if (places[j].word == w && n < kChangesPerWord) {
                changes[n++] = {places[j].glyph, code};
            }
        }
        bool take = false;
        if (WordKeepsLetter(w, changes.data(), n)) {
            const bool fails = !WordVerifiesWith(verify, page, w, nullptr, 0);
            take = fails && WordVerifiesWith(verify, page, w, changes.data(), n);
            if (take) {
                WordChangesApply(verify, page, w, changes.data(), n);
            } else if (fails && clearer && WordJoinsLettersBySign(w)) {
                take = true;
                GlyphChangesSet(changes.data(), n);
            }
        } else if (clearer) {
            take = true;
            GlyphChangesSet(changes.data(), n);
        }
        changed += take ? static_cast<int>(n) : 0;
    }
    return changed;
}

}  // namespace

int CodeImagesPass(REPage* page) {
    PostProcContext* verify = SampleVerifierGet();
    if (page == nullptr || RecognizerContextGet() == nullptr || verify == nullptr) {
        return 0;
    }
    std::array<std::vector<PagePlace>, 256> at;
    std::array<std::vector<CodePlace>, 256> images;
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                if ((w->flags & kWordNoReread) != 0) {
                    continue;
                }
                for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    const uint8_t code = GlyphCode(g);
                    CodePlace place;
                    if (!CodeIsAlnum(code) || !GlyphStandsAlone(g) ||
                        at[code].size() >= kPlacesPerCode || !GlyphImageMake(g, &place.image)) {
                        continue;
                    }
                    place.score = g->score;
                    at[code].push_back({g, w});
                    images[code].push_back(std::move(place));
                }
            }
        }
    }
    int changed = 0;
    for (int own = 0; own < 256; ++own) {
        const std::vector<PagePlace>& places = at[static_cast<size_t>(own)];
        if (places.size() < 4) {
            continue;
        }
        for (const std::vector<size_t>& group : CodeWeakGroups(images[static_cast<size_t>(own)])) {
            // The group's best read place stands for it.
            size_t best = group.front();
            for (size_t i : group) {
                best = places[i].glyph->score < places[best].glyph->score ? i : best;
            }
            const CodeReread r =
                ImageReread(places[best].glyph, places[best].word, static_cast<uint8_t>(own));
            if (r.code == kCodeReject ||
                TakenByOtherImage(images[r.code], images[static_cast<size_t>(own)][best])) {
                continue;
            }
            const bool clearer = r.total + r.total / kClearerDivisor + kClearerBy <= r.own_total;
            changed += GroupReread(verify, page, places, group, r.code, clearer);
        }
    }
    return changed;
}

}  // namespace qel
