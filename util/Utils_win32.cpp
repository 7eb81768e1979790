/*
 * Implements the Win32 helpers declared in Utils.h: loading system DLLs by full path, reading the
 * command line through the portable switch parsers, folder queries, window class and font
 * creation, version resources, account and system names, error text and screen metrics. Functions
 * of optional DLLs are looked up at run time, so a missing library or export gives an empty result
 * or a logged failure instead of a failed start. The folder and command-line helpers pass
 * IsLeadByte to the path functions they call.
 */
#include "util/Utils.h"

#include <cmath>
#include <exception>
#include <vector>

#include "ui/KDebug.h"
#include "util/Paths.h"
#include "util/Switches.h"
#include "util/Text.h"

namespace {

std::string FolderFrom(UINT (WINAPI* query)(LPSTR, UINT), bool withBackslash) {
  char buf[261] = {};
  UINT n = query(buf, sizeof buf);
  // The queries return 0 on failure and a size of at least the buffer when the folder does not
  // fit, so both cases give an empty folder.
  if (n == 0 || n >= sizeof buf) return "";
  return SetTrailingBackslash(buf, withBackslash, IsLeadByte);
}

// Swaps the arguments so that GetTempPathA fits the (buffer, size) shape of the other folder
// queries.
UINT WINAPI TempPathQuery(LPSTR buf, UINT size) { return GetTempPathA(size, buf); }

}  // namespace

// --- DLL loading -----------------------------------------------------------

void RestrictDllSearch() {
  using SetDirsFn = BOOL(WINAPI*)(DWORD);
  // Looked up at run time: systems without the update that adds it still start.
  auto setDirs = ProcAs<SetDirsFn>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories"));
  // With only the system folder in the default search, later loads by bare name cannot pick up a
  // DLL from the program's folder.
  if (setDirs) setDirs(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Takes the current folder out of the search order too.
  SetDllDirectoryA("");
}

HMODULE LoadSystemLibrary(const std::string& name) {
  const std::string dir = SystemDir(true);
  if (dir.empty() || name.empty()) return nullptr;
  // Suppresses the system's error boxes while the DLL loads; the earlier mode is restored right
  // after.
  const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryA((dir + name).c_str());
  SetErrorMode(oldMode);
  return module;
}

FARPROC GetLibraryProc(const std::string& library, const std::string& function, HMODULE* module) {
  // Each call loads the library again; the module is never freed, so the handle stays valid.
  HMODULE lib = LoadSystemLibrary(library);
  if (module) *module = lib;
  return lib ? GetProcAddress(lib, function.c_str()) : nullptr;
}

bool IsLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != FALSE; }

// --- Command line ------------------------------------------------------------

std::string CommandLineTail() { return CommandLineTailOf(GetCommandLineA(), ExePath(), IsLeadByte); }

std::string SwitchList(char switchChar, char separator) {
  return SwitchListOf(CommandLineTail(), switchChar, separator);
}

std::string GetSwitch(const std::string& name, const std::string& def) {
  return GetSwitchIn(CommandLineTail(), name, def);
}

int64_t GetSwitchInt(const std::string& name, int64_t def) {
  return GetSwitchIntIn(CommandLineTail(), name, def);
}

bool HasSwitch(const std::string& name) { return HasSwitchIn(CommandLineTail(), name); }

// --- Folders -------------------------------------------------------------------

std::string ExePath() {
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return "";
    if (n < buf.size()) return std::string(buf.data(), n);
    // A count equal to the buffer size means the path was cut, so the buffer doubles (260, 520,
    // ...) and the query repeats.
    buf.resize(buf.size() * 2);
  }
}

std::string ExeDir(bool withBackslash) {
  return SetTrailingBackslash(ExtractFileDir(ExePath(), IsLeadByte), withBackslash, IsLeadByte);
}

std::string WindowsDir(bool withBackslash) { return FolderFrom(GetWindowsDirectoryA, withBackslash); }
std::string SystemDir(bool withBackslash) { return FolderFrom(GetSystemDirectoryA, withBackslash); }
std::string TempDir(bool withBackslash) { return FolderFrom(TempPathQuery, withBackslash); }

// --- Windows ---------------------------------------------------------------

void RegisterDialogClass(const char* name, WNDPROC proc) {
  WNDCLASSA wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = name;
  RegisterClassA(&wc);
}

HFONT MakeBoxFont(int height, const std::string& face, int charset) {
  return CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, static_cast<BYTE>(charset), OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, face.c_str());
}

// --- Versions and system information ------------------------------------------

std::string GetExeVersion(const std::string& file) {
  using SizeFn = DWORD(WINAPI*)(LPCSTR, LPDWORD);
  using InfoFn = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID);
  using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT);
  // Reported the way a caught exception is, without throwing one: the stub
  // carries no exception classes for this.
  auto fail = [](const std::string& why) {
    // Logs the reason and returns an empty version, so callers see "" on any failure.
    DebugLine(TraceExceptionText(why, "Utils.GetExeVersion()", ""));
    return std::string();
  };
  const std::string path = file.empty() ? ExePath() : file;
  const HMODULE lib = LoadSystemLibrary("version.dll");
  auto sizeOf = lib ? ProcAs<SizeFn>(GetProcAddress(lib, "GetFileVersionInfoSizeA")) : nullptr;
  auto infoOf = lib ? ProcAs<InfoFn>(GetProcAddress(lib, "GetFileVersionInfoA")) : nullptr;
  auto query = lib ? ProcAs<QueryFn>(GetProcAddress(lib, "VerQueryValueA")) : nullptr;
  if (!sizeOf || !infoOf || !query) return fail("version.dll is not available");
  DWORD handle = 0;
  const DWORD size = sizeOf(path.c_str(), &handle);
  if (size == 0) return fail("no version resource: " + path);
  // The buffer is at least 16384 bytes even when the reported size is smaller.
  std::vector<char> buf(size < 16384 ? 16384 : size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  if (!infoOf(path.c_str(), 0, static_cast<DWORD>(buf.size()), buf.data()) ||
      !query(buf.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &fixedSize) || !fixed ||
      fixedSize < sizeof(VS_FIXEDFILEINFO))
    return fail("unreadable version resource: " + path);
  // dwFileVersionMS 0x00020005 gives "2.5" from its high and low words, and dwFileVersionLS gives
  // the last two parts the same way.
  return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
}

std::string BoolText(bool value) { return value ? "TRUE" : "FALSE"; }

bool IsWinNT() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool IsDeveloperMode() {
  // Read once on first call and cached; a value of 16 or more characters fails the size check.
  static const bool on = [] {
    char buf[16] = {};
    DWORD n = GetEnvironmentVariableA("DVX", buf, sizeof buf);
    return n > 0 && n < sizeof buf && std::string(buf, n) == "731";
  }();
  return on;
}

std::string UserName() {
  char buf[256] = {};
  DWORD size = sizeof buf;
  return GetUserNameA(buf, &size) ? Trim(buf) : "";
}

std::string ComputerName() {
  char buf[256] = {};
  DWORD size = sizeof buf;
  return GetComputerNameA(buf, &size) ? Trim(buf) : "";
}

std::string AccountDomain(const std::string& account) {
  DWORD sidSize = 0, domainSize = 0;
  SID_NAME_USE use;
  LookupAccountNameA(nullptr, account.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
  // The first call only probes the sizes; if either is 0 the account is unknown and the result is
  // empty.
  if (sidSize == 0 || domainSize == 0) return "";
  std::vector<char> sid(sidSize), domain(domainSize);
  if (!LookupAccountNameA(nullptr, account.c_str(), sid.data(), &sidSize, domain.data(), &domainSize, &use))
    return "";
  return domain.data();
}

std::string UserDomain() { return AccountDomain(UserName()); }

std::string LastErrorText() {
  // Read first so that later calls in this function cannot change the error code.
  const DWORD code = GetLastError();
  char buf[256] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                           sizeof buf, nullptr);
  // A failed or oversize message gives n of 0 or at least the buffer size, so the text is empty.
  std::string text(buf, n < sizeof buf ? n : 0);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.')) text.pop_back();
  return text;
}

// --- Screen ------------------------------------------------------------------

int ScreenDpi() {
  static int dpi = 0;
  // Measured once on first use and kept for later calls.
  if (dpi == 0) {
    HDC dc = GetDC(nullptr);
    dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
  }
  return dpi;
}

// 10 points at 96 dpi is 960 / 72 = 13.33, which rounds to 13 pixels.
int PointsToPixels(int points) { return static_cast<int>(std::lround(points * ScreenDpi() / 72.0)); }

ScreenPoint CenterInWorkArea(int width, int height) {
  RECT area{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  // A 1920-wide area and an 800-wide window give x = 560; a window larger than the area gets an
  // offset before the area's edge.
  return {area.left + (area.right - area.left - width) / 2, area.top + (area.bottom - area.top - height) / 2};
}
