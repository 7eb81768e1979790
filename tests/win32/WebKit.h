#pragma once
// The two web servers of the transfer tests (started around the test program
// by tests/web/servers.sh), and web installers made by the builder.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "tests/win32/ProcessKit.h"
#include "tests/win32/SetupKit.h"
#include "tests/win32/TestEnv.h"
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

// Files named name.* in the user's temp folder (part files of a download).
inline std::vector<std::string> PartFiles(const std::string& name) {
  std::vector<std::string> found;
  WIN32_FIND_DATAA fd;
  const HANDLE h = FindFirstFileA(TempFile(name + ".*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return found;
  do {
    if (SameTextCI(fd.cFileName, name)) continue;
    found.push_back(TempFile(fd.cFileName));
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return found;
}

}  // namespace kit
