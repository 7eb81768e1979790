#pragma once
// The shell's special folders: the shell is asked first; where it cannot
// answer (or its functions are missing), the folder is built from the Windows
// folder and the profile layout of older systems. The choice is portable; the
// Windows side supplies the shell calls and the folder test.
#include <functional>
#include <string>

#include "util/Paths.h"

// Shell folder identifiers; 0x8000 asks the shell to create the folder.
namespace csidl {
constexpr int kPersonal = 0x8005;
constexpr int kAppData = 0x801A;
constexpr int kLocalAppData = 0x801C;
constexpr int kCommonAppData = 0x8023;
constexpr int kCommonDocuments = 0x802E;
constexpr int kPrograms = 2;
constexpr int kStartMenu = 11;
constexpr int kDesktopDirectory = 16;
constexpr int kCommonStartMenu = 22;
constexpr int kCommonPrograms = 23;
constexpr int kCommonDesktopDirectory = 25;
}  // namespace csidl

enum class ShellFolder {
  MyDocuments,
  User,
  DocumentsAndSettings,
  UserAppData,
  UserLocalAppData,
  AllUsers,
  AllUsersAppData,
  AllUsersDocuments,
  UserStartMenu,
  AllUsersStartMenu,
  UserStartProgramMenu,
  AllUsersStartProgramMenu,
  UserDesktop,
  AllUsersDesktop,
};

struct ShellSources {
  // The shell's answers; empty when the call or its library is missing or fails.
  std::function<std::string(int csidl)> folderPath;         // "folder path" calls
  std::function<std::string(int csidl)> specialFolderPath;  // "special folder path" calls
  std::function<bool(const std::string& folder)> folderExists;
  std::function<std::string()> windowsDir;  // without a trailing backslash
  std::function<std::string()> ownerName;   // registered owner, else the logged-on user
  LeadBytePredicate isLead = nullptr;
};

// The folder, ending with one backslash when withBackslash, else without one
// (unless it is as short as "C:\"). The fallbacks may name folders that do not exist.
std::string ShellFolderPath(ShellFolder folder, bool withBackslash, const ShellSources& src);
// Windows folder + "Profiles\" + owner when that exists, else the Windows folder.
std::string ProfilesFolder(bool withBackslash, const ShellSources& src);

// --- Windows side -----------------------------------------------------------
// "SHFolder.dll" SHGetFolderPathA (no token, flags 0); empty on failure.
std::string FolderPath(int csidl);
// "shell32.dll" SHGetSpecialFolderPathA without creating; empty on failure.
std::string SpecialFolderPath(int csidl);
// The system's answers, for ShellFolderPath.
ShellSources SystemShellSources();

std::string MyDocumentsDir(bool withBackslash);
std::string UserDir(bool withBackslash);
std::string DocumentsAndSettingsDir(bool withBackslash);
std::string UserAppDataDir(bool withBackslash);
std::string UserLocalAppDataDir(bool withBackslash);
std::string AllUsersDir(bool withBackslash);
std::string AllUsersAppDataDir(bool withBackslash);
std::string AllUsersDocumentsDir(bool withBackslash);
std::string UserStartMenuDir(bool withBackslash);
std::string AllUsersStartMenuDir(bool withBackslash);
std::string UserStartProgramMenuDir(bool withBackslash);
std::string AllUsersStartProgramMenuDir(bool withBackslash);
std::string UserDesktopDir(bool withBackslash);
std::string AllUsersDesktopDir(bool withBackslash);
