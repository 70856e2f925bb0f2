// A small deterministic pseudo-random generator (SplitMix64) and helpers, so
// that a page made with a given seed has the same bytes on every machine and
// with every standard library.
#pragma once

#include <cstdint>

namespace pagerender {

class Prng {
  public:
    explicit Prng(uint64_t seed) : state_(seed) {}

    uint64_t Next() {
        state_ += 0x9E3779B97F4A7C15ULL;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // Uniform in [0, bound); bound must be positive. The tiny modulo bias is
    // irrelevant for page noise and keeps the sequence simple to reproduce.
    uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(Next() % bound); }

    // Uniform in [0, 1) with 53 bits.
    double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }

    // True with probability p.
    bool Chance(double p) { return Unit() < p; }

  private:
    uint64_t state_;
};

// A seed for one independent stream (one page element, one noise pass),
// derived from the page seed so that streams do not depend on each other's use.
inline uint64_t StreamSeed(uint64_t page_seed, uint64_t stream) {
    Prng mix(page_seed ^ (stream * 0xD1B54A32D192ED03ULL));
    return mix.Next();
}

}  // namespace pagerender
