#pragma once
// Release checks of a signed agent: its key list, the .info's signature, its
// expiry and the file pins. Pure functions of bytes and values that the caller
// fetched and read; the signature itself is checked by an injected function
// (the system's crypto in the stub, the builder's own in host tools), so these
// rules are the same everywhere.
//
// Formats, which other tools write too:
//   public key  the uncompressed P-256 point 0x04 || X || Y (65 bytes) as 130
//               hex digits of either case;
//   key list    auto-update record item 5: zero to four keys separated by ",";
//   signature   <InfoFile>.sig, DER SEQUENCE { INTEGER r, INTEGER s }: ECDSA
//               P-256 over the SHA-256 of the .info's exact bytes;
//   .info       [NewSetup] SHA256OfUpdateFile, [AutoInform] SHA256OfInformFile
//               (64 hex digits), [General] Expires=YYYY-MM-DD (UTC, last valid day).
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "util/Digest.h"

using TPublicKey = std::array<uint8_t, 65>;     // 0x04 || X || Y
using TRawSignature = std::array<uint8_t, 64>;  // r || s, big-endian, 32 bytes each
constexpr size_t kMaxReleaseKeys = 4;

// Why a release was refused; the agent writes them after "Release refused: ".
constexpr char kRefusedSignatureMissing[] = "signature missing";
constexpr char kRefusedSignatureInvalid[] = "signature invalid";
constexpr char kRefusedExpiredOn[] = "expired on ";  // followed by YYYY-MM-DD
constexpr char kRefusedExpiryUnreadable[] = "expiry date unreadable";
constexpr char kRefusedHashMissing[] = "hash missing";
constexpr char kRefusedHashMismatch[] = "hash mismatch";

// Exactly 130 hex digits whose first byte is 0x04. Whether the point lies on
// the curve is left to the verifier, which refuses a key that does not.
bool ParsePublicKey(const std::string& hex, TPublicKey& key);

struct TKeyList {
  bool isSigned = false;         // item 5 holds anything but blanks
  std::vector<TPublicKey> keys;  // empty when the list was refused: such an agent verifies nothing
  std::string error;             // why the list was refused, "" when fine
};
// Blanks around entries are allowed; an empty entry, more than four keys or a
// bad key refuses the whole list, so that a damaged list fails closed.
TKeyList ParseKeyList(const std::string& item5);

// Strict DER: one SEQUENCE of two INTEGERs with short-form lengths, minimal
// and non-negative, 0 < r, s < n (the group order), nothing after it.
bool DerSignatureToRaw(const std::string& der, TRawSignature& raw);
// Minimal DER of r and s, byte for byte as other ECDSA tools write it.
std::string RawSignatureToDer(const TRawSignature& raw);

struct TCivilDate {
  int year = 0, month = 0, day = 0;
};
// Exactly YYYY-MM-DD (year 0001..9999) naming a real day of the Gregorian calendar.
bool ParseReleaseDate(const std::string& text, TCivilDate& date);
std::string ReleaseDateText(const TCivilDate& date);  // "2026-03-01"
int64_t DaysFromCivil(const TCivilDate& date);        // days since 1970-01-01
TCivilDate CivilFromDays(int64_t days);

struct TSignedInfo {  // what a signed agent fetched and read
  TDigest infoDigest{};            // SHA-256 of the .info bytes as fetched
  bool signatureFetched = false;   // the .sig arrived
  std::string signature;           // its bytes
  std::string expires;             // [General] Expires as read; "" = no expiry
  bool autoInform = false;         // a notice release: the inform pin counts, else the update pin
  std::string updateHash, informHash;
};
// True when key signed digest (raw r || s); false for a key it cannot use.
using TVerifyFn = std::function<bool(const TPublicKey&, const TDigest&, const TRawSignature&)>;
struct TReleaseVerdict {
  bool ok = false;
  std::string reason;  // one of the texts above, "" when ok
};
// In order: a signature arrived and is not empty (signature missing); it
// parses and one of keys verifies it (signature invalid; always so with no
// keys); Expires, when given, reads as a date (expiry date unreadable) that
// todayUtc is not after (expired on YYYY-MM-DD); the pin of the release's
// file is 64 hex digits (hash missing: a malformed pin could never match, so
// it is refused here, before anything is downloaded).
TReleaseVerdict CheckSignedInfo(const std::vector<TPublicKey>& keys, const TSignedInfo& info,
                                const TCivilDate& todayUtc, const TVerifyFn& verify);
// The downloaded update (or notice, for autoInform) file against its pin:
// hash mismatch when the digest differs.
TReleaseVerdict CheckReleaseFile(const TSignedInfo& info, const TDigest& fileDigest);
