// trainer: makes the recognition database vq.db from fonts.
//
//   trainer [--quick | --full] [--jobs N] [--out DB] [--inputs FILE] [--report FILE]
//   trainer --evaluate DB [--quick | --full] [--jobs N]
//   trainer --check DB [--inputs FILE] [--copy-to PATH]
//
// Lines of text are rendered in every face of data/font_ids.txt, cut and
// measured as the engine meets them, and trained into one prototype set per
// face; the shape-key sets, class trees, symbol set and section B follow. A
// database whose header holds the hash of the same inputs is kept as it is.
// Any error leaves no database. The inputs are listed in a text file beside
// the database (DB.inputs unless --inputs names another); --check reads a
// database and its list, answers 1 and names each input that differs from
// what would train it now, and copies a sound, current database to PATH.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "classifier/recognizer.h"
#include "classifier/vqdb_format.h"
#include "confusion_levels.h"
#include "database.h"
#include "evaluate.h"
#include "font_sets.h"
#include "foundation/mem_handle.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_state.h"
#include "harvest.h"
#include "inputs_manifest.h"
#include "plan.h"
#include "section_b.h"
#include "train_font.h"
#include "workers.h"

namespace trainer {
namespace {

// Each command is chosen by the string it fills: main looks at check, then evaluate, then out, and
// an empty string means the option was not given. The mode here is only a default for Check, which
// takes the mode from the recorded inputs list instead.
struct Options {
    Mode mode = Mode::kQuick;
    int jobs = 2;
    std::string out;
    std::string report;
    std::string inputs;
    std::string check;
    std::string copy_to;
    std::string evaluate;
    std::string source = TRAINER_SOURCE_DIR;
    std::string words = "/usr/share/dict/american-english-small";
    bool force = false;
};

// Glyphs a code of another face in the same style lends to a set's leaves.
constexpr size_t kForeignPerCode = 12;
// Prototypes a quick set makes of other faces' letters and digits it
// misreads. Six sets stand for every face the engine meets, so each must
// cover other designs. The full sets cover them between them, and widening
// them blurs which face a line is in: the clean evaluation pages read worse.
constexpr uint16_t kQuickForeignPrototypes = 60;
// Class-tree nodes per set and character.
constexpr int kClassBalls = 1;

// Punctuation and signs: no letters, no digits.
bool IsSymbolCode(uint8_t code) {
    // Codes 33 to 126 qualify unless isalnum takes them, so '!' passes while the space (32) and
    // 'A' do not. The result decides which samples train the symbol set in TrainSets.
    if (code < 128) {
        return code > 32 && code != 127 && !std::isalnum(code);
    }
    // Above 127 only these four codes count as signs; any other high code is kept out of the
    // symbol set.
    return code == 156 || code == 184 || code == 245 || code == 248;
}

// The 2 becomes the exit status, which keeps a wrong command line apart from a run that failed,
// for which Build and Check return 1.
int Usage() {
    std::cerr << "usage: trainer [--quick|--full] [--jobs N] [--out DB] [--inputs FILE]\n"
                 "               [--report FILE] [--force]\n"
                 "       trainer --evaluate DB [--quick|--full] [--jobs N]\n"
                 "       trainer --check DB [--inputs FILE] [--copy-to PATH]\n";
    return 2;
}

// A steady clock never jumps when the system time is set, so the differences cannot turn negative
// in the middle of a long run.
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The bytes go to a temporary file beside the target, which is then renamed over it. A reader of
// path therefore finds either the old content or the whole new one, and a failure leaves the old
// file as it was.
bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes,
                     std::string* error) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // The stream is closed before it is tested because buffered bytes may reach the disk only
        // now; a full disk would otherwise go unnoticed and a short file would be renamed into
        // place.
        out.close();
        if (!out) {
            std::remove(tmp.c_str());
            *error = "cannot write " + tmp;
            return false;
        }
    }
    // The temporary file lies in the same folder as the target, since rename cannot move a file
    // across file systems.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

// False means that the file could not be opened. An empty file gives true with no bytes, and
// whatever the vector held before is replaced.
bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteTextAtomic(const std::string& path, const std::string& text, std::string* error) {
    return WriteFileAtomic(path, std::vector<uint8_t>(text.begin(), text.end()), error);
}

const char* ModeName(Mode m) {
    return m == Mode::kQuick ? "quick" : "full";
}

// Harvest jobs and InputSets keep pointers into sets and lenders, so neither vector may grow,
// shrink or be copied away once LoadInputs has returned and such pointers exist.
struct Inputs {
    pagerender::FontList fonts;
    std::vector<FontSet> sets;
    // Quick mode: sets harvested only to lend their glyphs to the trained
    // sets of their class and style, never trained themselves.
    std::vector<FontSet> lenders;
    std::vector<std::u32string> words;
};

// Lenders of each quick set: the next sets of its class and style in id order.
constexpr size_t kLendersPerQuickSet = 4;  // eight read unseen serif faces worse

// Fills the inputs in the order they depend on each other: the font list, the sets that refer to
// it, the lenders, then the checks and the words. Build and Check both come through here, so both
// see the same sets for a given mode. On failure the inputs may be half filled and must not be
// used.
bool LoadInputs(const Options& o, Inputs* in, std::string* error) {
    auto fonts = pagerender::FontList::Load(o.source + "/data/fonts.txt", error);
    if (!fonts) {
        return false;
    }
    in->fonts = *fonts;
    if (!FontSetsLoad(o.source + "/data/font_ids.txt", in->fonts, &in->sets, error)) {
        return false;
    }
    // With six sets or fewer every set is trained and there is nobody left to lend.
    if (o.mode == Mode::kQuick && in->sets.size() > 6) {
        // The six quick sets alone know one design of each class; glyphs of
        // a few more faces steer their prototypes' tolerances towards the
        // designs they have never seen.
        in->lenders = QuickLenders(in->sets, 6, kLendersPerQuickSet);
        // The cut has to come after QuickLenders, which needs the whole list to choose from;
        // afterwards only the six trained sets remain.
        in->sets.resize(6);
    }
    // Lenders' faces are rendered just like the trained ones, so a bad font file among them must
    // stop the run here and not deep in the harvest.
    for (const FontSet& s : in->lenders) {
        for (const FaceFile& f : s.members) {
            if (!FaceFileCheck(f, error)) {
                return false;
            }
        }
    }
    for (const FontSet& s : in->sets) {
        for (const FaceFile& f : s.members) {
            if (!FaceFileCheck(f, error)) {
                return false;
            }
        }
    }
    // The hand-written lists are checked before any work is done.
    std::array<std::vector<uint8_t>, 3> morphology;
    // The parsed lists are thrown away; only the error matters here. SectionBBuild is later given
    // the source folder and not these lists.
    if (!MorphologyRead(o.source + "/data/morphology.txt", &morphology, error)) {
        return false;
    }
    return WordsLoad(o.words, &in->words, error);
}

// Every set whose faces are rendered: the trained ones and their lenders.
std::vector<const FontSet*> InputSets(const Inputs& in) {
    // The trained sets come first, then the lenders. The pointers are good only as long as the
    // Inputs they were taken from stays alive and unchanged.
    std::vector<const FontSet*> out;
    for (const std::vector<FontSet>* list : {&in.sets, &in.lenders}) {
        for (const FontSet& s : *list) {
            out.push_back(&s);
        }
    }
    return out;
}

// The engine's own loader checks every part of the database it will use.
bool DatabaseLoads(const std::string& path, std::string* error) {
    // The engine's memory state is reset and its heap and handle tables are set up before
    // RecognizerOpen, because the loader runs inside this process with no engine start-up around
    // it.
    qel::MemStateReset();
    qel::RecognitionContext* ctx = nullptr;
    if (qel::MemHeapTableInit() != qel::kOk || qel::MemHandleTableInit() != qel::kOk) {
        *error = "the engine's memory manager cannot start";
        return false;
    }
    const qel::Status st = qel::RecognizerOpen(&ctx, path.c_str());
    if (st != qel::kOk) {
        char code[16];
        std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(st));
        *error = path + " is refused by the engine's loader (status " + code + ")";
        return false;
    }
    // Only the status was wanted, so the context is closed at once.
    qel::RecognizerClose(ctx);
    return true;
}

// Checks a database kept in the source tree against what would train it now
// and, when it is sound and current, copies it to o.copy_to.
int Check(Options o) {
    // The tests run from cheap to dear: files readable, list well formed, list belongs to the
    // database, inputs unchanged, engine accepts the database. Only when all of them pass is
    // anything copied, and each failure returns 1.
    std::string error;
    const std::string inputs_path = o.inputs.empty() ? o.check + ".inputs" : o.inputs;
    std::vector<uint8_t> db;
    std::vector<uint8_t> listed;
    Manifest recorded;
    if (!ReadFile(o.check, &db) || !ReadFile(inputs_path, &listed)) {
        std::cerr << "trainer: cannot read " << o.check << " and " << inputs_path << "\n";
        return 1;
    }
    if (!ManifestParse(std::string(listed.begin(), listed.end()), &recorded, &error)) {
        std::cerr << "trainer: " << inputs_path << ": " << error << "\n";
        return 1;
    }
    // This ties the list to the database. Without it a fresh list laid beside an old database
    // would pass the comparison below, which looks only at the list and the present inputs.
    if (HeaderHash(db) != "inputs " + recorded.Hash()) {
        std::cerr << "trainer: " << o.check << " was not trained from the inputs " << inputs_path
                  << " lists\n";
        return 1;
    }
    // The mode entry keeps the word quick or full in its hash field. The recorded mode replaces
    // any given on the command line, because the mode decides which sets and lenders are loaded
    // and so which inputs there are to compare.
    auto mode = std::find_if(recorded.entries.begin(), recorded.entries.end(),
                             [](const ManifestEntry& e) { return e.kind == "mode"; });
    if (mode == recorded.entries.end() || (mode->hash != "quick" && mode->hash != "full")) {
        std::cerr << "trainer: " << inputs_path << " names no training mode\n";
        return 1;
    }
    o.mode = mode->hash == "quick" ? Mode::kQuick : Mode::kFull;
    // The word list is looked for where the training run found it; without such an entry the path
    // from the options stands.
    auto words = std::find_if(recorded.entries.begin(), recorded.entries.end(),
                              [](const ManifestEntry& e) { return e.kind == "words"; });
    if (words != recorded.entries.end()) {
        o.words = words->path;
    }
    Inputs in;
    Manifest now;
    // The manifest is built anew by the same calls that Build makes, so any difference found below
    // comes from the inputs and not from another way of listing them.
    if (!LoadInputs(o, &in, &error) ||
        !ManifestBuild(o.source, ModeName(o.mode), o.words, InputSets(in), &now, &error)) {
        std::cerr << "trainer: " << error << "\n";
        return 1;
    }
    const std::vector<std::string> moved = ManifestDifferences(recorded, now);
    if (!moved.empty()) {
        std::cerr << "trainer: " << o.check << " is stale: " << moved.size()
                  << " of its inputs differ from what would train it now:\n";
        for (const std::string& m : moved) {
            std::cerr << "  " << m << "\n";
        }
        std::cerr << "Train it again (scripts/train-database.sh) and commit the database with "
                     "its inputs list, or configure with -DSCRIVIX_VQDB_MODE=full to train one "
                     "in the build.\n";
        return 1;
    }
    // The loader comes last, since a stale database has to be trained again whether it loads or
    // not.
    if (!DatabaseLoads(o.check, &error)) {
        std::cerr << "trainer: " << error << "\n";
        return 1;
    }
    // The bytes written are the ones read at the start, whose header hash was compared with the
    // list.
    if (!o.copy_to.empty() && !WriteFileAtomic(o.copy_to, db, &error)) {
        std::cerr << "trainer: " << error << "\n";
        return 1;
    }
    std::cout << "trainer: " << o.check << " (" << ModeName(o.mode) << ", " << in.sets.size()
              << " font sets) matches its " << now.entries.size() << " inputs\n";
    return 0;
}

// Harvests every (set, member face, condition) in worker processes; the
// samples come back in job order.
bool HarvestSets(const Options& o, const Inputs& in, const TempDir& dir,
                 std::vector<Sample>* samples, std::vector<std::array<uint8_t, 3>>* junctions,
                 std::map<uint16_t, std::pair<long, long>>* bottom_joins, std::ostream& report,
                 std::string* error) {
    // The face and set are pointers into the Inputs, and the condition is an index into conds, so
    // both must outlive the jobs.
    struct Job {
        const FontSet* set;
        const FaceFile* face;
        size_t condition;
    };
    // A job's place in this list is its number k, which names its files, seeds its page and later
    // says which set it belonged to. In quick mode there are 42 conditions, so a set with two
    // member faces takes 84 jobs.
    std::vector<Condition> conds = TrainingConditions(o.mode);
    std::vector<Job> jobs;
    for (const std::vector<FontSet>* list : {&in.sets, &in.lenders}) {
        for (const FontSet& s : *list) {
            for (const FaceFile& f : s.members) {
                for (size_t c = 0; c < conds.size(); ++c) {
                    jobs.push_back({&s, &f, c});
                }
            }
        }
    }
    // This runs in a worker process, where a change to the captured variables would not come back
    // to the parent. Everything the parent needs therefore goes through three files named after k:
    // the samples, the junctions and a line of counts.
    auto run = [&](int k, std::string* err) {
        const Job& j = jobs[static_cast<size_t>(k)];
        const Condition& c = conds[j.condition];
        HarvestJob h;
        h.face = *j.face;
        h.set = j.set->id;
        h.dpi = c.dpi;
        h.pt = c.pt;
        h.degrade = c.degrade;
        h.ligatures = c.ligatures;
        h.kerning = c.kerning;
        h.lines = c.lines;
        // The seed depends on k and the condition alone, not on which worker takes the job, so the
        // number of processes does not change the pages. Putting a new face ahead of others shifts
        // their k and gives them other seeds.
        h.seed = JobSeed(static_cast<uint32_t>(k), static_cast<uint32_t>(j.condition), 1);
        h.validation_every = 5;
        std::vector<Sample> out;
        HarvestStats st;
        if (!Harvest(h, in.words, &out, &st, err)) {
            return false;
        }
        // The fields are written in the order the parent reads them back below, and the number of
        // missing characters stands before the characters so the reader knows how many follow.
        std::ofstream info(dir.File("harvest-" + std::to_string(k) + ".txt"));
        info << st.lines << " " << st.glyphs << " " << st.labelled << " " << st.shared << " "
             << st.refused << " " << st.missing.size();
        for (char32_t ch : st.missing) {
            info << " " << static_cast<uint32_t>(ch);
        }
        info << "\n";
        // Each junction is three raw bytes with no header; the reader takes three at a time until
        // the file ends.
        std::ofstream jf(dir.File("junctions-" + std::to_string(k) + ".bin"), std::ios::binary);
        jf.write(reinterpret_cast<const char*>(st.junctions.data()),
                 static_cast<std::streamsize>(st.junctions.size() * 3));
        return SamplesWrite(dir.File("harvest-" + std::to_string(k) + ".bin"), out, err);
    };
    if (!RunJobs(static_cast<int>(jobs.size()), o.jobs, run, dir, error)) {
        return false;
    }
    long lines = 0, glyphs = 0, labelled = 0, shared = 0, refused = 0;
    std::map<std::string, std::set<uint32_t>> missing;
    // Results are gathered by job number and not by the order in which workers finished, which
    // gives the same sample order for any --jobs. Later steps pick samples by position, so the
    // order matters to what is trained.
    for (size_t k = 0; k < jobs.size(); ++k) {
        size_t first = samples->size();
        if (!SamplesRead(dir.File("harvest-" + std::to_string(k) + ".bin"), samples, error)) {
            return false;
        }
        for (size_t i = first; i < samples->size(); ++i) {
            (*samples)[i].line += static_cast<uint32_t>(k) * 1000;
        }
        std::ifstream jf(dir.File("junctions-" + std::to_string(k) + ".bin"), std::ios::binary);
        std::array<uint8_t, 3> j{};
        while (jf.read(reinterpret_cast<char*>(j.data()), 3)) {
            junctions->push_back(j);
            // The first access for a set makes a pair of zeros. A junction counts as bottom when
            // its third byte is 4 or more, and TrainSets later compares that count with the total.
            auto& [bottom, total] = (*bottom_joins)[jobs[k].set->id];
            bottom += j[2] >= 4 ? 1 : 0;
            ++total;
        }
        std::ifstream info(dir.File("harvest-" + std::to_string(k) + ".txt"));
        long a = 0, b = 0, c = 0, d = 0, e = 0;
        size_t m = 0;
        info >> a >> b >> c >> d >> e >> m;
        for (size_t i = 0; i < m; ++i) {
            uint32_t ch = 0;
            info >> ch;
            // The set joins what all conditions of one face reported, so a character missing from
            // every page of it is listed once.
            missing[jobs[k].face->family + " " + jobs[k].face->path].insert(ch);
        }
        lines += a, glyphs += b, labelled += c, shared += d, refused += e;
    }
    report << "harvest: " << jobs.size() << " pages, " << lines << " lines, " << glyphs
           << " glyphs, " << labelled << " samples, " << shared << " in shared cells, " << refused
           << " without features\n";
    for (const auto& [face, chars] : missing) {
        report << "  skipped, not in the face " << face << ":";
        for (uint32_t ch : chars) {
            // The stream stays in hexadecimal until told otherwise, so it is put back at once;
            // later counts go to the same report.
            report << " U+" << std::hex << ch << std::dec;
        }
        report << "\n";
    }
    return true;
}

// Runs n + 1 jobs: job k below n trains set k, and job n trains the symbol set. Each worker leaves
// a block and a line of statistics in dir, and the parent then puts the blocks into db in job
// order.
bool TrainSets(const Options& o, const Inputs& in, const std::vector<Sample>& samples,
               const std::map<uint16_t, std::pair<long, long>>& bottom_joins, const TempDir& dir,
               qel::VqdbContents* db, std::ostream& report, std::string* error) {
    size_t n = in.sets.size();
    // Training samples by set and code, for the glyphs of other faces that
    // steer each set's leaves.
    std::map<uint16_t, std::map<uint8_t, std::vector<size_t>>> by_set_code;
    // Only positions are kept, so samples must not be reordered or shortened while this index is
    // in use. Validation samples stay out and can never steer a set as foreign glyphs.
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i].validation == 0) {
            by_set_code[samples[i].set][samples[i].code].push_back(i);
        }
    }
    auto run = [&](int k, std::string* err) {
        std::vector<Sample> mine;
        std::vector<Sample> foreign;
        TrainOptions to;
        if (static_cast<size_t>(k) < n) {
            const FontSet& set = in.sets[static_cast<size_t>(k)];
            for (const Sample& s : samples) {
                if (s.set == set.id && s.validation == 0) {
                    mine.push_back(s);
                }
            }
            std::vector<const FontSet*> others;
            for (const FontSet& other : in.sets) {
                others.push_back(&other);
            }
            // Lenders must share the set's class, while the trained sets are taken from any class;
            // the loop below then asks the same style of both.
            for (const FontSet& other : in.lenders) {
                if (other.klass == set.klass) {
                    others.push_back(&other);
                }
            }
            for (const FontSet* op : others) {
                const FontSet& other = *op;
                if (other.id == set.id || other.style_bits() != set.style_bits()) {
                    continue;
                }
                for (const auto& [code, list] : by_set_code[other.id]) {
                    // Picks are spaced evenly over the list, which runs in job order, so they
                    // spread over the faces and conditions. With 30 samples 12 are taken, at 0, 2,
                    // 5, 7, 10 and so on up to 27; a list shorter than 12 is taken whole.
                    size_t take = std::min<size_t>(list.size(), kForeignPerCode);
                    for (size_t i = 0; i < take; ++i) {
                        foreign.push_back(samples[list[i * list.size() / take]]);
                    }
                }
            }
            to.foreign = &foreign;
            to.foreign_shapes = true;
            to.foreign_prototypes = o.mode == Mode::kQuick ? kQuickForeignPrototypes : 0;
            to.style_bits = set.style_bits();
        } else {
            // The symbol set: punctuation and signs of every face, at most
            // 1500 samples a code spread over the faces.
            std::map<uint8_t, std::vector<const Sample*>> by_code;
            for (const Sample& s : samples) {
                if (s.validation == 0 && IsSymbolCode(s.code)) {
                    by_code[s.code].push_back(&s);
                }
            }
            // The same even spacing as for foreign glyphs: of 6000 samples every fourth is taken,
            // which reaches all the sets and not just the first ones in the list.
            for (const auto& [code, list] : by_code) {
                size_t take = std::min<size_t>(list.size(), 1500);
                for (size_t i = 0; i < take; ++i) {
                    mine.push_back(*list[i * list.size() / take]);
                }
            }
            to.max_per_code = 300;
        }
        std::vector<uint8_t> block;
        TrainStats st;
        // An error names the set by its place counted from 1, which need not be the id that the
        // report prints.
        if (!TrainPrototypeBlock(mine, to, &block, &st, err)) {
            *err = (static_cast<size_t>(k) < n ? "set " + std::to_string(k + 1)
                                               : std::string("symbol set")) +
                   ": " + *err;
            return false;
        }
        if (static_cast<size_t>(k) < n) {
            // The font description: confusion levels from the validation
            // lines; the head byte's 0x80 when most touching pairs of the
            // face join in the bottom band.
            std::vector<Sample> val;
            std::vector<uint8_t> readings;
            // The confusion levels need readings made by the finished block, so this follows the
            // training. Only the set's own held-out samples are read, which the training above did
            // not see.
            for (const Sample& s : samples) {
                if (s.set == in.sets[static_cast<size_t>(k)].id && s.validation != 0) {
                    uint16_t total = 0;
                    val.push_back(s);
                    readings.push_back(ClassifySample(block, s, &total));
                }
            }
            std::array<uint8_t, 12> levels = ConfusionLevels(val, readings);
            // The levels overwrite twelve bytes of the block in place, after all readings have
            // been taken from it.
            std::copy(levels.begin(), levels.end(), block.begin() + qel::kProtoBlockDescriptionAt);
            auto it = bottom_joins.find(in.sets[static_cast<size_t>(k)].id);
            // At least ten pairs are needed, and strictly more than half must join at the bottom:
            // 6 of 10 sets the bit, 5 of 10 does not.
            if (it != bottom_joins.end() && it->second.second >= 10 &&
                2 * it->second.first > it->second.second) {
                block[0] |= 0x80;
            }
        }
        std::ofstream info(dir.File("set-" + std::to_string(k) + ".txt"));
        // This line is copied into the report as it stands, so its fields must keep the order of
        // the column heading written after the jobs.
        info << st.codes << " " << st.prototypes << " " << st.top_clusters << " " << st.leaves
             << " " << st.largest_leaf << " " << st.training_errors << " " << st.training_rejects
             << " " << st.training_total << " " << st.foreign_prototypes << " " << st.block_bytes
             << "\n";
        return WriteFileAtomic(dir.File("set-" + std::to_string(k) + ".blk"), block, err);
    };
    if (!RunJobs(static_cast<int>(n + 1), o.jobs, run, dir, error)) {
        return false;
    }
    report << "sets: codes prototypes top-clusters leaves largest-leaf train-errors train-rejects "
              "train-samples foreign-prototypes bytes\n";
    // Reading in job order makes db->fonts[k] the block of in.sets[k], and the styles that Build
    // passes on follow the same order. The last round, k equal to n, fetches the symbol set.
    for (size_t k = 0; k <= n; ++k) {
        std::vector<uint8_t> block;
        if (!ReadFile(dir.File("set-" + std::to_string(k) + ".blk"), &block)) {
            *error = "a trained set is missing";
            return false;
        }
        std::ifstream info(dir.File("set-" + std::to_string(k) + ".txt"));
        std::string line;
        std::getline(info, line);
        report << "  "
               << (k < n ? std::to_string(in.sets[k].id) + " " + in.sets[k].face : "symbols")
               << ": " << line << "\n";
        (k < n ? db->fonts.emplace_back() : db->symbols) = std::move(block);
    }
    return true;
}

// Goes from inputs to hash, harvest, training, shared parts and evaluation, each step feeding the
// next. The output path is written only at the end, so a failure in any earlier step does not
// touch a file already there.
int Build(const Options& o) {
    auto start = std::chrono::steady_clock::now();
    std::string error;
    Inputs in;
    if (!LoadInputs(o, &in, &error)) {
        std::cerr << "trainer: " << error << "\n";
        return 1;
    }
    Manifest manifest;
    const std::string inputs_path = o.inputs.empty() ? o.out + ".inputs" : o.inputs;
    if (!ManifestBuild(o.source, ModeName(o.mode), o.words, InputSets(in), &manifest, &error)) {
        std::cerr << "trainer: " << error << "\n";
        return 1;
    }
    const std::string hash = manifest.Hash();
    std::vector<uint8_t> existing;
    // A missing or unreadable database simply leads to a new build, as does --force. The hash
    // covers the mode through the manifest, so a quick database is not kept for a full run.
    if (!o.force && ReadFile(o.out, &existing) && HeaderHash(existing) == "inputs " + hash) {
        // The build step compares times: the kept database counts as made now.
        std::error_code ec;
        // The error code form does not throw, and a failure to set the time does not fail the run.
        std::filesystem::last_write_time(o.out, std::filesystem::file_time_type::clock::now(), ec);
        // The list is written even when the database is kept, so that --check finds the pair
        // complete if the list was lost or is kept under another name.
        if (!WriteTextAtomic(inputs_path, manifest.Text(), &error)) {
            std::cerr << "trainer: " << error << "\n";
            return 1;
        }
        std::cout << "trainer: " << o.out << " is up to date (inputs " << hash << ")\n";
        return 0;
    }
    TempDir dir;
    if (!dir.ok()) {
        std::cerr << "trainer: cannot make a private work folder\n";
        return 1;
    }
    // The report is gathered in memory and shown only after the database has been written; a
    // failed run prints its error alone.
    std::ostringstream report;
    report << "trainer " << (o.mode == Mode::kQuick ? "quick" : "full") << " mode, "
           << in.sets.size() << " font sets, " << o.jobs << " processes, inputs " << hash << "\n";
    std::vector<Sample> samples;
    std::vector<std::array<uint8_t, 3>> junctions;
    auto t0 = std::chrono::steady_clock::now();
    std::map<uint16_t, std::pair<long, long>> bottom_joins;
    if (!HarvestSets(o, in, dir, &samples, &junctions, &bottom_joins, report, &error)) {
        std::cerr << "trainer: " << error << "\n";
        return 1;
    }
    // Lenders' held-out lines are no set's validation.
    std::set<uint16_t> lender_ids;
    for (const FontSet& s : in.lenders) {
        lender_ids.insert(s.id);
    }
    // Lenders keep their training samples, which TrainSets needs as foreign glyphs.
    samples.erase(std::remove_if(samples.begin(), samples.end(),
                                 [&](const Sample& s) {
                                     return s.validation != 0 && lender_ids.count(s.set) != 0;
                                 }),
                  samples.end());
    // This has to happen before TrainSets builds its index of sample positions, and it also keeps
    // the dropped samples out of the shape keys, the class trees and the evaluation.
    size_t faded = DropImplausibleSizes(&samples);
    report << "size check: " << faded
           << " samples dropped, their ink far smaller or larger than "
              "their code's in the set\n";
    double t_harvest = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    qel::VqdbContents db;
    if (!TrainSets(o, in, samples, bottom_joins, dir, &db, report, &error)) {
        std::cerr << "trainer: " << error << "\n";
        return 1;
    }
    double t_train = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    std::vector<Sample> training;
    // The shared parts are built without the held-out lines, so the evaluation below meets samples
    // that did not shape them. Training samples of the lenders are still among these.
    for (const Sample& s : samples) {
        if (s.validation == 0) {
            training.push_back(s);
        }
    }
    ShapeKeyStats sk;
    ClassTreeStats ct;
    WidthCheck widths;
    std::vector<uint8_t> styles;
    for (const FontSet& s : in.sets) {
        styles.push_back(s.style_bits());
    }
    auto sets = static_cast<uint16_t>(in.sets.size());
    // The steps run from left to right and stop at the first failure, so error holds the message
    // of the step that failed.
    if (!ShapeKeySetsBuild(training, &db, &sk, &error) ||
        !ClassTreesBuild(training, sets, kClassBalls, &db, &ct, &error) ||
        !WidthRecordsBuild(training, sets, styles, &db, &widths, &error) ||
        !SectionBBuild(o.source, JunctionBandTable(junctions), &db, &error)) {
        std::cerr << "trainer: " << error << "\n";
        return 1;
    }
    report << "junctions: " << junctions.size() << " touching pairs measured\n";
    report << "width records against the segmenter's estimators: " << widths.ratios
           << " ratios, mean difference "
           << (widths.ratios > 0
                   ? static_cast<double>(widths.sum) / static_cast<double>(widths.ratios)
                   : 0.0)
           << "/64, largest " << widths.largest << "/64 (set " << widths.largest_set << ")\n";
    report << "shape keys: " << sk.keys << " keys from " << sk.samples << " samples, mean list "
           << sk.mean_length << ", longest " << sk.longest << "; class trees: " << ct.nodes
           << " nodes, largest " << ct.largest_tree << " bytes\n";
    std::vector<uint8_t> bytes;
    if (!qel::VqdbWrite(db, &bytes, &error)) {
        std::cerr << "trainer: " << error << "\n";
        return 1;
    }
    // The hash goes into the finished bytes before they are evaluated and written; the next Build
    // and Check recognise the database by it.
    HeaderHashSet(&bytes, hash);
    double t_rest = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    // The evaluation is given the finished bytes rather than db, so it measures what will be
    // stored. If it cannot run, nothing is written.
    if (!EvalReport(samples, bytes, in.sets, o.jobs, report, &error)) {
        std::cerr << "trainer: " << error << "\n";
        return 1;
    }
    double t_eval = Seconds(t0);
    report << "time: harvest " << t_harvest << " s, training " << t_train << " s, shared parts "
           << t_rest << " s, validation " << t_eval << " s, total " << Seconds(start) << " s\n";
    // The database goes first. Should the list then fail, the next run with the same inputs finds
    // the hash current and has only the list to write.
    if (!WriteFileAtomic(o.out, bytes, &error) ||
        !WriteTextAtomic(inputs_path, manifest.Text(), &error)) {
        std::cerr << "trainer: " << error << "\n";
        return 1;
    }
    std::cout << report.str();
    if (!o.report.empty()) {
        std::ofstream(o.report) << report.str();
    }
    std::cout << "trainer: wrote " << o.out << " (" << bytes.size() << " bytes)\n";
    return 0;
}

}  // namespace
}  // namespace trainer

int main(int argc, char** argv) {
    using namespace trainer;
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the following argument and moves i past it, so the loop does not read a value as
        // an option; it gives null when nothing follows.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--quick") {
            o.mode = Mode::kQuick;
        } else if (a == "--full") {
            o.mode = Mode::kFull;
        } else if (a == "--force") {
            o.force = true;
        } else if (a == "--jobs" || a == "-j") {
            const char* v = next();
            // A word that is no number reads as 0 and is refused by the lower bound, so the
            // accepted range is 1 to 64.
            if (v == nullptr || std::atoi(v) < 1 || std::atoi(v) > 64) {
                return Usage();
            }
            o.jobs = std::atoi(v);
        } else if (a == "--out" || a == "--report" || a == "--evaluate" || a == "--source" ||
                   a == "--words" || a == "--inputs" || a == "--check" || a == "--copy-to") {
            const char* v = next();
            if (v == nullptr) {
                return Usage();
            }
            // Each name in the condition above must have a slot here, because at throws for an
            // unknown key; a new option with a value needs both places.
            std::map<std::string, std::string*> slots = {
                {"--out", &o.out},       {"--report", &o.report},  {"--evaluate", &o.evaluate},
                {"--source", &o.source}, {"--words", &o.words},    {"--inputs", &o.inputs},
                {"--check", &o.check},   {"--copy-to", &o.copy_to}};
            *slots.at(a) = v;
        } else {
            return Usage();
        }
    }
    // When several commands are given, --check wins over --evaluate, and either wins over a build.
    if (!o.check.empty()) {
        return Check(o);
    }
    if (!o.evaluate.empty()) {
        return EvaluateCommand(o.evaluate, o.source, o.words, o.mode == Mode::kFull, o.jobs);
    }
    // A build has no default output path, so --out is required.
    if (o.out.empty()) {
        return Usage();
    }
    return Build(o);
}
