// script_eval: recognizes rendered pages in process (the calls qelrun -n
// makes) and compares the superscript and subscript flags of the recognized
// characters, as the public getters give them (QelLineStyleRunNGet and
// QelStyleAttrGet), with the truth's "script" marks of the glyphs in
// PAGE.json (pagerender --layout scripts sets footnote marks, powers,
// chemical formulas and a raised TM). A recognized line is matched to the
// truth line whose box it shares most with, and its characters to the truth
// line's by a minimum-edit alignment.
//
// A raised or lowered character inside a word, with letters or digits
// after it that are not raised or lowered (the 2 of H2O), is left
// unflagged by design: it counts on neither side and is tallied apart.
// The trade mark and registered signs are raised by their design and the
// engine writes a trade mark sign as a raised T and M: flags on characters
// read for such a sign are tallied apart too.
// Figures: flags right (the truth's kind), flags wrong (no script in the
// truth, the other kind, or no truth character), truth scripts missed;
// precision and recall, and the characters of every wrong flag and miss.
// With --show, every recognized line that holds a flag or faces a truth
// script is printed twice, ours and the truth's, with ^x for a raised and
// _x for a lowered character.
//
//   script_eval [--program DIR] [--show] PAGE.json...
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cp1252.h"
#include "line_truth.h"
#include "bench_engine.h"
#include "qel.h"

namespace {

namespace fs = std::filesystem;
using accuracy::Script;

constexpr uint16_t kPicturesOff = 5;
constexpr uint16_t kAttrSuperscript = 0x0008;
constexpr uint16_t kAttrSubscript = 0x0010;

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

struct Tally {
    int64_t right = 0;   // flagged with the truth's kind
    int64_t wrong = 0;   // flagged where the truth has none or the other kind
    int64_t missed = 0;  // a truth script not flagged (or not read)
    int64_t inside = 0;  // scripts inside a word, left out
    int64_t inside_flagged = 0;
    int64_t sign_flags = 0;       // flags on characters read for a trade mark or registered sign
    int64_t lines_unspelled = 0;  // truth lines whose glyphs do not spell the words
    std::map<std::string, int64_t> wrong_chars, missed_chars;
};

std::string Utf8(char32_t c) {
    return pagerender::EncodeUtf8(std::u32string(1, c));
}

bool g_show = false;

std::string Marked(std::u32string_view text, const std::vector<Script>& script) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const Script s = i < script.size() ? script[i] : Script::kNone;
        out += s == Script::kSuper ? "^" : s == Script::kSub ? "_" : "";
        out += Utf8(text[i]);
    }
    return out;
}

bool ScorePage(QelClient client, const std::string& json_path, Tally* tally) {
    std::string error;
    const auto truth = accuracy::ReadTruthLines(ReadFile(json_path), &error);
    if (!truth) {
        std::fprintf(stderr, "script_eval: %s: %s\n", json_path.c_str(), error.c_str());
        return false;
    }
    const std::string image = fs::path(json_path).replace_extension(".tif").string();
    uint16_t n = 0;
    QelPage page = nullptr;
    const QelStatus st = benchengine::PageRecognize(client, image, &page, &n);
    if (page == nullptr) {
        return false;
    }
    const bool ok = st == QelRecognizeDone || st == QelErrPictureClip;
    // Every truth script is missed until a recognized character takes it.
    std::vector<std::vector<bool>> found(truth->size());
    std::vector<std::vector<bool>> inside(truth->size());
    std::vector<std::vector<Script>> expected(truth->size());
    for (size_t t = 0; t < truth->size(); ++t) {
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
            const std::vector<int64_t> pair = tl != nullptr
                                                  ? accuracy::AlignCharacters(text, tl->text)
                                                  : std::vector<int64_t>(text.size(), -1);
            std::vector<Script> ours_all(text.size(), Script::kNone);
            for (size_t c = 0; c < text.size(); ++c) {
                ours_all[c] = (attr[c] & kAttrSuperscript) != 0 ? Script::kSuper
                              : (attr[c] & kAttrSubscript) != 0 ? Script::kSub
                                                                : Script::kNone;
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
            }
        }
    }
    if (!ok) {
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
        } else if (a.size() > 5 && a.compare(a.size() - 5, 5, ".json") == 0) {
            pages.push_back(a);
        } else {
            std::fprintf(stderr, "usage: script_eval [--program DIR] [--show] PAGE.json...\n");
            return 2;
        }
    }
    if (pages.empty()) {
        std::fprintf(stderr, "script_eval: no pages\n");
        return 2;
    }
    benchengine::Session engine;
    std::string error;
    if (!engine.Start(program, "script_eval", &error) ||
        QelClientLocatePicturesSet(engine.client(), kPicturesOff) != 0) {
        std::fprintf(stderr, "script_eval: %s\n", error.empty() ? "picture setting refused" : error.c_str());
        return 1;
    }
    QelClient client = engine.client();
    Tally tally;
    int failed = 0;
    for (const auto& p : pages) {
        failed += ScorePage(client, p, &tally) ? 0 : 1;
    }
    const int64_t flagged = tally.right + tally.wrong;
    const int64_t truth = tally.right + tally.missed;
    std::printf("program folder: %s, %zu pages (%d failed)\n\n", program.c_str(), pages.size(),
                failed);
    std::printf("| flags right | flags wrong | missed | precision | recall |\n");
    std::printf("|-------------|-------------|--------|-----------|--------|\n");
    std::printf(
        "| %11lld | %11lld | %6lld | %8.1f%% | %5.1f%% |\n", static_cast<long long>(tally.right),
        static_cast<long long>(tally.wrong), static_cast<long long>(tally.missed),
        flagged ? 100.0 * static_cast<double>(tally.right) / static_cast<double>(flagged) : 100.0,
        truth ? 100.0 * static_cast<double>(tally.right) / static_cast<double>(truth) : 100.0);
    std::printf("\nwrong flags: %s\nmissed: %s\n", Chars(tally.wrong_chars).c_str(),
                Chars(tally.missed_chars).c_str());
    std::printf("scripts inside a word (left unflagged by design): %lld, flagged %lld\n",
                static_cast<long long>(tally.inside), static_cast<long long>(tally.inside_flagged));
    std::printf("flags on characters read for a trade mark or registered sign: %lld\n",
                static_cast<long long>(tally.sign_flags));
    std::printf("truth lines whose glyphs do not spell their words: %lld\n",
                static_cast<long long>(tally.lines_unspelled));
    return failed == 0 ? 0 : 1;
}
