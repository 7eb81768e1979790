/*
 * Binds the shell's folder calls at run time and hands them, with the folder test, the Windows
 * folder and the owner name, to the portable ShellFolderPath. Each call is resolved once, on first
 * use, through a function-local static; a missing library or entry gives empty answers. Each
 * generated ...Dir function builds fresh sources and asks for one ShellFolder.
 */
#include <windows.h>

#include "paths/ShellDir.h"
#include "util/Files.h"
#include "util/Utils.h"

namespace {

// Both calls may be missing on old systems, so they are looked up at run time
// (from the system folder only) and the libraries are kept loaded.
using GetFolderPathFn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
using GetSpecialFolderPathFn = BOOL(WINAPI*)(HWND, LPSTR, int, BOOL);

// One byte more than 1024 characters, leaving room for the forced terminator.
constexpr size_t kPathBuffer = 1025;

}  // namespace

std::string FolderPath(int csidl) {
  static const auto call = ProcAs<GetFolderPathFn>(GetLibraryProc("SHFolder.dll", "SHGetFolderPathA"));
  if (!call) return std::string();
  char buf[kPathBuffer] = {};
  // Any result other than S_OK, S_FALSE included, gives empty.
  if (call(nullptr, csidl, nullptr, 0, buf) != S_OK) return std::string();
  // The last byte is forced to null, so the copy always stops inside the buffer.
  buf[kPathBuffer - 1] = '\0';
  return buf;
}

std::string SpecialFolderPath(int csidl) {
  static const auto call = ProcAs<GetSpecialFolderPathFn>(GetLibraryProc("shell32.dll", "SHGetSpecialFolderPathA"));
  if (!call) return std::string();
  char buf[kPathBuffer] = {};
  // FALSE asks the shell not to create the folder.
  if (!call(nullptr, buf, csidl, FALSE)) return std::string();
  buf[kPathBuffer - 1] = '\0';
  return buf;
}

ShellSources SystemShellSources() {
  ShellSources s;
  s.folderPath = FolderPath;
  s.specialFolderPath = SpecialFolderPath;
  s.folderExists = [](const std::string& folder) { return DirectoryExists(folder); };
  s.windowsDir = [] { return WindowsDir(false); };
  s.ownerName = [] { return RegisteredOwner(); };
  s.isLead = IsLeadByte;
  return s;
}

// Each call builds its sources anew, so nothing is shared between calls.
#define KAVRIX_SHELL_FOLDER(name, which) \
  std::string name(bool withBackslash) { return ShellFolderPath(ShellFolder::which, withBackslash, SystemShellSources()); }

KAVRIX_SHELL_FOLDER(MyDocumentsDir, MyDocuments)
KAVRIX_SHELL_FOLDER(UserDir, User)
KAVRIX_SHELL_FOLDER(DocumentsAndSettingsDir, DocumentsAndSettings)
KAVRIX_SHELL_FOLDER(UserAppDataDir, UserAppData)
KAVRIX_SHELL_FOLDER(UserLocalAppDataDir, UserLocalAppData)
KAVRIX_SHELL_FOLDER(AllUsersDir, AllUsers)
KAVRIX_SHELL_FOLDER(AllUsersAppDataDir, AllUsersAppData)
KAVRIX_SHELL_FOLDER(AllUsersDocumentsDir, AllUsersDocuments)
KAVRIX_SHELL_FOLDER(UserStartMenuDir, UserStartMenu)
KAVRIX_SHELL_FOLDER(AllUsersStartMenuDir, AllUsersStartMenu)
KAVRIX_SHELL_FOLDER(UserStartProgramMenuDir, UserStartProgramMenu)
KAVRIX_SHELL_FOLDER(AllUsersStartProgramMenuDir, AllUsersStartProgramMenu)
KAVRIX_SHELL_FOLDER(UserDesktopDir, UserDesktop)
KAVRIX_SHELL_FOLDER(AllUsersDesktopDir, AllUsersDesktop)
#undef KAVRIX_SHELL_FOLDER
