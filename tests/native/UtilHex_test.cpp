/*
 * Checks that HexText writes lowercase digits, and that ParseHexBytes and DigestMatchesHex accept
 * only the exact number of hex digits, in either case, with nothing before, after or between them.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "util/Hex.h"

TEST(Hex, RoundTripsAndRefusesAnythingButExactDigits) {
  const uint8_t bytes[] = {0x00, 0x9f, 0xA0, 0xff};
  EXPECT_EQ(HexText(bytes, 4), "009fa0ff");
  uint8_t back[4] = {};
  ASSERT_TRUE(ParseHexBytes("009FA0ff", back, 4));
  EXPECT_EQ(0, memcmp(back, bytes, 4));

  const char* const bad[] = {"", "009fa0f", "009fa0ff0", "009fa0fg", " 09fa0ff", "0x9fa0ff", "009fa0f-"};
  for (const char* text : bad) {
    uint8_t out[4] = {1, 2, 3, 4};
    EXPECT_FALSE(ParseHexBytes(text, out, 4)) << text;
    // out starts as 1, 2, 3, 4, so any partial write before rejection shows up.
    EXPECT_EQ(out[0], 1) << "a refused text leaves the output alone: " << text;
  }
}

#include "util/Digest.h"

TEST(Hex, PinnedDigestMatchesOnlyItsExactSpelling) {
  TDigest d{};
  for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(i * 7 + 1);
  const std::string hex = HexText(d.data(), d.size());
  std::string upper = hex;
  for (char& c : upper) c = char(toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(DigestMatchesHex(d, hex));
  EXPECT_TRUE(DigestMatchesHex(d, upper));
  std::string flipped = hex;
  // Changes only the last digit, so a compare that stops early would miss it.
  flipped[63] = flipped[63] == '0' ? '1' : '0';
  const std::string rows[] = {"", hex.substr(0, 62), hex + "0", " " + hex, hex + " ", flipped, std::string(64, '*')};
  for (const std::string& row : rows) EXPECT_FALSE(DigestMatchesHex(d, row)) << row;
}
