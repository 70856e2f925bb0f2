/*
 * Finds strings by a linear walk over the caller's entries, so they need no order and the first of
 * any duplicates wins. Text builds on Find and turns an absent entry, or one with a null text,
 * into the table's chosen fallback. The free functions fill in and split such texts.
 */
#include "platform/base/string_table.h"

namespace platform {

const StringEntry* StringTable::Find(uint32_t id) const {
    for (const StringEntry& e : entries_) {
        if (e.id == id) {
            return &e;
        }
    }
    return nullptr;
}

const StringEntry* StringTable::FindByName(std::string_view name) const {
    for (const StringEntry& e : entries_) {
        // The null test must come first, as a string_view cannot be compared with a null pointer.
        if (e.name != nullptr && name == e.name) {
            return &e;
        }
    }
    return nullptr;
}

std::string StringTable::Text(uint32_t id, std::string_view symbolic_name) const {
    if (const StringEntry* e = Find(id); e != nullptr && e->text != nullptr) {
        return e->text;
    }
    if (missing_ == MissingString::kErrorLoading) {
        return "Error Loading String: " + std::string(symbolic_name);
    }
    return {};
}

std::string FormatPercentOne(std::string_view text, std::string_view arg) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The inserted arg is not scanned again, so a "%1" inside it stays, as does a lone "%" at
        // the end.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '1') {
            out += arg;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

CommandPrompt SplitCommandPrompt(std::string_view prompt) {
    size_t nl = prompt.find('\n');
    if (nl == std::string_view::npos) {
        return {std::string(prompt), {}};
    }
    // Splits at the first line break only; later ones stay in the tip.
    return {std::string(prompt.substr(0, nl)), std::string(prompt.substr(nl + 1))};
}

}  // namespace platform
