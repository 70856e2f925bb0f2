// Helpers of Markora's tests: files as bytes, side records made in code and
// small TIFF files.
#pragma once

#include "mark_file.h"
#include "side_records.h"
#include "thumb_record.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace markora_test {

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// A thumbnail record whose picture encodes the page and a seed, so records
// of different pages differ.
inline std::vector<uint8_t> ThumbRecord(int page, int seed) {
    markora::ThumbPicture p;
    p.width = 20 + seed % 5;
    p.height = 14 + page;
    p.info = {2480 + seed, 3508 + page, 300, 300};
    const size_t row = (static_cast<size_t>(p.width) + 7) / 8;
    p.black_rows.assign(row * static_cast<size_t>(p.height), 0);
    for (int y = 0; y < p.height; ++y) {
        const int x = (y * 3 + seed) % p.width;
        p.black_rows[static_cast<size_t>(y) * row + static_cast<size_t>(x / 8)] |=
            static_cast<uint8_t>(0x80 >> (x % 8));
    }
    return markora::EncodeThumbRecord(page, p);
}

inline std::vector<uint8_t> MarksRecord(int page, const std::string& payload) {
    std::vector<uint8_t> r(markora::kSideHeaderSize + payload.size());
    markora::EncodeSideHeader({markora::kMarksRecord, static_cast<int16_t>(page),
                               static_cast<int32_t>(payload.size())},
                              r.data());
    std::copy(payload.begin(), payload.end(), r.begin() + markora::kSideHeaderSize);
    return r;
}

// A mark file of one red line whose ends encode the seed.
inline std::string LineMarkFile(int seed) {
    markora::MarkRecordData r;
    r.type = markora::kLineMark;
    r.colour = 0x0000FF;
    r.width = 3;
    r.points = {{10 + seed, 20}, {100 + seed, 60}};
    const auto bytes = markora::EncodeMarkFile({r});
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace markora_test
