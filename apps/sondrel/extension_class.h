// The eight document classes the search counts, told by a file name's
// extension written all in lower case or all in upper case (".tif", ".TIF");
// any other mix of cases belongs to no class.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sondrel {

inline constexpr int kDocumentClassCount = 8;
// Extensions by class number 0-7.
inline constexpr std::array<std::string_view, kDocumentClassCount> kClassExtensions{
    ".tif", ".doc", ".txt", ".vqf", ".xls", ".rtf", ".wk1", ".wp"};

// The class of a file name, or nothing.
std::optional<int> ClassifyExtension(std::string_view name);

// The per-class counters and the running count of one top-level folder.
struct DocumentCounts {
    std::array<int32_t, kDocumentClassCount> classes{};
    int32_t total = 0;

    void Clear() { *this = DocumentCounts{}; }
    // Counts a file of class c; answers true once any class holds more than 5
    // files or the count exceeds 9.
    bool Add(int c);
    bool ClassLimitReached() const;
};

}  // namespace sondrel
