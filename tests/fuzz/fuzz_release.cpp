// Release checks and key files on arbitrary bytes: .sig files, key lists,
// expiry dates, the verdict on a fetched .info, and the key file readers.
// Valid encodings are rare in random bytes, so each reader also gets valid
// ones with a few edits from the input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/ReleaseCheck.h"
#include "tools/pack/PackKeys.h"
#include "util/Hex.h"
#include "util/Text.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

const uint8_t kOrder[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                            0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

bool InRange(const uint8_t* v) {
  return std::any_of(v, v + 32, [](uint8_t b) { return b != 0; }) && std::memcmp(v, kOrder, 32) < 0;
}

// One to three edits of valid, read from in at at: a count byte, then
// (position, value) pairs; a position byte of 0xFF cuts the text there instead.
std::string Edited(std::string valid, const std::string& in, size_t at) {
  if (at >= in.size()) return valid;
  const size_t end = std::min(in.size(), at + 1 + 2 * (1 + uint8_t(in[at]) % 3));
  for (size_t i = at + 1; i + 1 < end && !valid.empty(); i += 2) {
    const size_t pos = uint8_t(in[i]) % valid.size();
    if (uint8_t(in[i]) == 0xFF) valid.resize(pos);
    else valid[pos] = in[i + 1];
  }
  return valid;
}

TRawSignature RawFrom(const std::string& in) {
  TRawSignature raw{};
  std::memcpy(raw.data(), in.data(), std::min(in.size(), raw.size()));
  return raw;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// A YYYY-MM-DD text from four input bytes: years 0..3999, months 0..12 and
// days 0..31, so that most are dates, some not.
std::string ShapedDate(const std::string& in) {
  auto b = [&](size_t i) { return i < in.size() ? uint8_t(in[i]) : 0; };
  return PaddedInt((b(0) << 8 | b(1)) % 4000, 4) + "-" + PaddedInt(b(2) % 13, 2) + "-" + PaddedInt(b(3) % 32, 2);
}

void Signatures(const std::string& in) {
  TRawSignature raw;
  if (DerSignatureToRaw(in, raw)) Check(RawSignatureToDer(raw) == in, "a parsed signature re-encodes to its bytes");

  // Any r and s encode; the encoding parses back exactly when both are in range.
  const TRawSignature chosen = RawFrom(in);
  const std::string der = RawSignatureToDer(chosen);
  const bool valid = InRange(chosen.data()) && InRange(chosen.data() + 32);
  Check(DerSignatureToRaw(der, raw) == valid, "range decides");
  if (valid) Check(raw == chosen, "signature round trip");

  const std::string edited = Edited(der, in, in.size() > 7 ? in.size() - 7 : 0);
  if (DerSignatureToRaw(edited, raw)) Check(RawSignatureToDer(raw) == edited, "edited signature re-encodes");
}

void Keys(const std::string& in) {
  TPublicKey key;
  if (ParsePublicKey(in, key)) Check(HexText(key.data(), key.size()) == Lower(in) && key[0] == 4, "key round trip");

  // Lists of zero to five entries, mostly good keys, some cut, empty, or
  // with another separator.
  std::string list;
  const std::string good = "04" + std::string(128, 'a');
  const size_t entries = in.empty() ? 0 : uint8_t(in[0]) % 6;
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t c = i + 1 < in.size() ? uint8_t(in[i + 1]) : 0;
    if (i) list += (c & 0x70) == 0x70 ? ";" : ",";
    if (c & 1) list += " \t";
    list += (c & 0x0E) == 0x0E ? good.substr(0, 129) : (c & 0x0E) == 0x0C ? "" : good;
  }
  for (const std::string& text : {in, list}) {
    const TKeyList l = ParseKeyList(text);
    Check(l.keys.size() <= kMaxReleaseKeys, "at most four keys");
    Check(l.isSigned == !Trim(text).empty(), "signed means something but blanks");
    Check(l.error.empty() == (!l.isSigned || !l.keys.empty()), "a signed list has keys or an error, never both");
    for (const TPublicKey& k : l.keys) Check(k[0] == 4, "uncompressed keys only");
    if (!l.keys.empty())
      Check(size_t(std::count(text.begin(), text.end(), ',')) + 1 == l.keys.size(), "one key per entry");
  }
}

void Dates(const std::string& in) {
  for (const std::string& text : {in, ShapedDate(in)}) {
    TCivilDate date;
    if (!ParseReleaseDate(text, date)) continue;
    Check(ReleaseDateText(date) == text, "date text round trip");
    const int64_t days = DaysFromCivil(date);
    const TCivilDate back = CivilFromDays(days), next = CivilFromDays(days + 1);
    Check(back.year == date.year && back.month == date.month && back.day == date.day, "day number round trip");
    TCivilDate parsed;
    if (next.year <= 9999)
      Check(ParseReleaseDate(ReleaseDateText(next), parsed) && DaysFromCivil(parsed) == days + 1,
            "the next day is a real day");
  }
}

void Verdict(const std::string& in, uint8_t selector) {
  TSignedInfo info;
  info.signatureFetched = selector & 1;
  info.signature = selector & 2 ? RawSignatureToDer(RawFrom(in)) : in.substr(0, 80);
  info.expires = selector & 4 ? (in.size() > 10 && in[10] & 1 ? in.substr(0, 10) : ShapedDate(in)) : "";
  info.autoInform = selector & 8;
  info.updateHash = selector & 16 ? HexText(in + std::string(32, '\0')).substr(0, 64) : in;
  info.informHash = selector & 32 ? Lower(info.updateHash) : "";
  std::vector<TPublicKey> keys(selector >> 6);
  for (TPublicKey& k : keys) k.fill(uint8_t(selector));
  int calls = 0;
  const TVerifyFn verify = [&](const TPublicKey& k, const TDigest&, const TRawSignature& raw) {
    ++calls;
    return ((k[1] ^ raw[63]) & 1) == 0;
  };
  const TReleaseVerdict v = CheckSignedInfo(keys, info, {2026, 3, 1}, verify);
  Check(v.ok == v.reason.empty(), "a refusal has a reason");
  Check(v.ok || v.reason == kRefusedSignatureMissing || v.reason == kRefusedSignatureInvalid ||
            v.reason == kRefusedExpiryUnreadable || v.reason == kRefusedHashMissing ||
            v.reason.compare(0, std::strlen(kRefusedExpiredOn), kRefusedExpiredOn) == 0,
        "known reasons only");
  TRawSignature raw;
  if (v.ok)
    Check(info.signatureFetched && DerSignatureToRaw(info.signature, raw) && calls > 0, "accepted means verified");
  Check(calls <= int(keys.size()), "each key at most once");
}

void KeyFiles(const std::string& in, uint8_t selector) {
  TPrivateKey d;
  TPublicKey pub;
  bool hasPublic = false;
  std::string der, error;
  // The whole readers on the raw text; random bytes rarely get as far as the
  // curve arithmetic, which would make this slow.
  ReadPrivateKeyPem(in, d, pub, error);
  ReadPublicKeyPem(in, pub, error);
  PemBlock("-----BEGIN X-----\n" + in + "\n-----END X-----\n", "X", der, error);

  // The structure readers on edited valid keys (any bytes serve as the key:
  // these readers do no curve arithmetic).
  TPrivateKey d0;
  TPublicKey p0;
  for (size_t i = 0; i < 32; ++i) d0[i] = uint8_t(i * 37 + 1);
  p0[0] = 4;
  for (size_t i = 1; i < 65; ++i) p0[i] = uint8_t(i * 11);
  std::string pkcs8, spki;
  Check(PemBlock(PrivateKeyPem(d0, p0), "PRIVATE KEY", pkcs8, error), "our own private key file");
  Check(PemBlock(PublicKeyPem(p0), "PUBLIC KEY", spki, error), "our own public key file");
  // SEC1 is the key inside PKCS#8 (from byte 29) with its curve named.
  const std::string ecKey = pkcs8.substr(29);
  const std::string sec1 = "\x30\x77" + ecKey.substr(2, 37) +
                           std::string("\xA0\x0A\x06\x08\x2A\x86\x48\xCE\x3D\x03\x01\x07", 12) + ecKey.substr(39);
  Check(ParsePrivateKeyDer(sec1, true, d, pub, hasPublic, error) && d == d0 && pub == p0, "SEC1 template");

  const bool isSec1 = selector & 1;
  const std::string edited = Edited(selector & 2 ? spki : isSec1 ? sec1 : pkcs8, in, 0);
  if (selector & 2) {
    if (ParsePublicKeyDer(edited, pub, error)) Check(pub[0] == 4, "uncompressed point");
  } else if (ParsePrivateKeyDer(edited, isSec1, d, pub, hasPublic, error) && hasPublic) {
    TPrivateKey d2;
    TPublicKey pub2;
    bool has2 = false;
    Check(PemBlock(PrivateKeyPem(d, pub), "PRIVATE KEY", der, error) &&
              ParsePrivateKeyDer(der, false, d2, pub2, has2, error) && d2 == d && pub2 == pub && has2,
          "private key round trip");
  }
  // Armour and base64 on their own.
  Check(PemBlock(PemText("X", edited), "X", der, error) == !edited.empty(), "armour round trip");
  if (!edited.empty()) Check(der == edited, "base64 round trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  const std::string in(reinterpret_cast<const char*>(data) + 1, size - 1);
  Signatures(in);
  Keys(in);
  Dates(in);
  Verdict(in, selector);
  KeyFiles(in, selector);
  return 0;
}
