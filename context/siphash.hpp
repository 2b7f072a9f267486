#pragma once

#include <cstdint>
#include <string_view>

namespace context {

// The two 64-bit output words of SipHash with a 128-bit result.
struct SipHash128 {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  friend bool operator==(const SipHash128&, const SipHash128&) = default;
};

// SipHash-1-3 with 128-bit output (one compression round per block, three finalisation rounds)
// over the bytes of `data`, keyed with (k0, k1).
SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view data);

}  // namespace context
