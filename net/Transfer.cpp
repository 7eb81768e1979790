/*
 * Holds the platform-free decisions around a download and the transfer loop itself. These
 * decisions cover which URL to request, display names, progress-step sizes and bar bounds,
 * part-file names and which names count as ours, whether a part file may be resumed and whether a
 * 206 answer continues it, and the error texts. RunTransfer reads pieces from a TTransferSource
 * into a TByteSink, feeds the optional hasher and steps the hooks. It stops at the end of the
 * data, on a failure, at the byte limit or on an abort. Callers set the bar with TransferBarStart
 * and TransferBarMax, pass the limit from TransferLimit, and turn the result into text with
 * TransferErrorText.
 */
#include "net/Transfer.h"

#include <cctype>
#include <vector>

#include "net/BytesRate.h"

namespace {

// The piece size once the chunk reaches 8,192, that is for bodies of 81,920 bytes or more or of
// unknown length.
constexpr uint32_t kLargePiece = 65536;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number as the transfer writes it: digits only, no leading zero,
// and it fits in 64 bits.
bool ReadDecimal(const std::string& text, size_t& pos, uint64_t& value) {
  const size_t start = pos;
  value = 0;
  while (pos < text.size() && IsDigit(text[pos])) {
    const uint64_t digit = uint64_t(text[pos] - '0');
    // Refuses a digit that would carry value * 10 + digit past UINT64_MAX, so
    // "18446744073709551616" fails where "18446744073709551615" passes.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
    ++pos;
  }
  const size_t n = pos - start;
  // At least one digit is needed; "0" passes but "07" does not. pos is left after the digits so
  // that callers can check what follows.
  return n > 0 && !(n > 1 && text[start] == '0');
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Compares the first aLen characters of a with all of b, folding ASCII letters only; the caller
// must make sure a holds at least aLen characters.
bool SameNameCI(const std::string& a, size_t aLen, const std::string& b) {
  if (aLen != b.size()) return false;
  for (size_t i = 0; i < aLen; ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace

bool NamesScheme(const std::string& url) {
  const size_t colon = url.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

std::string RequestURL(const std::string& url) { return NamesScheme(url) ? url : "http://" + url; }

std::string TransferDisplayName(const std::string& url) {
  // A URL that ends in a separator yields an empty name.
  const size_t last = url.find_last_of("/\\:");
  return last == std::string::npos ? url : url.substr(last + 1);
}

uint32_t TransferChunk(int64_t size) {
  if (size < 0) return 8192;
  const uint64_t tenth = uint64_t(size) / 10;
  // Size 5 gives 1, size 50,000 gives 5,000, and size 1,000,000 is capped at 8,192.
  return tenth < 1 ? 1 : tenth > 8192 ? 8192 : uint32_t(tenth);
}

int32_t TransferBarMax(int64_t size) {
  // An unknown length is drawn as if it were 0xFFFFFFFF bytes long.
  const uint64_t whole = size < 0 ? 0xFFFFFFFFu : uint64_t(size);
  const uint32_t chunk = TransferChunk(size);
  // Size 50,000 with chunk 5,000 gives 10 + 0 + 1 = 11; size 0 gives 1.
  const uint64_t max = whole / chunk + (whole % chunk ? 1 : 0) + 1;
  return max > INT32_MAX ? INT32_MAX : int32_t(max);
}

int32_t TransferBarStart(uint64_t kept, int64_t size) {
  const uint32_t chunk = TransferChunk(size);
  // Kept 7,500 with chunk 5,000 gives (7,500 + 2,500) / 5,000 + 1 = 3. RunTransfer rounds the same
  // way, without the + 1, for the steps it counts as already shown.
  const uint64_t start = (kept + chunk / 2) / chunk + 1;
  return start > INT32_MAX ? INT32_MAX : int32_t(start);
}

std::string PartFileName(const std::string& destination, uint32_t size, uint32_t lastModifiedFat) {
  // The sum wraps modulo 2^32; size 1,000 with date 5 gives "<destination>.1005".
  return destination + "." + std::to_string(uint32_t(size + lastModifiedFat));
}

bool IsOwnPartFile(const std::string& destinationName, const std::string& fileName) {
  const size_t n = destinationName.size();
  // An empty destination name matches nothing.
  if (n == 0 || fileName.size() < n || !SameNameCI(fileName, n, destinationName)) return false;
  if (fileName.size() == n) return true;
  // PartFileName writes a 32-bit sum in decimal.
  size_t pos = n + 1;
  uint64_t value = 0;
  // Rejects "name.", "name.007" and numbers above 4,294,967,295, none of which PartFileName could
  // have written.
  return fileName[n] == '.' && ReadDecimal(fileName, pos, value) && pos == fileName.size() && value <= 0xFFFFFFFFu;
}

uint64_t ResumeOffset(int64_t length, bool hasLastModified, uint64_t partSize) {
  if (length <= 0 || !hasLastModified) return 0;
  // Length 1,000 with a part of 400 resumes at 400; a part of 1,000 or more starts over.
  return partSize < uint64_t(length) ? partSize : 0;
}

std::string RangeRequestHeaders(uint64_t offset, const std::string& lastModified) {
  return "Range: bytes=" + std::to_string(offset) + "-\r\nIf-Range: " + lastModified + "\r\n";
}

bool RangeContinues(uint32_t status, const std::string& contentRange, uint64_t offset, uint64_t total) {
  // A zero total is refused, which also keeps total - 1 below from wrapping.
  if (status != 206 || total == 0) return false;
  static const char kUnit[] = "bytes ";
  const size_t unit = sizeof kUnit - 1;
  if (contentRange.size() < unit || !SameNameCI(contentRange, unit, kUnit)) return false;
  size_t pos = unit;
  uint64_t first = 0, last = 0, whole = 0;
  if (!ReadDecimal(contentRange, pos, first) || pos >= contentRange.size() || contentRange[pos++] != '-') return false;
  if (!ReadDecimal(contentRange, pos, last) || pos >= contentRange.size() || contentRange[pos++] != '/') return false;
  if (!ReadDecimal(contentRange, pos, whole) || pos != contentRange.size()) return false;
  // For offset 400 and total 1,000, only "bytes 400-999/1000" continues; the unit may be in any
  // case.
  return first == offset && whole == total && last == total - 1;
}

TTransferResult RunTransfer(TTransferSource& source, TByteSink& sink, int64_t size, TBytesRate& rate,
                            TTransferHooks& hooks, const TTransferOptions& options) {
  TTransferResult result;
  // Counting starts at the kept bytes, so the limit and the bar steps cover the whole body and not
  // just this transfer.
  result.bytes = options.kept;
  const uint32_t chunk = TransferChunk(size);
  const uint32_t piece = chunk < 8192 ? chunk : kLargePiece;
  std::vector<char> buffer(piece);
  // The bar was started where the kept bytes end (TransferBarStart).
  uint64_t stepsShown = (options.kept + chunk / 2) / chunk;
  for (;;) {
    // The hooks are served before every read, so even a read that blocks sees the messages served
    // first.
    hooks.Serve();
    uint32_t got = 0;
    if (!source.Read(buffer.data(), piece, got)) {
      got = 0;
      result.end = TTransferEnd::ReadFailed;
    } else if (got > piece) {
      got = 0;  // a source that claims more than it was given room for is broken
      result.end = TTransferEnd::ReadFailed;
    } else if (options.limit && got > (result.bytes < options.limit ? options.limit - result.bytes : 0)) {
      // Only what fits is kept: a body that runs on must not fill the disk or memory.
      got = result.bytes < options.limit ? uint32_t(options.limit - result.bytes) : 0;
      // If that last write fails, its bytes are not counted, but the end stays TooLarge.
      if (got > 0 && !sink.Write(buffer.data(), got)) got = 0;
      if (got > 0 && options.hasher) options.hasher->Update(buffer.data(), got);
      result.bytes += got;
      result.received += got;
      result.limit = options.limit;
      result.end = TTransferEnd::TooLarge;
      break;
    } else if (got > 0 && !sink.Write(buffer.data(), got)) {
      got = 0;
      result.end = TTransferEnd::WriteFailed;
    }
    if (got > 0 && options.hasher) options.hasher->Update(buffer.data(), got);
    result.bytes += got;
    result.received += got;
    const std::string text = rate.ProgressText(size, int64_t(result.bytes), int32_t(got));
    if (got > 0) {
      // Rounds up, so a part of a chunk is already a step; with chunk 5,000, going from 9,000 to
      // 12,000 bytes moves from 2 to 3 steps.
      const uint64_t stepsDone = (result.bytes + chunk - 1) / chunk;
      hooks.Step(text, int32_t(stepsDone - stepsShown));
      stepsShown = stepsDone;
    }
    // A failed read or write has set got to 0, so it ends the loop here just as the end of the
    // data does.
    if (got == 0 || hooks.Aborted()) break;
  }
  // A request that came during the last read wins over how the data ended.
  if (hooks.Aborted()) result.end = TTransferEnd::Aborted;
  return result;
}

std::string TooLargeText(const std::string& displayName, uint64_t limit) {
  return displayName + " --- File too large (more than " + std::to_string(limit) + " bytes)";
}

std::string TransferErrorText(const std::string& displayName, const TTransferResult& result, int64_t size,
                              const std::string& reason) {
  std::string error;
  switch (result.end) {
    case TTransferEnd::Aborted:
      return "Download Aborted";
    case TTransferEnd::TooLarge:
      return TooLargeText(displayName, result.limit);
    case TTransferEnd::ReadFailed:
    case TTransferEnd::WriteFailed:
      error = displayName + " --- Error downloading file";
      if (!reason.empty()) error += " (" + reason + ")";
      return error;
    case TTransferEnd::DataEnded:
      break;
  }
  // A clean end still fails when a known length was not met, for example "600 of 1000 bytes
  // received".
  if (size >= 0 && result.bytes != uint64_t(size))
    return displayName + " --- Error downloading file (" + std::to_string(result.bytes) + " of " +
           std::to_string(size) + " bytes received)";
  return "";
}

std::string StatusErrorText(const std::string& displayName, uint32_t status) {
  std::string what;
  // Any other status, a 404 included, gives "" and leaves the body to the caller.
  if (status == 407)
    what = "Proxy authentication required (407): the proxy refuses this program without a user name and password";
  else if (status == 401)
    what = "Authentication required (401)";
  else if (status >= 500 && status <= 599)
    what = "Server error (" + std::to_string(status) + ")";
  else
    return "";
  return displayName + " --- " + what;
}

uint64_t TransferLimit(bool intoMemory, int64_t length, uint64_t callerLimit) {
  uint64_t limit = length >= 0 ? uint64_t(length) : callerLimit;
  // For memory an unknown length with no caller limit (0) becomes 1,048,576; a file with length
  // 5,000 gets 5,000.
  if (intoMemory && (limit == 0 || limit > kMemoryTransferCap)) limit = kMemoryTransferCap;
  return limit;
}

int64_t ContentLengthOf(const std::string& text) {
  size_t pos = 0;
  uint64_t value = 0;
  // Leading zeros are legal here, unlike in our own names.
  while (pos + 1 < text.size() && text[pos] == '0') ++pos;
  // "0000" is skipped down to its last zero and reads as 0; an empty text, anything that is not a
  // digit, or a value above INT64_MAX gives kUnknownLength.
  if (!ReadDecimal(text, pos, value) || pos != text.size() || value > uint64_t(INT64_MAX)) return kUnknownLength;
  return int64_t(value);
}
