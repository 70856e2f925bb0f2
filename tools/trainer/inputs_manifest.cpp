/*
 * Gathers the inputs of a training run into a list of kind, path, hash and note, turns that list
 * into text and back, and compares two such lists. ManifestBuild drives the collecting: it hashes
 * files in blocks, walks quoted includes from the trainer's folder to find the sources, and runs
 * dpkg-query to learn which package and version a font or the word list came from. ManifestParse
 * accepts the tab-separated lines that Text writes, so a stored manifest can be handed to
 * ManifestDifferences beside a freshly built one. That comparison matches entries by kind and path
 * and decides on the hash alone. No state is kept between calls.
 */
#include "inputs_manifest.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "database.h"

extern char** environ;

namespace trainer {
namespace {

namespace fs = std::filesystem;

// Text writes this line and ManifestParse wants it back exactly, so changing it makes every
// manifest already written unreadable.
constexpr const char* kManifestFirstLine = "scrivix vq.db inputs 1";

// Folders an include of the trainer's code is looked up in, after the
// including file's own folder (the include paths of the trainer's targets).
constexpr const char* kIncludeRoots[] = {"engine", "engine/include", "tools/trainer",
                                         "tools/pagerender"};

bool IsSourceFile(const fs::path& p) {
    const std::string ext = p.extension().string();
    return ext == ".cpp" || ext == ".h";
}

// Tests the end of the name only, so it works on a bare file name and on a relative path alike.
bool IsTestFile(const std::string& name) {
    return name.ends_with("_test.cpp") || name.ends_with("_test.h");
}

std::vector<std::string> QuotedIncludes(const fs::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line.compare(i, 8, "#include") != 0) {
            continue;
        }
        size_t open = line.find('"', i + 8);
        // An include in angle brackets normally has no quote, so both positions stay npos and the
        // line is skipped.
        size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close != std::string::npos) {
            out.push_back(line.substr(open + 1, close - open - 1));
        }
    }
    return out;
}

// The engine sources that include an entry header define its functions.
std::vector<std::string> EntryDefiners(const fs::path& root, const std::string& entry_rel) {
    std::vector<std::string> out;
    const std::string name = fs::path(entry_rel).filename().string();
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root / "engine", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() != ".cpp" || IsTestFile(p.filename().string())) {
            continue;
        }
        for (const std::string& inc : QuotedIncludes(p)) {
            // The entry header may be included by its path below engine/ or through another
            // include folder, so an equal file name is enough.
            if (inc == entry_rel || fs::path(inc).filename() == name) {
                out.push_back(fs::relative(p, root).generic_string());
                break;
            }
        }
    }
    return out;
}

// Writes *ok only when the file cannot be opened, so the caller must set it to true first. An
// empty file is no failure and gets the hash of no bytes.
std::string FileHash(const std::string& path, bool* ok) {
    InputHash h;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *ok = false;
        return {};
    }
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The last read usually comes up short and ends the loop, but its bytes still count: a
        // file of 70000 bytes gives 65536, then 4464. Adding buf.size() here would hash stale
        // bytes.
        h.Add(buf.data(), static_cast<size_t>(in.gcount()));
    }
    return h.Hex();
}

// Runs a program (no shell) and answers what it printed; empty when it could
// not run or failed.
std::string RunCapture(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in this order: its output goes to the pipe, the read end it
    // does not need is closed, and its error messages are dropped.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    // The spawned program finds the end of its arguments by this null pointer. The other pointers
    // lead into argv's strings, which must outlive the spawn call.
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end before reading; otherwise read would never report the
    // end of the output and the loop below would hang.
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) {
            out.append(buf, static_cast<size_t>(n));
        }
    }
    close(fds[0]);
    // Waiting comes after the pipe is drained, since a child with more output than the pipe holds
    // would block and never exit. When the spawn failed there is no child, and the test on rc
    // skips waitpid.
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return {};
    }
    return out;
}

// "package version" for each installed package; unknown ones are left out.
std::map<std::string, std::string> PackageVersions(const std::set<std::string>& packages) {
    std::map<std::string, std::string> out;
    if (packages.empty()) {
        return out;
    }
    // The doubled backslash hands dpkg-query a backslash and an n, which it turns into a newline
    // itself. No shell is involved, so the ${...} fields reach it untouched.
    std::vector<std::string> argv = {"dpkg-query", "-W", "-f=${Package} ${Version}\\n"};
    argv.insert(argv.end(), packages.begin(), packages.end());
    std::istringstream lines(RunCapture(argv));
    std::string name, version;
    while (lines >> name >> version) {
        out[name] = version;
    }
    return out;
}

std::string PackageOfFile(const std::string& path) {
    std::string line = RunCapture({"dpkg-query", "-S", path});
    size_t colon = line.find(':');
    // The answer looks like "name: /path" or "name:arch: /path"; cutting at the first colon leaves
    // the bare name in both cases.
    return colon == std::string::npos ? std::string() : line.substr(0, colon);
}

}  // namespace

std::string Manifest::Text() const {
    std::string out = std::string(kManifestFirstLine) + "\n";
    for (const ManifestEntry& e : entries) {
        // Tabs apart: font paths hold spaces.
        out += e.kind + "\t" + e.path + "\t" + e.hash;
        if (!e.note.empty()) {
            out += "\t" + e.note;
        }
        out += "\n";
    }
    return out;
}

// Covers the notes and the order of entries too, so two manifests can have different hashes
// although ManifestDifferences finds nothing to report.
std::string Manifest::Hash() const {
    InputHash h;
    h.AddString(Text());
    return h.Hex();
}

// A worklist search: seen holds every path ever accepted, work those still to be scanned. A path
// enters work only on its first insertion into seen, so headers that include each other cannot
// loop. The order of scanning does not matter, because the result is read from the sorted set.
std::vector<std::string> TrainerSourceClosure(const std::string& source_dir) {
    const fs::path root(source_dir);
    std::set<std::string> seen;
    std::vector<std::string> work;
    auto add = [&](const std::string& rel) {
        if (!IsTestFile(rel) && seen.insert(rel).second) {
            work.push_back(rel);
        }
    };
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root / "tools/trainer", ec)) {
        if (e.is_regular_file() && IsSourceFile(e.path())) {
            add(fs::relative(e.path(), root).generic_string());
        }
    }
    while (!work.empty()) {
        const std::string rel = work.back();
        work.pop_back();
        const fs::path file = root / rel;
        if (file.extension() == ".h") {
            fs::path beside = fs::path(file).replace_extension(".cpp");
            if (fs::exists(beside)) {
                add(fs::relative(beside, root).generic_string());
            }
            if (rel.starts_with("engine/") && rel.ends_with("_entry.h")) {
                // Cuts off the 7 characters of "engine/", so engine/x_entry.h is looked for as
                // x_entry.h, the form an include relative to the engine folder has.
                for (const std::string& d : EntryDefiners(root, rel.substr(7))) {
                    add(d);
                }
            }
        }
        for (const std::string& inc : QuotedIncludes(file)) {
            // The including file's own folder is tried first, then the roots in their listed
            // order, and the first hit wins. An include found in none of them is left out.
            std::vector<fs::path> tries = {file.parent_path() / inc};
            for (const char* r : kIncludeRoots) {
                tries.push_back(root / r / inc);
            }
            for (const fs::path& t : tries) {
                if (fs::is_regular_file(t)) {
                    // Resolving ".." and links gives a file reached by different routes one name,
                    // so it is scanned and listed once.
                    add(fs::relative(fs::weakly_canonical(t), root).generic_string());
                    break;
                }
            }
        }
    }
    return {seen.begin(), seen.end()};
}

bool ManifestBuild(const std::string& source_dir, const std::string& mode,
                   const std::string& words_path, const std::vector<const FontSet*>& sets,
                   Manifest* out, std::string* error) {
    out->entries.clear();
    // The mode has no file, so its name takes the place of the hash and is compared like one. The
    // "-" fills the path because ManifestParse refuses an empty field there.
    out->entries.push_back({"mode", "-", mode, ""});
    bool ok = true;
    auto add = [&](const std::string& kind, const std::string& path, const std::string& file,
                   const std::string& note) {
        bool read = true;
        std::string h = FileHash(file, &read);
        // An unreadable file does not stop the build: its entry is added with an empty hash, and
        // *error ends up naming the last such file. Use *out only when the result is true.
        if (!read) {
            *error = "cannot read " + file;
            ok = false;
        }
        out->entries.push_back({kind, path, h, note});
    };
    for (const char* d : {"data/fonts.txt", "data/font_ids.txt", "data/morphology.txt"}) {
        add("data", d, source_dir + "/" + d, "");
    }
    std::set<std::string> packages;
    // Keyed by path, so a font that belongs to several sets is hashed and listed once, and the
    // order does not depend on the order of the sets.
    std::map<std::string, std::string> font_files;  // path -> package
    for (const FontSet* s : sets) {
        for (const FaceFile& f : s->members) {
            font_files.emplace(f.path, f.package);
            packages.insert(f.package);
        }
    }
    const std::string words_package = PackageOfFile(words_path);
    if (!words_package.empty()) {
        packages.insert(words_package);
    }
    const std::map<std::string, std::string> versions = PackageVersions(packages);
    auto note_of = [&](const std::string& package) {
        auto v = versions.find(package);
        // Without a package the note is empty and Text leaves out the fourth field; a package
        // whose version was not found is noted as "name ?".
        return package.empty() ? std::string()
                               : package + " " + (v == versions.end() ? "?" : v->second);
    };
    add("words", words_path, words_path, note_of(words_package));
    for (const std::string& rel : TrainerSourceClosure(source_dir)) {
        add("source", rel, source_dir + "/" + rel, "");
    }
    for (const auto& [path, package] : font_files) {
        add("font", path, path, note_of(package));
    }
    return ok;
}

// Entries read before a bad line stay in *out when this returns false. A blank line counts as bad,
// since it splits into one empty field.
bool ManifestParse(const std::string& text, Manifest* out, std::string* error) {
    out->entries.clear();
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kManifestFirstLine) {
        *error = "not a database inputs file";
        return false;
    }
    int number = 1;
    while (std::getline(in, line)) {
        ++number;
        std::vector<std::string> fields;
        for (size_t at = 0;;) {
            size_t tab = line.find('\t', at);
            // With tabs at 4 and 6 the fields start at 0, 5 and 7; the last one has no tab after
            // it and runs to the end of the line.
            fields.push_back(line.substr(at, tab == std::string::npos ? tab : tab - at));
            if (tab == std::string::npos) {
                break;
            }
            at = tab + 1;
        }
        if (fields.size() < 3 || fields.size() > 4 || fields[0].empty() || fields[1].empty() ||
            fields[2].empty()) {
            *error = "line " + std::to_string(number) + " is not kind, path, hash and a note";
            return false;
        }
        ManifestEntry e{fields[0], fields[1], fields[2], fields.size() == 4 ? fields[3] : ""};
        out->entries.push_back(std::move(e));
    }
    return true;
}

// Lists new and changed inputs in the order of now, then the gone ones sorted by key. The map
// points into recorded and copies nothing.
std::vector<std::string> ManifestDifferences(const Manifest& recorded, const Manifest& now) {
    std::map<std::string, const ManifestEntry*> was;
    for (const ManifestEntry& e : recorded.entries) {
        was[e.kind + " " + e.path] = &e;
    }
    std::vector<std::string> out;
    for (const ManifestEntry& e : now.entries) {
        const std::string key = e.kind + " " + e.path;
        auto it = was.find(key);
        if (it == was.end()) {
            out.push_back("new " + key);
            continue;
        }
        if (it->second->hash != e.hash) {
            std::string line = "changed " + key;
            // A changed note is shown only to explain a changed hash, for instance a font that
            // came with a newer package; a note that moved alone is not reported.
            if (it->second->note != e.note) {
                line += " (" + it->second->note + " -> " + e.note + ")";
            }
            out.push_back(line);
        }
        // Entries matched here are taken out, so what remains after the loop exists only in the
        // recorded manifest.
        was.erase(it);
    }
    for (const auto& [key, e] : was) {
        out.push_back("gone " + key);
    }
    return out;
}

}  // namespace trainer
