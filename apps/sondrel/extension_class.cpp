/*
 * Sorts file names into classes by their extension and keeps the tallies that tell a caller when a
 * folder holds enough of them. The index that ClassifyExtension yields is the one Add takes.
 */
#include "extension_class.h"

#include <cctype>
#include <string>

namespace sondrel {
namespace {

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

bool EndsWith(std::string_view name, std::string_view suffix) {
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::optional<int> ClassifyExtension(std::string_view name) {
    for (int c = 0; c < kDocumentClassCount; ++c) {
        const std::string_view lower = kClassExtensions[static_cast<size_t>(c)];
        // Both tests compare exact bytes, so g.Doc ends in neither .doc nor .DOC and gets no
        // class.
        if (EndsWith(name, lower) || EndsWith(name, Upper(lower))) {
            return c;
        }
    }
    return std::nullopt;
}

bool DocumentCounts::ClassLimitReached() const {
    for (int32_t n : classes) {
        if (n > 5) {
            return true;
        }
    }
    return false;
}

// c indexes the array without a check, so it must be 0 to 7, the range ClassifyExtension returns.
bool DocumentCounts::Add(int c) {
    ++classes[static_cast<size_t>(c)];
    ++total;
    return ClassLimitReached() || total > 9;
}

}  // namespace sondrel
