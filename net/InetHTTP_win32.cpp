#include "net/InetHTTP.h"

#include <wininet.h>

#include "net/BytesRate.h"
#include "net/Transfer.h"
#include "package/KProgBar.h"
#include "ui/KDebug.h"
#include "util/Files.h"
#include "util/Text.h"
#include "util/Utils.h"

namespace {

using ConnectedStateFn = BOOL(WINAPI*)(LPDWORD, DWORD);
using CloseHandleFn = BOOL(WINAPI*)(HINTERNET);
using OpenFn = HINTERNET(WINAPI*)(LPCSTR, DWORD, LPCSTR, LPCSTR, DWORD);
using OpenUrlFn = HINTERNET(WINAPI*)(HINTERNET, LPCSTR, LPCSTR, DWORD, DWORD, DWORD_PTR);
using QueryInfoFn = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, LPDWORD, LPDWORD);
using ReadFileFn = BOOL(WINAPI*)(HINTERNET, LPVOID, DWORD, LPDWORD);
using SetOptionFn = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, DWORD);
using LastResponseFn = BOOL(WINAPI*)(LPDWORD, LPSTR, LPDWORD);

// The library and its entry points, each looked up once. The library is loaded
// from the system folder only when a transfer needs it, never at start-up.
HMODULE g_wininet = nullptr;
struct TEntryPoints {
  ConnectedStateFn connectedState = nullptr;
  CloseHandleFn closeHandle = nullptr;
  OpenFn open = nullptr;
  OpenUrlFn openUrl = nullptr;
  QueryInfoFn queryInfo = nullptr;
  ReadFileFn readFile = nullptr;
  SetOptionFn setOption = nullptr;
  LastResponseFn lastResponse = nullptr;
} g_api;

FARPROC LoadWinINetProc(const char* name) {
  if (!g_wininet) g_wininet = LoadSystemLibrary("wininet.dll");
  return g_wininet ? GetProcAddress(g_wininet, name) : nullptr;
}

template <class Fn>
Fn Resolve(Fn& slot, const char* name) {
  if (!slot) slot = ProcAs<Fn>(LoadWinINetProc(name));
  return slot;
}

bool CloseInet(HINTERNET h) {
  return h && Resolve(g_api.closeHandle, "InternetCloseHandle") && g_api.closeHandle(h);
}

HINTERNET OpenInet(const char* agent) {
  if (!Resolve(g_api.open, "InternetOpenA")) return nullptr;
  return g_api.open(agent, INTERNET_OPEN_TYPE_PRECONFIG, "", nullptr, 0);
}

HINTERNET OpenUrl(HINTERNET inet, const std::string& url, DWORD flags) {
  if (!inet || !Resolve(g_api.openUrl, "InternetOpenUrlA")) return nullptr;
  return g_api.openUrl(inet, url.c_str(), nullptr, 0, flags, 0);
}

bool QueryNumber(HINTERNET request, DWORD info, DWORD& value) {
  if (!Resolve(g_api.queryInfo, "HttpQueryInfoA")) return false;
  DWORD size = sizeof value;
  return g_api.queryInfo(request, info | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr) != FALSE;
}

// Last-Modified packed as a FAT date and time; 0 when absent or out of range.
uint32_t LastModifiedFat(HINTERNET request) {
  SYSTEMTIME st{};
  DWORD size = sizeof st;
  if (!Resolve(g_api.queryInfo, "HttpQueryInfoA") ||
      !g_api.queryInfo(request, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &st, &size, nullptr))
    return 0;
  if (st.wYear < 1980 || st.wYear > 2107 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 || st.wDay > 31 ||
      st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59)
    return 0;
  const uint32_t date = uint32_t((st.wYear - 1980) << 9 | st.wMonth << 5 | st.wDay);
  const uint32_t time = uint32_t(st.wHour << 11 | st.wMinute << 5 | st.wSecond / 2);
  return date << 16 | time;
}

std::string FailureReason() {
  std::string reason = LastErrorText();
  if (reason.empty()) HTTP_LastResponseText(reason);
  return reason;
}

class TUrlSource : public TTransferSource {
 public:
  explicit TUrlSource(HINTERNET request) : request_(request) {}
  bool Read(char* buffer, uint32_t capacity, uint32_t& got) override {
    DWORD n = 0;
    if (!Resolve(g_api.readFile, "InternetReadFile") || !g_api.readFile(request_, buffer, capacity, &n)) {
      reason = FailureReason();
      return false;
    }
    got = n;
    return true;
  }
  std::string reason;

 private:
  HINTERNET request_;
};

// The part file stays open for the whole transfer; every piece goes straight
// to the system, so an abort or a cut leaves all bytes received on disk.
class TPartFileSink : public TByteSink {
 public:
  explicit TPartFileSink(const std::string& path) : path_(path) {}
  ~TPartFileSink() override { Close(); }
  TPartFileSink(const TPartFileSink&) = delete;
  TPartFileSink& operator=(const TPartFileSink&) = delete;

  bool Write(const char* data, uint32_t size) override {
    if (file_ == INVALID_HANDLE_VALUE) {
      file_ = CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file_ == INVALID_HANDLE_VALUE || SetFilePointer(file_, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER)
        return Failed();
    }
    while (size > 0) {
      DWORD written = 0;
      if (!WriteFile(file_, data, size, &written, nullptr) || written == 0) return Failed();
      data += written;
      size -= written;
    }
    return true;
  }
  void Close() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }
  std::string reason;

 private:
  bool Failed() {
    reason = LastErrorText();
    return false;
  }
  std::string path_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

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

// Messages are served by time rather than before every read, and bar steps
// are handed on at most every 40 ms, several at once: the user sees the same
// bar and a close request is still noticed after the read in progress.
class TWindowHooks : public TTransferHooks {
 public:
  explicit TWindowHooks(TProgBar* bar) : bar_(bar) {}
  void Serve() override {
    const int64_t now = NowMs();
    if (now - lastServe_ < 10) return;
    lastServe_ = now;
    ServeWaitingMessages();
  }
  void Step(const std::string& text, int32_t steps) override {
    if (!bar_) return;
    pending_ += steps;
    text_ = text;
    const int64_t now = NowMs();
    if (now - lastStep_ < 40) return;
    lastStep_ = now;
    Flush();
  }
  bool Aborted() override { return IsDownloadAborted(); }
  void Flush() {
    if (bar_ && pending_ > 0) bar_->Step(text_, pending_);
    pending_ = 0;
  }

 private:
  TProgBar* bar_;
  int32_t pending_ = 0;
  std::string text_;
  int64_t lastServe_ = 0, lastStep_ = 0;
};

constexpr DWORD kTimeoutOptions[] = {INTERNET_OPTION_CONNECT_TIMEOUT,         INTERNET_OPTION_RECEIVE_TIMEOUT,
                                     INTERNET_OPTION_SEND_TIMEOUT,            INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT,
                                     INTERNET_OPTION_CONTROL_SEND_TIMEOUT,    INTERNET_OPTION_DATA_RECEIVE_TIMEOUT,
                                     INTERNET_OPTION_DATA_SEND_TIMEOUT};

}  // namespace

bool HTTP_IsConnected() {
  DWORD flags = 0;
  return Resolve(g_api.connectedState, "InternetGetConnectedState") && g_api.connectedState(&flags, 0);
}

bool HTTP_CheckConnection(std::string& reason) {
  reason.clear();
  const bool connected = HTTP_IsConnected();
  if (!connected) reason = LastErrorText();
  return connected;
}

void HTTP_Touch(const std::string& url) {
  const HINTERNET inet = OpenInet("HTTP_Connect_2");
  if (!inet) return;
  const HINTERNET request = OpenUrl(inet, url, 0);
  if (request) CloseInet(request);
  CloseInet(inet);
}

int32_t HTTP_GetFileSize(const std::string& url) {
  HTTP_Touch(url);
  const HINTERNET inet = OpenInet("HTTP_Connect_2");
  if (!inet) return -1;
  int32_t size = -1;
  if (const HINTERNET request = OpenUrl(inet, url, 0)) {
    DWORD length = 0;
    if (QueryNumber(request, HTTP_QUERY_CONTENT_LENGTH, length)) size = int32_t(length);
    DebugLine("HTTP_GetFileSize=" + IntToText(size) + "  " + url);
    CloseInet(request);
  }
  CloseInet(inet);
  return size;
}

void HTTP_LastResponseText(std::string& text) {
  text.clear();
  if (!Resolve(g_api.lastResponse, "InternetGetLastResponseInfoA")) return;
  char buffer[1025] = {};
  DWORD code = 0, size = 1024;
  if (g_api.lastResponse(&code, buffer, &size) && size <= 1024) text.assign(buffer, size);
}

void HTTP_DownloadFile_Incremental(HWND window, const std::string& url, const std::string& destination,
                                   std::string& data, TProgBar* bar, std::string& error) {
  const std::string display = TransferDisplayName(url);
  error.clear();
  data.clear();
  HTTP_Touch(url);
  const HINTERNET inet = OpenInet("HTTP_Connect_3");
  if (!inet) {
    error = "Unable to initialize \"WinINet.dll\"";
  } else {
    if (Resolve(g_api.setOption, "InternetSetOptionA"))
      for (DWORD option : kTimeoutOptions) {
        DWORD ms = 180000;
        g_api.setOption(inet, option, &ms, sizeof ms);
      }
    const int64_t started = NowMs();
    const HINTERNET request = OpenUrl(inet, RequestURL(url), INTERNET_FLAG_RELOAD);
    if (!request) {
      error = "Unable to open Internet Connection: " + url;
    } else {
      DWORD length = 0;
      const bool lengthKnown = QueryNumber(request, HTTP_QUERY_CONTENT_LENGTH, length);
      const uint32_t size = lengthKnown ? uint32_t(length) : 0xFFFFFFFFu;
      const uint32_t modified = LastModifiedFat(request);
      if (size == 0) {
        error = url + " --- File Not Found !";
      } else {
        if (reinterpret_cast<uintptr_t>(window) > 10) ShowWindow(window, SW_SHOW);
        std::string part;
        if (!destination.empty()) {
          part = PartFileName(destination, size, modified);
          DeleteFileA(destination.c_str());
          DeleteFiles(destination + ".*", false);
        }
        if (bar) bar->Start(1, TransferBarMax(size));
        TBytesRate rate(size > 102400, size > 10485760);
        if (bar) bar->Note(display);

        TUrlSource source(request);
        TPartFileSink fileSink(part);
        TMemorySink memorySink(data);
        TWindowHooks hooks(bar);
        const TTransferResult result =
            RunTransfer(source, part.empty() ? static_cast<TByteSink&>(memorySink) : fileSink, size, rate, hooks);
        hooks.Flush();
        fileSink.Close();
        const std::string reason = result.end == TTransferEnd::WriteFailed ? fileSink.reason : source.reason;
        error = TransferErrorText(display, result, lengthKnown, size, reason);
        if (error.empty() && !part.empty()) {
          DeleteFileA(destination.c_str());
          if (!MoveFileA(part.c_str(), destination.c_str()))
            error = display + " --- Error downloading file (" + LastErrorText() + ")";
          else
            DebugPidLine(" DownloadTime: " + IntToText(NowMs() - started) + " MS, " +
                         IntToText(int64_t(result.bytes)) + " bytes");
        }
      }
      CloseInet(request);
    }
    CloseInet(inet);
  }
  if (!error.empty()) DebugPidLine(" HTTP_DownloadFile_Incremental: " + error);
}

void UnloadWinINet() {
  if (g_wininet) FreeLibrary(g_wininet);
  g_wininet = nullptr;
  g_api = TEntryPoints{};
}
