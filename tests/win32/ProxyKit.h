#pragma once
// Proxies and a caching server between the programs under test and the test
// servers (all started by tests/web/servers.sh), and the prefix's Internet
// settings that point WinINet's preconfigured access at a proxy.
//
// What Wine's WinINet does with those settings (checked by Proxy_test):
// - they are read when InternetOpen makes its handle, and kept by it;
// - ProxyServer "host:port" serves http and https (CONNECT) alike; of
//   "http=...;https=..." only the http entry is used, for both;
// - loopback is not bypassed unless ProxyOverride names it ("<local>" covers
//   localhost, not 127.0.0.1);
// - an idle connection made earlier straight to a server is reused for a
//   later request that should go through the proxy, which then goes straight
//   to the server. Telling WinINet that the settings changed, as programs
//   that change them should, closes the idle connections; ProxySettings does
//   so when it sets them and when it puts them back.
#include <windows.h>
#include <wincrypt.h>
#include <wininet.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/win32/WebKit.h"
#include "util/Utils.h"

namespace kit {

inline std::string ProxyAddress() { return "127.0.0.1:" + EnvText("KAVRIX_PROXY_PORT"); }
inline std::string AuthProxyAddress() { return "127.0.0.1:" + EnvText("KAVRIX_PROXY_AUTH_PORT"); }
// One line per request: time method URL status bytes result user. A CONNECT
// tunnel is written when it closes.
inline std::string ProxyLog() { return ReadAll(testenv::EnvPath("KAVRIX_PROXY_LOG")); }
inline std::string AuthProxyLog() { return ReadAll(testenv::EnvPath("KAVRIX_PROXY_AUTH_LOG")); }
// The caching server in front of nginx; its answers carry X-Cache-Status.
inline std::string CdnURL() { return "http://127.0.0.1:" + EnvText("KAVRIX_CDN_PORT"); }
// nginx's combined format, then range="..." cache=STATUS.
inline std::string CdnLog() { return ReadAll(testenv::EnvPath("KAVRIX_CDN_LOG")); }
inline std::string NginxLog() { return ReadAll(testenv::EnvPath("KAVRIX_NGINX_LOG")); }
inline std::string TlsURL() { return "https://localhost:" + EnvText("KAVRIX_TLS_PORT"); }
inline std::string TlsLog() { return ReadAll(testenv::EnvPath("KAVRIX_TLS_LOG")); }

// One request of an nginx access log, in the format tests/web/nginx.sh sets.
struct Logged {
  std::string method, path, range, cache, via;
  int status = 0;
  uint64_t body = 0;  // body bytes sent
};

// The requests of log from byte offset on whose path ends with pathEnd
// (take the log's size before an action).
inline std::vector<Logged> NginxRequests(const std::string& log, size_t offset, const std::string& pathEnd) {
  const auto quoted = [](const std::string& line, const std::string& key) {
    const size_t at = line.find(" " + key + "=\"");
    if (at == std::string::npos) return std::string();
    const size_t from = at + key.size() + 3, to = line.find('"', from);
    return to == std::string::npos ? std::string() : line.substr(from, to - from);
  };
  std::vector<Logged> out;
  for (size_t at = offset; at < log.size();) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    const size_t open = line.find('"'), close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close == std::string::npos) continue;
    Logged l;
    char method[16] = {}, path[512] = {};
    unsigned long long body = 0;
    if (std::sscanf(line.c_str() + open + 1, "%15s %511s", method, path) != 2 ||
        std::sscanf(line.c_str() + close + 1, " %d %llu", &l.status, &body) != 2)
      continue;
    l.method = method, l.path = path, l.body = body;
    l.range = quoted(line, "range"), l.via = quoted(line, "via");
    const size_t cache = line.find(" cache=");
    if (cache != std::string::npos) l.cache = line.substr(cache + 7, line.find(' ', cache + 7) - cache - 7);
    if (l.path.size() >= pathEnd.size() && l.path.compare(l.path.size() - pathEnd.size(), pathEnd.size(), pathEnd) == 0)
      out.push_back(l);
  }
  return out;
}

inline uint64_t BodyBytes(const std::vector<Logged>& requests) {
  uint64_t n = 0;
  for (const Logged& l : requests) n += l.body;
  return n;
}

// Requests that sent body bytes.
inline size_t Transfers(const std::vector<Logged>& requests) {
  size_t n = 0;
  for (const Logged& l : requests) n += l.body > 0;
  return n;
}

// Lines of a squid log (see ProxyLog) from byte offset on that contain needle.
inline std::vector<std::string> ProxyLines(const std::string& log, size_t offset, const std::string& needle) {
  std::vector<std::string> out;
  for (size_t at = offset; at < log.size();) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    if (line.find(needle) != std::string::npos) out.push_back(line);
  }
  return out;
}

// Bytes a squid log line says went to the client (the fifth field).
inline uint64_t ProxyBytes(const std::string& line) {
  char time[32] = {}, method[16] = {}, url[512] = {};
  unsigned status = 0;
  unsigned long long bytes = 0;
  return std::sscanf(line.c_str(), "%31s %15s %511s %u %llu", time, method, url, &status, &bytes) == 5 ? bytes : 0;
}

#define REQUIRE_PROXY_SERVERS()                                                              \
  ASSERT_TRUE(kit::WebServersUp() && !kit::EnvText("KAVRIX_PROXY_PORT").empty() &&           \
              !kit::EnvText("KAVRIX_PROXY_AUTH_PORT").empty() && !kit::EnvText("KAVRIX_CDN_PORT").empty()) \
      << "run the Windows tests through tests/web/servers.sh"

// Trusts the TLS server's throwaway certificate for every process of this
// prefix (the prefix lives only for the test run). The system store "ROOT"
// that CertOpenSystemStore gives would trust it in this process only.
inline bool TrustTestCertificate() {
  using OpenFn = HCERTSTORE(WINAPI*)(LPCSTR, DWORD, HCRYPTPROV_LEGACY, DWORD, const void*);
  using AddFn = BOOL(WINAPI*)(HCERTSTORE, DWORD, const BYTE*, DWORD, DWORD, PCCERT_CONTEXT*);
  using CloseFn = BOOL(WINAPI*)(HCERTSTORE, DWORD);
  const auto open = ProcAs<OpenFn>(GetLibraryProc("crypt32.dll", "CertOpenStore"));
  const auto add = ProcAs<AddFn>(GetLibraryProc("crypt32.dll", "CertAddEncodedCertificateToStore"));
  const auto close = ProcAs<CloseFn>(GetLibraryProc("crypt32.dll", "CertCloseStore"));
  const std::string der = ReadAll(testenv::EnvPath("KAVRIX_TLS_CERT"));
  if (!open || !add || !close || der.empty()) return false;
  const HCERTSTORE root = open(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "Root");
  if (!root) return false;
  const BOOL added = add(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), DWORD(der.size()),
                         CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  close(root, 0);
  return added != FALSE;
}

// Points the prefix's Internet settings at a proxy for the object's lifetime
// and then puts back what was there. Programs started while it lives, and
// this process's next InternetOpen, go through the proxy.
class ProxySettings {
 public:
  // server: "host:port"; bypass: ProxyOverride, none when empty.
  explicit ProxySettings(const std::string& server, const std::string& bypass = "") {
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_,
                        nullptr) != ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    for (Saved& s : saved_) {
      DWORD size = 0;
      s.present = RegQueryValueExA(key_, s.name, nullptr, &s.type, nullptr, &size) == ERROR_SUCCESS;
      s.data.resize(size);
      if (s.present && size &&
          RegQueryValueExA(key_, s.name, nullptr, &s.type, reinterpret_cast<BYTE*>(&s.data[0]), &size) != ERROR_SUCCESS)
        s.present = false;
    }
    const DWORD on = 1;
    applied_ = RegSetValueExA(key_, "ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on) ==
                   ERROR_SUCCESS &&
               SetText("ProxyServer", server) && (bypass.empty() ? Remove("ProxyOverride") : SetText("ProxyOverride", bypass));
    announced_ = Announce();
  }
  ~ProxySettings() {
    if (!key_) return;
    for (const Saved& s : saved_) {
      if (s.present)
        RegSetValueExA(key_, s.name, 0, s.type, reinterpret_cast<const BYTE*>(s.data.data()), DWORD(s.data.size()));
      else
        RegDeleteValueA(key_, s.name);
    }
    RegCloseKey(key_);
    Announce();
  }
  ProxySettings(const ProxySettings&) = delete;
  ProxySettings& operator=(const ProxySettings&) = delete;

  // The settings were written and WinINet was told.
  bool Ready() const { return applied_ && announced_; }

 private:
  static constexpr const char* kKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  struct Saved {
    explicit Saved(const char* valueName) : name(valueName) {}
    const char* name;
    bool present = false;
    DWORD type = 0;
    std::string data;
  };
  bool SetText(const char* name, const std::string& text) {
    return RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1)) ==
           ERROR_SUCCESS;
  }
  // Tells this process's WinINet that the settings changed; it closes its
  // idle connections then.
  static bool Announce() {
    const HMODULE wininet = LoadSystemLibrary("wininet.dll");
    const auto setOption =
        wininet ? ProcAs<BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, DWORD)>(GetProcAddress(wininet, "InternetSetOptionA"))
                : nullptr;
    const bool told = setOption && setOption(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
    // Wine has no REFRESH (it reads the settings at every InternetOpen); Windows needs it.
    if (setOption) setOption(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
    if (wininet) FreeLibrary(wininet);
    return told;
  }
  bool Remove(const char* name) {
    const LONG r = RegDeleteValueA(key_, name);
    return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
  }
  HKEY key_ = nullptr;
  Saved saved_[3] = {Saved("ProxyEnable"), Saved("ProxyServer"), Saved("ProxyOverride")};
  bool applied_ = false, announced_ = false;
};

}  // namespace kit
