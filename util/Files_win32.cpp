/*
 * Carries out file work on Windows through the ANSI API: sized reads, writes with optional
 * progress reports and a FAT date stamp, free-space queries, deletion of masks and whole trees,
 * self-deletion through a batch file, CD ejection and nested folder creation. The chunk sizes,
 * query folders, tree-entry actions and batch text are decided in FilePlan and FileRules; this
 * file applies those decisions to the system. FileHandle closes each handle it owns when it leaves
 * scope.
 */
#include "util/Files.h"

#include <winioctl.h>

#include <vector>

#include "ui/KDebug.h"
#include "util/FilePlan.h"
#include "util/FileRules.h"
#include "util/Paths.h"
#include "util/Utils.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

// FileHandle owns one handle and closes it on destruction unless it is INVALID_HANDLE_VALUE.
// Copying is deleted, so a handle is never closed twice.
class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  ~FileHandle() {
    if (ok()) CloseHandle(h_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// existed, when given: the file was there before (the system says so for both
// dispositions).
HANDLE OpenForWrite(const std::string& path, bool append, bool* existed = nullptr) {
  // Appending opens or creates the file and lets others read and write it meanwhile. Otherwise the
  // file is created or truncated, with no sharing.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, append ? kShareAll : 0, nullptr,
                         append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The last error is read immediately after CreateFileA, before any other call can change it.
  if (existed) *existed = GetLastError() == ERROR_ALREADY_EXISTS;
  // Origin 2 is FILE_END, so appended data goes after the existing bytes.
  if (append && h != INVALID_HANDLE_VALUE) FileSeek64(h, 2, 0);
  return h;
}

// Bytes written by one call; 0 on failure.
uint64_t WriteAll(HANDLE h, const char* data, uint64_t size) {
  DWORD written = 0;
  if (size == 0) return 0;
  // This is a single WriteFile, which may write fewer bytes than asked; callers compare the count
  // with the size.
  if (!WriteFile(h, data, static_cast<DWORD>(size), &written, nullptr)) return 0;
  return written;
}


}  // namespace

int64_t FileSeek64(HANDLE file, int origin, int64_t offset) {
  LARGE_INTEGER move, pos;
  move.QuadPart = offset;
  // origin is passed as the move method: 0 counts from the start, 1 from the current position and
  // 2 from the end. -1 reports failure.
  if (!SetFilePointerEx(file, move, &pos, static_cast<DWORD>(origin))) return -1;
  return pos.QuadPart;
}

int64_t FileSizeByName(const std::string& path) {
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA(path.c_str(), &fd);
  // The size comes from the directory listing, so the file need not be opened; a missing file
  // gives 0, the same as an empty one.
  if (find == INVALID_HANDLE_VALUE) return 0;
  FindClose(find);
  return static_cast<int64_t>(fd.nFileSizeHigh) << 32 | fd.nFileSizeLow;
}

int64_t FileSizeOf(HANDLE file) {
  LARGE_INTEGER size;
  return GetFileSizeEx(file, &size) ? size.QuadPart : 0;
}

std::string ReadFilePart(const std::string& path, uint32_t maxBytes) {
  if (!FileExists(path)) return "";
  FileHandle f(CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr));
  if (!f.ok()) return "";
  int64_t count = FileSizeOf(f.get());
  // A maxBytes of 0 reads the whole file. An empty file, a failed open and a short read all give
  // an empty string.
  if (maxBytes != 0 && count > maxBytes) count = maxBytes;
  // A whole file larger than memory allows cannot be read into one string.
  if (count <= 0 || static_cast<uint64_t>(count) > 0x7FFFFFFF) return "";
  std::string data(static_cast<size_t>(count), '\0');
  DWORD got = 0;
  if (!ReadFile(f.get(), &data[0], static_cast<DWORD>(count), &got, nullptr) || got != count) return "";
  return data;
}

bool WriteFileData(const std::string& path, std::string_view data, uint32_t fatDate, bool append,
                   ProgressSink sink, bool* created) {
  bool existed = false;
  FileHandle f(OpenForWrite(path, append, &existed));
  // created is true only when this call made the file.
  if (created) *created = f.ok() && !existed;
  if (!f.ok()) return false;
  const uint64_t size = data.size();
  uint64_t done = 0;
  if (WritesInChunks(size, sink != nullptr)) {
    int32_t cancel = 0;
    const int32_t max = static_cast<int32_t>(size);
    // The sink gets the address of cancel as its context, and the loop stops once cancel is
    // nonzero.
    const intptr_t context = reinterpret_cast<intptr_t>(&cancel);
    if (sink) sink(0, 0, max, 0, 1, context);
    // For example, with 5 MiB a tenth is 524288 bytes, so there are ten writes, each followed by a
    // report of the running total.
    const uint64_t chunk = ChunkSize(size);
    for (;;) {
      const uint64_t n = WriteAll(f.get(), data.data() + done, size - done < chunk ? size - done : chunk);
      done += n;
      if (sink) sink(0, 0, max, static_cast<int32_t>(done), 1, context);
      // A zero-byte write also ends the loop, so a full disk cannot keep it spinning; done then
      // stays short of size.
      if (n == 0 || done >= size || cancel != 0) break;
    }
  } else {
    done = WriteAll(f.get(), data.data(), size);
  }
  const bool complete = done == size;
  // fatDate carries the DOS date in its high word and the time in its low word, as FileFatDate
  // returns it. It is read as local time, converted to UTC and set as the last-write time, and
  // only after a complete write.
  if (complete && fatDate != 0) {
    FILETIME local, utc;
    if (DosDateTimeToFileTime(HIWORD(fatDate), LOWORD(fatDate), &local) && LocalFileTimeToFileTime(&local, &utc))
      SetFileTime(f.get(), nullptr, nullptr, &utc);
  }
  return complete;
}

bool AppendText(const std::string& path, const std::string& text) {
  FileHandle f(OpenForWrite(path, true));
  // Empty text writes nothing and still counts as success when the file opens.
  return f.ok() && WriteAll(f.get(), text.data(), text.size()) == text.size();
}

double DiskFree(const std::string& path) {
  using FreeExFn = BOOL(WINAPI*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
  // Probed once per process.
  static const FreeExFn freeEx =
      ProcAs<FreeExFn>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetDiskFreeSpaceExA"));
  if (path.empty()) return -1.0;
  const std::string dir = DiskFreeQueryDir(path, freeEx != nullptr);
  if (freeEx) {
    ULARGE_INTEGER avail, total, free;
    // The folder is asked about first, and the drive root if that fails; the result is the space
    // available to this caller, in bytes.
    if (freeEx(dir.c_str(), &avail, &total, &free) || freeEx(DriveRootOf(path).c_str(), &avail, &total, &free))
      return static_cast<double>(avail.QuadPart);
    return -1.0;
  }
  DWORD spc, bps, freeClusters, clusters;
  // Without the extended query, the result is sectors per cluster times bytes per sector times
  // free clusters, multiplied in double so the product cannot wrap at 32 bits.
  if (GetDiskFreeSpaceA(DriveRootOf(path).c_str(), &spc, &bps, &freeClusters, &clusters))
    return static_cast<double>(spc) * bps * freeClusters;
  return -1.0;
}

bool DeleteFiles(const std::string& mask, bool clearAttributes) {
  // The matches lie in the folder that was searched: the mask up to its last
  // separator or drive colon. "*.tmp" is the current folder, "C:*.tmp" the
  // current folder of drive C, never a drive's root.
  const std::string dir = mask.substr(0, mask.size() - ExtractFileName(mask, IsLeadByte).size());
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA(mask.c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return false;
  // The result is true when any file matched, whether or not its deletion succeeded.
  bool matched = false;
  do {
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    matched = true;
    const std::string file = dir + fd.cFileName;
    // A file link's attributes would be set on the file it points at.
    if (clearAttributes && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(file.c_str());
  } while (FindNextFileA(find, &fd));
  FindClose(find);
  return matched;
}

bool DeleteTree(const std::string& folder, bool clearAttributes) {
  if (folder.empty()) return false;
  // bare has no trailing backslash, which is the form RemoveDirectoryA gets; dir has one, for
  // building the search masks.
  const std::string bare = SetTrailingBackslash(folder, false, IsLeadByte);
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  const bool existed = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  // Looked at again on every level, just before emptying it: a folder that has
  // become a link since it was listed goes as a link.
  if (existed && IsFolderLink(attributes)) {
    RemoveDirectoryA(bare.c_str());
    return !DirectoryExists(folder);
  }
  const std::string dir = SetTrailingBackslash(folder, true, IsLeadByte);
  // Files go first, so the folder can be empty by the time it is removed at the end.
  DeleteFiles(dir + "*.*", clearAttributes);
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA((dir + "*.*").c_str(), &fd);
  if (find != INVALID_HANDLE_VALUE) {
    // Entries are gathered first and acted on only after the listing is closed, so removals do not
    // disturb the search.
    std::vector<std::string> subfolders, links;
    do {
      switch (TreeEntryAction(fd.dwFileAttributes, fd.cFileName)) {
        case TreeEntry::Descend: subfolders.push_back(dir + fd.cFileName); break;
        case TreeEntry::RemoveLink: links.push_back(dir + fd.cFileName); break;
        case TreeEntry::Skip: break;
      }
    } while (FindNextFileA(find, &fd));
    FindClose(find);
    for (const std::string& link : links) RemoveDirectoryA(link.c_str());  // the link, not its target
    for (const std::string& sub : subfolders) DeleteTree(sub, clearAttributes);  // removes sub too
  }
  RemoveDirectoryA(bare.c_str());
  // A skipped hidden or system folder keeps its parent non-empty, so the parent stays and the
  // result is false. A folder that was not there also gives false.
  return existed && !DirectoryExists(folder);
}

void DeleteMySelf(bool removeFolder) {
  const std::string temp = TempDir(true);
  // Our own folder must not be the current one, or it could not be removed.
  SetCurrentDirectoryA(TempDir(false).c_str());
  // A new file, made by us: one put there beforehand (and perhaps kept open
  // against writing) would otherwise run in our place.
  std::string name;
  HANDLE h = INVALID_HANDLE_VALUE;
  // Up to 100 consecutive numbers are tried from a random start. CREATE_NEW fails on a name that
  // exists, which moves on to the next number; any other error gives up.
  const uint32_t first = static_cast<uint32_t>(RandomInRange(0, 0x7FFFFFFF));
  for (uint32_t n = 0; n < 100 && h == INVALID_HANDLE_VALUE; ++n) {
    name = SelfDeleteBatchName(first + n);
    h = CreateFileA((temp + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
      return;
  }
  if (h == INVALID_HANDLE_VALUE) return;
  const std::string text = SelfDeleteBatchText(ExePath(), ExeDir(false), temp + name, removeFolder);
  // A batch that could not be written whole is deleted rather than run.
  const bool written = WriteAll(h, text.data(), text.size()) == text.size();
  CloseHandle(h);
  if (!written) {
    DeleteFileA((temp + name).c_str());
    return;
  }
  // The command processor of the system folder, by its full path, so that no
  // program of the same name elsewhere is started in its place.
  const std::string cmd = SystemDir(true) + "cmd.exe";
  std::string command = SelfDeleteCommandLine(cmd, name);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  // The process starts in the temp folder, where the command line's ".\" name finds the batch.
  // Both handles are closed at once, since nothing here waits for the process.
  if (CreateProcessA(cmd.c_str(), &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                     TempDir(false).c_str(), &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  } else {
    // Without a running process nothing would delete the batch, so it is removed here.
    DeleteFileA((temp + name).c_str());
  }
}

bool EjectCD(const std::string& path) {
  try {
    const std::string root = DriveRootOf(path);
    const char letter = root[0];
    // DriveRootOf upper-cases the first byte, so only a path that begins with a letter passes; an
    // empty path gives a zero byte and is refused.
    if (letter < 'A' || letter > 'Z') return false;
    if (GetDriveTypeA(root.c_str()) != DRIVE_CDROM) return false;
    const std::string device = std::string("\\\\.\\") + letter + ":";
    HANDLE h = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    DebugLine("EjectCD-2: " + device + " " + std::to_string(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h))));
    if (h == INVALID_HANDLE_VALUE) {
      // Read-only access is tried when read-write access is refused.
      h = CreateFileA(device.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
      DebugLine("EjectCD-3: " + device + " " + std::to_string(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h))));
    }
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD got = 0;
    const bool ok = DeviceIoControl(h, IOCTL_STORAGE_EJECT_MEDIA, nullptr, 0, nullptr, 0, &got, nullptr) != FALSE;
    CloseHandle(h);
    return ok;
  } catch (...) {
    return false;
  }
}

bool FileExists(const std::string& path) {
  const DWORD attr = GetFileAttributesA(path.c_str());
  // Each of these two checks is false for the other kind of entry and for a missing path.
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  const DWORD attr = GetFileAttributesA(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool ForceDirectories(const std::string& path) {
  const std::string dir = SetTrailingBackslash(path, false, IsLeadByte);
  if (dir.empty() || DirectoryExists(dir)) return !dir.empty();
  const std::string parent = ExtractFileDir(dir, IsLeadByte);
  // Parents are made first, from the top down. The recursion ends at an empty parent or at one
  // equal to dir, such as a drive root.
  if (!parent.empty() && parent != dir && !ForceDirectories(parent)) return false;
  // A folder that exists after a failed create, for instance one made in the meantime, still
  // counts as success.
  return CreateDirectoryA(dir.c_str(), nullptr) || DirectoryExists(dir);
}

uint32_t FileFatDate(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA info;
  FILETIME local;
  WORD date = 0, time = 0;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &info) ||
      !FileTimeToLocalFileTime(&info.ftLastWriteTime, &local) || !FileTimeToDosDateTime(&local, &date, &time))
    return 0;
  // The result is the last-write time in local time, with the DOS date in the high word and the
  // time in the low word, which is the form WriteFileData takes. Any failure gives 0.
  return static_cast<uint32_t>(date) << 16 | time;
}
