/*
 * Gives AssetTable its lookup: get finds an entry through the perfect-hash map and decompresses it
 * with decompress_brotli. Decompression feeds the compressed bytes through a fixed 4096-byte input
 * buffer and drains a 4096-byte output buffer on every pass. It returns bytes only for a stream
 * that ends exactly where the input ends, and returns nothing on a decoder error or truncated
 * input.
 */
#include "context/asset_table.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <brotli/decode.h>

namespace context {
namespace {

constexpr std::size_t kBufferSize = 4096;

// Destroys the decoder on every return path of decompress_brotli.
struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> decompress_brotli(std::string_view compressed) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> out;
  // The compressed size is only a starting guess; output is normally larger and the vector grows.
  out.reserve(compressed.size());
  std::array<std::uint8_t, kBufferSize> in_buffer;
  std::array<std::uint8_t, kBufferSize> out_buffer;
  std::size_t consumed = 0;
  std::size_t available_in = 0;
  const std::uint8_t* next_in = in_buffer.data();

  for (;;) {
    // The input buffer is refilled only after the decoder has used every byte of the previous
    // chunk.
    if (available_in == 0 && consumed < compressed.size()) {
      available_in = std::min(kBufferSize, compressed.size() - consumed);
      std::memcpy(in_buffer.data(), compressed.data() + consumed, available_in);
      consumed += available_in;
      next_in = in_buffer.data();
    }
    std::size_t available_out = out_buffer.size();
    std::uint8_t* next_out = out_buffer.data();
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Output is appended before the result is examined, because each result, success included, may
    // have produced bytes in this pass.
    out.insert(out.end(), out_buffer.data(), next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean it is not the stream that was stored.
        if (available_in != 0 || consumed != compressed.size()) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The next pass starts with a fresh output buffer and the input still left.
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (consumed == compressed.size()) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view path) const {
  const AssetEntry* entry = files_.find(path);
  // A key that is absent or lands on another key's slot gives nothing without decompressing.
  if (!entry) return std::nullopt;
  return decompress_brotli(entry->compressed);
}

}  // namespace context
