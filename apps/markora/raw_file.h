// Positioned reads and writes over a file descriptor, the way the side-file
// and TIFF-tag code needs them: every read is exact (a short read is a
// failure), every write is whole, and a process-wide hook can fail the n-th
// write so that tests can prove a failing save loses nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace markora {

class RawFile {
  public:
    enum class Mode { kRead, kReadWrite, kCreateExclusive };
    RawFile() = default;
    ~RawFile();
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;
    RawFile(RawFile&& other) noexcept;
    RawFile& operator=(RawFile&& other) noexcept;

    // kCreateExclusive makes a new file (0600) and fails when the name exists.
    bool Open(const std::string& path, Mode mode);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();
    // False when the close reported a failure (a full disk shows up here too).
    bool CloseChecked();

    uint64_t Size() const;
    bool ReadAt(uint64_t offset, void* buffer, size_t length) const;
    bool WriteAt(uint64_t offset, const void* buffer, size_t length);
    // Appends at the current end; the offset written at goes to *where.
    bool Append(const void* buffer, size_t length, uint64_t* where = nullptr);
    bool Truncate(uint64_t length);
    bool Sync();

  private:
    int fd_ = -1;
};

// Copies length bytes from source at offset to the end of destination, in
// pieces of at most 1,024 bytes.
bool CopyFileRange(const RawFile& source, RawFile& destination, uint64_t offset, uint64_t length);

// Test hook: the n-th write from now fails (0 switches the hook off).
void SetRawWriteFailAfter(uint32_t n);

// Little-endian field helpers.
inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
    PutU16(p, static_cast<uint16_t>(v));
    PutU16(p + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace markora
