#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "error/error.hpp"

// Standard Base64 (A-Z, a-z, 0-9, "+", "/") with "=" padding, strict in what it accepts.
namespace vault::base64 {

// Always padded.
std::string encode(std::string_view bytes);

// Accepts only canonical input: the alphabet, then exactly the padding the length needs, and
// zero unused bits in the last symbol. On failure the error is Error::Refused carrying the
// decoder's message (offsets and lengths in bytes, counted from 0):
//   "Invalid symbol {byte value}, offset {offset}."  a byte outside the alphabet, or a "=" that is
//                                                    not part of the final run of padding
//   "Invalid input length: {symbols}"                the symbols leave a single one in the last
//                                                    group of four
//   "Invalid padding"                                padding missing, too short or too long
//   "Invalid last symbol {byte value}, offset {offset}."  non-zero unused low bits
error::Result<std::string> decode(std::string_view text);

}  // namespace vault::base64
