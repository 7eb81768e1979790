/*
 * Runs HTTP transfers through WinINet entry points that are each looked up on first use and kept
 * in g_api until UnloadWinINet clears them. TInetHandle closes every handle when it leaves scope.
 * Touch reaches the server with a HEAD, falling back to a GET when needed, and its TAnswer feeds
 * both the size query and the download. HTTP_DownloadFile_Incremental derives a part file and a
 * resume offset from the touch, checks the kept bytes with the hasher, and asks for a range. It
 * starts over when the server does not continue the range, then lets TransferBody move the body.
 */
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
using CrackUrlFn = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPURL_COMPONENTSA);
using ConnectFn = HINTERNET(WINAPI*)(HINTERNET, LPCSTR, INTERNET_PORT, LPCSTR, LPCSTR, DWORD, DWORD, DWORD_PTR);
using OpenRequestFn = HINTERNET(WINAPI*)(HINTERNET, LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR*, DWORD, DWORD_PTR);
using SendRequestFn = BOOL(WINAPI*)(HINTERNET, LPCSTR, DWORD, LPVOID, DWORD);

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
  CrackUrlFn crackUrl = nullptr;
  ConnectFn connect = nullptr;
  OpenRequestFn openRequest = nullptr;
  SendRequestFn sendRequest = nullptr;
} g_api;

// A failed load leaves g_wininet null, so the next lookup tries again.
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
  // A null handle or a missing close entry closes nothing and returns false.
  return h && Resolve(g_api.closeHandle, "InternetCloseHandle") && g_api.closeHandle(h);
}

// Closes an internet handle when it goes out of scope.
class TInetHandle {
 public:
  explicit TInetHandle(HINTERNET h = nullptr) : h_(h) {}
  ~TInetHandle() { CloseInet(h_); }
  TInetHandle(const TInetHandle&) = delete;
  TInetHandle& operator=(const TInetHandle&) = delete;
  // Closes the held handle before adopting the new one; the download uses this to swap a ranged
  // request for a plain one.
  void Reset(HINTERNET h) {
    CloseInet(h_);
    h_ = h;
  }
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

HINTERNET OpenInet(const char* agent) {
  if (!Resolve(g_api.open, "InternetOpenA")) return nullptr;
  // Uses the system's preconfigured proxy settings; agent is the user-agent string sent with
  // requests.
  return g_api.open(agent, INTERNET_OPEN_TYPE_PRECONFIG, "", nullptr, 0);
}

HINTERNET OpenUrl(HINTERNET inet, const std::string& url, DWORD flags, const std::string& headers = "") {
  if (!inet || !Resolve(g_api.openUrl, "InternetOpenUrlA")) return nullptr;
  // An empty header text goes as null with length 0.
  return g_api.openUrl(inet, url.c_str(), headers.empty() ? nullptr : headers.c_str(), DWORD(headers.size()), flags,
                       0);
}

bool QueryNumber(HINTERNET request, DWORD info, DWORD& value) {
  if (!Resolve(g_api.queryInfo, "HttpQueryInfoA")) return false;
  DWORD size = sizeof value;
  // The number flag makes the library write a DWORD into value.
  return g_api.queryInfo(request, info | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr) != FALSE;
}

// A header as text; empty when absent.
std::string QueryText(HINTERNET request, DWORD info) {
  if (!Resolve(g_api.queryInfo, "HttpQueryInfoA")) return "";
  char buffer[256];
  DWORD size = sizeof buffer - 1;
  // One byte is held back; a header that does not fit, or a reported size past the buffer, gives
  // empty.
  if (!g_api.queryInfo(request, info, buffer, &size, nullptr) || size >= sizeof buffer) return "";
  return std::string(buffer, size);
}

uint32_t StatusOf(HINTERNET request) {
  DWORD status = 0;
  return QueryNumber(request, HTTP_QUERY_STATUS_CODE, status) ? status : 0;
}

// Last-Modified packed as a FAT date and time; 0 when absent or out of range.
uint32_t LastModifiedFat(HINTERNET request) {
  SYSTEMTIME st{};
  DWORD size = sizeof st;
  if (!Resolve(g_api.queryInfo, "HttpQueryInfoA") ||
      !g_api.queryInfo(request, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &st, &size, nullptr))
    return 0;
  // The FAT date holds the year minus 1980 in seven bits, so only 1980 to 2107 fit; seconds are
  // stored halved, so 59 becomes 29.
  if (st.wYear < 1980 || st.wYear > 2107 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 || st.wDay > 31 ||
      st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59)
    return 0;
  const uint32_t date = uint32_t((st.wYear - 1980) << 9 | st.wMonth << 5 | st.wDay);
  const uint32_t time = uint32_t(st.wHour << 11 | st.wMinute << 5 | st.wSecond / 2);
  return date << 16 | time;
}

// What the headers of an answer say about the file.
struct TAnswer {
  // Stays false in a default TAnswer, which is how a request that never opened differs from one
  // answered without a status.
  bool reached = false;
  uint32_t status = 0;
  int64_t length = kUnknownLength;
  std::string lastModified;  // as sent, for If-Range
  uint32_t lastModifiedFat = 0;
};

TAnswer AnswerOf(HINTERNET request) {
  TAnswer a;
  // Set even when the status cannot be read; the status then stays 0.
  a.reached = true;
  a.status = StatusOf(request);
  a.length = ContentLengthOf(QueryText(request, HTTP_QUERY_CONTENT_LENGTH));
  a.lastModified = QueryText(request, HTTP_QUERY_LAST_MODIFIED);
  a.lastModifiedFat = LastModifiedFat(request);
  return a;
}

bool IsSuccess(uint32_t status) { return status >= 200 && status <= 299; }

// A HEAD request through the library's request calls: no body is sent.
TAnswer Head(HINTERNET inet, const std::string& url) {
  if (!Resolve(g_api.crackUrl, "InternetCrackUrlA") || !Resolve(g_api.connect, "InternetConnectA") ||
      !Resolve(g_api.openRequest, "HttpOpenRequestA") || !Resolve(g_api.sendRequest, "HttpSendRequestA"))
    return {};
  // No part of a URL is longer than the URL.
  const DWORD room = DWORD(url.size() + 1);
  std::string host(room, '\0'), user(room, '\0'), password(room, '\0'), path(room, '\0'), extra(room, '\0');
  URL_COMPONENTSA parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = &host[0], parts.dwHostNameLength = room;
  parts.lpszUserName = &user[0], parts.dwUserNameLength = room;
  parts.lpszPassword = &password[0], parts.dwPasswordLength = room;
  parts.lpszUrlPath = &path[0], parts.dwUrlPathLength = room;
  parts.lpszExtraInfo = &extra[0], parts.dwExtraInfoLength = room;
  if (!g_api.crackUrl(url.c_str(), DWORD(url.size()), 0, &parts)) return {};
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return {};
  // After cracking, each length is what was copied, so the resizes trim the buffers to their
  // parts.
  host.resize(parts.dwHostNameLength);
  user.resize(parts.dwUserNameLength);
  password.resize(parts.dwPasswordLength);
  // Path plus extra info keeps the query string; an empty object becomes "/" below.
  const std::string object = path.substr(0, parts.dwUrlPathLength) + extra.substr(0, parts.dwExtraInfoLength);
  // Credentials go only when the URL names them. request is declared after connection, so it is
  // closed first.
  const TInetHandle connection(g_api.connect(inet, host.c_str(), parts.nPort, user.empty() ? nullptr : user.c_str(),
                                             password.empty() ? nullptr : password.c_str(), INTERNET_SERVICE_HTTP, 0,
                                             0));
  if (!connection) return {};
  const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                      (parts.nScheme == INTERNET_SCHEME_HTTPS ? INTERNET_FLAG_SECURE : 0);
  const TInetHandle request(g_api.openRequest(connection.get(), "HEAD", object.empty() ? "/" : object.c_str(),
                                              nullptr, nullptr, nullptr, flags, 0));
  // A failed open or send returns a TAnswer with reached false.
  if (!request || !g_api.sendRequest(request.get(), nullptr, 0, nullptr, 0)) return {};
  return AnswerOf(request.get());
}

// The touch: one HEAD, or for a server that refuses HEAD (405, 501) a GET
// whose body is never read. A HEAD without a length gets the GET too when
// the length is wanted: some servers name it only there.
TAnswer Touch(const std::string& url, const char* agent, bool wantLength) {
  const TInetHandle inet(OpenInet(agent));
  if (!inet) return {};
  TAnswer a = Head(inet.get(), url);
  const bool refused = a.status == 405 || a.status == 501;
  // A 405 or 501, or with wantLength a 2xx HEAD without a length, brings a GET that replaces the
  // whole answer; its body is never read. If the GET does not open, the HEAD's answer stays.
  if (refused || (wantLength && IsSuccess(a.status) && a.length < 0)) {
    const TInetHandle request(OpenUrl(inet.get(), url, INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE));
    if (request) a = AnswerOf(request.get());
  }
  return a;
}

// Gives the system's text for the last error first, and otherwise the server's last response text.
std::string FailureReason() {
  std::string reason = LastErrorText();
  if (reason.empty()) HTTP_LastResponseText(reason);
  return reason;
}

class TUrlSource : public TTransferSource {
 public:
  explicit TUrlSource(HINTERNET request) : request_(request) {}
  // request_ is not owned; the caller keeps it open for the whole transfer. A failed read stores
  // the reason and returns false.
  bool Read(char* buffer, uint32_t capacity, uint32_t& got) override {
    DWORD n = 0;
    if (!Resolve(g_api.readFile, "InternetReadFile") || !g_api.readFile(request_, buffer, capacity, &n)) {
      reason = FailureReason();
      return false;
    }
    got = n;
    return true;
  }

 private:
  HINTERNET request_;
};

// Each of these is set to 180,000 ms (three minutes) on the session in
// HTTP_DownloadFile_Incremental.
constexpr DWORD kTimeoutOptions[] = {INTERNET_OPTION_CONNECT_TIMEOUT,         INTERNET_OPTION_RECEIVE_TIMEOUT,
                                     INTERNET_OPTION_SEND_TIMEOUT,            INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT,
                                     INTERNET_OPTION_CONTROL_SEND_TIMEOUT,    INTERNET_OPTION_DATA_RECEIVE_TIMEOUT,
                                     INTERNET_OPTION_DATA_SEND_TIMEOUT};

// Always from the server, and never into the library's cache: a package of
// hundreds of MB would be written twice.
constexpr DWORD kGetFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;

}  // namespace

bool HTTP_IsConnected() {
  DWORD flags = 0;
  return Resolve(g_api.connectedState, "InternetGetConnectedState") && g_api.connectedState(&flags, 0);
}

bool HTTP_CheckConnection(std::string& reason) {
  reason.clear();
  DWORD flags = 0;
  if (!Resolve(g_api.connectedState, "InternetGetConnectedState")) {
    // With no entry point, the reason is set only when a system error is pending.
    if (GetLastError() != 0) reason = LastErrorText();
    return false;
  }
  // The query need not set an error when it says "not connected"; the text
  // of code 0 ("The operation completed successfully") is no reason.
  SetLastError(0);
  if (g_api.connectedState(&flags, 0)) return true;
  if (GetLastError() != 0) reason = LastErrorText();
  return false;
}

void HTTP_Touch(const std::string& url) { Touch(url, "HTTP_Connect_2", false); }

int64_t HTTP_GetFileSize(const std::string& url) {
  // Makes two touches: a plain one, then one that may add the GET for a length. Only a reached 2xx
  // answer gives its length; a failed touch or another status gives -1.
  HTTP_Touch(url);
  const TAnswer a = Touch(url, "HTTP_Connect_2", true);
  if (!a.reached) return -1;
  const int64_t size = IsSuccess(a.status) ? a.length : -1;
  DebugLine("HTTP_GetFileSize=" + IntToText(size) + "  " + url);
  return size;
}

void HTTP_LastResponseText(std::string& text) {
  text.clear();
  if (!Resolve(g_api.lastResponse, "InternetGetLastResponseInfoA")) return;
  char buffer[1025] = {};
  DWORD code = 0, size = 1024;
  // The buffer has one byte more than it offers, so the text stays terminated; a size above 1,024
  // means the text did not fit, and it stays empty.
  if (g_api.lastResponse(&code, buffer, &size) && size <= 1024) text.assign(buffer, size);
}

void HTTP_DownloadFile_Incremental(HWND window, const std::string& url, const std::string& destination,
                                   std::string& data, TProgBar* bar, std::string& error,
                                   const TDownloadOptions& options) {
  const std::string display = TransferDisplayName(url);
  const std::string requestUrl = RequestURL(url);
  const bool intoMemory = destination.empty();
  error.clear();
  data.clear();
  // The touch reaches the server once before the real request; its answer
  // names the part file that a resumed download continues.
  const TAnswer touched = Touch(requestUrl, "HTTP_Connect_2", false);
  std::string part;
  uint64_t kept = 0;
  // Only a resumable file download with a 2xx touch and a positive length looks for a part. The
  // name carries the length and the Last-Modified date, so a server file of another length or date
  // maps to another part.
  if (options.resume && !intoMemory && IsSuccess(touched.status) && touched.length > 0) {
    part = PartFileName(destination, uint32_t(touched.length), touched.lastModifiedFat);
    kept = ResumeOffset(touched.length, !touched.lastModified.empty(), uint64_t(FileSizeByName(part)));
  }
  // The kept bytes are fed to the hasher first. If they cannot be read, resume is dropped and the
  // hasher is reset again below.
  if (kept && options.hasher) {
    options.hasher->Reset();
    if (!HashFile(part, *options.hasher, kept)) kept = 0;
  }

  const TInetHandle inet(OpenInet("HTTP_Connect_3"));
  if (!inet) {
    error = "Unable to initialize \"WinINet.dll\"";
    DebugPidLine(" HTTP_DownloadFile_Incremental: " + error);
    return;
  }
  if (Resolve(g_api.setOption, "InternetSetOptionA"))
    for (DWORD option : kTimeoutOptions) {
      DWORD ms = 180000;
      g_api.setOption(inet.get(), option, &ms, sizeof ms);
    }
  const int64_t started = NowMs();
  TInetHandle request(
      OpenUrl(inet.get(), requestUrl, kGetFlags, kept ? RangeRequestHeaders(kept, touched.lastModified) : ""));
  TAnswer answer = request ? AnswerOf(request.get()) : TAnswer{};
  int64_t size = answer.length;
  // E.g. 4 MB kept of a 10 MB file: a 206 whose Content-Range continues at 4 MB keeps kept and
  // uses the touch's 10 MB as size.
  if (kept && request) {
    if (RangeContinues(answer.status, QueryText(request.get(), HTTP_QUERY_CONTENT_RANGE), kept,
                       uint64_t(touched.length))) {
      size = touched.length;  // the answer's own length is that of the rest
    } else {
      // Any other answer starts over: a 200 is the whole file already;
      // anything else is asked again without a range.
      kept = 0;
      if (answer.status != 200) {
        request.Reset(OpenUrl(inet.get(), requestUrl, kGetFlags));
        answer = request ? AnswerOf(request.get()) : TAnswer{};
        size = answer.length;
      }
    }
  }
  if (!kept && options.hasher) options.hasher->Reset();

  // The checks run in order: no request, an error status, a zero length, then a memory download
  // longer than kMemoryTransferCap. An unknown (negative) length passes on to the transfer.
  if (!request) {
    error = "Unable to open Internet Connection: " + url;
  } else if (!(error = StatusErrorText(display, answer.status)).empty()) {
    // an answer that is no file: nothing saved
  } else if (size == 0) {
    error = url + " --- File Not Found !";
  } else if (intoMemory && size > int64_t(kMemoryTransferCap)) {
    error = TooLargeText(display, kMemoryTransferCap);
  } else {
    if (reinterpret_cast<uintptr_t>(window) > 10) ShowWindow(window, SW_SHOW);
    // A fresh file download names its part from this answer, and an unknown size is passed as
    // 0xFFFFFFFF; a resumed download keeps the part found earlier.
    if (!intoMemory && !kept)
      part = PartFileName(destination, size < 0 ? 0xFFFFFFFFu : uint32_t(size), answer.lastModifiedFat);
    TUrlSource source(request.get());
    const TTransferResult result =
        TransferBody(source, display, destination, part, kept, size, bar, options, data, error);
    if (error.empty() && !intoMemory)
      DebugPidLine(" DownloadTime: " + IntToText(NowMs() - started) + " MS, " + IntToText(int64_t(result.received)) +
                   " bytes" + (kept ? ", resumed at " + IntToText(int64_t(kept)) : ""));
  }
  // Closes the request before the log line; the session closes when inet leaves scope.
  request.Reset(nullptr);
  if (!error.empty()) DebugPidLine(" HTTP_DownloadFile_Incremental: " + error);
}

void UnloadWinINet() {
  // Clearing g_api as well makes the next transfer reload the library and look up every entry
  // point again.
  if (g_wininet) FreeLibrary(g_wininet);
  g_wininet = nullptr;
  g_api = TEntryPoints{};
}
