#pragma once
// Signed releases, the builder's side: the public keys a project gives its
// agent, the .info a release publishes (the vendor's template filled in and
// signed), and the check of a published folder, which judges it with the
// agent's own rules (agent/ReleaseCheck).
#include <cstdint>
#include <string>
#include <vector>

#include "agent/ReleaseCheck.h"

// --- Public keys -------------------------------------------------------------

// One key as a vendor writes it: 130 hex digits, or a public key file
// (.pub.pem) whose relative path counts from base. The error begins with
// kIOFailure when the file cannot be read.
bool ReadPublicKeyEntry(const std::string& entry, const std::string& base, TPublicKey& key, std::string& error);
// At most four entries separated by ",".
bool ReadPublicKeyEntries(const std::string& list, const std::string& base, std::vector<TPublicKey>& keys,
                          std::string& error);
// As the auto-update record carries them: lower-case hex, "," between.
std::string PublicKeyListText(const std::vector<TPublicKey>& keys);

// NAME.key.pem (created only when it does not exist, readable by its owner
// alone) and NAME.pub.pem, from a fresh key.
bool MakeKeyPair(const std::string& name, TPublicKey& pub, std::string& error);

// --- .info text --------------------------------------------------------------

// A .info as the vendor writes it. Strict, because the agent reads the
// result with the system's profile reader, which skips what it cannot read and
// takes the first of two same names: every line is blank, a comment (";" or
// "#"), a [Section] or a Key=Value inside one, and no section or key appears twice.
class InfoTemplate {
 public:
  // False with "origin:line: ..." for the first line that breaks the rules.
  bool Parse(const std::string& text, const std::string& origin, std::string& error);
  // The trimmed value, "" when missing.
  std::string Get(const std::string& section, const std::string& key) const;
  // Replaces the value in place; a new key goes after the last key of its
  // section, a new section at the end.
  void Set(const std::string& section, const std::string& key, const std::string& value);
  // Every line, each ended by CRLF.
  std::string Text() const;

 private:
  struct Line {
    std::string text, section, key;  // key "" for anything but a Key=Value line
    bool header = false;
  };
  std::vector<Line> lines_;
};

// A value as the system's profile reader finds it: the first section and key
// of those names in any case, the value trimmed and one pair of enclosing
// quotes taken off; def when missing or empty.
std::string ProfileValue(const std::string& text, const std::string& section, const std::string& key,
                         const std::string& def = "");

// Days since 1970-01-01 of today's date in UTC.
int64_t TodayUtcDays();

// --- Publishing and checking ---------------------------------------------------

constexpr int64_t kDefaultExpiresDays = 90;
constexpr int64_t kMostExpiresDays = 36500;
// The agent reads sizes as 32-bit numbers.
constexpr int64_t kLargestReleaseFile = 0x7FFFFFFF;
// verify-release warns when a release expires within this many days.
constexpr int64_t kExpiryWarningDays = 14;

struct ReleaseRequest {
  std::string keyFile;       // NAME.key.pem
  std::string infoTemplate;  // Product.info as the vendor wrote it
  std::string file;          // the update package, or the notice file
  bool notice = false;
  std::string outFolder;
  int64_t expiresDays = kDefaultExpiresDays;
  int rolloutPercent = 0;  // 0 leaves the template's
  int64_t todayUtc = 0;    // days since 1970-01-01
};
struct ReleaseResult {
  std::vector<std::string> written;  // paths, in the order written
  std::string expires;               // YYYY-MM-DD
};
// Writes into outFolder the copy of the file, then the .info with the file's
// name, size and SHA-256, Expires (and RolloutPercent) filled in, then its
// .sig. Refuses, before anything is written, what the agent would refuse or
// what would publish the private key. The error begins with kIOFailure when a
// file could not be read or written.
bool MakeRelease(const ReleaseRequest& request, ReleaseResult& result, std::string& error);

// The keys a verify-release --key names: a public key file, 130 hex digits, or
// a package (agent file or installer) whose auto-update record lists them.
bool ReadVerifyKeys(const std::string& arg, std::vector<TPublicKey>& keys, std::string& error);

struct ReleaseReport {
  bool sound = false;
  bool unreadable = false;  // the .info itself could not be read
  std::string problem;      // the first one, when not sound
  std::vector<std::string> warnings, notes;
};
// Checks a published .info as a signed agent with these keys would on day
// todayUtc: its .sig beside it, Expires, the pin of its file, and the file
// next to the .info (size and SHA-256).
ReleaseReport VerifyRelease(const std::string& infoPath, const std::vector<TPublicKey>& keys, int64_t todayUtc);
