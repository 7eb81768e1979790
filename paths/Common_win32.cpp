/*
 * Supplies the Windows values for path expansion. SystemValue maps each PathValue to a directory
 * helper, a shell folder or a registry read. SystemPathSources bundles it with the folder test,
 * GetFullPathNameA, the clock, and the locale's month names and separators. The four-argument
 * ExpandPathVariables builds new sources on every call.
 */
#include <windows.h>

#include <vector>

#include "paths/Common.h"
#include "paths/ShellDir.h"
#include "util/Files.h"
#include "util/Text.h"
#include "util/Utils.h"

namespace {

const char kShellFoldersKey[] = "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char kWindowsKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// Trims, then strips every leading and trailing quote: ""C:\a.exe" gives C:\a.exe.
std::string Unquoted(const std::string& text) {
  std::string s = Trim(text);
  while (!s.empty() && s.front() == '"') s.erase(0, 1);
  while (!s.empty() && s.back() == '"') s.pop_back();
  return s;
}

// Kept once read non-empty: the switch names where the setup was started from.
std::string OriginExe() {
  static std::string origin;
  // An empty switch is not cached, so the lookup repeats on later calls until it yields something;
  // until then the running executable's path is returned.
  if (origin.empty()) origin = Unquoted(GetSwitch("/OriginExe"));
  return origin.empty() ? ExePath() : origin;
}

std::string LocaleInfo(LCTYPE type, const std::string& def) {
  char buf[96] = {};
  // GetLocaleInfoA counts the terminating null, so a result above 1 means at least one character;
  // a failure (0) or an empty value gives def.
  return GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buf, sizeof buf) > 1 ? std::string(buf) : def;
}

std::string FullPath(const std::string& path) {
  std::vector<char> buf(MAX_PATH + 1);
  for (;;) {
    const DWORD n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    // A failure returns the path unchanged.
    if (n == 0) return path;
    // On success n excludes the null and is below the buffer size. Otherwise n is the size needed,
    // null included, and the buffer grows to that size and the call is retried.
    if (n < buf.size()) return std::string(buf.data(), n);
    buf.resize(n + 1);
  }
}

std::string SystemValue(PathValue v) {
  switch (v) {
    // Folders are asked for without a trailing backslash, as PathValue expects.
    case PathValue::WindowsDir: return WindowsDir(false);
    case PathValue::SystemDir: return SystemDir(false);
    case PathValue::TempDir: return TempDir(false);
    case PathValue::ExeDir: return ExeDir(false);
    case PathValue::OriginExe: return OriginExe();
    case PathValue::LoggedUserName: return UserName();
    case PathValue::RegisteredOwner: return RegisteredOwner();
    case PathValue::RegisteredOrganization: return RegisteredOrganization();
    case PathValue::ComputerName: return ComputerName();
    case PathValue::CurrentDomainName: return UserDomain();
    // Registry values come back as stored, with "" as the default.
    case PathValue::StartMenuRegistry: return ReadRegString(kShellFoldersKey, "Start Menu", "");
    case PathValue::ProgramFilesRegistry: return ReadRegString(kWindowsKey, "ProgramFilesDir", "");
    case PathValue::CommonFilesRegistry: return ReadRegString(kWindowsKey, "CommonFilesDir", "");
    case PathValue::FontsRegistry: return ReadRegString(kShellFoldersKey, "Fonts", "");
    case PathValue::UserDir: return UserDir(false);
    case PathValue::UserAppDataDir: return UserAppDataDir(false);
    case PathValue::UserLocalAppDataDir: return UserLocalAppDataDir(false);
    case PathValue::MyDocumentsDir: return MyDocumentsDir(false);
    case PathValue::UserStartMenuDir: return UserStartMenuDir(false);
    case PathValue::UserStartProgramMenuDir: return UserStartProgramMenuDir(false);
    case PathValue::UserDesktopDir: return UserDesktopDir(false);
    case PathValue::DocumentsAndSettingsDir: return DocumentsAndSettingsDir(false);
    case PathValue::AllUsersDir: return AllUsersDir(false);
    case PathValue::AllUsersAppDataDir: return AllUsersAppDataDir(false);
    case PathValue::AllUsersDocumentsDir: return AllUsersDocumentsDir(false);
    case PathValue::AllUsersStartMenuDir: return AllUsersStartMenuDir(false);
    case PathValue::AllUsersStartProgramMenuDir: return AllUsersStartProgramMenuDir(false);
    case PathValue::AllUsersDesktopDir: return AllUsersDesktopDir(false);
  }
  // Reached only for a value outside the enumeration.
  return std::string();
}

}  // namespace

PathSources SystemPathSources() {
  PathSources s;
  s.value = SystemValue;
  s.folderExists = [](const std::string& folder) { return DirectoryExists(folder); };
  s.fullPath = FullPath;
  s.now = NowDateTime;
  s.monthName = [](int month) {
    if (month < 1 || month > 12) return std::string();
    // The month-name constants run consecutively, so month 3 asks for LOCALE_SMONTHNAME1 + 2; a
    // failed lookup gives empty.
    return LocaleInfo(LOCALE_SMONTHNAME1 + static_cast<LCTYPE>(month - 1), "");
  };
  // Read afresh on every expansion: the user may change them.
  s.dateSeparator = LocaleInfo(LOCALE_SDATE, "/");
  s.timeSeparator = LocaleInfo(LOCALE_STIME, ":");
  s.isLead = IsLeadByte;
  return s;
}

std::string ExpandPathVariables(const std::string& text, const std::string& suffix, bool expandRelative,
                                bool expandDirs) {
  return ExpandPathVariables(text, suffix, expandRelative, expandDirs, SystemPathSources());
}
