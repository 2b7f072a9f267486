#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads the signed 16-bit little-endian samples of an `onPcm` chunk.
inline std::vector<std::int16_t> pcm_samples(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::int16_t> samples;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    samples.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return samples;
}
