// script_eval: recognizes rendered pages in process (the calls qelrun -n
// makes) and compares the superscript and subscript flags of the recognized
// characters, as the public getters give them (QelLineStyleRunNGet and
// QelStyleAttrGet), with the truth's "script" marks of the glyphs in
// PAGE.json (pagerender --layout scripts sets footnote marks, powers,
// chemical formulas and a raised TM). A recognized line is matched to the
// truth line whose box it shares most with, and its characters to the truth
// line's by a minimum-edit alignment (of those with as few edits, one that
// pairs raised characters with raised ones).
//
// A raised or lowered character inside a word, with letters or digits
// after it that are not raised or lowered (the 2 of H2O), is left
// unflagged by design: it counts on neither side and is tallied apart.
// The trade mark and registered signs are raised by their design and the
// engine writes a trade mark sign as a raised T and M: flags on characters
// read for such a sign are tallied apart too.
// Figures: flags right (the truth's kind), flags wrong (no script in the
// truth, the other kind, or no truth character), truth scripts missed;
// precision and recall, and the characters of every wrong flag and miss,
// with the first few of each in their words (page: our word -> the truth's
// for a wrong flag, page: truth word -> what we read for a miss). With
// --groups a row per group of pages: a page's name without its last "-part"
// (a face's pages rendered with several seeds).
// With --show, every recognized line that holds a flag or faces a truth
// script is printed twice, ours and the truth's, with ^x for a raised and
// _x for a lowered character.
//
// Degree and percent signs: every truth degree sign and percent sign is
// read right when the character the alignment pairs with it is that sign;
// the others are counted wrong with the truth word and what we read there.
//
// Baselines, on clean unskewed pages only (no degradation, no skew in the
// truth): every truth word of high size 11 pixels or more (line_truth.h) is
// matched to the word of the recognition page (kept by
// QelPageInfoExportInit, read through UIPageREPageGet) whose box shares the
// most with it (at least half of the smaller box), and that word's baseline
// (its top plus its baseline offset; 0 and 255 are no baseline) is compared
// with the truth word's. Per page and in total: the words, those within
// 1 pixel, those no word of ours matched and those whose match has no
// baseline; then how far the misses lie (ours - truth) and a few of them.
// Words of other characters only (an underscore, a multiplication sign)
// are counted apart. A page the deskew job turned is named with the skew
// it turned it by: its boxes no longer meet the truth's.
//
//   script_eval [--program DIR] [--show] [--groups] [--examples N] PAGE.json...
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench_engine.h"
#include "cp1252.h"
#include "json_reader.h"
#include "line_truth.h"
#include "qel.h"

namespace {

namespace fs = std::filesystem;
using accuracy::Script;

constexpr uint16_t kPicturesOff = 5;
constexpr uint16_t kAttrSuperscript = 0x0008;
constexpr uint16_t kAttrSubscript = 0x0010;
constexpr int64_t kMinHighSize = 11;
constexpr uint8_t kBaselineUnknown = 255;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Alnum(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

// The truth's scripts with those inside a word (an unraised letter or digit
// after them in the same word) taken out and counted.
std::vector<Script> Expected(const accuracy::TruthLine& t, std::vector<bool>* inside) {
    std::vector<Script> out = t.script;
    inside->assign(out.size(), false);
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == Script::kNone) {
            continue;
        }
        for (size_t j = i + 1; j < out.size() && t.text[j] != U' '; ++j) {
            if (out[j] == Script::kNone && Alnum(t.text[j])) {
                (*inside)[i] = true;
                break;
            }
        }
    }
    return out;
}

bool g_show = false;
bool g_groups = false;
size_t g_examples = 10;

struct Tally {
    int64_t right = 0;   // flagged with the truth's kind
    int64_t wrong = 0;   // flagged where the truth has none or the other kind
    int64_t missed = 0;  // a truth script not flagged (or not read)
    int64_t inside = 0;  // scripts inside a word, left out
    int64_t inside_flagged = 0;
    int64_t sign_flags = 0;       // flags on characters read for a trade mark or registered sign
    int64_t lines_unspelled = 0;  // truth lines whose glyphs do not spell the words
    std::map<std::string, int64_t> wrong_chars, missed_chars;
    // "page: our word -> truth word" of wrong flags, "page: truth word ->
    // what we read" of misses, the words marked with ^ and _.
    std::vector<std::string> wrong_examples, missed_examples;
    void Add(const Tally& o) {
        right += o.right, wrong += o.wrong, missed += o.missed, inside += o.inside;
        inside_flagged += o.inside_flagged, sign_flags += o.sign_flags;
        lines_unspelled += o.lines_unspelled;
        for (const auto& [c, k] : o.wrong_chars) {
            wrong_chars[c] += k;
        }
        for (const auto& [c, k] : o.missed_chars) {
            missed_chars[c] += k;
        }
        for (const auto* from : {&o.wrong_examples, &o.missed_examples}) {
            auto& to = from == &o.wrong_examples ? wrong_examples : missed_examples;
            for (size_t i = 0; i < from->size() && to.size() < g_examples; ++i) {
                to.push_back((*from)[i]);
            }
        }
    }
};

// Degree and percent signs of the truth, read right or not.
struct SignTally {
    int64_t right = 0, wrong = 0;
    std::vector<std::string> examples;  // "page: truth word -> ours"
};

// Truth word baselines against ours, on one page or all: the words that
// hold a letter or digit, and apart the words of other characters only.
struct BaselineCounts {
    int64_t words = 0;      // truth words of high size 11 or more
    int64_t within = 0;     // our word's baseline within 1 pixel of the truth's
    int64_t unmatched = 0;  // no word of ours shares half of the smaller box
    int64_t unknown = 0;    // matched, but our word has no baseline
    void Add(const BaselineCounts& o) {
        words += o.words, within += o.within, unmatched += o.unmatched, unknown += o.unknown;
    }
};

struct BaselineTally {
    BaselineCounts text, symbols;
    std::map<int64_t, int64_t> misses;  // ours - truth, beyond 1 pixel, of text words
    std::vector<std::string> examples;  // "page: word ours - truth (our word)"
    void Add(const BaselineTally& o) {
        text.Add(o.text);
        symbols.Add(o.symbols);
        for (const auto& [d, k] : o.misses) {
            misses[d] += k;
        }
        examples.insert(examples.end(), o.examples.begin(), o.examples.end());
    }
};

std::string Utf8(char32_t c) {
    return pagerender::EncodeUtf8(std::u32string(1, c));
}


// A page of the truth with neither degradation nor skew.
bool CleanStraight(const pagerender::JsonValue& doc) {
    const pagerender::JsonValue& d = doc["degradation"];
    if (d.type != pagerender::JsonValue::Type::kObject ||
        doc["skew_degrees"].type != pagerender::JsonValue::Type::kNumber ||
        doc["skew_degrees"].number != 0) {
        return false;
    }
    for (const char* zero : {"blur_sigma", "roughness", "dropout", "salt", "pepper", "specks"}) {
        if (d[zero].type != pagerender::JsonValue::Type::kNumber || d[zero].number != 0) {
            return false;
        }
    }
    return d["threshold"].type == pagerender::JsonValue::Type::kNumber &&
           d["threshold"].number == 128;
}

// A letter or digit of Windows-1252.
bool LetterOrDigit(char32_t c) {
    if (c < 0x80) {
        return Alnum(c);
    }
    return (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || c == 0x152 || c == 0x153 ||
           c == 0x160 || c == 0x161 || c == 0x178 || c == 0x17D || c == 0x17E ||
           (c >= 0xFB00 && c <= 0xFB06);
}

// A recognized word's glyph codes, those outside printable ASCII as '~'.
std::string Spelled(const WordRecord* w) {
    std::string out;
    int guard = 0;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr && guard < 256; g = g->next, ++guard) {
        const int c = g->code & 0xFF;
        out += c > ' ' && c < 127 ? static_cast<char>(c) : '~';
    }
    return out;
}

// Every truth word of high size 11 or more on the page against the word of
// the recognition page whose box it shares most with.
BaselineTally PageBaselines(const REPage* repage, const std::vector<accuracy::TruthLine>& truth,
                            const std::string& name) {
    std::vector<accuracy::Box> boxes;
    std::vector<int64_t> baselines;  // -1 none
    std::vector<const WordRecord*> records;
    for (const REBlock* b = repage != nullptr ? repage->first_block : nullptr; b != nullptr;
         b = b->next) {
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                boxes.push_back({w->rect.left, w->rect.top, w->rect.right, w->rect.bottom});
                const uint8_t off = w->baseline_offset;
                baselines.push_back(off != 0 && off != kBaselineUnknown ? w->rect.top + off : -1);
                records.push_back(w);
            }
        }
    }
    BaselineTally tally;
    for (const accuracy::TruthLine& line : truth) {
        for (const accuracy::TruthWord& tw : line.words) {
            if (!tw.has_box || tw.high < kMinHighSize) {
                continue;
            }
            const std::u32string word = line.text.substr(tw.start, tw.length);
            const bool text = std::any_of(word.begin(), word.end(), LetterOrDigit);
            BaselineCounts& counts = text ? tally.text : tally.symbols;
            ++counts.words;
            const int k = accuracy::BestBox(tw.box, boxes);
            if (k < 0) {
                ++counts.unmatched;
                continue;
            }
            const int64_t ours = baselines[static_cast<size_t>(k)];
            if (ours < 0) {
                ++counts.unknown;
                continue;
            }
            const int64_t d = ours - tw.baseline;
            if (d >= -1 && d <= 1) {
                ++counts.within;
                continue;
            }
            if (!text) {
                continue;
            }
            ++tally.misses[d];
            if (tally.examples.size() < g_examples) {
                const WordRecord* w = records[static_cast<size_t>(k)];
                tally.examples.push_back(name + ": " + pagerender::EncodeUtf8(word) + " " +
                                         (d > 0 ? "+" : "") + std::to_string(d) + " (ours " +
                                         Spelled(w) + " at " + std::to_string(w->rect.left) +
                                         "," + std::to_string(w->rect.top) + ")");
            }
        }
    }
    return tally;
}

// Every truth degree and percent sign: read right when the character paired
// with it is that sign. read[t][j] holds what we read for truth character j
// of line t (paired characters, and the characters inserted after them).
void PageSigns(const std::vector<accuracy::TruthLine>& truth,
               const std::vector<std::vector<std::u32string>>& read, const std::string& name,
               SignTally* tally) {
    for (size_t t = 0; t < truth.size(); ++t) {
        const accuracy::TruthLine& line = truth[t];
        for (const accuracy::TruthWord& w : line.words) {
            for (size_t j = w.start; j < w.start + w.length && j < line.text.size(); ++j) {
                const char32_t c = line.text[j];
                if (c != U'\u00B0' && c != U'%') {
                    continue;
                }
                if (read[t][j].size() == 1 && read[t][j][0] == c) {
                    ++tally->right;
                    continue;
                }
                ++tally->wrong;
                if (tally->examples.size() < g_examples) {
                    std::u32string ours;
                    for (size_t i = w.start; i < w.start + w.length; ++i) {
                        ours += read[t][i];
                    }
                    tally->examples.push_back(name + ": " + pagerender::EncodeUtf8(line.text.substr(
                                                  w.start, w.length)) +
                                              " -> " + (ours.empty() ? "(none)" : pagerender::EncodeUtf8(ours)));
                }
            }
        }
    }
}

std::string Marked(std::u32string_view text, const std::vector<Script>& script) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const Script s = i < script.size() ? script[i] : Script::kNone;
        out += s == Script::kSuper ? "^" : s == Script::kSub ? "_" : "";
        out += Utf8(text[i]);
    }
    return out;
}

// The word of `text` around position i: the run of characters between
// blanks; with `script`, marked as Marked marks it.
std::pair<size_t, size_t> WordSpan(std::u32string_view text, size_t i) {
    size_t from = std::min(i, text.size());
    size_t to = from;
    while (from > 0 && text[from - 1] != U' ') {
        --from;
    }
    while (to < text.size() && text[to] != U' ') {
        ++to;
    }
    return {from, to};
}

std::string WordAt(std::u32string_view text, size_t i, const std::vector<Script>* script) {
    const auto [from, to] = WordSpan(text, i);
    std::vector<Script> marks;
    if (script != nullptr) {
        for (size_t k = from; k < to; ++k) {
            marks.push_back(k < script->size() ? (*script)[k] : Script::kNone);
        }
    }
    return Marked(text.substr(from, to - from), marks);
}

// The figures of one page; baselines only of a clean unskewed one.
struct PageFigures {
    bool baselines = false;
    BaselineTally baseline;
    uint16_t turned = 0;  // the skew the deskew job turned the page by
};

bool ScorePage(QelClient client, const std::string& json_path, Tally* tally, SignTally* signs,
               PageFigures* figures) {
    std::string error;
    const std::string json = ReadFile(json_path);
    const auto truth = accuracy::ReadTruthLines(json, &error);
    const auto doc = truth ? pagerender::ParseJson(json, &error) : std::nullopt;
    if (!truth || !doc) {
        std::fprintf(stderr, "script_eval: %s: %s\n", json_path.c_str(), error.c_str());
        return false;
    }
    const std::string image = fs::path(json_path).replace_extension(".tif").string();
    uint16_t n = 0;
    QelPage page = nullptr;
    uint16_t turned = 0;
    const QelStatus st = benchengine::PageRecognize(client, image, &page, &n, &turned);
    if (page == nullptr) {
        return false;
    }
    const bool ok = st == QelRecognizeDone || st == QelErrPictureClip;
    const std::string name = fs::path(json_path).stem().string();
    // Every truth script is missed until a recognized character takes it.
    std::vector<std::vector<bool>> found(truth->size());
    std::vector<std::vector<bool>> inside(truth->size());
    std::vector<std::vector<Script>> expected(truth->size());
    std::vector<std::vector<std::u32string>> read(truth->size());
    for (size_t t = 0; t < truth->size(); ++t) {
        read[t].resize((*truth)[t].text.size());
        expected[t] = Expected((*truth)[t], &inside[t]);
        found[t].assign(expected[t].size(), false);
        tally->lines_unspelled += (*truth)[t].script.empty() ? 1 : 0;
    }
    for (uint16_t r = 0; ok && r < QelPageRgnTotalGet(page); ++r) {
        QelRegion region = QelPageRgnNGet(page, r);
        for (uint16_t l = 0; l < QelRgnLineTotalGet(region); ++l) {
            QelLine line = QelRgnLineNGet(region, l);
            QelRect rect{};
            QelLineRectGet(line, &rect);
            std::string bytes(static_cast<size_t>(QelLineTextLenGet(line)) + 1, '\0');
            bytes.resize(std::min<size_t>(QelLineTextGet(line, bytes.data()), bytes.size() - 1));
            const std::u32string text = pagerender::DecodeCp1252(bytes);
            std::vector<uint16_t> attr(text.size(), 0);
            for (uint16_t k = 0; k < QelLineStyleRunTotalGet(line); ++k) {
                uint16_t start = 0, length = 0;
                QelStyle style = QelLineStyleRunNGet(line, k, &start, &length);
                for (size_t c = start;
                     style != nullptr && c < size_t{start} + length && c < attr.size(); ++c) {
                    attr[c] = QelStyleAttrGet(style);
                }
            }
            const int t =
                accuracy::BestTruthLine({rect.left, rect.top, rect.right, rect.bottom}, *truth);
            const accuracy::TruthLine* tl = t >= 0 ? &(*truth)[static_cast<size_t>(t)] : nullptr;
            std::vector<Script> ours_all(text.size(), Script::kNone);
            for (size_t c = 0; c < text.size(); ++c) {
                ours_all[c] = (attr[c] & kAttrSuperscript) != 0 ? Script::kSuper
                              : (attr[c] & kAttrSubscript) != 0 ? Script::kSub
                                                                : Script::kNone;
            }
            // Of alignments as short, one that pairs raised characters with
            // raised ones (a raised s read for a 3 whose comma was lost is
            // the 3's, not the comma's).
            const auto same_kind = [&](size_t c, size_t j) {
                const Script want = j < tl->script.size() ? tl->script[j] : Script::kNone;
                return ours_all[c] == want;
            };
            const std::vector<int64_t> pair =
                tl != nullptr ? accuracy::AlignCharacters(text, tl->text, same_kind)
                              : std::vector<int64_t>(text.size(), -1);
            // What we read for each truth character: its partner, and the
            // characters inserted after it (before the first, the first's).
            int64_t last = -1;
            for (size_t c = 0; tl != nullptr && c < text.size(); ++c) {
                last = pair[c] >= 0 ? pair[c] : last;
                int64_t j = last;
                for (size_t k = c + 1; j < 0 && k < text.size(); ++k) {
                    j = pair[k];
                }
                if (j >= 0) {
                    read[static_cast<size_t>(t)][static_cast<size_t>(j)] += text[c];
                }
            }
            const bool any_truth =
                tl != nullptr && std::any_of(tl->script.begin(), tl->script.end(),
                                             [](Script s) { return s != Script::kNone; });
            const bool any_ours = std::any_of(ours_all.begin(), ours_all.end(),
                                              [](Script s) { return s != Script::kNone; });
            if (g_show && (any_truth || any_ours)) {
                std::printf("ours:  %s\ntruth: %s\n", Marked(text, ours_all).c_str(),
                            tl != nullptr ? Marked(tl->text, tl->script).c_str() : "-");
            }
            for (size_t c = 0; c < text.size(); ++c) {
                const Script ours = (attr[c] & kAttrSuperscript) != 0 ? Script::kSuper
                                    : (attr[c] & kAttrSubscript) != 0 ? Script::kSub
                                                                      : Script::kNone;
                const int64_t j = pair[c];
                // A character inserted beside one read for a sign (the T or
                // M of a TM) belongs to the sign too.
                auto sign = [&](int64_t at) {
                    return tl != nullptr && at >= 0 &&
                           (tl->text[static_cast<size_t>(at)] == U'\u2122' ||
                            tl->text[static_cast<size_t>(at)] == U'\u00AE');
                };
                if (ours != Script::kNone &&
                    (sign(j) || (j < 0 && ((c > 0 && sign(pair[c - 1])) ||
                                           (c + 1 < text.size() && sign(pair[c + 1])))))) {
                    ++tally->sign_flags;
                    continue;
                }
                const bool known = tl != nullptr && j >= 0 && !tl->script.empty();
                const auto ju = static_cast<size_t>(j);
                if (known && inside[static_cast<size_t>(t)][ju]) {
                    tally->inside_flagged += ours != Script::kNone ? 1 : 0;
                    continue;
                }
                const Script want = known ? expected[static_cast<size_t>(t)][ju] : Script::kNone;
                if (ours != Script::kNone && ours == want) {
                    ++tally->right;
                    found[static_cast<size_t>(t)][ju] = true;
                } else if (ours != Script::kNone) {
                    ++tally->wrong;
                    ++tally->wrong_chars[Utf8(text[c])];
                    if (tally->wrong_examples.size() < g_examples) {
                        tally->wrong_examples.push_back(
                            name + ": " + WordAt(text, c, &ours_all) + " -> " +
                            (tl != nullptr && j >= 0 ? WordAt(tl->text, ju, &tl->script)
                                                     : std::string("(none)")));
                    }
                }
            }
        }
    }
    for (size_t t = 0; t < truth->size(); ++t) {
        for (size_t j = 0; j < expected[t].size(); ++j) {
            if (expected[t][j] == Script::kNone) {
                continue;
            }
            if (inside[t][j]) {
                ++tally->inside;
            } else if (!found[t][j]) {
                ++tally->missed;
                ++tally->missed_chars[Utf8((*truth)[t].text[j])];
                if (tally->missed_examples.size() < g_examples) {
                    const std::u32string& line = (*truth)[t].text;
                    const auto [from, to] = WordSpan(line, j);
                    std::u32string ours;
                    for (size_t k = from; k < to; ++k) {
                        ours += read[t][k];
                    }
                    tally->missed_examples.push_back(
                        name + ": " + WordAt(line, j, &(*truth)[t].script) + " -> " +
                        (ours.empty() ? "(none)" : pagerender::EncodeUtf8(ours)));
                }
            }
        }
    }
    if (ok) {
        PageSigns(*truth, read, name, signs);
        figures->baselines = CleanStraight(*doc);
        figures->turned = turned;
        if (figures->baselines) {
            figures->baseline = PageBaselines(UIPageREPageGet(page), *truth, name);
        }
    } else {
        std::fprintf(stderr, "script_eval: %s: the engine answered 0x%04X\n", image.c_str(), st);
    }
    QelClientPageNUnlock(client, n);
    QelClientPageDelete(client, n);
    return ok;
}

std::string Chars(const std::map<std::string, int64_t>& chars) {
    std::string out;
    for (const auto& [c, k] : chars) {
        out += (out.empty() ? "" : ", ") + c + " " + std::to_string(k);
    }
    return out.empty() ? "none" : out;
}

double Share(int64_t part, int64_t whole) {
    return whole != 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// The group of a page: its name without the last "-part" (a face's pages
// rendered with several seeds, "Noto Serif-1" -> "Noto Serif").
std::string GroupOf(const std::string& path) {
    const std::string name = fs::path(path).stem().string();
    const size_t dash = name.rfind('-');
    return dash != std::string::npos && dash > 0 ? name.substr(0, dash) : name;
}

void PrintBaselines(const std::vector<std::pair<std::string, BaselineTally>>& pages) {
    std::printf("\nbaselines of words of high size %lld px or more holding a letter or digit, "
                "on %zu clean unskewed pages:\n\n",
                static_cast<long long>(kMinHighSize), pages.size());
    if (pages.empty()) {
        return;
    }
    std::printf("| page                         | words | within 1 px | share  | unmatched | none |\n");
    std::printf("|------------------------------|-------|-------------|--------|-----------|------|\n");
    BaselineTally all;
    auto row = [](const std::string& name, const BaselineCounts& t) {
        std::printf("| %-28s | %5lld | %11lld | %5.1f%% | %9lld | %4lld |\n", name.c_str(),
                    static_cast<long long>(t.words), static_cast<long long>(t.within),
                    Share(t.within, t.words), static_cast<long long>(t.unmatched),
                    static_cast<long long>(t.unknown));
    };
    for (const auto& [name, t] : pages) {
        row(name, t.text);
        all.Add(t);
    }
    row("all", all.text);
    std::printf("\nwords of other characters only: %lld, within 1 px %lld (%.1f%%)\n",
                static_cast<long long>(all.symbols.words),
                static_cast<long long>(all.symbols.within),
                Share(all.symbols.within, all.symbols.words));
    std::string misses;
    for (const auto& [d, k] : all.misses) {
        misses += (misses.empty() ? "" : ", ") + std::string(d > 0 ? "+" : "") + std::to_string(d) +
                  " px " + std::to_string(k);
    }
    std::printf("misses of words with a letter or digit (ours - truth): %s\n",
                misses.empty() ? "none" : misses.c_str());
    for (size_t i = 0; i < all.examples.size() && i < g_examples; ++i) {
        std::printf("  %s\n", all.examples[i].c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = SCRIPT_EVAL_DATA_DIR;
    std::vector<std::string> pages;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--program" && i + 1 < argc) {
            program = argv[++i];
        } else if (a == "--show") {
            g_show = true;
        } else if (a == "--groups") {
            g_groups = true;
        } else if (a == "--examples" && i + 1 < argc) {
            g_examples = static_cast<size_t>(std::max(0L, std::strtol(argv[++i], nullptr, 10)));
        } else if (a.size() > 5 && a.compare(a.size() - 5, 5, ".json") == 0) {
            pages.push_back(a);
        } else {
            std::fprintf(stderr, "usage: script_eval [--program DIR] [--show] [--groups] [--examples N] PAGE.json...\n");
            return 2;
        }
    }
    if (pages.empty()) {
        std::fprintf(stderr, "script_eval: no pages\n");
        return 2;
    }
    // The recognition pages outlive recognition, for their word baselines.
    QelPageInfoExportInit();
    benchengine::Session engine;
    std::string error;
    if (!engine.Start(program, "script_eval", &error) ||
        QelClientLocatePicturesSet(engine.client(), kPicturesOff) != 0) {
        std::fprintf(stderr, "script_eval: %s\n", error.empty() ? "picture setting refused" : error.c_str());
        return 1;
    }
    QelClient client = engine.client();
    Tally tally;
    std::map<std::string, Tally> groups;
    SignTally signs;
    std::vector<std::pair<std::string, BaselineTally>> baselines;
    int failed = 0;
    for (const auto& p : pages) {
        PageFigures figures;
        Tally page;
        failed += ScorePage(client, p, &page, &signs, &figures) ? 0 : 1;
        tally.Add(page);
        groups[GroupOf(p)].Add(page);
        if (figures.baselines) {
            const std::string name = fs::path(p).stem().string();
            baselines.emplace_back(
                figures.turned != 0 ? name + " (turned " + std::to_string(static_cast<int16_t>(figures.turned)) + ")" : name,
                                   figures.baseline);
        }
    }
    std::printf("program folder: %s, %zu pages (%d failed)\n\n", program.c_str(), pages.size(),
                failed);
    std::printf("| %-20s | flags right | flags wrong | missed | precision | recall |\n",
                g_groups ? "pages" : "");
    std::printf("|----------------------|-------------|-------------|--------|-----------|--------|\n");
    auto row = [](const std::string& label, const Tally& t) {
        const int64_t flagged = t.right + t.wrong;
        const int64_t truth = t.right + t.missed;
        std::printf("| %-20s | %11lld | %11lld | %6lld | %8.1f%% | %5.1f%% |\n", label.c_str(),
                    static_cast<long long>(t.right), static_cast<long long>(t.wrong),
                    static_cast<long long>(t.missed), flagged ? Share(t.right, flagged) : 100.0,
                    truth ? Share(t.right, truth) : 100.0);
    };
    for (const auto& [group, t] : groups) {
        if (g_groups) {
            row(group, t);
        }
    }
    row("all", tally);
    std::printf("\nwrong flags: %s\n", Chars(tally.wrong_chars).c_str());
    for (const std::string& e : tally.wrong_examples) {
        std::printf("  %s\n", e.c_str());
    }
    std::printf("missed: %s\n", Chars(tally.missed_chars).c_str());
    for (const std::string& e : tally.missed_examples) {
        std::printf("  %s\n", e.c_str());
    }
    std::printf("scripts inside a word (left unflagged by design): %lld, flagged %lld\n",
                static_cast<long long>(tally.inside), static_cast<long long>(tally.inside_flagged));
    std::printf("flags on characters read for a trade mark or registered sign: %lld\n",
                static_cast<long long>(tally.sign_flags));
    std::printf("truth lines whose glyphs do not spell their words: %lld\n",
                static_cast<long long>(tally.lines_unspelled));
    std::printf("\ndegree and percent signs: %lld read right, %lld wrong\n",
                static_cast<long long>(signs.right), static_cast<long long>(signs.wrong));
    for (const std::string& e : signs.examples) {
        std::printf("  %s\n", e.c_str());
    }
    PrintBaselines(baselines);
    return failed == 0 ? 0 : 1;
}
