// A small JSON reader for ground-truth files (the tests and the accuracy
// harness read them back). Rejects malformed input with a message; nesting is
// bounded so hostile input cannot exhaust the stack.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagerender {

struct JsonValue {
    enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
    Type type = Type::kNull;
    bool boolean = false;
    double number = 0;
    std::string string;  // UTF-8
    std::vector<JsonValue> array;
    std::map<std::string, JsonValue> object;

    // The member, or a null value when absent or not an object.
    const JsonValue& operator[](const std::string& key) const;
    bool IsNull() const { return type == Type::kNull; }
};

// The parsed document, or nothing with the reason in *error.
std::optional<JsonValue> ParseJson(std::string_view text, std::string* error);

}  // namespace pagerender
