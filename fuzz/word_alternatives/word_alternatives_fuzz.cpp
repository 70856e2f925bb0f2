// libFuzzer target: morphology tables and a word made of arbitrary bytes. An
// input of at least 2,241 bytes starts with the three raw tables (prefixes,
// suffixes, letter groups, as vq.db's section B holds them) and the rest is
// the word's codes; a shorter input is a word tried against the writer's
// fixture tables. Tables that break the format must be refused; tables that
// pass are indexed, and the word goes through the four marking steps and
// WordAlternativesTry. Nothing may read or write outside the tables and the
// record's buffers, and the result never holds more positions than the input
// held codes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "classifier/vqdb_fixture.h"
#include "classifier/vqdb_format.h"
#include "passes/word_alternatives.h"

namespace {

const std::vector<uint8_t>& FixtureTables() {
    static const std::vector<uint8_t> raw = [] {
        std::vector<uint8_t> out;
        for (const auto& part : qel::VqdbFixtureMorphology()) {
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    }();
    return raw;
}

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> raw;
    const uint8_t* word = data;
    size_t length = size;
    if (size >= qel::kMorphTablesBytes) {
        raw.assign(data, data + qel::kMorphTablesBytes);
        word += qel::kMorphTablesBytes;
        length -= qel::kMorphTablesBytes;
    } else {
        raw = FixtureTables();
    }
    auto tables = std::make_unique<qel::WordAltTables>();
    if (qel::MorphologyTablesDecode(raw, tables.get()) != 0) {
        return 0;
    }
    qel::MorphologyTablesIndex(tables.get());
    qel::WordAltRecord record{};
    qel::WordAltRecordWire(&record, tables.get());

    // The marking steps on the bytes as they are (at most the buffer).
    uint16_t n = static_cast<uint16_t>(length < qel::kWordAltBytes ? length : qel::kWordAltBytes);
    std::vector<uint8_t> copy(word, word + n);
    std::vector<uint8_t> marks(qel::kWordAltBytes, 0);
    uint16_t counter = 0;
    Check(qel::PrefixMatch(&record, copy.data(), n, &counter) <= n);
    counter = 0;
    Check(qel::SuffixMatch(&record, copy.data(), n, &counter) <= n);
    qel::DoubleLettersMark(copy.data(), n, marks.data());
    qel::LetterGroupsMark(&record, copy.data(), n, marks.data());
    std::memset(record.marks, 0, qel::kWordAltBytes);
    qel::WordMorphologyMark(n, copy.data(), &record);

    // The whole word; a longer one is answered false untouched.
    std::memcpy(record.codes, word, n);
    record.length = static_cast<uint16_t>(length < 300 ? length : 300);
    uint16_t before = record.length;
    bool tried = qel::WordAlternativesTry(&record);
    if (before > qel::kWordAltBytes || before < qel::kWordAltMinCodes) {
        Check(!tried && record.length == before);
    } else {
        Check(record.length <= before);
    }
    return 0;
}
