// The builder's own SHA-256, P-256 ECDSA and key files: published test
// vectors, hostile key files, and both directions with the openssl command
// line, which vendors may use to make, sign and check releases instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

#include "agent/ReleaseCheck.h"
#include "tools/pack/P256.h"
#include "tools/pack/PackKeys.h"
#include "tools/pack/PackProject.h"
#include "tools/pack/Sha256.h"
#include "util/Hex.h"
#include "util/Text.h"

namespace fs = std::filesystem;

namespace {

std::string Hex(const TDigest& d) { return HexText(d.data(), d.size()); }
template <size_t N>
std::string Hex(const std::array<uint8_t, N>& a) {
  return HexText(a.data(), N);
}

template <size_t N>
std::array<uint8_t, N> Array(const std::string& hex) {
  std::array<uint8_t, N> a{};
  EXPECT_TRUE(ParseHexBytes(hex, a.data(), N)) << hex;
  return a;
}

std::string Bytes(const std::string& hex) {
  std::string out(hex.size() / 2, '\0');
  EXPECT_TRUE(ParseHexBytes(hex, reinterpret_cast<uint8_t*>(&out[0]), out.size())) << hex;
  return out;
}

// The P-256 / SHA-256 key of RFC 6979, appendix A.2.5.
const std::string kD = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
const std::string kQ =
    "0460fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
    "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299";
const std::string kN = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
const std::string kGx = "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296";
const std::string kGy = "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";

}  // namespace

TEST(Sha256, PublishedVectorsInAnySlicing) {
  const std::string million(1000000, 'a');
  struct Row {
    std::string message, digest;
  } rows[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Hex(Sha256(row.message)), row.digest) << row.message.size();
    // Pieces that straddle block ends in every way, through the transfer loop's interface.
    TSha256 h;
    TByteHasher& hasher = h;
    hasher.Update("junk", 4);
    hasher.Reset();
    for (size_t at = 0, step = 1; at < row.message.size(); at += step, step = step * 7 % 130 + 1)
      hasher.Update(row.message.data() + at, uint32_t(std::min(step, row.message.size() - at)));
    TDigest d{};
    ASSERT_TRUE(hasher.Final(d));
    EXPECT_EQ(Hex(d), row.digest);
    ASSERT_TRUE(hasher.Final(d));
    EXPECT_EQ(Hex(d), row.digest) << "a second Final gives the same digest";
  }
}

TEST(Sha256, HmacVectors) {
  struct Row {
    std::string key, message, mac;
  } rows[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const Row& row : rows) EXPECT_EQ(Hex(HmacSha256(row.key.data(), row.key.size(), row.message)), row.mac);
}

TEST(P256, KnownKeyNoncesAndSignatures) {
  const TPrivateKey d = Array<32>(kD);
  TPublicKey q{};
  ASSERT_TRUE(P256PublicKey(d, q));
  EXPECT_EQ(Hex(q), kQ);
  struct Row {
    std::string message, k, r, s;
  } rows[] = {
      {"sample", "a6e3c57dd01abe90086538398355dd4c3b17aa873382b0f24d6129493d8aad60",
       "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716",
       "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8"},
      {"test", "d16b6ae827f17175e040871a1c7ec3500192c4c92677336ec2537acaee0008e0",
       "f1abb023518351cd71d881567b1ea663ed3efcf6c5132b354f28d3b0b7d38367",
       "019f4113742a2b14bd25926b49c649155f267e60d3814b4c0cc84250e46f0083"},
  };
  for (const Row& row : rows) {
    const TDigest digest = Sha256(row.message);
    EXPECT_EQ(Hex(P256Nonce(d, digest)), row.k);
    TRawSignature sig{};
    ASSERT_TRUE(P256Sign(d, digest, sig));
    EXPECT_EQ(Hex(sig), row.r + row.s) << row.message;
    EXPECT_TRUE(P256Verify(q, digest, sig));
  }
}

TEST(P256, ScalarEdgesAndInvalidKeys) {
  // 1, 2 and n - 1 exercise the lowest and highest bits of the ladder and the
  // addition formula's doubling and inverse cases.
  TPrivateKey d{};
  TPublicKey q{};
  d[31] = 1;
  ASSERT_TRUE(P256PublicKey(d, q));
  EXPECT_EQ(Hex(q), "04" + kGx + kGy);
  d[31] = 2;
  ASSERT_TRUE(P256PublicKey(d, q));
  EXPECT_EQ(Hex(q).substr(2, 64), "7cf27b188d034f7e8a52380304b51ac3c08969e277f21b35a60b48fc47669978");
  d = Array<32>(kN);
  d[31] -= 1;
  ASSERT_TRUE(P256PublicKey(d, q));
  EXPECT_EQ(Hex(q), "04" + kGx + "b01cbd1c01e58065711814b583f061e9d431cca994cea1313449bf97c840ae0a")
      << "(n - 1) G = -G";

  q.fill(7);
  for (const std::string& bad : {std::string(64, '0'), kN, std::string(64, 'f')}) {
    EXPECT_FALSE(P256PublicKey(Array<32>(bad), q)) << bad;
    EXPECT_EQ(q[0], 7);
  }

  const std::string gy1 = kGy.substr(0, 63) + "6";  // y + 1: off the curve
  const std::string p = "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff";
  struct Row {
    std::string key;
    bool valid;
  } rows[] = {
      {"04" + kGx + kGy, true},       {kQ, true},
      {"04" + kGx + gy1, false},      {"04" + std::string(128, '0'), false},
      {"04" + p + kGy, false},        {"02" + kGx + kGy, false},
  };
  const TDigest digest = Sha256(std::string("sample"));
  TRawSignature sig{};
  ASSERT_TRUE(P256Sign(Array<32>(kD), digest, sig));
  for (const Row& row : rows) {
    EXPECT_EQ(P256IsValidPublicKey(Array<65>(row.key)), row.valid) << row.key;
    if (!row.valid) {
      EXPECT_FALSE(P256Verify(Array<65>(row.key), digest, sig)) << row.key;
    }
  }
}

TEST(P256, VerificationRefusesAnyChange) {
  const TPrivateKey d = Array<32>(kD);
  const TPublicKey q = Array<65>(kQ);
  const TDigest digest = Sha256(std::string("sample"));
  TRawSignature sig{};
  ASSERT_TRUE(P256Sign(d, digest, sig));
  for (size_t bit = 0; bit < 512; bit += 37) {
    TRawSignature flipped = sig;
    flipped[bit / 8] ^= uint8_t(1 << (bit % 8));
    EXPECT_FALSE(P256Verify(q, digest, flipped)) << "signature bit " << bit;
  }
  for (size_t bit = 0; bit < 256; bit += 29) {
    TDigest other = digest;
    other[bit / 8] ^= uint8_t(1 << (bit % 8));
    EXPECT_FALSE(P256Verify(q, other, sig)) << "digest bit " << bit;
  }
  TPublicKey otherKey{};
  TPrivateKey d2 = d;
  d2[31] ^= 1;
  ASSERT_TRUE(P256PublicKey(d2, otherKey));
  EXPECT_FALSE(P256Verify(otherKey, digest, sig));
  // r and s outside 1..n-1 are refused before any arithmetic.
  TRawSignature zero = sig, order = sig;
  std::fill(zero.begin(), zero.begin() + 32, 0);
  const TPrivateKey n = Array<32>(kN);
  std::copy(n.begin(), n.end(), order.begin() + 32);
  EXPECT_FALSE(P256Verify(q, digest, zero));
  EXPECT_FALSE(P256Verify(q, digest, order));
}

TEST(P256, GeneratedKeysSignAndVerify) {
  TPrivateKey d1{}, d2{};
  TPublicKey q1{}, q2{};
  std::string error;
  ASSERT_TRUE(P256GenerateKey(d1, q1, error)) << error;
  ASSERT_TRUE(P256GenerateKey(d2, q2, error)) << error;
  EXPECT_NE(d1, d2);
  EXPECT_TRUE(P256IsValidPublicKey(q1));
  const TDigest digest = Sha256(std::string("release"));
  TRawSignature sig{};
  ASSERT_TRUE(P256Sign(d1, digest, sig));
  EXPECT_TRUE(P256Verify(q1, digest, sig));
  EXPECT_FALSE(P256Verify(q2, digest, sig));
}

namespace {

std::string Tlv(uint8_t tag, const std::string& body) {
  std::string out(1, char(tag));
  if (body.size() >= 0x80) out += char(0x81);
  return out + char(body.size()) + body;
}

const std::string kOidEc = Bytes("06072a8648ce3d0201");
const std::string kOidP256 = Bytes("06082a8648ce3d030107");
const std::string kAlg = Tlv(0x30, kOidEc + kOidP256);

std::string PublicBits(const std::string& pointHex) { return Tlv(0x03, std::string(1, '\0') + Bytes(pointHex)); }

// SEC1 ECPrivateKey with an optional curve and public key.
std::string EcKey(const std::string& dHex, const std::string& curve, const std::string& pointHex) {
  return Tlv(0x30, Bytes("020101") + Tlv(0x04, Bytes(dHex)) + (curve.empty() ? "" : Tlv(0xA0, curve)) +
                       (pointHex.empty() ? "" : Tlv(0xA1, PublicBits(pointHex))));
}
std::string Pkcs8(const std::string& alg, const std::string& ecKey, const std::string& version = "020100") {
  return Tlv(0x30, Bytes(version) + alg + Tlv(0x04, ecKey));
}

}  // namespace

TEST(KeyFiles, WrittenFilesHaveTheStandardLayoutAndReadBack) {
  const TPrivateKey d = Array<32>(kD);
  const TPublicKey q = Array<65>(kQ);
  const std::string pem = PrivateKeyPem(d, q);
  EXPECT_EQ(pem, PemText("PRIVATE KEY", Pkcs8(kAlg, EcKey(kD, "", kQ))));
  EXPECT_EQ(PublicKeyPem(q), PemText("PUBLIC KEY", Tlv(0x30, kAlg + PublicBits(kQ))));
  EXPECT_EQ(pem.substr(0, 28), "-----BEGIN PRIVATE KEY-----\n");
  TPrivateKey d2{};
  TPublicKey q2{};
  std::string error;
  ASSERT_TRUE(ReadPrivateKeyPem(pem, d2, q2, error)) << error;
  EXPECT_EQ(d2, d);
  EXPECT_EQ(q2, q);
  ASSERT_TRUE(ReadPublicKeyPem(PublicKeyPem(q), q2, error)) << error;
  EXPECT_EQ(q2, q);
}

TEST(KeyFiles, PrivateKeyReaderIsStrict) {
  const std::string other = "04" + kGx + kGy;
  const std::string good = Pkcs8(kAlg, EcKey(kD, "", kQ));
  const std::string ecParams = "-----BEGIN EC PARAMETERS-----\nBggqhkjOPQMBBw==\n-----END EC PARAMETERS-----\n";
  std::string base64 = PemText("PRIVATE KEY", good);
  const std::string body = base64.substr(28, base64.size() - 28 - 26);
  struct Row {
    const char* what;
    std::string text;
    bool ok;
  } rows[] = {
      {"PKCS#8 as written", PemText("PRIVATE KEY", good), true},
      {"PKCS#8 with CRLF lines", ReplaceText(PemText("PRIVATE KEY", good), "\n", "\r\n"), true},
      {"PKCS#8 without the public key", PemText("PRIVATE KEY", Pkcs8(kAlg, EcKey(kD, "", ""))), true},
      {"PKCS#8 naming the curve inside too", PemText("PRIVATE KEY", Pkcs8(kAlg, EcKey(kD, kOidP256, kQ))), true},
      {"SEC1", PemText("EC PRIVATE KEY", EcKey(kD, kOidP256, kQ)), true},
      {"SEC1 after its parameters", ecParams + PemText("EC PRIVATE KEY", EcKey(kD, kOidP256, kQ)), true},
      {"text around the block", "key of 2026\n" + PemText("PRIVATE KEY", good) + "end\n", true},
      {"SEC1 without its curve", PemText("EC PRIVATE KEY", EcKey(kD, "", kQ)), false},
      {"another key's public part", PemText("PRIVATE KEY", Pkcs8(kAlg, EcKey(kD, "", other))), false},
      {"d = 0", PemText("PRIVATE KEY", Pkcs8(kAlg, EcKey(std::string(64, '0'), "", ""))), false},
      {"d = n", PemText("PRIVATE KEY", Pkcs8(kAlg, EcKey(kN, "", ""))), false},
      {"33-byte d", PemText("PRIVATE KEY", Pkcs8(kAlg, EcKey("00" + kD, "", ""))), false},
      {"empty d", PemText("PRIVATE KEY", Pkcs8(kAlg, EcKey("", "", ""))), false},
      {"version 1", PemText("PRIVATE KEY", Pkcs8(kAlg, EcKey(kD, "", kQ), "020101")), false},
      {"P-384", PemText("PRIVATE KEY", Pkcs8(Tlv(0x30, kOidEc + Bytes("06052b81040022")), EcKey(kD, "", kQ))), false},
      {"RSA", PemText("PRIVATE KEY", Pkcs8(Tlv(0x30, Bytes("06092a864886f70d0101010500")), EcKey(kD, "", kQ))), false},
      {"compressed public part",
       PemText("PRIVATE KEY", Pkcs8(kAlg, EcKey(kD, "", "02" + kQ.substr(2, 64)))), false},
      {"trailing byte", PemText("PRIVATE KEY", good + '\0'), false},
      {"extra field in the EC key",
       PemText("PRIVATE KEY", Pkcs8(kAlg, Tlv(0x30, Bytes("020101") + Tlv(0x04, Bytes(kD)) + Bytes("0500")))), false},
      {"long form for a short length",
       PemText("PRIVATE KEY", Pkcs8(kAlg, "\x30\x81" + EcKey(kD, "", kQ).substr(1))), false},
      {"length with a leading zero byte", PemText("PRIVATE KEY", "\x30\x82" + std::string(1, '\0') + good.substr(2)),
       false},
      {"truncated", PemText("PRIVATE KEY", good.substr(0, good.size() - 1)), false},
      {"encrypted", "-----BEGIN ENCRYPTED PRIVATE KEY-----\n" + body + "-----END ENCRYPTED PRIVATE KEY-----\n", false},
      {"with headers",
       "-----BEGIN EC PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n\n" + body + "-----END EC PRIVATE KEY-----\n", false},
      {"not base64", "-----BEGIN PRIVATE KEY-----\n" + body.substr(0, 10) + "*" + body.substr(11) +
                         "-----END PRIVATE KEY-----\n", false},
      {"no end line", "-----BEGIN PRIVATE KEY-----\n" + body, false},
      {"a public key", PublicKeyPem(Array<65>(kQ)), false},
      {"empty", "", false},
  };
  for (const Row& row : rows) {
    TPrivateKey d{};
    TPublicKey q{};
    d[0] = 0x55;
    std::string error;
    EXPECT_EQ(ReadPrivateKeyPem(row.text, d, q, error), row.ok) << row.what << ": " << error;
    if (row.ok) {
      EXPECT_EQ(Hex(d), kD) << row.what;
      EXPECT_EQ(Hex(q), kQ) << row.what;
    } else {
      EXPECT_FALSE(error.empty()) << row.what;
      EXPECT_EQ(d[0], 0x55) << "refused file leaves the key alone: " << row.what;
    }
  }
}

TEST(KeyFiles, PublicKeyReaderChecksThePoint) {
  const std::string offCurve = "04" + kGx + kGy.substr(0, 63) + "6";
  struct Row {
    const char* what;
    std::string der;
    bool ok;
  } rows[] = {
      {"as written", Tlv(0x30, kAlg + PublicBits(kQ)), true},
      {"off the curve", Tlv(0x30, kAlg + PublicBits(offCurve)), false},
      {"compressed", Tlv(0x30, kAlg + PublicBits("03" + kQ.substr(2, 64))), false},
      {"unused bits", Tlv(0x30, kAlg + Tlv(0x03, Bytes("01") + Bytes(kQ))), false},
      {"other curve", Tlv(0x30, Tlv(0x30, kOidEc + Bytes("06052b81040022")) + PublicBits(kQ)), false},
      {"trailing byte", Tlv(0x30, kAlg + PublicBits(kQ)) + '\0', false},
  };
  for (const Row& row : rows) {
    TPublicKey q{};
    std::string error;
    EXPECT_EQ(ReadPublicKeyPem(PemText("PUBLIC KEY", row.der), q, error), row.ok) << row.what << ": " << error;
    if (row.ok) {
      EXPECT_EQ(Hex(q), kQ);
    }
  }
}

namespace {

// Runs a shell command; its exit code, or -1 when it did not exit.
int Shell(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class OpensslInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("crypto_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ASSERT_EQ(Shell("openssl version"), 0) << "the openssl command is needed (tools/install-deps.sh installs it)";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return "'" + (dir_ / name).string() + "'"; }
  void Write(const std::string& name, const std::string& bytes) const {
    ASSERT_TRUE(WriteWholeFile((dir_ / name).string(), bytes));
  }
  std::string Read(const std::string& name) const {
    bool ok = false;
    const std::string bytes = ReadWholeFile((dir_ / name).string(), ok);
    EXPECT_TRUE(ok) << name;
    return bytes;
  }

  fs::path dir_;
};

}  // namespace

TEST_F(OpensslInterop, TheirKeysAndSignaturesWorkHere) {
  ASSERT_EQ(Shell("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + Path("k.pem")), 0);
  ASSERT_EQ(Shell("openssl pkey -in " + Path("k.pem") + " -pubout -out " + Path("p.pem")), 0);
  ASSERT_EQ(Shell("openssl ecparam -genkey -name prime256v1 -out " + Path("sec1.pem")), 0);
  ASSERT_EQ(Shell("openssl ec -in " + Path("sec1.pem") + " -pubout -out " + Path("sec1.pub.pem")), 0);
  TPrivateKey d{}, d1{};
  TPublicKey q{}, fromFile{}, q1{}, q1File{};
  std::string error;
  ASSERT_TRUE(ReadPrivateKeyPem(Read("k.pem"), d, q, error)) << error;
  ASSERT_TRUE(ReadPublicKeyPem(Read("p.pem"), fromFile, error)) << error;
  EXPECT_EQ(q, fromFile);
  ASSERT_TRUE(ReadPrivateKeyPem(Read("sec1.pem"), d1, q1, error)) << error;
  ASSERT_TRUE(ReadPublicKeyPem(Read("sec1.pub.pem"), q1File, error)) << error;
  EXPECT_EQ(q1, q1File);

  // openssl signs with random nonces: several signatures give integers of
  // several lengths.
  const std::string info = "[NewSetup]\r\nVersionNew=2\r\nSHA256OfUpdateFile=" + std::string(64, 'a') + "\r\n";
  Write("Product.info", info);
  const TDigest digest = Sha256(info);
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(Shell("openssl dgst -sha256 -sign " + Path("k.pem") + " -out " + Path("Product.info.sig") + " " +
                    Path("Product.info")),
              0);
    const std::string der = Read("Product.info.sig");
    TRawSignature raw{};
    ASSERT_TRUE(DerSignatureToRaw(der, raw)) << HexText(der);
    EXPECT_EQ(RawSignatureToDer(raw), der);
    EXPECT_TRUE(P256Verify(q, digest, raw));
    TSignedInfo signedInfo;
    signedInfo.infoDigest = digest;
    signedInfo.signatureFetched = true;
    signedInfo.signature = der;
    signedInfo.updateHash = std::string(64, 'a');
    EXPECT_TRUE(CheckSignedInfo({q1, q}, signedInfo, {2026, 1, 1}, P256Verify).ok);
  }
}

TEST_F(OpensslInterop, OurKeysAndSignaturesWorkThere) {
  TPrivateKey d{};
  TPublicKey q{};
  std::string error;
  ASSERT_TRUE(P256GenerateKey(d, q, error)) << error;
  const std::string keyPem = PrivateKeyPem(d, q), pubPem = PublicKeyPem(q);
  Write("k.pem", keyPem);
  Write("p.pem", pubPem);
  ASSERT_EQ(Shell("openssl pkey -in " + Path("k.pem") + " -check -noout"), 0);
  ASSERT_EQ(Shell("openssl ec -pubin -in " + Path("p.pem") + " -noout"), 0);
  // Re-encoded by openssl, both files come out byte for byte as we wrote them.
  ASSERT_EQ(Shell("openssl pkey -in " + Path("k.pem") + " -out " + Path("k2.pem")), 0);
  EXPECT_EQ(Read("k2.pem"), keyPem);
  ASSERT_EQ(Shell("openssl pkey -in " + Path("k.pem") + " -pubout -out " + Path("p2.pem")), 0);
  EXPECT_EQ(Read("p2.pem"), pubPem);

  const std::string info = "[NewSetup]\r\nVersionNew=3\r\n";
  Write("Product.info", info);
  Write("Changed.info", info + " ");
  TRawSignature raw{};
  ASSERT_TRUE(P256Sign(d, Sha256(info), raw));
  Write("Product.info.sig", RawSignatureToDer(raw));
  EXPECT_EQ(Shell("openssl dgst -sha256 -verify " + Path("p.pem") + " -signature " + Path("Product.info.sig") + " " +
                  Path("Product.info")),
            0);
  EXPECT_EQ(Shell("openssl dgst -sha256 -verify " + Path("p.pem") + " -signature " + Path("Product.info.sig") + " " +
                  Path("Changed.info")),
            1)
      << "openssl really checks: other bytes fail";
}
