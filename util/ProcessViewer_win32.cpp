/*
 * Finds running programs by executable path or name and acts on them: it looks up a process id,
 * picks its main window, posts close or quit messages, terminates the process, and waits for a
 * program or a window to go away. Paths are compared as trimmed, case-insensitive text and also by
 * their 8.3 short forms, so a long and a short spelling of one file match. OwnSessionProcesses
 * keeps only processes in the caller's session. FindProcess uses the window search on NT or when a
 * full path is required, and the snapshot search otherwise. FindMainWindow gathers the chosen
 * process's top-level windows and lets ScoreWindows pick the one that the message and close
 * helpers target.
 */
#include "util/ProcessViewer.h"

#include <tlhelp32.h>

#include <memory>
#include <unordered_map>

#include "agent/ReleaseRules.h"
#include "ui/KDebug.h"
#include "util/Files.h"
#include "util/KSUB.h"
#include "util/Paths.h"
#include "util/Process.h"
#include "util/Text.h"
#include "util/Utils.h"
#include "util/WindowScore.h"

namespace {

// Returned when the target's short form cannot be had; it differs from the empty fallback used for
// the other side, so two failed lookups never compare equal.
const char kNoShortForm[] = "*XX*";

std::string ShortForm(const std::string& path, const std::string& failed) {
  char buf[MAX_PATH * 2];
  // On success n is the length without the terminator; a buffer too small yields the needed size
  // including it, so n >= sizeof buf is treated as failure like 0.
  const DWORD n = GetShortPathNameA(path.c_str(), buf, sizeof buf);
  return n > 0 && n < sizeof buf ? std::string(buf, n) : failed;
}

bool SameExe(const std::string& a, const std::string& b) { return SameTextCI(Trim(a), Trim(b)); }

DWORD FindProcess(const std::string& exe, bool fullPathOnly) {
  // Only the window search honours fullPathOnly, so every full-path lookup goes there whatever the
  // system.
  return IsWinNT() || fullPathOnly ? FindProcessByWindows(exe, fullPathOnly) : FindProcessBySnapshot(exe, fullPathOnly);
}

std::string ImagePath(DWORD pid) {
  const HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return "";
  char buf[MAX_PATH * 2];
  DWORD n = sizeof buf;
  std::string path;
  // n goes in as the buffer size and comes back as the character count; a process that cannot be
  // opened with limited query rights gives an empty path.
  if (QueryFullProcessImageNameA(h, 0, buf, &n)) path.assign(buf, n);
  CloseHandle(h);
  return path;
}

struct PidWindow {
  const std::vector<DWORD>* pids;
  DWORD found;
};

// EnumWindows visits top-level windows front to back, so stopping at the first window owned by any
// listed pid records the process whose window is front-most; found stays 0 if none has a window.
BOOL CALLBACK FirstWindowOf(HWND w, LPARAM param) {
  auto& p = *reinterpret_cast<PidWindow*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  for (DWORD id : *p.pids)
    if (id == pid) {
      p.found = pid;
      return FALSE;
    }
  return TRUE;
}

BOOL CALLBACK CollectWindow(HWND w, LPARAM param) {
  auto& a = *reinterpret_cast<TAnalizer*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  // Windows beyond kSlots are dropped, so at most kSlots candidates reach the scoring.
  if (pid == a.ProcessId && a.Count < TAnalizer::kSlots) a.Windows[a.Count++] = w;
  return TRUE;
}

}  // namespace

std::vector<DWORD> OwnSessionProcesses(const std::string& exe) {
  std::vector<DWORD> found;
  const std::string path = UnquotedProgram(exe);
  if (path.empty()) return found;
  const std::string shortPath = ShortForm(path, kNoShortForm);
  DWORD own = 0;
  // Without the caller's own session there is nothing to compare against, so the result is empty.
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &own)) return found;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32 pe{};
  pe.dwSize = sizeof pe;
  for (BOOL more = Process32First(snap, &pe); more; more = Process32Next(snap, &pe)) {
    DWORD session = 0;
    // Processes whose session cannot be read are skipped along with those of other sessions.
    if (!ProcessIdToSessionId(pe.th32ProcessID, &session) || session != own) continue;
    const std::string image = ImagePath(pe.th32ProcessID);
    // An empty image means the process could not be queried; it is skipped rather than matched
    // against an empty target.
    if (!image.empty() && (SameExe(image, path) || SameExe(ShortForm(image, ""), shortPath)))
      found.push_back(pe.th32ProcessID);
  }
  CloseHandle(snap);
  return found;
}

DWORD FindProcessByWindows(const std::string& exe, bool fullPathOnly) {
  if (exe.empty()) return 0;
  if (fullPathOnly) {
    // The process of this very file in this session that owns the front-most window.
    const std::vector<DWORD> pids = OwnSessionProcesses(exe);
    PidWindow p{&pids, 0};
    if (!pids.empty()) EnumWindows(FirstWindowOf, reinterpret_cast<LPARAM>(&p));
    return p.found;
  }
  const std::string name = ExtractFileName(exe);
  const std::string shortName = ShortForm(name, kNoShortForm);
  std::string keys, values;
  SUB::Split(SUB::Reverse(ProcessList()), keys, values);
  // Keys and values are read at the same index, so the value of the first key matching the bare
  // name or its short form is returned as the pid.
  for (int32_t i = 0, n = SUB::Count(keys); i < n; ++i) {
    const std::string key = SUB::GetItem(keys, i, "");
    if (SameExe(key, name) || SameExe(ShortForm(key, ""), shortName)) return DWORD(SUB::GetItemInt(values, i, 0));
  }
  return 0;
}

DWORD FindProcessBySnapshot(const std::string& exe, bool fullPathOnly) {
  if (exe.empty()) return 0;
  const std::string shortExe = ShortForm(exe, kNoShortForm);
  DWORD found = 0;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 pe{};
  pe.dwSize = sizeof pe;
  for (BOOL more = Process32First(snap, &pe); more; more = Process32Next(snap, &pe)) {
    const std::string path = pe.szExeFile;
    const std::string name = fullPathOnly ? "*X*" : ExtractFileName(path);
    // found is overwritten on each match, so the last matching process in snapshot order wins.
    if (SameExe(path, exe) || SameExe(name, exe) || SameExe(ShortForm(path, ""), shortExe))
      found = pe.th32ProcessID;
  }
  CloseHandle(snap);
  return found;
}

std::vector<DWORD> ProcessIdList() {
  using EnumProcessesProc = BOOL(WINAPI*)(DWORD*, DWORD, DWORD*);
  auto enumProcesses = ProcAs<EnumProcessesProc>(GetLibraryProc("psapi.dll", "EnumProcesses"));
  std::vector<DWORD> ids;
  if (!enumProcesses) return ids;
  // A full buffer may mean that more ids were left out: grow and ask again.
  for (DWORD bytes = 1024;; bytes += 1024) {
    // Each round adds 1024 bytes (256 ids); with 300 processes the first call fills all 1024
    // bytes, the second fills 1200 of 2048 and the list is cut to 300.
    ids.resize(bytes / sizeof(DWORD));
    DWORD filled = 0;
    // A failed call gives an empty list, which IsProcessAlive reads as not running.
    if (!enumProcesses(ids.data(), bytes, &filled)) return {};
    if (filled < bytes) {
      ids.resize(filled / sizeof(DWORD));
      return ids;
    }
  }
}

bool IsProcessAlive(DWORD pid) {
  for (DWORD id : ProcessIdList())
    if (id == pid) return true;
  return false;
}

bool IsProgramRunning(const std::string& exe) { return !OwnSessionProcesses(exe).empty(); }

void WaitProgramGone(const std::string& exe, int64_t timeoutMs) {
  const int64_t start = NowMs();
  // A zero timeout waits without limit; the first one-second delay counts toward the timeout.
  auto timeUp = [&] { return timeoutMs != 0 && NowMs() - start > timeoutMs; };
  Delay(0, 1000);
  // By the file's full path, windows or not: a program that has closed its
  // last window may still be ending (saving, releasing its files), while
  // another program of the same name elsewhere, or one in another user's
  // session, is none of ours and must not hold the update.
  if (!IsProgramRunning(exe)) return;
  do Delay(0, 1000);
  while (!timeUp() && IsProgramRunning(exe));
}

void WaitWindowGone(const std::string& className, const char* title) {
  // No timeout: this loops while the window exists, serving messages every 100 ms so the caller's
  // own windows stay responsive.
  while (FindWindowA(className.c_str(), title)) {
    YieldX(0);
    Sleep(100);
  }
}

HWND FindMainWindow(const std::string& exe, bool fullPathOnly) {
  const DWORD pid = FindProcess(exe, fullPathOnly);
  if (!pid) return nullptr;
  auto a = std::make_unique<TAnalizer>();
  a->ProcessId = pid;
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(a.get()));

  std::unordered_map<HWND, int> index;
  // Maps each collected window to its slot so that an owner can be turned into a slot number.
  for (int i = 0; i < a->Count; ++i) index[a->Windows[i]] = i;
  auto traits = std::make_unique<TWindowTraits[]>(TAnalizer::kSlots);
  for (int i = 0; i < a->Count; ++i) {
    const auto owner = index.find(TopOwner(a->Windows[i]));
    // An owner that is not among the collected windows is given -1.
    traits[i] = TWindowTraits{owner == index.end() ? -1 : owner->second, !WindowTitle(a->Windows[i]).empty(),
                              IsWindowVisible(a->Windows[i]) != FALSE};
  }
  // A negative result means no window was chosen, and nullptr is returned.
  const int best = ScoreWindows(traits.get(), a->Scores, a->Count);
  return best < 0 ? nullptr : a->Windows[best];
}

bool PostProcessMessage(const std::string& exe, bool fullPathOnly, UINT message, WPARAM wParam,
                        LPARAM lParam) {
  HWND w = FindMainWindow(exe, fullPathOnly);
  if (w) PostMessageA(w, message, wParam, lParam);
  // The result tells whether a window was found, not whether the post succeeded.
  return w != nullptr;
}

bool CloseProgram(const std::string& exe, bool fullPathOnly) {
  return PostProcessMessage(exe, fullPathOnly, WM_CLOSE, 15, 255);
}

bool QuitProgram(const std::string& exe, bool fullPathOnly) {
  return PostProcessMessage(exe, fullPathOnly, WM_QUIT, 15, 255);
}

bool KillProgram(const std::string& exe, bool fullPathOnly) {
  DWORD pid = FindProcess(exe, fullPathOnly);
  // Ending a process needs no window: a hung product may have lost its own.
  if (!pid && fullPathOnly) {
    const std::vector<DWORD> pids = OwnSessionProcesses(exe);
    // Takes the first session match in snapshot order when no process with a window was found.
    if (!pids.empty()) pid = pids.front();
  }
  DebugLine("PID=" + IntToText(pid) + "\t   Exists=" + BoolText(FileExists(exe)) + "\t  >" + exe + "<");
  if (!pid) return false;
  HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  if (!h) return false;
  // The process ends with exit code 0 and none of its own shutdown runs.
  const bool ok = TerminateProcess(h, 0) != FALSE;
  CloseHandle(h);
  return ok;
}
