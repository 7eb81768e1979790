/*
 * Turns the text and bytes a signed agent fetched into checked values, and judges a release with
 * them. Key lists become arrays of 65-byte points, DER signatures become 64-byte r || s pairs (and
 * back again), and Expires dates become day counts. CheckSignedInfo applies these in order:
 * signature, then expiry, then the syntax of the pin. The ECDSA verification itself is handed to
 * the caller's function. CheckReleaseFile later compares the downloaded file's digest with the
 * same pin that CheckSignedInfo accepted.
 */
#include "agent/ReleaseCheck.h"

#include <algorithm>
#include <cstring>

#include "util/Hex.h"
#include "util/Text.h"

namespace {

// The order n of the P-256 group: r and s must lie below it.
const uint8_t kOrder[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                            0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

// The INTEGER at der[at], right-aligned into out. Any length of 0x80 or more
// (long form) is refused along with everything above 33 bytes.
bool ReadInteger(const std::string& der, size_t& at, uint8_t* out) {
  if (der.size() - at < 2 || der[at] != 0x02) return false;
  size_t len = uint8_t(der[at + 1]);
  at += 2;
  // 33 bytes leaves room for one leading zero before a 32-byte value whose top bit is set.
  if (len == 0 || len > 33 || der.size() - at < len) return false;
  const uint8_t* v = reinterpret_cast<const uint8_t*>(der.data()) + at;
  at += len;
  if (v[0] & 0x80) return false;                               // negative
  if (len > 1 && v[0] == 0 && !(v[1] & 0x80)) return false;    // a zero byte it does not need
  // Drops the one permitted sign byte. For example, 00 9A followed by 31 more bytes becomes 32
  // bytes, and a lone 00 becomes length 0 and is copied as nothing.
  if (v[0] == 0) ++v, --len;
  // A 33-byte value that did not start with a zero byte is still too long.
  if (len > 32) return false;
  std::memset(out, 0, 32);
  if (len) std::memcpy(out + 32 - len, v, len);
  // Zero is refused. On equal-length big-endian arrays memcmp orders values numerically, so this
  // keeps 0 < value < n.
  return std::any_of(out, out + 32, [](uint8_t b) { return b != 0; }) && std::memcmp(out, kOrder, 32) < 0;
}

void WriteInteger(std::string& der, const uint8_t* v) {
  // At most 31 leading zeros are skipped, so the value zero still writes one byte.
  size_t skip = 0;
  while (skip < 31 && v[skip] == 0) ++skip;
  // A set top bit would read as negative, so a zero byte goes before it. A value whose only
  // nonzero byte is a final 0x80 gives 02 02 00 80.
  const bool pad = v[skip] & 0x80;
  der += char(0x02);
  der += char(32 - skip + pad);
  if (pad) der += char(0);
  der.append(reinterpret_cast<const char*>(v + skip), 32 - skip);
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1..12; ParseReleaseDate checks the month before it calls this.
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

TReleaseVerdict Refused(std::string reason) { return {false, std::move(reason)}; }

}  // namespace

bool ParsePublicKey(const std::string& hex, TPublicKey& key) {
  TPublicKey parsed;
  // Parses into a local array, so key is written only on success.
  if (!ParseHexBytes(hex, parsed.data(), parsed.size()) || parsed[0] != 0x04) return false;
  key = parsed;
  return true;
}

TKeyList ParseKeyList(const std::string& item5) {
  TKeyList list;
  // A blank item 5 means an unsigned agent: no keys and no error.
  list.isSigned = !Trim(item5).empty();
  if (!list.isSigned) return list;
  std::vector<TPublicKey> keys;
  size_t from = 0;
  for (;;) {
    const size_t comma = item5.find(',', from);
    // Each entry runs to the next comma or to the end. A trailing comma yields an empty last
    // entry, so "A," is refused at entry 2.
    const std::string entry = Trim(item5.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    TPublicKey key;
    if (entry.empty()) {
      list.error = "empty entry in the key list";
      return list;
    }
    // Checked before the next entry is parsed, so a fifth entry is refused whatever it holds.
    if (keys.size() == kMaxReleaseKeys) {
      list.error = "more than " + std::to_string(kMaxReleaseKeys) + " keys";
      return list;
    }
    if (!ParsePublicKey(entry, key)) {
      list.error = "key " + std::to_string(keys.size() + 1) + " is not 130 hex digits starting with 04";
      return list;
    }
    keys.push_back(key);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  // keys is moved in only after every entry has passed, so a refused list keeps its keys empty.
  list.keys = std::move(keys);
  return list;
}

bool DerSignatureToRaw(const std::string& der, TRawSignature& raw) {
  // At most 2 + 2 * 35 bytes, so the sequence's length is always short form.
  if (der.size() < 2 || der[0] != 0x30 || size_t(uint8_t(der[1])) != der.size() - 2) return false;
  TRawSignature parsed;
  size_t at = 2;
  // The two INTEGERs must fill the sequence exactly; any byte left after s refuses the signature.
  if (!ReadInteger(der, at, parsed.data()) || !ReadInteger(der, at, parsed.data() + 32) || at != der.size())
    return false;
  raw = parsed;
  return true;
}

std::string RawSignatureToDer(const TRawSignature& raw) {
  std::string body;
  WriteInteger(body, raw.data());
  WriteInteger(body, raw.data() + 32);
  return std::string(1, char(0x30)) + char(body.size()) + body;
}

bool ParseReleaseDate(const std::string& text, TCivilDate& date) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int part[3] = {0, 0, 0};
  // p moves to the next part at each dash, so "2026-03-01" gives part = {2026, 3, 1}.
  for (size_t i = 0, p = 0; i < text.size(); ++i) {
    if (i == 4 || i == 7) {
      ++p;
      continue;
    }
    if (text[i] < '0' || text[i] > '9') return false;
    part[p] = part[p] * 10 + (text[i] - '0');
  }
  // The month is checked before DaysInMonth indexes its table. "2025-02-29" fails because 2025 is
  // not a leap year.
  if (part[0] < 1 || part[1] < 1 || part[1] > 12 || part[2] < 1 || part[2] > DaysInMonth(part[0], part[1]))
    return false;
  date = {part[0], part[1], part[2]};
  return true;
}

std::string ReleaseDateText(const TCivilDate& date) {
  return PaddedInt(date.year, 4) + "-" + PaddedInt(date.month, 2) + "-" + PaddedInt(date.day, 2);
}

// Day counting in 400-year eras, which repeat exactly (146,097 days each),
// from a year that starts on 1 March so that the leap day comes last.
int64_t DaysFromCivil(const TCivilDate& date) {
  // January and February count as months 10 and 11 of the previous year, so 1970-01-01 is computed
  // with y = 1969.
  const int64_t y = int64_t(date.year) - (date.month <= 2);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // doy counts from 1 March. For March 1 it gives (153 * 0 + 2) / 5 + 0 = 0, and for January 1 it
  // gives (153 * 10 + 2) / 5 = 306.
  const int64_t doy = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01: era 4, yoe 369, doe 135080, and 4 * 146097 + 135080 = 719468, so that day
  // returns 0.
  return era * 146097 + doe - 719468;
}

TCivilDate CivilFromDays(int64_t days) {
  const int64_t z = days + 719468;
  // Floors rather than truncates, so day counts before 0000-03-01 land in era -1.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int month = int(mp < 10 ? mp + 3 : mp - 9);
  // Months 1 and 2 belong to the next civil year, which undoes the shift made in DaysFromCivil.
  return {int(yoe + era * 400 + (month <= 2)), month, int(doy - (153 * mp + 2) / 5 + 1)};
}

TReleaseVerdict CheckSignedInfo(const std::vector<TPublicKey>& keys, const TSignedInfo& info,
                                const TCivilDate& todayUtc, const TVerifyFn& verify) {
  if (!info.signatureFetched || info.signature.empty()) return Refused(kRefusedSignatureMissing);
  TRawSignature raw;
  // verify is called for each key in turn until one accepts; an empty key list never calls it and
  // so always refuses.
  if (!DerSignatureToRaw(info.signature, raw) ||
      std::none_of(keys.begin(), keys.end(), [&](const TPublicKey& k) { return verify(k, info.infoDigest, raw); }))
    return Refused(kRefusedSignatureInvalid);
  if (!info.expires.empty()) {
    TCivilDate last;
    if (!ParseReleaseDate(info.expires, last)) return Refused(kRefusedExpiryUnreadable);
    // Comparing day counts makes Expires the last valid day: today equal to it passes, and the
    // next day refuses.
    if (DaysFromCivil(todayUtc) > DaysFromCivil(last)) return Refused(kRefusedExpiredOn + ReleaseDateText(last));
  }
  TDigest pin;
  // The parsed bytes are not kept; only the pin for this release kind must read as 64 hex digits.
  if (!ParseHexBytes(info.autoInform ? info.informHash : info.updateHash, pin.data(), pin.size()))
    return Refused(kRefusedHashMissing);
  return {true, ""};
}

TReleaseVerdict CheckReleaseFile(const TSignedInfo& info, const TDigest& fileDigest) {
  // Picks the pin the same way as CheckSignedInfo, so a release that passed there is compared
  // against a pin already known to be well-formed.
  if (!DigestMatchesHex(fileDigest, info.autoInform ? info.informHash : info.updateHash))
    return Refused(kRefusedHashMismatch);
  return {true, ""};
}
