#pragma once
// Path variables: "<InstallDir>\app.exe", "<WinDir>", "<Date=6>" and the rest,
// matched in any letter case, without nesting or escapes. The engine asks the
// injected sources for folders, names and the clock, so it runs the same on
// every platform; the Windows side supplies the system's values.
#include <cstdint>
#include <functional>
#include <string>

#include "util/Paths.h"

// Values the engine asks for. Folders come without a trailing backslash and
// empty when unknown; registry values as stored.
enum class PathValue {
  WindowsDir,
  SystemDir,
  TempDir,
  ExeDir,     // folder of the running executable
  OriginExe,  // "/OriginExe" when given, else the running executable's path
  LoggedUserName,
  RegisteredOwner,
  RegisteredOrganization,
  ComputerName,
  CurrentDomainName,
  StartMenuRegistry,     // HKCU ...\Explorer\Shell Folders "Start Menu"
  ProgramFilesRegistry,  // HKLM ...\CurrentVersion "ProgramFilesDir"
  CommonFilesRegistry,   // HKLM ...\CurrentVersion "CommonFilesDir"
  FontsRegistry,         // HKCU ...\Explorer\Shell Folders "Fonts"
  UserDir,
  UserAppDataDir,
  UserLocalAppDataDir,
  MyDocumentsDir,
  UserStartMenuDir,
  UserStartProgramMenuDir,
  UserDesktopDir,
  DocumentsAndSettingsDir,
  AllUsersDir,
  AllUsersAppDataDir,
  AllUsersDocumentsDir,
  AllUsersStartMenuDir,
  AllUsersStartProgramMenuDir,
  AllUsersDesktopDir,
};

struct PathSources {
  std::function<std::string(PathValue)> value;
  std::function<bool(const std::string& folder)> folderExists;
  // Full path of a relative one, against the current directory.
  std::function<std::string(const std::string& path)> fullPath;
  // Local date and time, days since 30 December 1899.
  std::function<double()> now;
  // Full month name (1..12) in the user's language.
  std::function<std::string(int month)> monthName;
  std::string dateSeparator = "/";
  std::string timeSeparator = ":";
  LeadBytePredicate isLead = nullptr;
};

// The three installation folders, used as given (no backslash added or removed).
void SetInstallFolders(const std::string& application, const std::string& common, const std::string& auxiliary);
std::string ApplicationFolder();
std::string CommonFolder();
std::string AuxiliaryFolder();

// The whole expansion. suffix follows the value of a directory variable unless
// the variable ends the text, is followed by a blank, or is followed by the
// separator of a list the text forms ("|a|<WinDir>|").
std::string ExpandPathVariables(const std::string& text, const std::string& suffix, bool expandRelative,
                                bool expandDirs, const PathSources& src);
// Every occurrence of variable (any case) becomes value + suffix, the suffix
// decided at the first occurrence.
std::string ReplaceDirVariable(const std::string& text, const std::string& variable, const std::string& value,
                               const std::string& suffix);
// The first "<Date=F>" only, F one of '#' and '0'..'7'; any other text stays.
std::string ExpandDateMacro(const std::string& text, const PathSources& src);
// The date text of one format character; empty for an unknown one.
std::string DateMacroText(char format, double now, const PathSources& src);
// A text with "..\" or "\.." resolved through src.fullPath, item by item in a
// ',' or '|' list.
std::string ExpandRelativePaths(const std::string& text, const PathSources& src);
