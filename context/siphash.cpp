/*
 * Computes SipHash-1-3 with a 128-bit result. The keyed state absorbs the data as 8-byte
 * little-endian words with one round each, then two finalisations of three rounds each yield the
 * two output words.
 */
#include "context/siphash.hpp"

#include <bit>
#include <cstddef>

namespace context {
namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void compress(std::uint64_t block) {
    v3 ^= block;
    round();
    v0 ^= block;
  }

  void finalize_rounds() {
    round();
    round();
    round();
  }

  std::uint64_t fold() const { return v0 ^ v1 ^ v2 ^ v3; }
};

std::uint64_t load_le(const unsigned char* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return value;
}

}  // namespace

SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  SipState s{0x736f6d6570736575ULL ^ k0, 0x646f72616e646f6dULL ^ k1, 0x6c7967656e657261ULL ^ k0,
             0x7465646279746573ULL ^ k1};
  s.v1 ^= 0xee;

  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  // Whole 8-byte words are compressed here; the 0 to 7 bytes left go into the last block.
  const std::size_t full = data.size() / 8 * 8;
  for (std::size_t i = 0; i < full; i += 8) s.compress(load_le(bytes + i, 8));

  // The last block carries the low byte of the length in its top byte.
  const std::uint64_t last =
      load_le(bytes + full, data.size() - full) | (std::uint64_t{data.size() & 0xff} << 56);
  // An 11-byte input compresses one full word, then its last 3 bytes with 11 in the top byte; an
  // empty input compresses only the length byte, which is 0.
  s.compress(last);

  s.v2 ^= 0xee;
  s.finalize_rounds();
  SipHash128 out;
  out.first = s.fold();
  s.v1 ^= 0xdd;
  s.finalize_rounds();
  out.second = s.fold();
  return out;
}

}  // namespace context
