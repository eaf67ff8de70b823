// Generated payloads for the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kavrin::bench {

// Text-like bytes that Deflate shrinks to about a third, never the same twice.
inline std::string filler(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = "etaoin shrdlu,.\n"[x & 15];
  }
  return out;
}

}  // namespace kavrin::bench
