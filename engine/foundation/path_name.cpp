// PathSplit and FileNameNumberNext.
#include "foundation/path_name.h"

#include <cstring>
#include <string>

namespace qel {

namespace {

// Splits paths at the last slash and builds the next numbered file name with at most eight
// characters before the extension. FileNameNumberNext works on the name from PathSplit, so a
// period in a folder is not taken for the extension, and it writes path only as its last step.
constexpr size_t kBaseLimit = 8;              // the 8 of 8.3
constexpr uint64_t kNumberMax = 4294967295u;  // numbers are 32-bit

bool PathFits(const char* path) {
    return path != nullptr && std::strlen(path) <= kFilePathMax;
}

void Put(char* out, const std::string& text) {
    if (out != nullptr) {
        std::memcpy(out, text.c_str(), text.size() + 1);
    }
}

// The number in base[from, end), clamped to 32 bits.
uint64_t NumberAt(const std::string& base, size_t from) {
    uint64_t value = 0;
    for (size_t i = from; i < base.size(); ++i) {
        value = value * 10 + static_cast<uint64_t>(base[i] - '0');
        // Clamping after each digit keeps value small enough that the next multiplication cannot
        // overflow 64 bits.
        if (value > kNumberMax) {
            return kNumberMax;
        }
    }
    return value;
}

}  // namespace

Status PathSplit(char* folder, char* name, const char* path) {
    // Cleared before path is looked at, so a refusal leaves both empty; path must therefore not
    // share a buffer with either.
    Put(folder, "");
    Put(name, "");
    if (!PathFits(path)) {
        return kFileIoError;
    }
    std::string p(path);
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) {
        Put(name, p);
    } else {
        Put(folder, p.substr(0, slash + 1));
        Put(name, p.substr(slash + 1));
    }
    return kOk;
}

Status FileNameNumberNext(char* path, uint16_t flag) {
    char folder[kFilePathMax + 1];
    char name[kFilePathMax + 1];
    if (path == nullptr || PathSplit(folder, name, path) != kOk) {
        return kFileIoError;
    }
    std::string n(name);
    size_t period = n.find('.');
    std::string base = n.substr(0, period);
    std::string ext = period == std::string::npos ? "" : n.substr(period);

    size_t run = base.size();
    while (run > 0 && base[run - 1] >= '0' && base[run - 1] <= '9') {
        --run;
    }
    // For page007, run is 4 and digits is 6, so the number is 7 and "page00" is kept in front of
    // 8.
    size_t digits = run;
    while (digits < base.size() && base[digits] == '0') {
        ++digits;  // leading zeros stay in the name
    }
    // Stays 1 when the base ends in no digits or only in zeros, whatever the flag.
    uint64_t number = 1;
    if (digits < base.size()) {
        number = NumberAt(base, digits) + (flag == 0 ? 1 : 0);
    }
    std::string text = std::to_string(number);
    size_t at = digits;
    if (at + text.size() > kBaseLimit) {
        // The number pushes out the end of the base: longnam9 becomes 10, at drops from 7 to 6,
        // and the result is longna10.
        at = text.size() < kBaseLimit ? kBaseLimit - text.size() : 0;
        if (text.size() > kBaseLimit) {
            text.erase(0, 1);  // a number of 9 or more digits loses its first digit
        }
    }
    std::string result = std::string(folder) + base.substr(0, at) + text + ext;
    if (result.size() > kFilePathMax) {
        return kFileIoError;
    }
    Put(path, result);
    return kOk;
}

}  // namespace qel
