// Explicit little- and big-endian readers and writers over byte buffers. Every
// file format of the engine goes through these: a reader never reads past its
// buffer, it latches a failure instead and answers zeros from then on, so a
// caller checks ok() once after a run of fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace qel {

enum class ByteOrder { kLittle, kBig };

class ByteReader {
public:
    ByteReader(std::span<const uint8_t> data, ByteOrder order) : data_(data), order_(order) {}

    bool ok() const { return ok_; }
    size_t position() const { return pos_; }
    size_t size() const { return data_.size(); }
    size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }
    ByteOrder order() const { return order_; }
    void set_order(ByteOrder order) { order_ = order; }

    // Moves to an absolute offset; an offset past the end fails the reader.
    void Seek(size_t offset) {
        if (offset > data_.size()) {
            ok_ = false;
        } else {
            pos_ = offset;
        }
    }
    void Skip(size_t count) { Seek(count > data_.size() - pos_ ? data_.size() + 1 : pos_ + count); }

    uint8_t U8() {
        uint8_t v = 0;
        Take(&v, 1);
        return v;
    }
    uint16_t U16() { return static_cast<uint16_t>(Unsigned(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Unsigned(4)); }
    int16_t S16() { return static_cast<int16_t>(U16()); }
    int32_t S32() { return static_cast<int32_t>(U32()); }

    // Copies count bytes out; on failure the output is zero-filled.
    void Bytes(void* out, size_t count) { Take(out, count); }
    // A view of the next count bytes, or an empty view (and failure).
    std::span<const uint8_t> View(size_t count) {
        if (!ok_ || count > data_.size() - pos_) {
            ok_ = false;
            return {};
        }
        auto v = data_.subspan(pos_, count);
        pos_ += count;
        return v;
    }

private:
    void Take(void* out, size_t count) {
        if (!ok_ || count > data_.size() - pos_) {
            ok_ = false;
            std::memset(out, 0, count);
            return;
        }
        std::memcpy(out, data_.data() + pos_, count);
        pos_ += count;
    }
    uint64_t Unsigned(size_t width) {
        uint8_t b[8] = {};
        Take(b, width);
        uint64_t v = 0;
        for (size_t i = 0; i < width; ++i) {
            size_t k = order_ == ByteOrder::kLittle ? width - 1 - i : i;
            v = (v << 8) | b[k];
        }
        return v;
    }

    std::span<const uint8_t> data_;
    ByteOrder order_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Appends fields to a growing byte vector; Put* at an offset patches bytes
// already written (for offsets known only later).
class ByteWriter {
public:
    explicit ByteWriter(ByteOrder order) : order_(order) {}

    const std::vector<uint8_t>& bytes() const { return buf_; }
    std::vector<uint8_t>& bytes() { return buf_; }
    size_t size() const { return buf_.size(); }

    void U8(uint8_t v) { buf_.push_back(v); }
    void U16(uint16_t v) { Unsigned(v, 2); }
    void U32(uint32_t v) { Unsigned(v, 4); }
    void S16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void S32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void Bytes(const void* data, size_t count) {
        const auto* p = static_cast<const uint8_t*>(data);
        buf_.insert(buf_.end(), p, p + count);
    }
    void Fill(uint8_t value, size_t count) { buf_.insert(buf_.end(), count, value); }

    // Overwrites at an offset inside what was written; answers false when the
    // field does not fit.
    bool PutU16(size_t offset, uint16_t v) { return Put(offset, v, 2); }
    bool PutU32(size_t offset, uint32_t v) { return Put(offset, v, 4); }

private:
    void Encode(uint64_t v, size_t width, uint8_t* out) const {
        for (size_t i = 0; i < width; ++i) {
            size_t shift = 8 * (order_ == ByteOrder::kLittle ? i : width - 1 - i);
            out[i] = static_cast<uint8_t>(v >> shift);
        }
    }
    void Unsigned(uint64_t v, size_t width) {
        uint8_t b[8];
        Encode(v, width, b);
        buf_.insert(buf_.end(), b, b + width);
    }
    bool Put(size_t offset, uint64_t v, size_t width) {
        if (offset > buf_.size() || width > buf_.size() - offset) {
            return false;
        }
        Encode(v, width, buf_.data() + offset);
        return true;
    }

    ByteOrder order_;
    std::vector<uint8_t> buf_;
};

}  // namespace qel
