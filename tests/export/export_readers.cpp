/*
 * Picks outside readers for an exported file by numeric format code, runs one on it and brings its
 * output to plain text that tests can compare. A test typically goes from a code to its Reader
 * entries, then hands one entry back with the file's path. The entry's name is the key that
 * selects the branch, so the strings in the table and in the dispatch must match exactly. Results
 * come from a program's standard output, from a file it writes into the work folder, or from
 * reading the export directly.
 */
#include "export_readers.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cp1252.h"
#include "support/run_program.h"

namespace export_test {
namespace {

// Binary mode keeps line endings as they are. A file that cannot be opened gives the same empty
// string as an empty one, so callers that must tell them apart test for existence themselves.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Only exit status 0 counts as success. The output is kept on failure too, and the error quotes at
// most 400 bytes of stderr.
ReadResult FromProgram(const scrivix::testing::ProgramResult& r, const std::string& what) {
    ReadResult out;
    out.ok = r.exit_code == 0;
    out.text = r.out;
    if (!out.ok) {
        out.error = what + " exited " + std::to_string(r.exit_code) + ": " + r.err.substr(0, 400);
    }
    return out;
}

// unrtf --text starts with a comment block of lines beginning "###"; an
// embedded picture gives a comment and a line naming the file it was saved
// as ("pict001.bmp"), neither of them text of the document.
std::string DropUnrtfComments(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::string out;
    bool picture = false;
    while (std::getline(in, line)) {
        if (line.rfind("###", 0) == 0 || line.rfind("-----------------", 0) == 0) {
            // The flag lasts for one line only: the next line is dropped if it begins with "pict",
            // and any other line clears it. Document text that happens to start with "pict"
            // elsewhere is therefore kept.
            picture = line.rfind("### picture data found", 0) == 0;
            continue;
        }
        if (picture && line.rfind("pict", 0) == 0) {
            picture = false;
            continue;
        }
        picture = false;
        out += line;
        out += '\n';
    }
    return out;
}

// Separators and quotes become spaces one for one, so words stay apart and the length is
// unchanged: "a,b",3 with its quotes becomes a space, a, space, b, two spaces, 3.
std::string CsvWithSpaces(const std::string& csv) {
    std::string out;
    for (char c : csv) {
        out += c == ',' || c == '"' ? ' ' : c;
    }
    return out;
}

}  // namespace

std::string PythonProgram() {
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

std::string Cp1252ToUtf8(const std::string& bytes) {
    return pagerender::EncodeUtf8(pagerender::DecodeCp1252(bytes));
}

std::vector<Reader> ReadersOf(uint16_t format) {
    switch (format) {
        case 1:
            return {{"unrtf --text", "unrtf"}, {"abiword --to=txt", "abiword"}};
        case 9:
            return {{"unrtf --text", "unrtf"}, {"abiword --to=txt", "abiword"}};
        case 2:
        case 3:
        case 8:
        case 14:
            return {{"text", ""}};
        case 6:
            return {{"python csv", "python3"}};
        case 15:
            return {{"tidy", "tidy"}, {"python html.parser", "python3"}};
        case 10:
        case 11:
            return {{"wpd2text", "wpd2text"}};
        case 7:
            return {{"python xlrd", "python3"}, {"ssconvert", "ssconvert"}};
        case 4:
            return {{"wks2csv", "wks2csv"}, {"ssconvert", "ssconvert"}};
        case 5:
            return {{"strict Ami Pro reader", "python3"}};
        // An unknown code gives an empty list, so MissingProgram also answers empty for it; that
        // answer alone does not show that a format has readers.
        default:
            return {};
    }
}

std::string MissingProgram(uint16_t format) {
    for (const Reader& r : ReadersOf(format)) {
        // An empty program name marks a reader that needs nothing installed.
        if (!r.program.empty() && !scrivix::testing::FindProgram(r.program)) {
            return r.program;
        }
    }
    return {};
}

ReadResult ReadersPy(const std::string& format, const std::string& mode, const std::string& path) {
    auto r = scrivix::testing::RunProgram(
        {PythonProgram(), std::string(EXPORT_READERS_SCRIPT), format, mode, path});
    return FromProgram(r, "readers.py " + format);
}

ReadResult ReadWith(const Reader& reader, uint16_t format, const std::string& path,
                    const std::string& work_dir) {
    using scrivix::testing::RunProgram;
    const std::string& n = reader.name;
    if (n == "text") {
        ReadResult r;
        r.ok = true;
        r.text = Cp1252ToUtf8(ReadFile(path));
        return r;
    }
    if (n == "unrtf --text") {
        // unrtf saves embedded pictures into its current folder.
        ReadResult r = FromProgram(RunProgram({"unrtf", "--text", path}, work_dir), n);
        r.text = Cp1252ToUtf8(DropUnrtfComments(r.text));  // unrtf writes the RTF's own bytes
        return r;
    }
    if (n == "abiword --to=txt") {
        std::string out = work_dir + "/abiword.txt";
        // Removing the output of an earlier run first means that a file found afterwards was
        // written by this one.
        std::filesystem::remove(out);
        ReadResult r =
            FromProgram(RunProgram({"abiword", "--to=txt", "--to-name=" + out, path}), n);
        r.text = ReadFile(out);
        // A zero exit status is not enough; the run also fails if the output file is absent.
        if (r.ok && !std::filesystem::exists(out)) {
            r.ok = false;
            r.error = "abiword wrote nothing";
        }
        return r;
    }
    if (n == "python csv") {
        return ReadersPy("csv", "text", path);
    }
    if (n == "tidy") {
        // Exit status 0: no warnings, 1: warnings only, 2: errors.
        auto p = RunProgram({"tidy", "-q", "-e", "-latin1", path});
        ReadResult r;
        // FromProgram is not used here because it would turn status 1, mere warnings, into a
        // failure.
        r.ok = p.exit_code == 0 || p.exit_code == 1;
        r.text = p.err;  // the warnings
        if (!r.ok) {
            r.error = "tidy found errors: " + p.err.substr(0, 800);
        }
        return r;
    }
    if (n == "python html.parser") {
        return ReadersPy("html", "text", path);
    }
    if (n == "wpd2text") {
        return FromProgram(RunProgram({"wpd2text", path}), n);
    }
    if (n == "python xlrd") {
        return ReadersPy("xls", "text", path);
    }
    if (n == "ssconvert") {
        std::string out = work_dir + "/ssconvert.csv";
        std::filesystem::remove(out);
        ReadResult r = FromProgram(
            RunProgram({"ssconvert", "--export-type=Gnumeric_stf:stf_csv", path, out}), n);
        r.text = CsvWithSpaces(ReadFile(out));
        if (r.ok && !std::filesystem::exists(out)) {
            r.ok = false;
            r.error = "ssconvert wrote nothing";
        }
        return r;
    }
    if (n == "wks2csv") {
        ReadResult r = FromProgram(RunProgram({"wks2csv", path}), n);
        size_t header = r.text.find('\n');  // "Col1,Col2,..."
        // Drops the heading row: "Col1,Col2\n5,7\n" leaves "5 7\n". Output without a newline is
        // all heading and gives empty text.
        r.text = CsvWithSpaces(header == std::string::npos ? "" : r.text.substr(header + 1));
        return r;
    }
    if (n == "strict Ami Pro reader") {
        return ReadersPy("ami", "text", path);
    }
    (void)format;
    // ok stays false by default, so a name that matches no branch is reported as a failure.
    ReadResult r;
    r.error = "no such reader " + n;
    return r;
}

}  // namespace export_test
