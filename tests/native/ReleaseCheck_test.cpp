// The release checks of a signed agent: key lists, the .sig reader, expiry
// dates and the verdict on a fetched .info, with the builder's P-256 as the
// verifier.
#include <gtest/gtest.h>

#include <ctime>

#include "agent/ReleaseCheck.h"
#include "tools/pack/P256.h"
#include "tools/pack/Sha256.h"
#include "util/Hex.h"

namespace {

// The output is sized to half the digits, and a parse failure fails the running test.
std::string Unhex(const std::string& hex) {
  std::string out(hex.size() / 2, '\0');
  EXPECT_TRUE(ParseHexBytes(hex, reinterpret_cast<uint8_t*>(&out[0]), out.size())) << hex;
  return out;
}

// Builds a DER INTEGER: tag 0x02, a one-byte length and the bytes exactly as given. No zero byte
// is added, so rows supply "00" themselves to test padding rules. Int("7f") gives 02 01 7f.
std::string Int(const std::string& valueHex) {
  return "\x02" + std::string(1, char(valueHex.size() / 2)) + Unhex(valueHex);
}
// Builds a DER SEQUENCE the same way, with tag 0x30 and a one-byte length. Every body used here is
// shorter than 128 bytes.
std::string Seq(const std::string& body) { return "\x30" + std::string(1, char(body.size())) + body; }

// n is the bound r and s must stay below. The rows "r = n - 1" and "r = n" check each side of it.
const std::string kN = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
const std::string kNMinus1 = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550";
// kLow starts with byte 0x1d and encodes as a plain 32-byte INTEGER. kHigh starts with 0xf5 and
// needs a leading zero byte, or strict DER reads it as negative.
const std::string kLow = "1d565f4f2d30930c530c13207322895daae2bd06efe4f4f61d707d1c78ec0283";   // high bit clear
const std::string kHigh = "f5e46c62328ed200a9c7ede177243939d67bee0446ef1c3b22247eb942865873";  // high bit set

// The uncompressed point of the key with scalar 1 (the generator) as 130 hex digits.
const std::string kKeyG =
    "046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
    "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";

}  // namespace

TEST(ReleaseKeys, PublicKeyIsAnUncompressedPointIn130HexDigits) {
  TPublicKey key{};
  ASSERT_TRUE(ParsePublicKey(kKeyG, key));
  // HexText writes lowercase, so this is a round trip of the lowercase text. Uppercase is accepted
  // on input too.
  EXPECT_EQ(HexText(key.data(), key.size()), kKeyG);
  std::string upper = kKeyG;
  for (char& c : upper) c = char(toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(ParsePublicKey(upper, key));

  const std::string bad[] = {
      "",
      kKeyG.substr(0, 129),                   // 129 digits
      kKeyG + "0",                            // 131
      kKeyG.substr(0, 128),                   // 64 bytes: no prefix byte
      "02" + kKeyG.substr(2),                 // compressed prefixes, and others
      "03" + kKeyG.substr(2),
      "00" + kKeyG.substr(2),
      "05" + kKeyG.substr(2),
      kKeyG.substr(0, 64) + "g" + kKeyG.substr(65),
      " " + kKeyG.substr(1),
      "0x" + kKeyG.substr(2),
  };
  for (const std::string& text : bad) {
    TPublicKey out{};
    // A successful parse writes the prefix byte 0x04 here, so the value 0x77 reveals any write at
    // all.
    out[0] = 0x77;
    EXPECT_FALSE(ParsePublicKey(text, out)) << text;
    EXPECT_EQ(out[0], 0x77) << "refused text leaves the key alone: " << text;
  }
}

TEST(ReleaseKeys, KeyListRefusesAnyBadEntryWhole) {
  std::string k[5];
  // Each key is a well-formed 130-digit "04" point, and the keys differ from one another.
  for (int i = 0; i < 5; ++i) k[i] = "04" + std::string(128, char('1' + i));
  struct Row {
    std::string item5;
    bool isSigned;
    size_t keys;  // 0 with isSigned: refused
  } rows[] = {
      {"", false, 0},
      {"  \t ", false, 0},
      {k[0], true, 1},
      {" " + k[0] + " , " + k[1] + "\t", true, 2},
      {k[0] + "," + k[1] + "," + k[2] + "," + k[3], true, 4},
      {k[0] + "," + k[0], true, 2},  // the same key twice does no harm
      {k[0] + "," + k[1] + "," + k[2] + "," + k[3] + "," + k[4], true, 0},  // five
      {k[0] + ",", true, 0},
      {"," + k[0], true, 0},
      {k[0] + ", ," + k[1], true, 0},
      {",", true, 0},
      {k[0] + ";" + k[1], true, 0},
      {k[0] + " " + k[1], true, 0},
      {k[0] + "," + k[1].substr(1), true, 0},
      {k[0] + ",02" + k[1].substr(2), true, 0},
  };
  for (const Row& row : rows) {
    const TKeyList list = ParseKeyList(row.item5);
    EXPECT_EQ(list.isSigned, row.isSigned) << row.item5;
    EXPECT_EQ(list.keys.size(), row.keys) << row.item5;
    // An error is set exactly when the text named keys but none were accepted. A blank entry means
    // the agent is unsigned and has no error.
    EXPECT_EQ(list.error.empty(), !row.isSigned || row.keys > 0) << row.item5 << ": " << list.error;
  }
  const TKeyList two = ParseKeyList(k[1] + "," + k[0]);
  ASSERT_EQ(two.keys.size(), 2u);
  EXPECT_EQ(HexText(two.keys[0].data(), 65), k[1]) << "keys keep their order";
}

TEST(ReleaseSignature, StrictDerOnly) {
  // The bytes are 30 45, then a 34-byte r (02 20 and 32 bytes) and a 35-byte s (02 21 00 and 32
  // bytes), 71 bytes in all.
  const std::string good = Seq(Int(kLow) + Int("00" + kHigh));
  struct Row {
    const char* what;
    std::string der;
    bool ok;
  } rows[] = {
      {"32-byte r, padded s", good, true},
      {"padded r, 32-byte s", Seq(Int("00" + kHigh) + Int(kLow)), true},
      {"small values", Seq(Int("01") + Int("7f")), true},
      {"small value with its needed zero", Seq(Int("0080") + Int("01")), true},
      {"r = n - 1", Seq(Int("00" + kNMinus1) + Int("01")), true},
      {"s = n - 1", Seq(Int("01") + Int("00" + kNMinus1)), true},
      {"r = n", Seq(Int("00" + kN) + Int("01")), false},
      {"s = n", Seq(Int("01") + Int("00" + kN)), false},
      {"r = 2^256 - 1", Seq(Int("00" + std::string(64, 'f')) + Int("01")), false},
      {"r = 0", Seq(Int("00") + Int("01")), false},
      {"s = 0", Seq(Int("01") + Int("00")), false},
      {"empty integer", Seq(Int("") + Int("01")), false},
      {"zero byte not needed", Seq(Int("00" + kLow) + Int("01")), false},
      {"zero byte not needed, short", Seq(Int("0001") + Int("01")), false},
      {"negative r (missing zero byte)", Seq(Int(kHigh) + Int("01")), false},
      {"negative s", Seq(Int("01") + Int("80")), false},
      {"34-byte integer", Seq(Int("0000" + kHigh) + Int("01")), false},
      {"long-form sequence length", "\x30\x81" + std::string(1, char(good.size() - 2)) + good.substr(2), false},
      {"long-form integer length", Seq("\x02\x81\x01\x01" + Int("01")), false},
      {"indefinite length", "\x30\x80" + good.substr(2) + std::string(2, '\0'), false},
      {"trailing byte", good + '\0', false},
      {"extra integer", Seq(Int("01") + Int("01") + Int("01")), false},
      {"one integer", Seq(Int("01")), false},
      {"set instead of sequence", "\x31" + good.substr(1), false},
      {"bit string instead of integer", Seq("\x03\x01\x01" + Int("01")), false},
      {"sequence length one too long", "\x30" + std::string(1, char(good.size() - 1)) + good.substr(2), false},
      {"sequence length one too short", "\x30" + std::string(1, char(good.size() - 3)) + good.substr(2), false},
      {"empty", "", false},
  };
  for (const Row& row : rows) {
    TRawSignature raw;
    // The filled bytes show whether a refused input wrote into raw.
    raw.fill(0x5A);
    EXPECT_EQ(DerSignatureToRaw(row.der, raw), row.ok) << row.what;
    // A re-encoding equal to the input shows that only minimal encodings are accepted.
    if (row.ok) EXPECT_EQ(RawSignatureToDer(raw), row.der) << "re-encodes to the same bytes: " << row.what;
    else EXPECT_EQ(raw[0], 0x5A) << "refused input leaves raw alone: " << row.what;
  }
  TRawSignature raw;
  // Every proper prefix, from 0 to 70 bytes, must be refused.
  for (size_t cut = 0; cut < good.size(); ++cut) EXPECT_FALSE(DerSignatureToRaw(good.substr(0, cut), raw)) << cut;
  ASSERT_TRUE(DerSignatureToRaw(good, raw));
  // Raw holds r then s, 32 bytes each, with the DER zero byte dropped.
  EXPECT_EQ(HexText(raw.data(), 64), kLow + kHigh);
}

TEST(ReleaseDate, OnlyRealDaysInOneSpelling) {
  struct Row {
    const char* text;
    bool ok;
  } rows[] = {
      {"2026-03-01", true}, {"2028-02-29", true},  {"2000-02-29", true},  {"0001-01-01", true},
      {"9999-12-31", true}, {"2026-02-29", false}, {"1900-02-29", false}, {"2026-04-31", false},
      {"2026-13-01", false}, {"2026-00-10", false}, {"2026-01-00", false}, {"0000-01-01", false},
      {"2026-3-1", false},   {"20260301", false},   {"2026/03/01", false}, {" 2026-03-01", false},
      {"2026-03-01 ", false}, {"+026-03-01", false}, {"2026-03-0a", false}, {"2026-03-01T00", false},
      {"", false},
  };
  for (const Row& row : rows) {
    // Year 7 survives only if a refused text leaves the date untouched.
    TCivilDate date{7, 7, 7};
    EXPECT_EQ(ParseReleaseDate(row.text, date), row.ok) << row.text;
    // An accepted text prints back in exactly the same spelling.
    if (row.ok) EXPECT_EQ(ReleaseDateText(date), row.text);
    else EXPECT_EQ(date.year, 7) << row.text;
  }
}

TEST(ReleaseDate, DayNumbersAgreeWithTheCLibraryAndRoundTrip) {
  EXPECT_EQ(DaysFromCivil({1970, 1, 1}), 0);
  // Days are counted from 1970-01-01, so earlier dates are negative.
  EXPECT_EQ(DaysFromCivil({1, 1, 1}), -719162);
  EXPECT_EQ(DaysFromCivil({9999, 12, 31}), 2932896);
  // 1900 to 2100 against the C library's own calendar.
  for (int64_t days = -25567; days <= 47482; ++days) {
    // Midnight UTC of that day, which gmtime_r splits into calendar fields.
    const time_t t = time_t(days * 86400);
    tm parts{};
    ASSERT_NE(gmtime_r(&t, &parts), nullptr);
    const TCivilDate want{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
    const TCivilDate got = CivilFromDays(days);
    ASSERT_TRUE(got.year == want.year && got.month == want.month && got.day == want.day) << days;
    ASSERT_EQ(DaysFromCivil(want), days);
  }
  // Round-trips every day from 0001-01-01 to 9999-12-31.
  for (int64_t days = -719162; days <= 2932896; ++days) ASSERT_EQ(DaysFromCivil(CivilFromDays(days)), days);
}

namespace {

// CRLF line ends are part of the signed bytes.
const char kInfo[] =
    "[NewSetup]\r\nVersionNew=2\r\nNameOfUpdateFile=Product_v2.exe\r\nSizeOfUpdateFile=1234\r\n"
    "SHA256OfUpdateFile=00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\r\n";

// Only the last byte differs, so Scalar(1) and Scalar(2) give different key pairs.
TPrivateKey Scalar(uint8_t last) {
  TPrivateKey d{};
  d[0] = 0x4B, d[31] = last;
  return d;
}

TPublicKey PublicOf(const TPrivateKey& d) {
  TPublicKey pub{};
  EXPECT_TRUE(P256PublicKey(d, pub));
  return pub;
}

// Signs the SHA-256 digest of bytes and returns the DER form that a .sig file holds.
std::string Sign(const TPrivateKey& d, const std::string& bytes) {
  TRawSignature raw;
  EXPECT_TRUE(P256Sign(d, Sha256(bytes), raw));
  return RawSignatureToDer(raw);
}

}  // namespace

TEST(ReleaseVerdict, OnlyASignedCurrentPinnedInfoPasses) {
  const TPrivateKey a = Scalar(1), b = Scalar(2);
  const TPublicKey keyA = PublicOf(a), keyB = PublicOf(b);
  const std::string info = kInfo;
  std::string changed = info;
  // Turns "1234" into "2234", a one-byte change.
  changed[changed.find("1234")] = '2';
  // The pin only needs the form of 64 hex digits; no file is hashed against it here.
  const std::string pin(64, 'A'), byA = Sign(a, info), byB = Sign(b, info);
  std::string flipped = byA;
  // Byte 10 lies inside the 32- or 33-byte r, so the DER still parses and only the verification
  // fails.
  flipped[10] ^= 0x01;
  const TCivilDate today{2026, 3, 1};

  struct Row {
    const char* what;
    std::vector<TPublicKey> keys;
    std::string signed_;  // bytes whose digest the agent computed
    bool fetched;
    std::string signature, expires;
    bool autoInform;
    std::string updateHash, informHash;
    std::string reason;  // "" = accepted
  } rows[] = {
      {"signed, pinned, no expiry", {keyA}, info, true, byA, "", false, pin, "", ""},
      {"expires today", {keyA}, info, true, byA, "2026-03-01", false, pin, "", ""},
      {"expired yesterday", {keyA}, info, true, byA, "2026-02-28", false, pin, "", "expired on 2026-02-28"},
      {"expiry across a leap day", {keyA}, info, true, byA, "2028-02-29", false, pin, "", ""},
      {"unreadable expiry", {keyA}, info, true, byA, "2026-02-30", false, pin, "", "expiry date unreadable"},
      {"no .sig", {keyA}, info, false, "", "", false, pin, "", "signature missing"},
      {"empty .sig", {keyA}, info, true, "", "", false, pin, "", "signature missing"},
      {"other key", {keyB}, info, true, byA, "", false, pin, "", "signature invalid"},
      {"no usable keys", {}, info, true, byA, "", false, pin, "", "signature invalid"},
      {"rotation: second key", {keyB, keyA}, info, true, byA, "", false, pin, "", ""},
      {"rotation: first key", {keyB, keyA}, info, true, byB, "", false, pin, "", ""},
      {"one byte of the .info changed", {keyA}, changed, true, byA, "", false, pin, "", "signature invalid"},
      {"flipped signature bit", {keyA}, info, true, flipped, "", false, pin, "", "signature invalid"},
      {"not DER", {keyA}, info, true, byA + '\0', "", false, pin, "", "signature invalid"},
      {"not DER at all", {keyA}, info, true, "signature", "", false, pin, "", "signature invalid"},
      {"no update pin", {keyA}, info, true, byA, "", false, "", pin, "hash missing"},
      {"short update pin", {keyA}, info, true, byA, "", false, pin.substr(1), "", "hash missing"},
      {"pin with a blank", {keyA}, info, true, byA, "", false, " " + pin.substr(1), "", "hash missing"},
      {"notice pinned", {keyA}, info, true, byA, "", true, "", pin, ""},
      {"notice without its pin", {keyA}, info, true, byA, "", true, pin, "", "hash missing"},
      // The first failing check names the refusal.
      {"missing before expired", {keyA}, info, false, "", "2020-01-01", false, "", "", "signature missing"},
      {"invalid before expired", {keyB}, info, true, byA, "2020-01-01", false, "", "", "signature invalid"},
      {"expired before hash", {keyA}, info, true, byA, "2020-01-01", false, "", "", "expired on 2020-01-01"},
  };
  for (const Row& row : rows) {
    TSignedInfo in;
    // The check sees only this digest, so a row whose bytes differ from what was signed gets
    // another digest.
    in.infoDigest = Sha256(row.signed_);
    in.signatureFetched = row.fetched;
    in.signature = row.signature;
    in.expires = row.expires;
    in.autoInform = row.autoInform;
    in.updateHash = row.updateHash;
    in.informHash = row.informHash;
    // Each key is tried, so any listed key that verifies lets the row pass, as the rotation rows
    // show. An expiry date equal to today still passes.
    const TReleaseVerdict v = CheckSignedInfo(row.keys, in, today, P256Verify);
    EXPECT_EQ(v.ok, row.reason.empty()) << row.what;
    EXPECT_EQ(v.reason, row.reason) << row.what;
  }
}

TEST(ReleaseVerdict, FileMustMatchTheReleasesOwnPin) {
  const TDigest update = Sha256(std::string("update")), notice = Sha256(std::string("notice"));
  TSignedInfo in;
  in.updateHash = HexText(update.data(), update.size());
  in.informHash = HexText(notice.data(), notice.size());
  // Without autoInform the file is compared with the update pin; with it, the notice pin is used.
  // An empty pin matches nothing.
  EXPECT_TRUE(CheckReleaseFile(in, update).ok);
  EXPECT_EQ(CheckReleaseFile(in, notice).reason, "hash mismatch");
  in.autoInform = true;
  EXPECT_TRUE(CheckReleaseFile(in, notice).ok);
  EXPECT_EQ(CheckReleaseFile(in, update).reason, "hash mismatch");
  in.informHash = "";
  EXPECT_EQ(CheckReleaseFile(in, notice).reason, "hash mismatch");
}
