#pragma once
// An installed product with its update agent for the end-to-end agent tests:
// the agent file written the way extraction writes it, the .original beside
// it, the .info served by the loopback test server, and the run log read back.
#include <windows.h>

#include <string>

#include "package/ByteSource.h"
#include "package/PackFormat.h"
#include "package/PackTokens.h"
#include "tests/win32/SetupKit.h"
#include "tests/win32/WebKit.h"
#include "util/Files.h"
#include "util/Text.h"

namespace kit {

constexpr char kAgentToken[] = "PRODUCT-7731";

// Where a program started by an unquoted path under "<temp>\kvx agent\..." would
// leave its mark: the sample engine planted as "<temp>\kvx.exe" writes here.
inline std::string PlantedMark() {
  char buf[MAX_PATH];
  GetEnvironmentVariableA("ProgramFiles", buf, sizeof buf);
  return std::string(buf) + "\\Kavrix Example\\_engine_run.txt";
}

class AgentProduct {
 public:
  // A product folder whose path has a blank, with a prefix program planted
  // before the blank; url is where the agent fetches its .info.
  explicit AgentProduct(const std::string& url, const std::string& original) {
    const std::string parent = FreshFolder("kvx agent");
    dir = parent + "\\Product";
    CreateDirectoryA(dir.c_str(), nullptr);
    CopyFileA((testenv::BinDir() + "\\kavrix-sample-engine.exe").c_str(), (TempFolder("") + "kvx.exe").c_str(),
              FALSE);
    starter = dir + "\\Product_AU.exe";
    copy = dir + "\\X_Product_AU.exe";
    log = dir + "\\X_Product_AU.log";
    WriteAll(dir + "\\Product.original", original);

    SetupSpec s;
    s.image = StubImage();
    s.autoUpdate = "|" + url + "|Product.info|Product_AU.exe|" + EncodeToken(kAgentToken, 5) + "||";
    s.flags = kFlagLog;
    s.makeAgent = 1;
    s.blocks = FileRecord("readme.txt", "read me");
    s.fileCount = 1;
    const std::string setup = dir + "\\setup.exe";
    WriteAll(setup, Assemble(s));
    const int64_t dataStart =
        int64_t(s.image.size() + HeaderStringBlock(s.language).size() + HeaderStringBlock(s.autoUpdate).size());
    {
      FileSource package(setup);
      made = WriteAgentFromPackage(package, dataStart, starter, 0);
    }
    DeleteFileA(setup.c_str());
  }
  ~AgentProduct() { StopCopy(); }

  static std::string CopyClass() { return ".AutoUpdate.X_Product_AU"; }
  static HWND CopyWindow() { return FindWindowA(CopyClass().c_str(), nullptr); }

  // Starts the agent file with arguments and waits for it to end.
  DWORD Start(const std::string& arguments = "") const {
    Child c("\"" + starter + "\"" + (arguments.empty() ? "" : " " + arguments), SW_SHOWNORMAL);
    return c.Wait(60000);
  }

  std::string Log() const { return ReadAll(log); }
  size_t LogCount(const std::string& needle) const {
    const std::string text = Log();
    size_t n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
  }
  bool WaitLog(const std::string& needle, size_t count = 1, DWORD timeoutMs = 60000) const {
    return WaitUntil([&] { return LogCount(needle) >= count; }, timeoutMs);
  }

  // Ends a copy that a test left running: first as the agent ends, then by force.
  static void StopCopy() {
    const HWND w = CopyWindow();
    if (!w) return;
    PostMessageA(w, 1123, 0, 0);
    if (WaitUntil([] { return CopyWindow() == nullptr; }, 20000)) return;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (const HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
      TerminateProcess(h, 99);
      WaitForSingleObject(h, 10000);
      CloseHandle(h);
    }
  }

  std::string dir, starter, copy, log;
  bool made = false;
};

// A .original with the keys the tests vary.
inline std::string OriginalText(int64_t probeInterval, int32_t version = 5, int32_t stamp = 1,
                                int64_t reAskInterval = 0, const std::string& more = "") {
  return "[OriginalSetup]\r\nVersionOriginal=" + IntToText(version) + "\r\nStamp=" + IntToText(stamp) +
         "\r\nProbeSecondsInterval=" + IntToText(probeInterval) + "\r\nReAskSecondsInterval=" +
         IntToText(reAskInterval) + "\r\nProbeSecondsLast=0\r\nReAskSecondsLast=0\r\n" + more;
}

inline std::string InfoText(int32_t versionNew, int32_t stamp, const std::string& url, const std::string& name,
                            int64_t size, const std::string& valid = "") {
  return "[NewSetup]\r\nVersionNew=" + IntToText(versionNew) + "\r\nStamp=" + IntToText(stamp) +
         "\r\nDownloadURL_UPDATE=" + url + "\r\nNameOfUpdateFile=" + name + "\r\nSizeOfUpdateFile=" +
         IntToText(size) + "\r\nValidVersions=" + valid + "\r\n";
}

// A hidden window of this process that records what the agent posts to it.
class Listener {
 public:
  static constexpr UINT kMessage = WM_APP + 77;
  Listener() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KavrixAgentListener";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    Received().clear();
  }
  ~Listener() { DestroyWindow(window); }
  // The (code, detail) pairs received, as "code:detail|".
  static std::string& Received() {
    static std::string r;
    return r;
  }
  bool WaitFor(const std::string& pair, DWORD timeoutMs = 60000) const {
    const DWORD start = GetTickCount();
    for (;;) {
      MSG m;
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
      if (Received().find(pair) != std::string::npos) return true;
      if (GetTickCount() - start > timeoutMs) return false;
      Sleep(20);
    }
  }
  HWND window = nullptr;

 private:
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kMessage) {
      Received() += IntToText(int64_t(wp)) + ":" + IntToText(int64_t(lp)) + "|";
      return 0;
    }
    return DefWindowProcA(h, msg, wp, lp);
  }
};

}  // namespace kit
