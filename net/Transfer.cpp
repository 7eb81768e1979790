#include "net/Transfer.h"

#include <cctype>
#include <vector>

#include "net/BytesRate.h"

namespace {

constexpr uint32_t kLargePiece = 65536;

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
  const size_t last = url.find_last_of("/\\:");
  return last == std::string::npos ? url : url.substr(last + 1);
}

uint32_t TransferChunk(uint32_t size) {
  const uint32_t tenth = size / 10;
  return tenth < 1 ? 1 : tenth > 8192 ? 8192 : tenth;
}

int32_t TransferBarMax(uint32_t size) {
  const uint32_t chunk = TransferChunk(size);
  return int32_t(size / chunk + (size % chunk ? 1 : 0) + 1);
}

std::string PartFileName(const std::string& destination, uint32_t size, uint32_t lastModifiedFat) {
  return destination + "." + std::to_string(uint32_t(size + lastModifiedFat));
}

TTransferResult RunTransfer(TTransferSource& source, TByteSink& sink, uint32_t size, TBytesRate& rate,
                            TTransferHooks& hooks) {
  TTransferResult result;
  const uint32_t chunk = TransferChunk(size);
  const uint32_t piece = chunk < 8192 ? chunk : kLargePiece;
  std::vector<char> buffer(piece);
  uint64_t stepsShown = 0;
  for (;;) {
    hooks.Serve();
    uint32_t got = 0;
    if (!source.Read(buffer.data(), piece, got)) {
      got = 0;
      result.end = TTransferEnd::ReadFailed;
    } else if (got > piece) {
      got = 0;  // a source that claims more than it was given room for is broken
      result.end = TTransferEnd::ReadFailed;
    } else if (got > 0 && !sink.Write(buffer.data(), got)) {
      got = 0;
      result.end = TTransferEnd::WriteFailed;
    }
    result.bytes += got;
    const std::string text = rate.ProgressText(int32_t(size), int32_t(result.bytes), int32_t(got));
    if (got > 0) {
      const uint64_t stepsDone = (result.bytes + chunk - 1) / chunk;
      hooks.Step(text, int32_t(stepsDone - stepsShown));
      stepsShown = stepsDone;
    }
    if (got == 0 || hooks.Aborted()) break;
  }
  // A request that came during the last read wins over how the data ended.
  if (hooks.Aborted()) result.end = TTransferEnd::Aborted;
  return result;
}

std::string TransferErrorText(const std::string& displayName, const TTransferResult& result, bool lengthKnown,
                              uint32_t size, const std::string& reason) {
  std::string error;
  switch (result.end) {
    case TTransferEnd::Aborted:
      return "Download Aborted";
    case TTransferEnd::ReadFailed:
    case TTransferEnd::WriteFailed:
      error = displayName + " --- Error downloading file";
      if (!reason.empty()) error += " (" + reason + ")";
      return error;
    case TTransferEnd::DataEnded:
      break;
  }
  if (lengthKnown && result.bytes != size)
    return displayName + " --- Error downloading file (" + std::to_string(result.bytes) + " of " +
           std::to_string(size) + " bytes received)";
  return "";
}
