// word_truth_eval: our engine (in process, the calls qelrun -n makes) and
// tesseract (--oem 1, one thread, its TSV words) on rendered pages, scored
// word by word against each page's ground truth (PAGE.json beside PAGE.tif):
// - noise kept: words read where no truth word is. Our engine hands out
//   line boxes only, so for ours a line whose box holds no truth word (at
//   least half of the smaller of the two boxes shared) counts all its words
//   as noise; tesseract is counted the same way by its lines, and also by
//   its own word boxes;
// - truth lost: truth words that no line (tesseract: no line, and no word)
//   covers by the same rule;
// - suspects: each line read is matched to the truth line whose box it
//   shares most with; its words are right when they are in the longest
//   common subsequence of its words and the truth line's (for ours the
//   truth in the forms the engine's character table writes, for tesseract
//   in either form). Ours: a word is marked when
//   one of its characters is a suspect. Tesseract: as many of its words as
//   the same share of its matched words, taken by lowest confidence, are
//   marked. Printed: the share of wrong words marked and of marked words
//   that are wrong.
// A page's group is its file name without a trailing "-NUMBER" (picture-3
// and picture-4 are "picture"). Pages should be unskewed. --pictures
// recognizes with picture regions on (as qelrun without -n), so text the
// engine turns into pictures is lost.
//
//   word_truth_eval [--program DIR] [--tesseract PATH] [--no-tesseract] [--pictures]
//                   PAGE.json...
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/glyph_code_tables.h"
#include "bench_engine.h"
#include "classifier/recognition_context.h"
#include "classifier/recognizer.h"
#include "cp1252.h"
#include "engine_runner.h"
#include "json_reader.h"
#include "line_truth.h"
#include "qel.h"

namespace {

namespace fs = std::filesystem;
using accuracy::Box;

constexpr uint16_t kPicturesOff = 5;  // as qelrun -n
constexpr uint16_t kPicturesOn = 6;   // as qelrun without -n
constexpr uint8_t kStepGarbage = 8;   // the word pass's noise-text removal

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int64_t Area(const Box& b) {
    return std::max<int64_t>(0, b.x1 - b.x0) * std::max<int64_t>(0, b.y1 - b.y0);
}

// The two boxes share at least half of the smaller one.
bool Covers(const Box& a, const Box& b) {
    const Box i{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
                std::min(a.y1, b.y1)};
    const int64_t smaller = std::min(Area(a), Area(b));
    return smaller > 0 && 2 * Area(i) >= smaller;
}

bool ReadBox(const pagerender::JsonValue& v, Box* box) {
    if (v.type != pagerender::JsonValue::Type::kArray || v.array.size() != 4) {
        return false;
    }
    for (const auto& n : v.array) {
        if (n.type != pagerender::JsonValue::Type::kNumber) {
            return false;
        }
    }
    *box = {static_cast<int64_t>(v.array[0].number), static_cast<int64_t>(v.array[1].number),
            static_cast<int64_t>(v.array[2].number), static_cast<int64_t>(v.array[3].number)};
    return box->x1 > box->x0 && box->y1 > box->y0;
}

// The boxes of the truth's words (a word the scan wiped out has none), and
// with `texts` their texts.
std::vector<Box> TruthWordBoxes(const std::string& json,
                                std::vector<std::string>* texts = nullptr) {
    std::string error;
    const auto doc = pagerender::ParseJson(json, &error);
    std::vector<Box> boxes;
    if (!doc) {
        return boxes;
    }
    for (const auto& zone : (*doc)["zones"].array) {
        for (const auto& line : zone["lines"].array) {
            for (const auto& word : line["words"].array) {
                Box b;
                if (ReadBox(word["box"], &b)) {
                    boxes.push_back(b);
                    if (texts != nullptr) {
                        texts->push_back(word["text"].string);
                    }
                }
            }
        }
    }
    return boxes;
}

std::vector<std::u32string> Words(const std::u32string& text) {
    std::vector<std::u32string> words;
    std::u32string w;
    for (char32_t c : text + U' ') {
        if (c == U' ' || c == U'\t') {
            if (!w.empty()) {
                words.push_back(w);
            }
            w.clear();
        } else {
            w += c;
        }
    }
    return words;
}

// For each word of ocr, whether it is in a longest common subsequence with
// truth.
std::vector<bool> RightWords(const std::vector<std::u32string>& ocr,
                             const std::vector<std::u32string>& truth) {
    const size_t n = ocr.size(), m = truth.size();
    std::vector<std::vector<int>> l(n + 1, std::vector<int>(m + 1, 0));
    for (size_t i = n; i-- > 0;) {
        for (size_t j = m; j-- > 0;) {
            l[i][j] = ocr[i] == truth[j] ? l[i + 1][j + 1] + 1 : std::max(l[i + 1][j], l[i][j + 1]);
        }
    }
    std::vector<bool> right(n, false);
    for (size_t i = 0, j = 0; i < n && j < m;) {
        if (ocr[i] == truth[j]) {
            right[i++] = true, ++j;
        } else if (l[i + 1][j] >= l[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return right;
}

// One line read by an engine: its box, words, and per word a mark (ours: a
// suspect character) or a confidence (tesseract).
struct ReadLine {
    Box box;
    std::vector<std::u32string> words;
    std::vector<Box> word_boxes;  // tesseract only
    std::vector<bool> marked;     // ours only
    std::vector<double> conf;     // tesseract only
};

// A word of our recognition page: its box and its reading.
struct OurWord {
    Box box;
    std::string text;  // UTF-8
};

// Our page read in process: the lines handed out, and the words of the
// recognition page around the last run of the noise-text removal (before
// and after it).
struct OurPage {
    std::vector<ReadLine> lines;
    std::vector<OurWord> before_removal, after_removal;
    bool removal_seen = false;
};

// A word of ours that no truth word is under, for printing.
struct NoiseExample {
    std::string page;
    OurWord word;
};

struct Tally {
    int64_t pages = 0, kept = 0, kept_worst = 0, words_kept_read = 0, lost_removed = 0;
    int64_t truth_words = 0, lost = 0, lost_by_word = 0;
    int64_t words_read = 0, noise = 0, noise_by_word = 0;
    int64_t matched = 0, wrong = 0, marked = 0, wrong_marked = 0;
    void Add(const Tally& t) {
        pages += t.pages, kept += t.kept, kept_worst = std::max(kept_worst, t.kept_worst);
        words_kept_read += t.words_kept_read, lost_removed += t.lost_removed;
        truth_words += t.truth_words, lost += t.lost, lost_by_word += t.lost_by_word;
        words_read += t.words_read, noise += t.noise, noise_by_word += t.noise_by_word;
        matched += t.matched, wrong += t.wrong, marked += t.marked, wrong_marked += t.wrong_marked;
    }
};

// A scored word of a matched line, for tesseract's marking by confidence.
struct ScoredWord {
    bool right = false;
    double conf = 0;
};

// Noise and loss over the lines (and, for tesseract, its words), and the
// words of matched lines judged right or wrong.
Tally ScorePage(const std::vector<ReadLine>& lines, const std::vector<Box>& truth_words,
                const std::vector<accuracy::TruthLine>& truth_lines, bool by_words,
                std::vector<ScoredWord>* scored) {
    Tally t;
    t.truth_words = static_cast<int64_t>(truth_words.size());
    for (const Box& w : truth_words) {
        bool line = false, word = false;
        for (const auto& l : lines) {
            line = line || Covers(l.box, w);
            for (const Box& b : l.word_boxes) {
                word = word || Covers(b, w);
            }
        }
        t.lost += line ? 0 : 1;
        t.lost_by_word += by_words && !word ? 1 : 0;
    }
    for (const auto& l : lines) {
        const auto n = static_cast<int64_t>(l.words.size());
        t.words_read += n;
        const bool on_text = std::any_of(truth_words.begin(), truth_words.end(),
                                         [&](const Box& w) { return Covers(l.box, w); });
        t.noise += on_text ? 0 : n;
        for (const Box& b : l.word_boxes) {
            t.noise_by_word += std::any_of(truth_words.begin(), truth_words.end(),
                                           [&](const Box& w) { return Covers(b, w); })
                                   ? 0
                                   : 1;
        }
        const int m = accuracy::BestTruthLine(l.box, truth_lines);
        if (m < 0) {
            continue;
        }
        const std::u32string& truth = truth_lines[static_cast<size_t>(m)].text;
        auto right = RightWords(l.words, Words(accuracy::TableForms(truth)));
        if (by_words) {
            // Tesseract writes curly quotes and dashes as they are.
            const auto as_printed = RightWords(l.words, Words(truth));
            for (size_t k = 0; k < right.size(); ++k) {
                right[k] = right[k] || as_printed[k];
            }
        }
        for (size_t k = 0; k < l.words.size(); ++k) {
            ++t.matched;
            t.wrong += right[k] ? 0 : 1;
            if (!by_words && l.marked[k]) {
                ++t.marked;
                t.wrong_marked += right[k] ? 0 : 1;
            }
            if (by_words) {
                scored->push_back({right[k], l.conf[k]});
            }
        }
    }
    return t;
}

// The recognition page the recognizer works on, null when none.
const REPage* ContextPage() {
    const qel::RecognitionContext* ctx = qel::RecognizerContextGet();
    return ctx != nullptr ? static_cast<const REPage*>(ctx->page) : nullptr;
}

// The page step the word pass's next call runs, 0 when none.
uint8_t NextPageStep() {
    const qel::RecognitionContext* ctx = qel::RecognizerContextGet();
    return ctx != nullptr && ctx->page != nullptr ? ctx->page_step : 0;
}

// The words of a recognition page that hold a glyph, with their readings.
std::vector<OurWord> PageWords(const REPage* page) {
    std::vector<OurWord> words;
    if (page == nullptr) {
        return words;
    }
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                if (w->first_glyph == nullptr) {
                    continue;
                }
                std::u32string text;
                int guard = 0;
                for (const GlyphRecord* g = w->first_glyph; g != nullptr && guard < 4096;
                     g = g->next, ++guard) {
                    const uint8_t code = qel::GlyphReadingCode(page, g);
                    const uint8_t a = qel::GlyphCodeToAnsi(code);
                    text += code == qel::kCodeReject || a == qel::kCodeReject
                                ? U'~'
                                : pagerender::Cp1252ToUnicode(a);
                }
                words.push_back({{w->rect.left, w->rect.top, w->rect.right, w->rect.bottom},
                                 pagerender::EncodeUtf8(text)});
            }
        }
    }
    return words;
}

// Our page recognized in process, one scheduler call at a time so that the
// recognition page's words are seen around the noise-text removal; nothing
// when the engine failed.
std::optional<OurPage> OurRead(QelClient client, const std::string& image) {
    uint16_t n = 0;
    QelPage page = nullptr;
    QelStatus st = benchengine::PageLocate(client, image, &page, &n);
    if (page == nullptr) {
        return std::nullopt;
    }
    OurPage read;
    if (st == 0) {
        do {
            const bool removal = NextPageStep() == kStepGarbage;
            if (removal) {
                read.before_removal = PageWords(ContextPage());
            }
            st = QelPageRecognize(page, client);
            if (removal) {
                read.after_removal = PageWords(ContextPage());
                read.removal_seen = true;
            }
        } while (st == 0);
    }
    std::optional<OurPage> result;
    if (st == QelRecognizeDone || st == QelErrPictureClip) {
        result = std::move(read);
        for (uint16_t r = 0; r < QelPageRgnTotalGet(page); ++r) {
            QelRegion region = QelPageRgnNGet(page, r);
            for (uint16_t l = 0; l < QelRgnLineTotalGet(region); ++l) {
                QelLine line = QelRgnLineNGet(region, l);
                QelRect rect{};
                QelLineRectGet(line, &rect);
                std::string bytes(static_cast<size_t>(QelLineTextLenGet(line)) + 1, '\0');
                const uint16_t length = QelLineTextGet(line, bytes.data());
                bytes.resize(std::min<size_t>(length, bytes.size() - 1));
                const std::u32string text = pagerender::DecodeCp1252(bytes);
                std::vector<bool> suspect(text.size() + 1, false);
                for (uint16_t k = 0; k < QelLineSuspectTotalGet(line); ++k) {
                    const uint16_t at = QelSuspectPositionGet(QelLineSuspectNGet(line, k));
                    suspect[std::min<size_t>(at, text.size())] = true;
                }
                ReadLine rl;
                rl.box = {rect.left, rect.top, rect.right, rect.bottom};
                std::u32string w;
                bool w_marked = false;
                for (size_t c = 0; c <= text.size(); ++c) {
                    if (c == text.size() || text[c] == U' ' || text[c] == U'\t') {
                        if (!w.empty()) {
                            rl.words.push_back(w);
                            rl.marked.push_back(w_marked);
                        }
                        w.clear();
                        w_marked = false;
                    } else {
                        w += text[c];
                        w_marked = w_marked || suspect[c];
                    }
                }
                result->lines.push_back(rl);
            }
        }
    } else {
        std::fprintf(stderr, "word_truth_eval: %s: the engine answered 0x%04X\n", image.c_str(),
                     st);
    }
    QelClientPageNUnlock(client, n);
    QelClientPageDelete(client, n);
    return result;
}

bool CoversAny(const Box& b, const std::vector<Box>& boxes) {
    return std::any_of(boxes.begin(), boxes.end(), [&](const Box& o) { return Covers(b, o); });
}

// Word by word, on one page of ours: the words left after the noise-text
// removal that no truth word is under (kept), and the truth words some word
// covered before the removal and none after it (lost to the removal).
Tally ScoreOurWords(const OurPage& read, const std::vector<Box>& truth_words,
                    const std::vector<std::string>& truth_texts, const std::string& page,
                    std::vector<NoiseExample>* examples, std::vector<NoiseExample>* lost) {
    Tally t;
    t.pages = 1;
    t.truth_words = static_cast<int64_t>(truth_words.size());
    t.words_kept_read = static_cast<int64_t>(read.after_removal.size());
    std::vector<Box> before, after;
    for (const auto& w : read.before_removal) {
        before.push_back(w.box);
    }
    for (const auto& w : read.after_removal) {
        after.push_back(w.box);
        if (!CoversAny(w.box, truth_words)) {
            ++t.kept;
            examples->push_back({page, w});
        }
    }
    t.kept_worst = t.kept;
    for (size_t k = 0; k < truth_words.size(); ++k) {
        const Box& w = truth_words[k];
        const bool now = CoversAny(w, after);
        t.lost_by_word += now ? 0 : 1;
        if (!now && CoversAny(w, before)) {
            ++t.lost_removed;
            // The truth, then what the removal took there.
            std::string text = k < truth_texts.size() ? truth_texts[k] : "";
            text += "\" read \"";
            for (const auto& b : read.before_removal) {
                if (Covers(b.box, w)) {
                    text += b.text + " ";
                }
            }
            lost->push_back({page, {w, text}});
        }
    }
    return t;
}

// Tesseract's words alike: its words that no truth word is under.
Tally ScoreTesseractWords(const std::vector<ReadLine>& lines, const std::vector<Box>& truth_words,
                          const std::string& page, std::vector<NoiseExample>* examples) {
    Tally t;
    t.pages = 1;
    for (const auto& l : lines) {
        for (size_t k = 0; k < l.word_boxes.size() && k < l.words.size(); ++k) {
            ++t.words_kept_read;
            if (!CoversAny(l.word_boxes[k], truth_words)) {
                ++t.kept;
                examples->push_back({page, {l.word_boxes[k], pagerender::EncodeUtf8(l.words[k])}});
            }
        }
    }
    t.kept_worst = t.kept;
    return t;
}

// Tesseract's lines from its TSV: the words (level 5) with text, grouped by
// block, paragraph and line, each line's box the union of its words'.
std::optional<std::vector<ReadLine>> TesseractLines(const std::string& program,
                                                    const std::string& image,
                                                    const std::string& work) {
    const std::string out = work + "/tess.tsv";
    const auto run =
        accuracy::RunMeasured({program, image, "stdout", "--oem", "1", "-l", "eng", "tsv"},
                              {"OMP_THREAD_LIMIT=1"}, out, work + "/tess.err");
    if (!run.started || run.exit_code != 0) {
        return std::nullopt;
    }
    std::map<std::string, ReadLine> by_key;
    std::vector<std::string> order;
    std::istringstream tsv(ReadFile(out));
    std::string row;
    std::getline(tsv, row);  // the heading
    while (std::getline(tsv, row)) {
        std::vector<std::string> f;
        size_t s = 0;
        for (size_t c; (c = row.find('\t', s)) != std::string::npos; s = c + 1) {
            f.push_back(row.substr(s, c - s));
        }
        f.push_back(row.substr(s));
        if (f.size() < 12 || f[0] != "5") {
            continue;
        }
        const std::vector<std::u32string> words = Words(pagerender::DecodeUtf8(f[11]));
        if (words.empty()) {
            continue;
        }
        const std::string key = f[2] + "/" + f[3] + "/" + f[4];
        const int64_t x = std::atoll(f[6].c_str()), y = std::atoll(f[7].c_str());
        const Box b{x, y, x + std::atoll(f[8].c_str()), y + std::atoll(f[9].c_str())};
        if (by_key.count(key) == 0) {
            order.push_back(key);
            by_key[key].box = b;
        }
        ReadLine& l = by_key[key];
        l.box = {std::min(l.box.x0, b.x0), std::min(l.box.y0, b.y0), std::max(l.box.x1, b.x1),
                 std::max(l.box.y1, b.y1)};
        for (const auto& w : words) {
            l.words.push_back(w);
            l.word_boxes.push_back(b);
            l.conf.push_back(std::atof(f[10].c_str()));
        }
    }
    std::vector<ReadLine> lines;
    for (const auto& k : order) {
        lines.push_back(by_key[k]);
    }
    return lines;
}

std::string GroupOf(const std::string& json_path) {
    std::string stem = fs::path(json_path).stem().string();
    const size_t dash = stem.find_last_of('-');
    if (dash != std::string::npos && dash + 1 < stem.size() &&
        stem.find_first_not_of("0123456789", dash + 1) == std::string::npos) {
        stem.resize(dash);
    }
    return stem;
}

std::string Pct(int64_t a, int64_t b, int decimals = 1) {
    char buf[32];
    if (b == 0) {
        return "-";
    }
    std::snprintf(buf, sizeof buf, "%.*f%%", decimals,
                  100.0 * static_cast<double>(a) / static_cast<double>(b));
    return buf;
}

void PrintNoiseRow(const std::string& group, const char* engine, const Tally& t, bool by_word) {
    std::printf("| %-12s | %-17s | %6lld | %6lld | %6lld | %6s | %6lld | %6s |\n", group.c_str(),
                engine, static_cast<long long>(t.truth_words), static_cast<long long>(t.words_read),
                static_cast<long long>(by_word ? t.noise_by_word : t.noise),
                Pct(by_word ? t.noise_by_word : t.noise, t.words_read).c_str(),
                static_cast<long long>(by_word ? t.lost_by_word : t.lost),
                Pct(by_word ? t.lost_by_word : t.lost, t.truth_words).c_str());
}

void PrintWordRow(const std::string& group, const char* engine, const Tally& t, int64_t lost,
                  int64_t uncovered, int64_t truth) {
    char per_page[32];
    std::snprintf(per_page, sizeof per_page, "%.2f",
                  t.pages > 0 ? static_cast<double>(t.kept) / static_cast<double>(t.pages) : 0.0);
    std::printf(
        "| %-12s | %-9s | %5lld | %6lld | %6lld | %9s | %10lld | %6lld | %6lld | %7s | %9s |\n",
        group.c_str(), engine, static_cast<long long>(t.pages),
        static_cast<long long>(t.words_kept_read), static_cast<long long>(t.kept), per_page,
        static_cast<long long>(t.kept_worst), static_cast<long long>(truth),
        static_cast<long long>(lost), Pct(lost, truth, 2).c_str(),
        Pct(uncovered, truth, 2).c_str());
}

void PrintSuspectRow(const std::string& group, const char* engine, const Tally& t) {
    std::printf("| %-12s | %-17s | %7lld | %6lld | %6lld | %14s | %14s |\n", group.c_str(), engine,
                static_cast<long long>(t.matched), static_cast<long long>(t.wrong),
                static_cast<long long>(t.marked), Pct(t.wrong_marked, t.wrong).c_str(),
                Pct(t.wrong_marked, t.marked).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = WORD_TRUTH_DATA_DIR;
    std::string tesseract_name = "tesseract";
    bool use_tesseract = true;
    bool pictures = false;
    size_t show = 0;
    std::vector<std::string> pages;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--program" || a == "--tesseract") && i + 1 < argc) {
            (a == "--program" ? program : tesseract_name) = argv[++i];
        } else if (a == "--no-tesseract") {
            use_tesseract = false;
        } else if (a == "--pictures") {
            pictures = true;
        } else if (a == "--examples" && i + 1 < argc) {
            show = static_cast<size_t>(std::max(0, std::atoi(argv[++i])));
        } else if (a.size() > 5 && a.compare(a.size() - 5, 5, ".json") == 0) {
            pages.push_back(a);
        } else {
            std::fprintf(stderr,
                         "usage: word_truth_eval [--program DIR] [--tesseract PATH] "
                         "[--no-tesseract] [--pictures] [--examples N] PAGE.json...\n");
            return 2;
        }
    }
    if (pages.empty()) {
        std::fprintf(stderr, "word_truth_eval: no pages\n");
        return 2;
    }
    const auto tesseract =
        use_tesseract ? accuracy::FindExecutable(tesseract_name) : std::optional<std::string>();
    benchengine::Session engine;
    std::string error;
    if (!engine.Start(program, "word_truth", &error) ||
        QelClientLocatePicturesSet(engine.client(), pictures ? kPicturesOn : kPicturesOff) != 0) {
        std::fprintf(stderr, "word_truth_eval: %s\n",
                     error.empty() ? "picture setting refused" : error.c_str());
        return 1;
    }
    QelClient client = engine.client();
    std::vector<std::string> order;
    std::map<std::string, Tally> ours, tess, ours_words, tess_kept;
    std::vector<NoiseExample> ours_noise, tess_noise, ours_lost;
    std::map<std::string, std::vector<ScoredWord>> tess_words;
    int failed = 0;
    for (const auto& p : pages) {
        const std::string group = GroupOf(p);
        if (std::find(order.begin(), order.end(), group) == order.end()) {
            order.push_back(group);
        }
        const std::string json = ReadFile(p);
        std::string error;
        const auto truth_lines = accuracy::ReadTruthLines(json, &error);
        if (!truth_lines) {
            std::fprintf(stderr, "word_truth_eval: %s: %s\n", p.c_str(), error.c_str());
            ++failed;
            continue;
        }
        std::vector<std::string> truth_texts;
        const std::vector<Box> truth_words = TruthWordBoxes(json, &truth_texts);
        const std::string image = fs::path(p).replace_extension(".tif").string();
        const auto read = OurRead(client, image);
        failed += read ? 0 : 1;
        const OurPage none;
        ours[group].Add(
            ScorePage(read ? read->lines : none.lines, truth_words, *truth_lines, false, nullptr));
        ours_words[group].Add(ScoreOurWords(read ? *read : none, truth_words, truth_texts, p,
                                            &ours_noise, &ours_lost));
        if (tesseract) {
            const auto t = TesseractLines(*tesseract, image, engine.folder());
            failed += t ? 0 : 1;
            tess[group].Add(ScorePage(t.value_or(std::vector<ReadLine>{}), truth_words,
                                      *truth_lines, true, &tess_words[group]));
            tess_kept[group].Add(ScoreTesseractWords(t.value_or(std::vector<ReadLine>{}),
                                                     truth_words, p, &tess_noise));
        }
    }

    // Tesseract's marks: per group, its lowest-confidence words, as many as
    // our share of marked words.
    for (const auto& g : order) {
        auto& words = tess_words[g];
        const Tally& us = ours[g];
        const auto take = static_cast<size_t>(
            us.matched > 0 ? static_cast<double>(us.marked) / static_cast<double>(us.matched) *
                                     static_cast<double>(words.size()) +
                                 0.5
                           : 0);
        std::stable_sort(words.begin(), words.end(),
                         [](const ScoredWord& a, const ScoredWord& b) { return a.conf < b.conf; });
        for (size_t k = 0; k < take && k < words.size(); ++k) {
            ++tess[g].marked;
            tess[g].wrong_marked += words[k].right ? 0 : 1;
        }
    }
    Tally all_ours, all_tess, all_ours_words, all_tess_kept;
    for (const auto& g : order) {
        all_ours.Add(ours[g]);
        all_tess.Add(tess[g]);
        all_ours_words.Add(ours_words[g]);
        all_tess_kept.Add(tess_kept[g]);
    }

    std::printf("program folder: %s, %zu pages (%d runs failed), picture regions %s%s\n\n",
                program.c_str(), pages.size(), failed, pictures ? "on" : "off",
                tesseract ? "" : ", tesseract not run");
    std::printf(
        "word by word: words left after the noise-text removal that no truth word is under "
        "(kept), truth words only the removal took (lost); tesseract's words alike, its lost "
        "the truth words none of its words covers:\n");
    std::printf(
        "| group        | engine    | pages | words  | kept   | kept/page | worst page | truth  "
        "| lost   | lost    | uncovered |\n");
    std::printf(
        "|--------------|-----------|-------|--------|--------|-----------|------------|--------"
        "|--------|---------|-----------|\n");
    auto word_rows = [&](const std::string& g, const Tally& o, const Tally& tk, const Tally& tl) {
        PrintWordRow(g, "ours", o, o.lost_removed, o.lost_by_word, o.truth_words);
        if (tesseract) {
            PrintWordRow(g, "tesseract", tk, tl.lost_by_word, tl.lost_by_word, tl.truth_words);
        }
    };
    for (const auto& g : order) {
        word_rows(g, ours_words[g], tess_kept[g], tess[g]);
    }
    word_rows("all", all_ours_words, all_tess_kept, all_tess);
    auto examples = [&](const char* what, const std::vector<NoiseExample>& noise) {
        if (show == 0 || noise.empty()) {
            return;
        }
        std::printf("\n%s (up to %zu):\n", what, show);
        for (size_t k = 0; k < noise.size() && k < show; ++k) {
            const auto& e = noise[k];
            std::printf("  %s  [%lld %lld %lld %lld]  \"%s\"\n", fs::path(e.page).stem().c_str(),
                        static_cast<long long>(e.word.box.x0),
                        static_cast<long long>(e.word.box.y0),
                        static_cast<long long>(e.word.box.x1),
                        static_cast<long long>(e.word.box.y1), e.word.text.c_str());
        }
    };
    examples("ours: words kept where no truth word is", ours_noise);
    examples("ours: truth words only the noise-text removal took", ours_lost);
    if (tesseract) {
        examples("tesseract: words where no truth word is", tess_noise);
    }
    std::printf(
        "\nline by line: noise kept (words read where no truth word is) and truth words lost:\n");
    std::printf(
        "| group        | engine            | truth  | read   | noise  | noise  | lost   | lost   "
        "|\n");
    std::printf(
        "|--------------|-------------------|--------|--------|--------|--------|--------|--------|"
        "\n");
    auto noise_rows = [&](const std::string& g, const Tally& o, const Tally& t) {
        PrintNoiseRow(g, "ours (lines)", o, false);
        if (tesseract) {
            PrintNoiseRow(g, "tesseract (lines)", t, false);
            PrintNoiseRow(g, "tesseract (words)", t, true);
        }
    };
    for (const auto& g : order) {
        noise_rows(g, ours[g], tess[g]);
    }
    noise_rows("all", all_ours, all_tess);
    std::printf(
        "\nsuspects, on lines matched to a truth line (tesseract: its lowest-confidence "
        "words, as many as our share marked):\n");
    std::printf(
        "| group        | engine            | words   | wrong  | marked | wrong marked   | marked "
        "wrong   |\n");
    std::printf(
        "|--------------|-------------------|---------|--------|--------|----------------|---------"
        "-------|\n");
    for (const auto& g : order) {
        PrintSuspectRow(g, "ours", ours[g]);
        if (tesseract) {
            PrintSuspectRow(g, "tesseract", tess[g]);
        }
    }
    PrintSuspectRow("all", "ours", all_ours);
    if (tesseract) {
        PrintSuspectRow("all", "tesseract", all_tess);
    }
    return failed == 0 ? 0 : 1;
}
