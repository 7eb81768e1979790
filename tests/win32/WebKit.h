#pragma once
// The two web servers of the transfer tests (started around the test program
// by tests/web/servers.sh), and web installers made by the builder.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "package/PackFormat.h"
#include "package/PackX.h"
#include "tests/win32/ProcessKit.h"
#include "tests/win32/SetupKit.h"
#include "tests/win32/TestEnv.h"
#include "util/Cng.h"
#include "util/Hex.h"
#include "util/KSUB.h"
#include "util/Text.h"

namespace kit {

inline std::string EnvText(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Folder both servers serve, and the test server's request log.
inline std::string WebRoot() { return testenv::EnvPath("KAVRIX_WEB_ROOT"); }
inline std::string WebRequests() { return ReadAll(testenv::EnvPath("KAVRIX_WEB_LOG")); }
inline bool WebServersUp() { return !WebRoot().empty() && !EnvText("KAVRIX_WEB_PORT").empty(); }
// One line of the test server's log: a request as it was answered.
struct Served {
  std::string method, path, range;  // range "-" when none was asked
  int status = 0;
  uint64_t bytes = 0;  // body bytes sent
};

// The log's lines from byte offset on (take WebRequests().size() before an action).
inline std::vector<Served> ServedSince(size_t offset, const std::string& pathPart = "") {
  std::vector<Served> out;
  const std::string log = WebRequests();
  for (size_t at = offset; at < log.size();) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    Served s;
    char method[16] = {}, path[512] = {}, range[128] = {};
    unsigned long long bytes = 0;
    if (std::sscanf(line.c_str(), "%15s %511s range=%127s status=%d bytes=%llu", method, path, range, &s.status,
                    &bytes) != 5)
      continue;
    s.method = method, s.path = path, s.range = range, s.bytes = bytes;
    if (pathPart.empty() || s.path.find(pathPart) != std::string::npos) out.push_back(s);
  }
  return out;
}

// The server writes a line when it is done with a request, which can be a
// moment after the client has what it wanted.
inline std::vector<Served> WaitServed(size_t offset, const std::string& pathPart, size_t count) {
  std::vector<Served> found;
  WaitUntil([&] { return (found = ServedSince(offset, pathPart)).size() >= count; }, 20000);
  return found;
}

inline uint64_t BodyBytes(const std::vector<Served>& requests, const char* method = "GET") {
  uint64_t n = 0;
  for (const Served& s : requests)
    if (s.method == method) n += s.bytes;
  return n;
}

inline std::string Sha256Hex(const std::string& bytes) {
  TCngSha256 h;
  h.Update(bytes.data(), uint32_t(bytes.size()));
  TDigest d{};
  return h.Final(d) ? HexText(d.data(), d.size()) : "";
}

// The fault-injecting server; mode is the first path component (files, slow, cut...).
inline std::string TestServerURL(const std::string& mode) {
  return "http://127.0.0.1:" + EnvText("KAVRIX_WEB_PORT") + "/" + mode;
}
inline std::string NginxURL() { return "http://127.0.0.1:" + EnvText("KAVRIX_NGINX_PORT"); }

#define REQUIRE_WEB_SERVERS() \
  ASSERT_TRUE(kit::WebServersUp()) << "run the Windows tests through tests/web/servers.sh"

// Bytes that zlib squeezes a little, not much.
inline std::string NoisyBytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525 + 1013904223;
    s[i] = char((seed >> 24) & 0x3F);
  }
  return s;
}

struct WebInstaller {
  std::string exe;      // dir\setup.exe
  std::string package;  // dir\<packageName>, as the builder wrote it
  std::string target;   // where the sample engine installs
};

// A web installer and its package made by the builder from the sample engine
// (and, with extraBytes, one more file of that many noisy bytes).
inline WebInstaller MakeWebInstaller(const std::string& dir, const std::string& url, const std::string& packageName,
                                     const std::string& token, const std::string& extra = "",
                                     size_t extraBytes = 0) {
  WebInstaller w{dir + "\\setup.exe", dir + "\\" + packageName, dir + "\\installed"};
  const std::string files = dir + "\\files";
  ForceDirectories(files);
  CopyFileA((testenv::BinDir() + "\\kavrix-sample-engine.exe").c_str(), (files + "\\kavrix-sample-engine.exe").c_str(),
            FALSE);
  if (extraBytes) WriteAll(files + "\\data.bin", NoisyBytes(extraBytes, 11));
  Child pack("\"" + testenv::BinDir() + "\\kavrix-pack.exe\" web \"Package.Stub=" + testenv::BinDir() +
             "\\kavrix-stub.exe\" \"Package.Files=" + files + "\" \"Package.Output=" + w.exe +
             "\" \"Package.Engine=kavrix-sample-engine.exe* /target=" + w.target +
             " /exitcode=7\" \"Download.URL=" + url + "\" \"Download.PackageFile=" + packageName +
             "\" \"Download.Token=" + token + "\" " + extra);
  if (pack.Wait() != 0) w.exe.clear();
  return w;
}

// Writes pin as the installer's package SHA-256 (item 5 of its download
// record), rebuilding the header strings behind the stub image.
inline bool PinWebInstaller(const std::string& exe, const std::string& pin) {
  const std::string file = ReadAll(exe);
  const TGFileInfo desc(exe);
  if (file.size() < kTrailerSize || !desc.IsWebInstall()) return false;
  TPackTrailer t = TrailerFromBytes(file.substr(file.size() - kTrailerSize));
  const std::string record = SUB::SetItem(desc.DownloadRecord(), 5, pin);
  t.CheckSum = kCheckSumOff;
  std::string out = file.substr(0, t.HeaderPos) + HeaderStringBlock(desc.LanguageBlock()) +
                    HeaderStringBlock(desc.AutoUpdateRecord()) + HeaderStringBlock(record) + TrailerBytes(t);
  SetEndOfPackage(out, out.size());
  return WriteAll(exe, out) && TGFileInfo(exe).PackageSha256Text() == pin;
}

// Moves the builder's package into the served folder (as servedName).
inline bool Publish(const WebInstaller& w, const std::string& servedName) {
  const std::string to = WebRoot() + "\\" + servedName;
  DeleteFileA(to.c_str());
  return MoveFileA(w.package.c_str(), to.c_str()) != FALSE;
}

inline std::string TempFile(const std::string& name) {
  char buf[MAX_PATH];
  GetTempPathA(sizeof buf, buf);
  return std::string(buf) + name;
}

// Files named name.* in folder (part files of a download), by default in
// the user's temp folder, where the web installer downloads.
inline std::vector<std::string> PartFiles(const std::string& name, const std::string& folder = "") {
  const auto in = [&](const std::string& file) { return folder.empty() ? TempFile(file) : folder + "\\" + file; };
  std::vector<std::string> found;
  WIN32_FIND_DATAA fd;
  const HANDLE h = FindFirstFileA(in(name + ".*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return found;
  do {
    if (SameTextCI(fd.cFileName, name)) continue;
    found.push_back(in(fd.cFileName));
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return found;
}

}  // namespace kit
