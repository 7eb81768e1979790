// The system's crypto as the stub uses it: SHA-256 of known texts however
// they are fed, P-256 signatures that verify and ones that must not, and
// random bytes.
#include "util/Cng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "util/Hex.h"

namespace {

std::string Sha256Hex(TByteHasher& h) {
  TDigest d{};
  if (!h.Final(d)) return "failed";
  return HexText(d.data(), d.size());
}

TDigest FromHex(const std::string& hex) {
  TDigest d{};
  EXPECT_TRUE(ParseHexBytes(hex, d.data(), d.size()));
  return d;
}

// RFC 6979, A.2.5: the P-256 key and the signature of "sample" with SHA-256.
const char kPublicX[] = "60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6";
const char kPublicY[] = "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299";
const char kSigR[] = "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716";
const char kSigS[] = "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8";

}  // namespace

TEST(Cng, Sha256OfKnownTextsWhateverThePieces) {
  const std::string million(1000000, 'a');
  const struct {
    std::string text;
    const char* hex;
  } rows[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  TCngSha256 hasher;
  ASSERT_TRUE(hasher.Ready());
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text.substr(0, 10));
    hasher.Reset();
    hasher.Update(r.text.data(), uint32_t(r.text.size()));
    EXPECT_EQ(Sha256Hex(hasher), r.hex);
    // The same bytes in uneven pieces, on the same object after a Reset.
    hasher.Reset();
    hasher.Update("junk that Reset forgets", 23);
    hasher.Reset();
    const size_t pieces[] = {1, 63, 64, 65, 4097, 0, 65536};
    size_t at = 0;
    for (size_t i = 0; at < r.text.size(); ++i) {
      const size_t n = std::min(pieces[i % 7], r.text.size() - at);
      hasher.Update(r.text.data() + at, uint32_t(n));
      at += n;
    }
    EXPECT_EQ(Sha256Hex(hasher), r.hex);
  }
  // A finished hash gives no second digest until it is reset.
  hasher.Reset();
  hasher.Update("abc", 3);
  EXPECT_EQ(Sha256Hex(hasher), rows[1].hex);
  hasher.Update("abc", 3);
  EXPECT_EQ(Sha256Hex(hasher), "failed");
}

TEST(Cng, P256SignatureVerifiesAndAFlippedBitDoesNot) {
  uint8_t pub[65];
  pub[0] = 0x04;
  ASSERT_TRUE(ParseHexBytes(kPublicX, pub + 1, 32));
  ASSERT_TRUE(ParseHexBytes(kPublicY, pub + 33, 32));
  uint8_t sig[64];
  ASSERT_TRUE(ParseHexBytes(kSigR, sig, 32));
  ASSERT_TRUE(ParseHexBytes(kSigS, sig + 32, 32));
  TCngSha256 hasher;
  hasher.Update("sample", 6);
  TDigest digest{};
  ASSERT_TRUE(hasher.Final(digest));
  EXPECT_EQ(digest, FromHex("af2bdbe1aa9b6ec1e2ade1d694f41fc71a831d0268e9891562113d8a62add1bf"));

  EXPECT_TRUE(CngVerifyP256(pub, digest, sig));
  const struct {
    const char* what;
    int part;  // 0 signature, 1 digest, 2 key
    size_t byte;
  } rows[] = {{"r", 0, 0}, {"s", 0, 63}, {"digest", 1, 17}, {"X", 2, 5}, {"Y", 2, 64}, {"point form", 2, 0}};
  for (const auto& r : rows) {
    uint8_t p[65], s[64];
    std::memcpy(p, pub, sizeof p);
    std::memcpy(s, sig, sizeof s);
    TDigest d = digest;
    if (r.part == 0) s[r.byte] ^= 0x01;
    if (r.part == 1) d[r.byte] ^= 0x80;
    if (r.part == 2) p[r.byte] ^= 0x01;
    EXPECT_FALSE(CngVerifyP256(p, d, s)) << r.what;
  }
}

TEST(Cng, RandomFillsExactlyTheBytesAskedFor) {
  uint8_t a[40], b[40];
  std::memset(a, 0xA5, sizeof a);
  std::memset(b, 0xA5, sizeof b);
  ASSERT_TRUE(CngRandom(a, 32));
  ASSERT_TRUE(CngRandom(b, 32));
  EXPECT_NE(std::memcmp(a, b, 32), 0);
  for (size_t i = 32; i < sizeof a; ++i) EXPECT_EQ(a[i], 0xA5) << i;  // nothing past n
  EXPECT_TRUE(CngRandom(a, 0));
}
