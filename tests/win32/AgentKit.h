#pragma once
// An installed product with its update agent for the end-to-end agent tests:
// the agent file written the way extraction writes it, the .original beside
// it, the .info served by the loopback test server, and the run log read back.
#include <windows.h>

#include <memory>
#include <string>

#include "agent/ReleaseCheck.h"
#include "package/ByteSource.h"
#include "package/PackFormat.h"
#include "package/PackTokens.h"
#include "tests/win32/SetupKit.h"
#include "tests/win32/WebKit.h"
#include "tools/pack/P256.h"
#include "tools/pack/Sha256.h"
#include "util/Files.h"
#include "util/Hex.h"
#include "util/Process.h"
#include "util/ProcessViewer.h"
#include "util/Text.h"
#include "util/Utils.h"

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
  // before the blank; url is where the agent fetches its .info; keys (hex,
  // separated by ",") make it a signed agent.
  explicit AgentProduct(const std::string& url, const std::string& original, const std::string& keys = "") {
    const std::string parent = FreshFolder("kvx agent");
    dir = parent + "\\Product";
    CreateDirectoryA(dir.c_str(), nullptr);
    CopyFileA((testenv::BinDir() + "\\kavrix-sample-engine.exe").c_str(), (TempFolder("") + "kvx.exe").c_str(),
              FALSE);
    starter = dir + "\\Product_AU.exe";
    copy = dir + "\\X_Product_AU.exe";
    log = dir + "\\X_Product_AU.log";
    WriteAll(dir + "\\Product.original", original);

    SetupLayout s;
    s.image = StubImage();
    s.autoUpdate = "|" + url + "|Product.info|Product_AU.exe|" + EncodeToken(kAgentToken, 5) + "||" +
                   (keys.empty() ? "" : keys + "|");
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

// Test mode as a vendor sets it for one day: the agent reads its files from url.
inline void SetTestMode(const std::string& on, const std::string& date, const std::string& url) {
  HKEY key;
  RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Brenholt\\Kavrix\\AutoUpdate", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                  nullptr);
  RegSetValueExA(key, "TestMode", 0, REG_SZ, reinterpret_cast<const BYTE*>(on.c_str()), DWORD(on.size() + 1));
  RegSetValueExA(key, "TestModeDate", 0, REG_SZ, reinterpret_cast<const BYTE*>(date.c_str()), DWORD(date.size() + 1));
  RegSetValueExA(key, "TestModeURL", 0, REG_SZ, reinterpret_cast<const BYTE*>(url.c_str()), DWORD(url.size() + 1));
  RegCloseKey(key);
}
inline void ClearTestMode() { RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Brenholt\\Kavrix\\AutoUpdate"); }

// --- Releases as a vendor publishes them ----------------------------------------

// A release key made from a fixed scalar, so that every run signs alike.
struct ReleaseKey {
  TPrivateKey d{};
  TPublicKey pub{};
  explicit ReleaseKey(uint8_t seed) {
    d.fill(seed);
    P256PublicKey(d, pub);
  }
  std::string Hex() const { return HexText(pub.data(), pub.size()); }
  // The .sig of bytes: DER, as the common command-line tools write it.
  std::string Sign(const std::string& bytes) const {
    TRawSignature raw{};
    P256Sign(d, Sha256(bytes), raw);
    return RawSignatureToDer(raw);
  }
};

// "2026-03-01" for today (UTC) plus days.
inline std::string UtcDate(int days) {
  SYSTEMTIME st;
  GetSystemTime(&st);
  return ReleaseDateText(CivilFromDays(DaysFromCivil({st.wYear, st.wMonth, st.wDay}) + days));
}

// The served folder of the loopback test server.
inline std::string ServedURL() { return TestServerURL("files"); }
inline void Serve(const std::string& name, const std::string& data) { WriteAll(WebRoot() + "\\" + name, data); }
// A .info and, unless no key signs it, its .sig in folder (the served one by default).
inline void PublishInfo(const std::string& info, const ReleaseKey* key, const std::string& folder = WebRoot()) {
  WriteAll(folder + "\\Product.info", info);
  const std::string sig = folder + "\\Product.info.sig";
  if (key)
    WriteAll(sig, key->Sign(info));
  else
    DeleteFileA(sig.c_str());
}

// Command 31 (check now) to the running copy.
inline void CheckNow() {
  DWORD_PTR result = 0;
  SendMessageTimeoutA(AgentProduct::CopyWindow(), 1125, 31, 0, SMTO_NORMAL, 30000, &result);
}

inline DWORD CopyPid() {
  DWORD pid = 0;
  if (const HWND w = AgentProduct::CopyWindow()) GetWindowThreadProcessId(w, &pid);
  return pid;
}

// After an update the agent replaces itself: its starter makes the new copy
// some seconds later, and a test that ends before would leave that copy behind.
inline bool WaitForNewCopy(DWORD oldPid, DWORD timeoutMs = 120000) {
  return WaitUntil([&] { return CopyPid() != 0 && CopyPid() != oldPid; }, timeoutMs);
}

inline std::string OriginalValue(const AgentProduct& p, const std::string& key) {
  return ReadIniString(p.dir + "\\Product.original", "OriginalSetup", key, "");
}
inline std::string VersionOf(const AgentProduct& p) { return OriginalValue(p, "VersionOriginal"); }

// An update package of version 6 whose engine installs into target.
inline std::string UpdatePackage(const std::string& token, const std::string& target,
                                 const std::string& engineSwitches) {
  SetupLayout s;
  s.image = StubImage();
  s.autoUpdate = "|u|Product.info|Product_AU.exe|" + EncodeToken(token, 9) + "||";
  s.blocks = EngineRecord(target, engineSwitches);
  s.fileCount = 1;
  return Assemble(s);
}

// The .original of version 5 that never checks by itself, with the product's folder.
inline std::string OriginalFor(const AgentProduct& p, const std::string& more = "") {
  return OriginalText(-1, 5, 1, 0, "ProgramName=Product\r\n" + more) + "[Directories]\r\nTargetDir=" + p.dir + "\r\n";
}

// The .info of version 6; the product is named through the install folder.
inline std::string UpdateInfo(int64_t size, const std::string& newSetup,
                              const std::string& runningProcess = "<InstallDir>Product.exe") {
  return InfoText(6, 2, ServedURL(), "Product_v6.exe", size) + "ProgramName=Product\r\n" +
         "RunningProcess=" + runningProcess + "\r\n" + newSetup;
}

// The fake product as the installed program, started in one of its modes.
struct RunningProduct {
  std::string exe, record;
  std::unique_ptr<Child> child;
  RunningProduct(const AgentProduct& p, const std::string& mode, DWORD timeoutMs = 120000) {
    exe = p.dir + "\\Product.exe";
    record = p.dir + "\\record.txt";
    DeleteFileA(record.c_str());
    CopyFileA((testenv::BinDir() + "\\kavrix-fake-product.exe").c_str(), exe.c_str(), FALSE);
    if (mode.empty()) return;
    child = std::make_unique<Child>("\"" + exe + "\" /MODE=" + mode + " \"/OUT=" + record + "\"");
    WaitUntil([&] { return ReadAll(record).find("started") == 0; }, timeoutMs);
  }
  ~RunningProduct() { Stop(); }
  bool Running() const { return IsProgramRunning(exe); }
  void Stop() const {
    KillProgram(exe, true);
    WaitProgramGone(exe, 30000);
  }
};

// Answers the boxes of one check until the run log has one more line with
// needle (the end of the update run by default).
inline Outcome RunShot(const AgentProduct& p, const Answerer& answer,
                       const std::string& needle = "PerformAutoUpdate() - END", DWORD timeoutMs = 120000) {
  Outcome out;
  const size_t before = p.LogCount(needle);
  CheckNow();
  for (const DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs;) {
    AnswerOpenBox(answer, out);
    if (p.LogCount(needle) > before) break;
    Sleep(50);
  }
  return out;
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
