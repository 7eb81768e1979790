#pragma once
// Folder links for the tests. Windows makes a junction; Wine makes neither a
// junction nor a symbolic link (the request fails, or reports success and makes
// nothing), but shows a symbolic link of the host's file system as a folder with
// a reparse point, so there the host's ln makes one.
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <string>

#include "tests/win32/ProcessKit.h"
#include "util/Utils.h"

namespace kit {

inline bool UnderWine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

inline bool IsLinkedFolder(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The host's path of a Windows path under Wine (its last part need not exist);
// empty elsewhere.
inline std::string HostPath(const std::string& path) {
  using ToHost = char*(CDECL*)(LPCWSTR);
  const auto toHost = ProcAs<ToHost>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"));
  const size_t cut = path.find_last_of('\\');
  if (!toHost || cut == std::string::npos) return "";
  wchar_t wide[MAX_PATH];
  if (!MultiByteToWideChar(CP_ACP, 0, path.substr(0, cut).c_str(), -1, wide, MAX_PATH)) return "";
  char* host = toHost(wide);
  if (!host) return "";
  const std::string result = std::string(host) + "/" + path.substr(cut + 1);
  HeapFree(GetProcessHeap(), 0, host);
  return result;
}

// Runs a shell command of the host (under Wine) and waits until it has run:
// the handle Wine gives for a host program does not tell when that ends.
inline bool RunHost(const std::string& script) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  const std::string done = std::string(temp) + "kvx_host_" + std::to_string(GetCurrentProcessId()) + ".done";
  DeleteFileA(done.c_str());
  const std::string hostDone = HostPath(done);
  if (hostDone.empty()) return false;
  std::string command = "/bin/sh -c \"" + script + "; : > '" + hostDone + "'\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  const bool ran = WaitUntil([&] { return GetFileAttributesA(done.c_str()) != INVALID_FILE_ATTRIBUTES; }, 30000);
  DeleteFileA(done.c_str());
  return ran;
}

inline bool MakeJunction(const std::string& link, const std::string& target) {
  if (!CreateDirectoryA(link.c_str(), nullptr)) return false;
  HANDLE h = CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  bool made = false;
  if (h != INVALID_HANDLE_VALUE) {
    wchar_t wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, target.c_str(), -1, wide, MAX_PATH);
    const std::wstring print = wide, substitute = L"\\??\\" + print;
    // The mount-point form of the system's reparse data.
    struct {
      DWORD tag;
      WORD dataLength, reserved, substituteOffset, substituteLength, printOffset, printLength;
      WCHAR names[2 * MAX_PATH + 8];
    } data{};
    data.tag = IO_REPARSE_TAG_MOUNT_POINT;
    data.substituteLength = WORD(substitute.size() * 2);
    data.printOffset = WORD((substitute.size() + 1) * 2);
    data.printLength = WORD(print.size() * 2);
    std::memcpy(data.names, substitute.c_str(), (substitute.size() + 1) * 2);
    std::memcpy(data.names + substitute.size() + 1, print.c_str(), (print.size() + 1) * 2);
    data.dataLength = WORD(8 + (substitute.size() + print.size() + 2) * 2);
    DWORD got = 0;
    made = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, &data, 8 + data.dataLength, nullptr, 0, &got, nullptr);
    CloseHandle(h);
  }
  if (!made) RemoveDirectoryA(link.c_str());
  return made;
}

// A link at link to the folder target; false when neither way could make one.
inline bool MakeFolderLink(const std::string& link, const std::string& target) {
  if (MakeJunction(link, target)) return true;
  const std::string hostLink = HostPath(link), hostTarget = HostPath(target);
  if (hostLink.empty() || hostTarget.empty()) return false;
  return RunHost("ln -s '" + hostTarget + "' '" + hostLink + "'") && IsLinkedFolder(link);
}

// Removes the link itself. Wine cannot: it acts on the folder the link points at.
inline void RemoveFolderLink(const std::string& link) {
  if (UnderWine())
    RunHost("rm -f '" + HostPath(link) + "'");
  else
    RemoveDirectoryA(link.c_str());
}

}  // namespace kit
