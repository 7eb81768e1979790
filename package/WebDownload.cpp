/*
 * Text and number rules behind the web installer's download: the question shown to the user, what
 * stops a download before it starts, the byte cap for a package, and the SHA-256 pin check. Each
 * is a pure function of its arguments and shares no state.
 */
#include "package/WebDownload.h"

#include "net/BytesRate.h"
#include "util/Hex.h"
#include "util/Text.h"

std::string DownloadQuestion(const std::string& question, const std::string& packageSizeText) {
  return ReplaceText(question, "<SIZE>", MegabytesText(TextToInt32(packageSizeText, 0)));
}

std::string DownloadStartError(bool declined, const std::function<bool(std::string& reason)>& checkConnection,
                               const std::string& noConnectionText) {
  if (declined) return kDownloadDeclined;
  std::string reason;
  if (checkConnection(reason)) return "";
  // The system's reason is appended only when the check supplied one; otherwise the plain
  // no-connection text stands alone.
  return reason.empty() ? noConnectionText : noConnectionText + "<P><P>" + reason;
}

uint64_t PackageByteLimit(const std::string& packageSizeText) {
  const int64_t size = TextToInt64(packageSizeText, 0);
  // A negative or unparsable size becomes 0, which means no cap rather than a zero-byte cap.
  return size > 0 ? uint64_t(size) : 0;
}

bool IsWellFormedPin(const std::string& pin) {
  TDigest d{};
  return ParseHexBytes(pin, d.data(), d.size());
}

std::string PackagePinError(const std::string& pin, bool hashed, const TDigest& digest, const std::string& where) {
  if (pin.empty()) return "";
  const std::string head = "<B>SHA-256 check failed</B><P><P>" + where + "<P><P>";
  // The checks run in this order, so a malformed pin refuses even when a digest exists, and the
  // digest is compared only after hashing succeeded.
  if (!IsWellFormedPin(pin))
    return head + "This installer's SHA-256 of its package is not 64 hexadecimal digits, so no package can be trusted.";
  if (!hashed) return head + "The system could not compute the package's SHA-256, so it cannot be trusted.";
  if (!DigestMatchesHex(digest, pin))
    return head + "The package's SHA-256 differs from the one this installer was made with: it is not the package "
                  "the vendor published.";
  return "";
}
