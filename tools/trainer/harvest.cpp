/*
 * Makes labelled training samples by rendering pages of generated text and cutting cells where the
 * renderer says the glyphs are. Harvest finds what the face lacks, has TrainingText write around
 * those gaps, renders the page and rebuilds its truth lines as engine records for
 * LineHeightsEstimate. Cells are cut only after that, because feature extraction needs each line's
 * high_size. LabelOf and LigatureRuns decide which cells get a code, with 0 meaning none. Touching
 * pairs are collected in stats->junctions, and JunctionBandTable turns such triples into a table
 * indexed by CharPairIndex.
 */
#include "harvest.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "analysis/glyph_code_tables.h"
#include "analysis/segment.h"
#include "analysis/segment_words.h"
#include "cp1252.h"
#include "classifier/glyph_features.h"
#include "foundation/mem_handle.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_state.h"
#include "page_render.h"
#include "prng.h"

namespace trainer {
namespace {

// Latin letters and signs beyond ASCII that European text in Windows-1252
// commonly holds; the rest of the code page is too rare to train well.
constexpr char32_t kLatinExtras[] = {U'é', U'è', U'ê', U'ë', U'à', U'â', U'ä', U'ç', U'î',
                                     U'ï', U'ô', U'ö', U'ù', U'û', U'ü', U'ñ', U'É', U'Ä',
                                     U'Ö', U'Ü', U'ß', U'£', U'©', U'°', U'§', U'á', U'í',
                                     U'ó', U'ú'};
// Signs of the code page that printed text sets as tokens of their own. Only
// those with no letter or operator of like shape: each new code costs the
// sets prototypes, and a look-alike (× for x, ± for +) costs more than it gains.
constexpr char32_t kTypoSigns[] = {U'½', U'¼', U'¾', U'¶'};
// One sign token in so many of the sign slots: rare, as on printed pages.
constexpr uint32_t kTypoShare = 8;

// Code 0 falls under the first test, which leaves 0 free to mean "no code" in CodeOf and LabelOf.
bool CodeForbidden(uint8_t code) {
    return code < 33 || code == 127 || code == 207 || code == 247 || code == 250;
}

// ASCII characters 33 to 126 are their own codes. The others go from Unicode to their Windows-1252
// byte and from there, by a backward search of the engine's table, to a glyph code of 128 or more.
// A character that has no byte, no table entry or a forbidden code is left out without an error.
Repertoire MakeRepertoire() {
    Repertoire r;
    for (char32_t c = 33; c < 127; ++c) {
        r.chars.push_back({c, static_cast<uint8_t>(c)});
    }
    std::vector<char32_t> extras(std::begin(kLatinExtras), std::end(kLatinExtras));
    extras.insert(extras.end(), std::begin(kTypoSigns), std::end(kTypoSigns));
    for (char32_t c : extras) {
        int byte = pagerender::UnicodeToCp1252(c);
        uint8_t code = 0;
        for (int k = 128; k < 256; ++k) {
            if (byte >= 0 && qel::GlyphCodeAnsiTable[k - 128] == byte) {
                code = static_cast<uint8_t>(k);
            }
        }
        if (code != 0 && !CodeForbidden(code)) {
            r.chars.push_back({c, code});
        }
    }
    return r;
}

// Runs parallel to kLigatureCodes: LabelOf uses the index of the text found here to pick the code
// there.
const std::u32string kLigatureTexts[5] = {U"fi", U"fl", U"ff", U"ffi", U"ffl"};

// The code for the text of one glyph or of several joined ones. A single character is looked up in
// the repertoire, a longer text must be one of the five ligatures, and an empty or unknown text
// gives 0.
uint8_t LabelOf(const std::u32string& text) {
    if (text.size() == 1) {
        return TrainerRepertoire().CodeOf(text[0]);
    }
    for (size_t i = 0; i < 5; ++i) {
        if (text == kLigatureTexts[i]) {
            return kLigatureCodes[i];
        }
    }
    return 0;
}

// Indexed by the degradation number. Harvest passes the name to DegradationPreset without a range
// check, so job.degrade must be below kDegradeCount; DegradeName does check and answers "?".
const char* kPresetNames[kDegradeCount] = {"clean", "thin", "heavy", "broken", "touching", "noisy"};

bool HasAll(const std::u32string& s, const std::set<char32_t>& missing) {
    for (char32_t c : s) {
        if (missing.count(c) != 0) {
            return false;
        }
    }
    return true;
}

// Changes only a to z. Accented letters stay as they are.
std::u32string Upper(std::u32string s) {
    for (char32_t& c : s) {
        if (c >= U'a' && c <= U'z') {
            c = c - U'a' + U'A';
        }
    }
    return s;
}

// The engine's line metrics work in its scratch pool, which lives in the
// memory manager's handles.
bool EngineMemoryStart(std::string* error) {
    // Set only once both tables are up, so the reset and the set-up run once per process, while a
    // failed start is tried again from the reset on the next call.
    static bool started = false;
    if (!started) {
        qel::MemStateReset();
        if (qel::MemHeapTableInit() != qel::kOk || qel::MemHandleTableInit() != qel::kOk) {
            *error = "the engine's memory manager cannot start";
            return false;
        }
        started = true;
    }
    return true;
}

}  // namespace

const char* DegradeName(uint8_t d) {
    return d < kDegradeCount ? kPresetNames[d] : "?";
}

uint8_t Repertoire::CodeOf(char32_t c) const {
    for (const auto& [u, code] : chars) {
        if (u == c) {
            return code;
        }
    }
    return 0;
}

const Repertoire& TrainerRepertoire() {
    static const Repertoire r = MakeRepertoire();
    return r;
}

// Appends the usable words to *words: 1 to 14 characters, each an apostrophe or a repertoire
// character, with no question mark. Words already in the vector count towards the minimum of 1000.
// Since no empty word gets in, TrainingText can touch the first character without a check.
bool WordsLoad(const std::string& path, std::vector<std::u32string>* words, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read the word list " + path + ": install the package wamerican-small";
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::u32string w = pagerender::DecodeUtf8(line);
        if (w.empty() || w.size() > 14) {
            continue;
        }
        bool ok = true;
        for (char32_t c : w) {
            ok = ok && (c == U'\'' || TrainerRepertoire().CodeOf(c) != 0) && c != U'?';
        }
        if (ok) {
            words->push_back(std::move(w));
        }
    }
    if (words->size() < 1000) {
        *error = "the word list " + path + " holds too few words";
        return false;
    }
    return true;
}

// Adds to *missing without clearing it. Only the repertoire is tested, and FreeType answers glyph
// index 0 for a character the font has no glyph for. The library and the face are opened for this
// call alone, and the failure path releases the library too.
bool FaceMissingChars(const std::string& path, std::set<char32_t>* missing, std::string* error) {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        *error = "FreeType cannot start";
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) {
        FT_Done_FreeType(lib);
        *error = "cannot open the font " + path;
        return false;
    }
    for (const auto& [c, code] : TrainerRepertoire().chars) {
        if (FT_Get_Char_Index(face, c) == 0) {
            missing->insert(c);
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return true;
}

// Draws tokens until the text has at least `chars` characters; the last token is kept whole, so
// the result can run past that. The draws come from one seeded generator in a fixed order, so
// adding or moving a draw changes all text after it for the same seed. `words` must not be empty.
std::u32string TrainingText(const std::vector<std::u32string>& words,
                            const std::set<char32_t>& missing, uint64_t seed, size_t chars) {
    pagerender::Prng rng(seed);
    static const std::u32string kClosing = U",.;:!?)\"'";
    static const std::u32string kOpening = U"(\"'[";
    static const std::u32string kSigns = U"&*#@/+=<>[]{}|~^_$%`\\-";
    std::vector<char32_t> extras;
    for (char32_t c : kLatinExtras) {
        if (missing.count(c) == 0) {
            extras.push_back(c);
        }
    }
    std::vector<char32_t> typo;
    for (char32_t c : kTypoSigns) {
        if (missing.count(c) == 0) {
            typo.push_back(c);
        }
    }
    std::u32string text;
    bool sentence_start = true;
    while (text.size() < chars) {
        std::u32string token;
        // Shares out of 100: 60 plain words, 5 in capitals, 8 numbers, 6 runs of capitals, 8 words
        // with an extra letter put in, 4 sign slots and 9 words behind an opening mark. If the
        // face has none of the extra letters, their 8 go to the sign slots.
        uint32_t kind = rng.Below(100);
        if (kind < 60) {
            token = words[rng.Below(static_cast<uint32_t>(words.size()))];
            if (sentence_start || rng.Below(100) < 8) {
                token[0] = Upper(token.substr(0, 1))[0];
            }
        } else if (kind < 65) {
            token = Upper(words[rng.Below(static_cast<uint32_t>(words.size()))]);
        } else if (kind < 73) {
            uint32_t n = 1 + rng.Below(5);
            for (uint32_t i = 0; i < n; ++i) {
                token.push_back(U'0' + rng.Below(10));
            }
            uint32_t tail = rng.Below(10);
            if (tail == 0) {
                token += U"%";
            } else if (tail == 1 && n > 1) {
                // The point goes before the last digit: 123 becomes 12.3. With n > 1 a digit
                // stands in front of it.
                token.insert(token.size() - 1, U".");
            } else if (tail == 2 && n > 3) {
                token.insert(1, U",");
            }
        } else if (kind < 79) {
            uint32_t n = 2 + rng.Below(3);
            for (uint32_t i = 0; i < n; ++i) {
                token.push_back(U'A' + rng.Below(26));
            }
        } else if (kind < 87 && !extras.empty()) {
            std::u32string w = words[rng.Below(static_cast<uint32_t>(words.size()))];
            uint32_t at = rng.Below(static_cast<uint32_t>(w.size()) + 1);
            w.insert(w.begin() + at, extras[rng.Below(static_cast<uint32_t>(extras.size()))]);
            // When this draw fails, the test below still catches the slot, so 7 in 8 sign slots
            // hold an ordinary sign. The typographic signs come to about 0.5 tokens in 100.
            token = w;
        } else if (kind < 91 && !typo.empty() && rng.Below(kTypoShare) == 0) {
            // Fractions follow a digit; the paragraph mark stands alone.
            char32_t c = typo[rng.Below(static_cast<uint32_t>(typo.size()))];
            if (c == U'¶') {
                token.push_back(c);
            } else {
                token.push_back(U'1' + rng.Below(9));
                token.push_back(c);
            }
        } else if (kind < 91) {
            token.push_back(kSigns[rng.Below(static_cast<uint32_t>(kSigns.size()))]);
            if (rng.Below(2) == 0) {
                token.push_back(U'a' + rng.Below(26));
            }
        } else {
            token = words[rng.Below(static_cast<uint32_t>(words.size()))];
            token.insert(0, 1, kOpening[rng.Below(static_cast<uint32_t>(kOpening.size()))]);
        }
        sentence_start = false;
        uint32_t close = rng.Below(100);
        if (close < 18) {
            char32_t p = kClosing[rng.Below(static_cast<uint32_t>(kClosing.size()))];
            token.push_back(p);
            sentence_start = p == U'.' || p == U'!' || p == U'?';
        }
        // A token with a character the face lacks is dropped whole, closing mark included, and
        // another is drawn. Otherwise the page would show a substitute shape under that
        // character's label.
        if (!HasAll(token, missing)) {
            continue;
        }
        if (!text.empty()) {
            text.push_back(U' ');
        }
        text += token;
    }
    return text;
}

bool Harvest(const HarvestJob& job, const std::vector<std::u32string>& words,
             std::vector<Sample>* out, HarvestStats* stats, std::string* error) {
    // The engine memory has to be up before LineHeightsEstimate runs, and stats->missing has to be
    // filled before TrainingText reads it.
    if (!EngineMemoryStart(error) || !FaceMissingChars(job.face.path, &stats->missing, error)) {
        return false;
    }
    pagerender::PageOptions o;
    o.dpi_x = o.dpi_y = job.dpi;
    o.font_file = job.face.path;
    o.style = job.face.style;
    o.size_pt = job.pt;
    o.justify = false;
    o.ligatures = job.ligatures;
    o.kerning = job.kerning;
    o.pictures = false;
    o.seed = job.seed;
    o.margin_in = 0.3;
    o.page_width_in = 7.0;
    double line_in = job.pt * 1.25 / 72.0;
    // Room for the wanted lines and half a line more: 20 lines at 12 pt with a line height of
    // 0.208 in give 0.6 + 20.5 * 0.208, about 4.9 in. The floor of 1.5 in serves jobs with few
    // lines.
    o.page_height_in = std::max(1.5, 2 * o.margin_in + (job.lines + 0.5) * line_in);
    pagerender::DegradationPreset(kPresetNames[job.degrade], &o.degradation);
    // Takes a character to be 0.45 of the point size wide: at 12 pt, 6.4 in hold 460.8 / 5.4,
    // about 85. The text is made two lines longer than the page needs, so that a low estimate does
    // not leave it short.
    double chars_per_line = (o.page_width_in - 2 * o.margin_in) * 72.0 / (job.pt * 0.45);
    pagerender::PageContent content;
    content.text = TrainingText(words, stats->missing, job.seed * 7919 + 17,
                                static_cast<size_t>(chars_per_line * (job.lines + 2)));
    pagerender::RenderedPage page;
    if (!pagerender::RenderPage(o, content, nullptr, &page, error)) {
        *error = job.face.path + ": " + *error;
        return false;
    }
    const pagerender::Bitmap& img = page.image;

    // The truth lines as recognition-page records, so that the engine's own
    // line metrics measure them.
    std::vector<const pagerender::TruthLine*> lines;
    size_t glyph_total = 0;
    size_t word_total = 0;
    for (const auto& z : page.truth.zones) {
        for (const auto& l : z.lines) {
            lines.push_back(&l);
            for (const auto& w : l.words) {
                ++word_total;
                glyph_total += w.glyphs.size();
            }
        }
    }
    // Sized in full before any record is linked, because the records point at one another and a
    // growing vector would move them. The counts include glyphs with empty boxes, so some records
    // may stay unused.
    std::vector<::GlyphRecord> grecs(glyph_total);
    std::vector<::WordRecord> wrecs(word_total);
    std::vector<::RELine> lrecs(lines.size());
    auto rect_of = [](const pagerender::Box& b) {
        return ::QelRect{static_cast<int16_t>(b.x0), static_cast<int16_t>(b.y0),
                            static_cast<int16_t>(b.x1), static_cast<int16_t>(b.y1)};
    };
    size_t gi = 0;
    size_t wi = 0;
    for (size_t li = 0; li < lines.size(); ++li) {
        ::RELine& L = lrecs[li];
        std::memset(&L, 0, sizeof L);
        L.rect = rect_of(lines[li]->box);
        ::WordRecord* prev_word = nullptr;
        for (const auto& w : lines[li]->words) {
            ::GlyphRecord* prev_glyph = nullptr;
            ::WordRecord& W = wrecs[wi++];
            std::memset(&W, 0, sizeof W);
            for (const auto& g : w.glyphs) {
                if (g.box.Empty()) {
                    continue;
                }
                ::GlyphRecord& G = grecs[gi++];
                std::memset(&G, 0, sizeof G);
                G.rect = rect_of(g.box);
                // Each record gets this same code, so the engine measures from the rectangles and
                // never sees the truth text.
                G.code = 127;
                G.prev = prev_glyph;
                (prev_glyph != nullptr ? prev_glyph->next : W.first_glyph) = &G;
                ++W.glyph_count;
                prev_glyph = &G;
                // The word's rectangle grows with its glyphs. The first glyph has to set it, as a
                // union with the zeroed rectangle would stretch the word to the page corner.
                W.rect = W.glyph_count == 1 ? G.rect
                                            : ::QelRect{std::min(W.rect.left, G.rect.left),
                                                           std::min(W.rect.top, G.rect.top),
                                                           std::max(W.rect.right, G.rect.right),
                                                           std::max(W.rect.bottom, G.rect.bottom)};
            }
            // A word without a visible glyph is left out of the chain and of word_count.
            if (W.glyph_count == 0) {
                continue;
            }
            (prev_word != nullptr ? prev_word->next : L.first_word) = &W;
            ++L.word_count;
            prev_word = &W;
        }
        if (li > 0) {
            lrecs[li - 1].next = &L;
        }
    }
    ::REBlock block{};
    block.first_line = lrecs.empty() ? nullptr : &lrecs[0];
    block.line_count = static_cast<uint16_t>(lrecs.size());
    // The stage is reset to this page's resolution before the estimate, which fills the high_size
    // and low_size read from lrecs below. Lines keep their index, so lrecs[li] measures lines[li].
    qel::SegStageReset(static_cast<uint16_t>(job.dpi));
    qel::LineHeightsEstimate(&block);

    std::vector<uint8_t> cell;
    for (size_t li = 0; li < lines.size(); ++li) {
        const pagerender::TruthLine& line = *lines[li];
        const ::RELine& L = lrecs[li];
        ++stats->lines;
        bool validation = job.validation_every == 1 ||
                          (job.validation_every > 1 && li % static_cast<size_t>(job.validation_every) ==
                                                           static_cast<size_t>(job.validation_every) - 1);
        // Every glyph box of the line, to mask neighbours and find shared cells.
        std::vector<pagerender::Box> boxes;
        // Runs parallel to boxes: index k means the same glyph in both. The flag marks the first
        // visible glyph of its word.
        std::vector<std::pair<const pagerender::TruthGlyph*, bool>> glyphs;
        for (const auto& w : line.words) {
            bool first = true;
            for (const auto& g : w.glyphs) {
                if (!g.box.Empty()) {
                    boxes.push_back(g.box);
                    glyphs.push_back({&g, first});
                    first = false;
                }
            }
        }
        // The line's baseline: the most common bottom of its glyphs.
        std::map<int, int> bottoms;
        for (const auto& b : boxes) {
            ++bottoms[b.y1];
        }
        int baseline = line.box.y1;
        int most = 0;
        for (const auto& [y, n] : bottoms) {
            // The map runs from top to bottom and only a higher count replaces the choice, so a
            // tie goes to the upper row. A line without glyphs keeps the bottom of its own box.
            if (n > most) {
                most = n;
                baseline = y;
            }
        }
        // Junctions of touching neighbours within a word.
        for (size_t k = 0; k + 1 < glyphs.size(); ++k) {
            if (glyphs[k + 1].second) {
                continue;  // first glyph of the next word
            }
            const pagerender::Box& a = glyphs[k].first->box;
            const pagerender::Box& b = glyphs[k + 1].first->box;
            uint8_t ca = LabelOf(glyphs[k].first->text);
            uint8_t cb = LabelOf(glyphs[k + 1].first->text);
            // Boxes that merely abut still count as neighbours; a blank column between them ends
            // it. The height test keeps the division for the band from dividing by zero.
            if (ca == 0 || cb == 0 || b.x0 > a.x1 || a.y1 <= a.y0) {
                continue;
            }
            // Rows where ink crosses from the left glyph's columns into the
            // right one's, at the seam.
            int seam = std::clamp((a.x1 + b.x0) / 2, b.x0, std::max(b.x0, a.x1 - 1));
            long sum = 0, n = 0;
            for (int y = std::max(a.y0, b.y0); y < std::min(a.y1, b.y1); ++y) {
                // Ink must fill the seam column and the one on either side. A stroke that only
                // reaches the seam from one side is no junction.
                if (img.Inside(seam, y) && img.Get(seam, y) &&
                    (img.Inside(seam - 1, y) && img.Get(seam - 1, y)) &&
                    (img.Inside(seam + 1, y) && img.Get(seam + 1, y))) {
                    sum += y;
                    ++n;
                }
            }
            if (n == 0) {
                continue;
            }
            int mid = static_cast<int>(sum / n);
            // Fifths of the left glyph's height, counted from its top: for rows 100 to 140 and a
            // mean crossing row of 125, 5 * 25 / 40 gives band 3.
            int band = std::clamp(5 * (mid - a.y0) / (a.y1 - a.y0), 0, 4);
            stats->junctions.push_back({ca, cb, static_cast<uint8_t>(band)});
        }
        // The cells to label: (box, code, first of its word).
        struct Cell {
            pagerender::Box box;
            uint8_t code;
            bool first_of_word;
        };
        std::vector<Cell> cells;
        for (size_t k = 0; k < glyphs.size(); ++k) {
            const pagerender::TruthGlyph& g = *glyphs[k].first;
            const pagerender::Box& b = g.box;
            ++stats->glyphs;
            uint8_t code = LabelOf(g.text);
            // Counted in stats->glyphs, but it gives no sample.
            if (code == 0) {
                continue;
            }
            // The projection path cuts at blank columns: a glyph whose
            // columns meet a neighbour's shares its cell.
            bool shared = false;
            for (size_t j = 0; j < boxes.size(); ++j) {
                // Strict comparison of exclusive ends: boxes that abut at one column edge do not
                // share a cell. Only columns matter, so a neighbour wholly above or below counts
                // too.
                if (j != k && boxes[j].x0 < b.x1 && b.x0 < boxes[j].x1) {
                    shared = true;
                }
            }
            if (shared) {
                ++stats->shared;
                continue;
            }
            cells.push_back({b, code, glyphs[k].second});
        }
        // Glyphs left out above because they overlap can return here as one cell, if together they
        // spell a ligature.
        for (const LigatureRun& run : LigatureRuns(line)) {
            cells.push_back({run.box, run.code, run.first_of_word});
        }
        for (const Cell& c : cells) {
            const pagerender::Box& b = c.box;
            uint8_t code = c.code;
            int y0 = line.box.y0;
            int y1 = line.box.y1;
            // The cell keeps the page's byte alignment. For columns 13 to 21, base_x is 8 and a
            // row takes 2 bytes; column 13 becomes bit 0x04 of the first. Rows span the whole line
            // box, so ink above or below the glyph's own box is copied as well.
            int bpr = ((b.x1 - 1) >> 3) - (b.x0 >> 3) + 1;
            int rows = y1 - y0;
            cell.assign(static_cast<size_t>(bpr) * static_cast<size_t>(rows), 0);
            int base_x = (b.x0 >> 3) * 8;
            for (int y = y0; y < y1; ++y) {
                for (int x = b.x0; x < b.x1; ++x) {
                    if (!img.Inside(x, y) || !img.Get(x, y)) {
                        continue;
                    }
                    cell[static_cast<size_t>(y - y0) * static_cast<size_t>(bpr) +
                         static_cast<size_t>((x - base_x) >> 3)] |=
                        static_cast<uint8_t>(0x80 >> ((x - base_x) & 7));
                }
            }
            // The cell's rectangle is the box of its ink.
            int first_row = rows;
            int last_row = -1;
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < bpr; ++x) {
                    if (cell[static_cast<size_t>(y) * static_cast<size_t>(bpr) + static_cast<size_t>(x)] != 0) {
                        first_row = std::min(first_row, y);
                        last_row = y;
                        break;
                    }
                }
            }
            if (last_row < 0) {
                ++stats->refused;
                continue;
            }
            // y0 and rows now describe the inked rows alone; the height and baseline_gap below
            // depend on that.
            y0 += first_row;
            rows = last_row - first_row + 1;
            Sample s{};
            qel::FeatureTrim trim{0, 0};
            uint16_t r = qel::FeaturesExtractBitmap(
                cell.data() + static_cast<size_t>(first_row) * static_cast<size_t>(bpr),
                static_cast<uint16_t>(bpr), rows, L.high_size, s.features, &trim);
            // Bit 0 of the result must be set for the features to be used.
            if ((r & 1) == 0) {
                ++stats->refused;
                continue;
            }
            s.code = code;
            s.high = L.high_size;
            s.low = L.low_size;
            s.degrade = job.degrade;
            s.dpi = static_cast<uint16_t>(job.dpi);
            s.height = static_cast<uint16_t>(rows - trim.top - trim.bottom);
            s.width = static_cast<uint16_t>(b.x1 - b.x0);
            s.set = job.set;
            // The size is stored in steps of 0.4 pt, rounded: 12 pt becomes 30. Sizes from 102 pt
            // up all become 255.
            s.pt10 = static_cast<uint8_t>(std::clamp(job.pt * 10 / 4 + 0.5, 0.0, 255.0));
            s.validation = validation ? 1 : 0;
            s.line = static_cast<uint32_t>(li);
            s.first_of_word = c.first_of_word ? 1 : 0;
            // The distance from the baseline to the bottom of the ink, moved up by 128 to fit a
            // byte. Rows count downwards: 128 rests on the baseline, 134 reaches 6 rows below it
            // and 125 ends 3 rows above. Larger distances are clamped.
            s.baseline_gap = static_cast<uint8_t>(std::clamp(y0 + rows - trim.bottom - baseline, -128, 127) + 128);
            out->push_back(s);
            ++stats->labelled;
        }
    }
    return true;
}

// Looks within each word for neighbours whose joined text is one of the ligatures. A run is taken
// as long as it gets and is not tried again in parts: if the o of "office" also joins the letters
// after it, the text "offi" has no code and the run gives nothing.
std::vector<LigatureRun> LigatureRuns(const pagerender::TruthLine& line) {
    std::vector<const pagerender::Box*> all;
    for (const auto& w : line.words) {
        for (const auto& g : w.glyphs) {
            if (!g.box.Empty()) {
                all.push_back(&g.box);
            }
        }
    }
    std::vector<LigatureRun> out;
    for (const auto& w : line.words) {
        std::vector<const pagerender::TruthGlyph*> gs;
        for (const auto& g : w.glyphs) {
            if (!g.box.Empty()) {
                gs.push_back(&g);
            }
        }
        for (size_t k = 0; k < gs.size();) {
            // No blank column between neighbours: one cell for the engine.
            size_t end = k + 1;
            pagerender::Box box = gs[k]->box;
            std::u32string text = gs[k]->text;
            // box grows with each glyph taken in, so the next one is compared with the right edge
            // of the whole run, not of the glyph before it.
            while (end < gs.size() && gs[end]->box.x0 <= box.x1) {
                box.Add(gs[end]->box);
                text += gs[end]->text;
                ++end;
            }
            uint8_t code = end - k > 1 ? LabelOf(text) : 0;
            bool ligature = std::find(std::begin(kLigatureCodes), std::end(kLigatureCodes), code) !=
                            std::end(kLigatureCodes);
            // A glyph outside the run that reaches its columns (a mark set
            // back over it, the next word set close) joins the cell too.
            size_t inside = 0;
            for (const pagerender::Box* b : all) {
                inside += b->x0 <= box.x1 && box.x0 <= b->x1 ? 1 : 0;
            }
            // The run's own glyphs are counted too, so equality means that no other glyph of the
            // line reaches its columns.
            if (ligature && inside == end - k) {
                out.push_back({box, code, k == 0});
            }
            k = end;
        }
    }
    return out;
}

// Single characters (second = 127) take 0 to 61, digit pairs 62 to 161 and letter pairs 162 to
// 2865, capitals before small letters. For "rn", r is 43 and n is 39, so the index is 162 + 52 *
// 43 + 39 = 2437. Anything else lands on 1 or 2858, entries that the digit 1 and the pair "zs" use
// as well.
uint16_t CharPairIndex(uint8_t first, uint8_t second) {
    auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    auto upper = [](uint8_t c) { return c >= 'A' && c <= 'Z'; };
    auto lower = [](uint8_t c) { return c >= 'a' && c <= 'z'; };
    if (second == 127) {
        if (digit(first)) {
            return static_cast<uint16_t>(first - '0');
        }
        if (upper(first)) {
            return static_cast<uint16_t>(10 + first - 'A');
        }
        if (lower(first)) {
            return static_cast<uint16_t>(36 + first - 'a');
        }
        return first > 175 ? 1 : 2858;
    }
    if (digit(first) && digit(second)) {
        return static_cast<uint16_t>(62 + 10 * (first - '0') + (second - '0'));
    }
    auto letter = [&](uint8_t c) { return upper(c) ? c - 'A' : c - 'a' + 26; };
    if ((upper(first) || lower(first)) && (upper(second) || lower(second))) {
        return static_cast<uint16_t>(162 + 52 * letter(first) + letter(second));
    }
    auto high_sign = [&](uint8_t c) { return c > 175 && !upper(c) && !lower(c); };
    return high_sign(first) || high_sign(second) ? 1 : 2858;
}

// Each junction is {left code, right code, band}, and the band must be 0 to 4, as Harvest makes
// it. It counts for the pair and for each of its two characters alone, so the single entries
// gather what was seen with any partner.
std::vector<uint8_t> JunctionBandTable(const std::vector<std::array<uint8_t, 3>>& junctions) {
    constexpr size_t kEntries = 2866;
    std::vector<std::array<long, 5>> bands(kEntries, {0, 0, 0, 0, 0});
    auto add = [&](uint16_t index, uint8_t band) { ++bands[index][band]; };
    for (const auto& j : junctions) {
        add(CharPairIndex(j[0], j[1]), j[2]);
        add(CharPairIndex(j[0], 127), j[2]);
        add(CharPairIndex(j[1], 127), j[2]);
    }
    std::vector<uint8_t> table(kEntries, 0);
    for (size_t i = 0; i < kEntries; ++i) {
        long total = 0;
        for (long n : bands[i]) {
            total += n;
        }
        uint8_t bits = 0;
        for (size_t b = 0; b < 5; ++b) {
            // A band needs at least 1 percent of the entry's junctions: of 200, two are enough and
            // one is not. Without the test on total, an entry with no junctions would pass for all
            // five bands.
            if (total > 0 && bands[i][b] * 100 >= total) {
                bits |= static_cast<uint8_t>(1 << b);
            }
        }
        // Geometry where no junction was seen: a cut through the middle
        // bands, where strokes of neighbours meet.
        table[i] = bits != 0 ? bits : 0x0E;
    }
    return table;
}

}  // namespace trainer
