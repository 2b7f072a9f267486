/*
 * Tests vault::base64 as a strict, padded codec over the standard alphabet. Encoding pads to a
 * multiple of four, and decoding gives back every byte value. Any non-canonical input is refused
 * with the decoder's message, which names the bad symbol and its offset, the length, or the
 * padding.
 */
#include "vault/base64.hpp"

#include <gtest/gtest.h>

namespace {

namespace base64 = vault::base64;

TEST(Base64, EncodesPaddedAndRoundTrips) {
  struct Case {
    std::string bytes, text;
  };
  // Each case is encoded and then decoded again. + and / come from the standard alphabet, while
  // the URL-safe - and _ are refused below.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {std::string("\0\xFF\xFE", 3), "AP/+"},
      {"\xFB\xEF", "++8="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64::encode(c.bytes), c.text);
    auto decoded = base64::decode(c.text);
    ASSERT_TRUE(decoded) << c.text << ": " << decoded.error().text();
    EXPECT_EQ(*decoded, c.bytes);
  }
  // All 256 byte values survive an encode followed by a decode.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(*base64::decode(base64::encode(all)), all);
}

TEST(Base64, RefusesNonCanonicalInputWithTheDecodersMessage) {
  struct Case {
    std::string text, message;
  };
  // Zh== and Zm9= set bits that the last symbol leaves unused. For example, f encodes only as
  // Zg==, since h differs from g in the low bits, so these are refused as not canonical.
  const Case cases[] = {
      {"Zm9v\nYmFy", "Invalid symbol 10, offset 4."},
      {"Zm 9v", "Invalid symbol 32, offset 2."},
      {"Zm9-", "Invalid symbol 45, offset 3."},
      {"Zm9_", "Invalid symbol 95, offset 3."},
      {"Zg==Zg==", "Invalid symbol 61, offset 2."},
      {"=Zg=", "Invalid symbol 61, offset 0."},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zm9vY===", "Invalid input length: 5"},
      {"Z", "Invalid input length: 1"},
      {"Zg", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm8==", "Invalid padding"},
      {"Zm9v=", "Invalid padding"},
      {"====", "Invalid padding"},
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
  };
  // Every refusal has the refused kind and carries the decoder's text unchanged.
  for (const auto& c : cases) {
    auto decoded = base64::decode(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error(), error::Error::refused(c.message)) << c.text;
  }
}

}  // namespace
