// The leading-bit tables, built at compile time, and the run converters.
#include "analysis/bit_tables.h"

namespace qel {
namespace {

// Walks the runs of a row, calling emit(start, end) for each.
template <typename Emit>
void RunsWalk(const uint8_t* row, uint32_t start_pixel, uint16_t byte_count, Emit&& emit) {
    uint32_t p = start_pixel;
    bool open = false;
    uint32_t run_start = 0;
    // Each turn of the inner loop eats one stretch of equal bits. For 0x3C: two zeros open a run
    // at p + 2, filling them gives 0xFC, six ones close it at p + 6, and clearing those leaves 0,
    // which ends the byte.
    for (uint32_t i = 0; i < byte_count; ++i) {
        uint8_t b = row[i];
        for (;;) {
            if (!open) {
                uint8_t z = kLeadingZeroBits[b];
                if (z == 8) {
                    break;
                }
                run_start = p + z;
                // The bits already passed are set to ones so that the next lookup counts from the
                // top of the byte and yields the end of the run, not its length.
                b = static_cast<uint8_t>(b | kHighBitsMask[z]);
                open = true;
            } else {
                uint8_t o = kLeadingOneBits[b];
                // All ones to the end of the byte: the run stays open and the next byte continues
                // it.
                if (o == 8) {
                    break;
                }
                emit(run_start, p + o);
                b = static_cast<uint8_t>(b & kLowBitsMask[o]);
                open = false;
            }
        }
        p += 8;
    }
    // A run that reaches the last byte's end is closed at the first pixel after it.
    if (open) {
        emit(run_start, p);
    }
}

}  // namespace

uint16_t LayoutRowToRuns(uint16_t* out, const uint8_t* row, uint16_t start_column,
                         uint16_t byte_count) {
    uint16_t n = 0;
    RunsWalk(row, uint32_t{start_column} * 8, byte_count, [&](uint32_t s, uint32_t e) {
        out[2 * n] = static_cast<uint16_t>(s);
        out[2 * n + 1] = static_cast<uint16_t>(e);
        ++n;
    });
    return n;
}

uint16_t LongRunsCount(const uint8_t* row, uint16_t byte_count, uint16_t length) {
    uint16_t n = 0;
    RunsWalk(row, 0, byte_count, [&](uint32_t s, uint32_t e) {
        if (e - s > length) {
            ++n;
        }
    });
    return n;
}

uint32_t BitCountBytes(const uint8_t* row, uint32_t byte_count) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < byte_count; ++i) {
        n += kBitCountTable[row[i]];
    }
    return n;
}

}  // namespace qel
