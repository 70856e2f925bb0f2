// Profile files come from users and other programs: any bytes must parse,
// serialize back unchanged, and survive lookups and edits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/base/ini_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The length is passed explicitly, so zero bytes in the input are parsed too.
    std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::IniDocument doc = platform::IniDocument::Parse(text);
    if (doc.Serialize() != text) {
        std::abort();
    }
    for (const std::string& section : doc.SectionNames()) {
        for (const std::string& key : doc.KeyNames(section)) {
            if (!doc.Get(section, key)) {
                std::abort();
            }
        }
    }
    // Inputs of up to 4 bytes are used whole; longer ones give their first 4, so "[a]\nb=c" yields
    // "[a]\n", line break included.
    std::string_view probe = size > 4 ? text.substr(0, 4) : text;
    // Set may refuse a value. Once it accepts one, the key must still be found after a serialize
    // and parse; the value itself isn't compared.
    if (doc.Set("Scrivix Professional 4.0", "Base Directory", probe) ==
        platform::IniEditStatus::kOk) {
        platform::IniDocument again = platform::IniDocument::Parse(doc.Serialize());
        auto value = again.GetVerbatim("Scrivix Professional 4.0", "Base Directory");
        if (!value) {
            std::abort();
        }
    }
    // Both removals also run when the key or section is absent.
    doc.RemoveKey("Scrivix Professional 4.0", "Base Directory");
    doc.RemoveSection(probe);
    return 0;
}
