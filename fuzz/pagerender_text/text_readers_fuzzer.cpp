// Feeds arbitrary bytes to the page renderer's text readers: the JSON reader
// (ground-truth files), UTF-8 and Windows-1252 decoding, the character-set
// filter and the document markup parser.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cp1252.h"
#include "document.h"
#include "json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    (void)pagerender::ParseJson(bytes, &error);
    const std::u32string text = pagerender::FilterToCp1252(pagerender::DecodeUtf8(bytes));
    (void)pagerender::ParseMarkup(text);
    (void)pagerender::ParsePlain(pagerender::DecodeCp1252(bytes));
    (void)pagerender::EncodeUtf8(text);
    return 0;
}
