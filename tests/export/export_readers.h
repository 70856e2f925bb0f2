// The export formats as third-party readers see them: each public format
// code has its readers (programs of Debian's packages, or readers.py for the
// formats a Python module reads and for Ami Pro), and each reader turns the
// exported file into plain text, UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace export_test {

struct Reader {
    std::string name;     // as the reports name it
    std::string program;  // the program that must be installed
};

// The readers of a public format code.
std::vector<Reader> ReadersOf(uint16_t format);
// The first program a reader of the format needs that is not installed, or
// empty when all are.
std::string MissingProgram(uint16_t format);

struct ReadResult {
    bool ok = false;
    std::string text;   // UTF-8
    std::string error;  // why the reader refused the file
};

// Runs the reader on the file; work_dir takes the reader's own output files.
ReadResult ReadWith(const Reader& reader, uint16_t format, const std::string& path,
                    const std::string& work_dir);

// Runs readers.py (FORMAT MODE FILE) and answers its output.
ReadResult ReadersPy(const std::string& format, const std::string& mode, const std::string& path);

// The Python that has the Debian modules (xlrd): /usr/bin/python3 when it
// exists, else python3 on PATH.
std::string PythonProgram();

// Windows-1252 bytes as UTF-8.
std::string Cp1252ToUtf8(const std::string& bytes);

}  // namespace export_test
