// The Windows side of the transfer loop: part files, file sources, message
// serving, and copies from a local or network folder.
#include "net/Transfer.h"

#include <vector>

#include "net/BytesRate.h"
#include "net/InetHTTP.h"
#include "package/KProgBar.h"
#include "ui/KDebug.h"
#include "util/Files.h"
#include "util/Paths.h"
#include "util/Text.h"
#include "util/Utils.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Serves the waiting messages without the pause of YieldX: the reads wait for
// the network anyway, and on a busy machine even a zero pause can give the
// processor away for a whole time slice.
void ServeWaitingMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

HANDLE OpenForReading(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

// Reads an open file from its current position.
class TFileSource : public TTransferSource {
 public:
  explicit TFileSource(HANDLE file) : file_(file) {}
  bool Read(char* buffer, uint32_t capacity, uint32_t& got) override;

 private:
  HANDLE file_;
};

// The part file stays open for the whole transfer; every piece goes straight
// to the system, so an abort or a cut leaves all bytes received on disk.
class TPartFileSink : public TByteSink {
 public:
  // append: continue a part file of exactly keptBytes; else start it empty.
  TPartFileSink(const std::string& path, bool append, uint64_t keptBytes)
      : path_(path), append_(append), kept_(keptBytes) {}
  ~TPartFileSink() override { Close(); }
  TPartFileSink(const TPartFileSink&) = delete;
  TPartFileSink& operator=(const TPartFileSink&) = delete;
  bool Write(const char* data, uint32_t size) override;
  void Close();
  std::string reason;

 private:
  bool Open();
  bool Failed();
  std::string path_;
  bool append_;
  uint64_t kept_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

// Messages are served by time rather than before every read, and bar steps
// are handed on at most every 40 ms, several at once: the user sees the same
// bar and a close request is still noticed after the read in progress.
class TWindowHooks : public TTransferHooks {
 public:
  explicit TWindowHooks(TProgBar* bar) : bar_(bar) {}
  void Serve() override;
  void Step(const std::string& text, int32_t steps) override;
  bool Aborted() override;
  void Flush();

 private:
  TProgBar* bar_;
  int32_t pending_ = 0;
  std::string text_;
  int64_t lastServe_ = 0, lastStep_ = 0;
};


bool TFileSource::Read(char* buffer, uint32_t capacity, uint32_t& got) {
  DWORD n = 0;
  if (!ReadFile(file_, buffer, capacity, &n, nullptr)) {
    reason = LastErrorText();
    return false;
  }
  got = n;
  return true;
}

bool TPartFileSink::Open() {
  // A fresh transfer truncates whatever lies under the name; a resumed one
  // continues only a part file that still holds exactly the kept bytes.
  file_ = CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      append_ ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) return Failed();
  if (append_ && (FileSizeOf(file_) != int64_t(kept_) || FileSeek64(file_, FILE_END, 0) < 0)) {
    Close();
    return Failed();
  }
  return true;
}

bool TPartFileSink::Write(const char* data, uint32_t size) {
  if (file_ == INVALID_HANDLE_VALUE && !Open()) return false;
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(file_, data, size, &written, nullptr) || written == 0) return Failed();
    data += written;
    size -= written;
  }
  return true;
}

void TPartFileSink::Close() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

bool TPartFileSink::Failed() {
  reason = LastErrorText();
  return false;
}

void TWindowHooks::Serve() {
  const int64_t now = NowMs();
  if (now - lastServe_ < 10) return;
  lastServe_ = now;
  ServeWaitingMessages();
}

void TWindowHooks::Step(const std::string& text, int32_t steps) {
  if (!bar_) return;
  pending_ += steps;
  text_ = text;
  const int64_t now = NowMs();
  if (now - lastStep_ < 40) return;
  lastStep_ = now;
  Flush();
}

bool TWindowHooks::Aborted() { return IsDownloadAborted(); }

void TWindowHooks::Flush() {
  if (bar_ && pending_ > 0) bar_->Step(text_, pending_);
  pending_ = 0;
}

}  // namespace

void DeleteOwnPartFiles(const std::string& destination, const std::string& keep) {
  DeleteFileA(destination.c_str());
  const std::string name = ExtractFileName(destination, IsLeadByte);
  const std::string folder = destination.substr(0, destination.size() - name.size());
  WIN32_FIND_DATAA fd;
  // The pattern only narrows the search (it also matches by short names);
  // the name test decides.
  const HANDLE find = FindFirstFileA((destination + ".*").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> doomed;
  do {
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (!IsOwnPartFile(name, fd.cFileName)) continue;
    const std::string path = folder + fd.cFileName;
    if (!keep.empty() && SameTextCI(path, keep)) continue;
    doomed.push_back(path);
  } while (FindNextFileA(find, &fd));
  FindClose(find);
  for (const std::string& path : doomed) DeleteFileA(path.c_str());
}

bool HashFile(const std::string& path, TByteHasher& hasher, uint64_t bytes) {
  const HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<char> buffer(1 << 16);
  uint64_t left = bytes;
  bool ok = true;
  while (left > 0) {
    DWORD got = 0;
    const DWORD ask = left < buffer.size() ? DWORD(left) : DWORD(buffer.size());
    if (!ReadFile(file, buffer.data(), ask, &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) {
      ok = bytes == UINT64_MAX;  // the whole file was asked for
      break;
    }
    hasher.Update(buffer.data(), got);
    left -= got;
  }
  CloseHandle(file);
  return ok;
}

TTransferResult TransferBody(TTransferSource& source, const std::string& displayName, const std::string& destination,
                             const std::string& part, uint64_t kept, int64_t size, TProgBar* bar,
                             const TDownloadOptions& options, std::string& data, std::string& error) {
  const bool intoMemory = destination.empty();
  if (!intoMemory) DeleteOwnPartFiles(destination, kept ? part : "");
  if (bar) bar->Start(TransferBarStart(kept, size), TransferBarMax(size));
  TBytesRate rate(size > 102400, size > 10485760);
  if (bar) bar->Note(displayName);

  TPartFileSink fileSink(part, kept > 0, kept);
  TMemorySink memorySink(data);
  TWindowHooks hooks(bar);
  TTransferOptions loop;
  loop.kept = kept;
  loop.limit = TransferLimit(intoMemory, size, options.limit);
  loop.hasher = options.hasher;
  const TTransferResult result =
      RunTransfer(source, intoMemory ? static_cast<TByteSink&>(memorySink) : fileSink, size, rate, hooks, loop);
  hooks.Flush();
  fileSink.Close();
  error = TransferErrorText(displayName, result, size,
                            result.end == TTransferEnd::WriteFailed ? fileSink.reason : source.reason);
  // A body that ran past its length (or a file that grew while it was
  // copied) is no file to continue later; one cut at the cap is nothing a
  // caller may read.
  if (result.end == TTransferEnd::TooLarge) {
    if (intoMemory)
      data.clear();
    else
      DeleteFileA(part.c_str());
  }
  if (error.empty() && !intoMemory) {
    DeleteFileA(destination.c_str());
    if (!MoveFileA(part.c_str(), destination.c_str()))
      error = displayName + " --- Error downloading file (" + LastErrorText() + ")";
  }
  return result;
}

void CopyFile_Incremental(const std::string& source, const std::string& destination, std::string& data, TProgBar* bar,
                          std::string& error, const TDownloadOptions& options) {
  const std::string display = TransferDisplayName(source);
  const bool intoMemory = destination.empty();
  error.clear();
  data.clear();
  const HANDLE file = OpenForReading(source);
  if (file == INVALID_HANDLE_VALUE) {
    error = "Unable to open file: " + source;
    return;
  }
  const int64_t size = FileSizeOf(file);
  if (size <= 0) {
    error = source + " --- File Not Found !";
  } else if (intoMemory && uint64_t(size) > kMemoryTransferCap) {
    error = TooLargeText(display, kMemoryTransferCap);
  } else {
    std::string part;
    uint64_t kept = 0;
    if (!intoMemory) {
      part = PartFileName(destination, uint32_t(size), FileFatDate(source));
      if (options.resume) kept = ResumeOffset(size, true, uint64_t(FileSizeByName(part)));
    }
    if (options.hasher) {
      options.hasher->Reset();
      if (kept && !HashFile(part, *options.hasher, kept)) {
        options.hasher->Reset();
        kept = 0;
      }
    }
    if (kept && FileSeek64(file, FILE_BEGIN, int64_t(kept)) != int64_t(kept)) {
      if (options.hasher) options.hasher->Reset();
      kept = 0;
    }
    TFileSource from(file);
    TransferBody(from, display, destination, part, kept, size, bar, options, data, error);
  }
  CloseHandle(file);
  if (!error.empty()) DebugPidLine(" CopyFile_Incremental: " + error);
}
