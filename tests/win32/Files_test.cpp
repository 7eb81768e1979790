#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <set>
#include <string>
#include <vector>

#include "tests/win32/LinkKit.h"
#include "tests/win32/ProcessKit.h"
#include "tests/win32/TempFolder.h"
#include "tests/win32/TestEnv.h"
#include "util/Files.h"

namespace {

void MakeFile(const std::string& path, const std::string& data, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  ASSERT_TRUE(WriteFileData(path, data, 0, false)) << path;
  SetFileAttributesA(path.c_str(), attributes);
}

// Sink that records each reported position and may ask to stop.
struct Recorder {
  static std::vector<int32_t> positions;
  static size_t cancelAfter;  // cancel at this many calls (0 = never)
  static void Sink(int32_t kind, int32_t min, int32_t max, int32_t pos, int32_t step, intptr_t context) {
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(step, 1);
    (void)max;
    positions.push_back(pos);
    if (cancelAfter != 0 && positions.size() >= cancelAfter) *reinterpret_cast<int32_t*>(context) = 1;
  }
};
std::vector<int32_t> Recorder::positions;
size_t Recorder::cancelAfter = 0;

}  // namespace

TEST(Files, ReadFilePart) {
  TempFolder dir;
  MakeFile(dir / "empty", "");
  MakeFile(dir / "data", std::string(3000, 'x') + "end");
  EXPECT_EQ(ReadFilePart(dir / "missing", 0), "");
  EXPECT_EQ(ReadFilePart(dir / "empty", 0), "");
  EXPECT_EQ(ReadFilePart(dir / "data", 0), std::string(3000, 'x') + "end");
  EXPECT_EQ(ReadFilePart(dir / "data", 1000), std::string(1000, 'x'));
  EXPECT_EQ(ReadFilePart(dir / "data", 5000).size(), 3003u);
  EXPECT_EQ(FileSizeByName(dir / "data"), 3003);
  EXPECT_EQ(FileSizeByName(dir / "missing"), 0);
}

TEST(Files, WriteEmptyCreatesFileAndAppendAdds) {
  TempFolder dir;
  EXPECT_TRUE(WriteFileData(dir / "f", "", 0, false));
  EXPECT_TRUE(FileExists(dir / "f"));
  EXPECT_TRUE(WriteFileData(dir / "f", "ab", 0, true));
  EXPECT_TRUE(AppendText(dir / "f", "cd"));
  EXPECT_TRUE(AppendText(dir / "f", ""));
  EXPECT_TRUE(AppendText(dir / "new", "x"));
  EXPECT_EQ(ReadFilePart(dir / "f", 0), "abcd");
  EXPECT_TRUE(WriteFileData(dir / "f", "z", 0, false));
  EXPECT_EQ(ReadFilePart(dir / "f", 0), "z");
  EXPECT_FALSE(WriteFileData(dir / "no\\such\\folder\\f", "x", 0, false));
  EXPECT_FALSE(AppendText(dir / "no\\such\\folder\\f", "x"));
}

TEST(Files, ChunkedWriteReportsEachChunkAndStopsWhenCancelled) {
  TempFolder dir;
  const std::string data(1048577, 'k');
  Recorder::positions.clear();
  Recorder::cancelAfter = 0;
  ASSERT_TRUE(WriteFileData(dir / "big", data, 0, false, Recorder::Sink));
  ASSERT_EQ(Recorder::positions.size(), 12u);  // reset + 11 chunks
  EXPECT_EQ(Recorder::positions[0], 0);
  EXPECT_EQ(Recorder::positions[1], 104857);
  EXPECT_EQ(Recorder::positions[10], 1048570);
  EXPECT_EQ(Recorder::positions[11], 1048577);
  EXPECT_EQ(FileSizeByName(dir / "big"), 1048577);

  // A flag set at the first chunk report: one chunk is on disk, the write failed.
  Recorder::positions.clear();
  Recorder::cancelAfter = 2;
  EXPECT_FALSE(WriteFileData(dir / "cut", data, 0, false, Recorder::Sink));
  EXPECT_EQ(FileSizeByName(dir / "cut"), 104857);
}

TEST(Files, FatDateIsSetAfterACompleteWrite) {
  TempFolder dir;
  // 15 June 2020 10:20:30 in FAT form.
  const uint32_t fat = ((2020 - 1980) << 25 | 6 << 21 | 15 << 16) | (10 << 11 | 20 << 5 | 30 / 2);
  ASSERT_TRUE(WriteFileData(dir / "dated", "x", fat, false));
  EXPECT_EQ(FileFatDate(dir / "dated"), fat);
  ASSERT_TRUE(WriteFileData(dir / "undated", "x", 0, false));
  EXPECT_NE(FileFatDate(dir / "undated"), fat);
}

TEST(Files, DeleteFilesByMask) {
  TempFolder dir;
  MakeFile(dir / "a.txt", "1");
  MakeFile(dir / "b.txt", "2", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  MakeFile(dir / "c.log", "3");
  EXPECT_FALSE(DeleteFiles(dir / "*.none", true));
  EXPECT_TRUE(DeleteFiles(dir / "*.txt", false));  // matched, though b.txt stays
  EXPECT_FALSE(FileExists(dir / "a.txt"));
  EXPECT_TRUE(FileExists(dir / "b.txt"));
  EXPECT_TRUE(DeleteFiles(dir / "*.txt", true));
  EXPECT_FALSE(FileExists(dir / "b.txt"));
  EXPECT_TRUE(FileExists(dir / "c.log"));
}

// A mask without a folder, or with a drive only, searches the current folder:
// the matches found there are deleted, not files of the same name at the root.
TEST(Files, DeleteFilesWithoutFolderStaysInTheSearchedFolder) {
  TempFolder dir;
  char old[MAX_PATH];
  GetCurrentDirectoryA(sizeof old, old);
  ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
  const std::string drive = dir.path().substr(0, 2);
  const std::string name = "kvx_" + std::to_string(GetCurrentProcessId()) + ".kvxmask";
  const std::string atRoot = drive + "\\" + name;
  for (const std::string& mask : {std::string("*.kvxmask"), drive + "*.kvxmask"}) {
    SCOPED_TRACE(mask);
    MakeFile(dir / name, "here");
    MakeFile(atRoot, "root");
    EXPECT_TRUE(DeleteFiles(mask, true));
    EXPECT_FALSE(FileExists(dir / name));
    EXPECT_TRUE(FileExists(atRoot));
    DeleteFileA(atRoot.c_str());
  }
  SetCurrentDirectoryA(old);
}

TEST(Files, DeleteTree) {
  TempFolder dir;
  EXPECT_FALSE(DeleteTree(dir / "missing", true));
  EXPECT_FALSE(DeleteTree("", true));

  ASSERT_TRUE(ForceDirectories(dir / "tree\\a\\b"));
  MakeFile(dir / "tree\\top.txt", "1");
  MakeFile(dir / "tree\\a\\b\\ro.txt", "2", FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(DeleteTree(dir / "tree", true));
  EXPECT_FALSE(DirectoryExists(dir / "tree"));

  // A hidden subfolder is not listed, so it and its parent survive.
  ASSERT_TRUE(ForceDirectories(dir / "keep\\hidden"));
  SetFileAttributesA((dir / "keep\\hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_FALSE(DeleteTree(dir / "keep", true));
  EXPECT_TRUE(DirectoryExists(dir / "keep\\hidden"));
}

// A junction or symbolic link inside the tree, or the folder itself being
// one, goes as a link: the folder it points at is never emptied.
TEST(Files, DeleteTreeNeverEntersALink) {
  TempFolder dir;
  ASSERT_TRUE(ForceDirectories(dir / "outside\\deep"));
  MakeFile(dir / "outside\\keep.txt", "keep");
  MakeFile(dir / "outside\\deep\\keep.txt", "keep");
  ASSERT_TRUE(ForceDirectories(dir / "tree\\sub"));
  MakeFile(dir / "tree\\sub\\mine.txt", "x", FILE_ATTRIBUTE_READONLY);
  const std::string links[] = {dir / "tree\\sub\\link", dir / "tree\\link", dir / "itself"};
  ASSERT_TRUE(kit::MakeFolderLink(links[0], dir / "outside")) << "no folder link could be made (under Wine: the host's ln)";
  for (const std::string& link : {links[1], links[2]}) ASSERT_TRUE(kit::MakeFolderLink(link, dir / "outside"));

  DeleteTree(dir / "tree", true);
  DeleteTree(links[2], true);
  EXPECT_EQ(ReadFilePart(dir / "outside\\keep.txt", 0), "keep");
  EXPECT_EQ(ReadFilePart(dir / "outside\\deep\\keep.txt", 0), "keep");
  EXPECT_FALSE(FileExists(dir / "tree\\sub\\mine.txt"));
  // Wine removes no link by itself; on Windows the links and the tree go.
  if (!kit::UnderWine()) {
    EXPECT_FALSE(DirectoryExists(dir / "tree"));
    EXPECT_FALSE(DirectoryExists(links[2]));
  }
  for (const std::string& link : links) kit::RemoveFolderLink(link);
}

TEST(Files, FoldersAndDrives) {
  TempFolder dir;
  EXPECT_TRUE(ForceDirectories(dir / "x\\y\\z\\"));
  EXPECT_TRUE(DirectoryExists(dir / "x\\y\\z"));
  EXPECT_FALSE(FileExists(dir / "x\\y\\z"));
  EXPECT_TRUE(ForceDirectories(dir / "x\\y"));

  EXPECT_GT(DiskFree(dir.path()), 0.0);
  EXPECT_GT(DiskFree("c:/"), 0.0);
  EXPECT_EQ(DiskFree("Q:\\nothing"), -1.0);
  EXPECT_EQ(DiskFree("\\\\server\\share\\x"), -1.0);
  EXPECT_EQ(DiskFree(""), -1.0);
  EXPECT_FALSE(EjectCD(dir.path()));
  EXPECT_FALSE(EjectCD("1:\\"));
}

TEST(Files, SeekAndSizeOfOpenFile) {
  TempFolder dir;
  MakeFile(dir / "f", "0123456789");
  HANDLE h = CreateFileA((dir / "f").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(FileSizeOf(h), 10);
  EXPECT_EQ(FileSeek64(h, 2, -3), 7);
  EXPECT_EQ(FileSeek64(h, 1, 1), 8);
  EXPECT_EQ(FileSeek64(h, 0, 2), 2);
  CloseHandle(h);
}

namespace {

// Starts a copy of the self-deleting test program in folder and waits until
// path has gone; false after 60 seconds.
bool RunsAndVanishes(const std::string& folder, const std::string& switches, const std::string& path) {
  const std::string exe = folder + "\\self del.exe";
  if (!CopyFileA((testenv::BinDir() + "\\kavrix-selfdelete.exe").c_str(), exe.c_str(), FALSE)) return false;
  const kit::Child child("\"" + exe + "\" " + switches);
  if (!child.Started()) return false;
  child.Wait(30000);
  return kit::WaitUntil([&] { return !kit::Exists(path); }, 60000);
}

// Self-delete batches in the temporary folder.
std::set<std::string> SelfDeleteBatches() {
  std::set<std::string> names;
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA((TempDir(true) + "_DEL_ME_*.BAT").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return names;
  do names.insert(fd.cFileName);
  while (FindNextFileA(find, &fd));
  FindClose(find);
  return names;
}

// Handles of the running processes of an image name started by parent.
std::vector<HANDLE> ChildrenNamed(DWORD parent, const std::string& image) {
  std::vector<HANDLE> found;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 e{};
  e.dwSize = sizeof e;
  for (BOOL ok = Process32First(snap, &e); ok; ok = Process32Next(snap, &e)) {
    if (e.th32ParentProcessID != parent || lstrcmpiA(e.szExeFile, image.c_str()) != 0) continue;
    if (HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, e.th32ProcessID)) found.push_back(h);
  }
  CloseHandle(snap);
  return found;
}

}  // namespace

TEST(Files, DeleteMySelfRemovesTheEndedProgram) {
  TempFolder dir;
  ASSERT_TRUE(ForceDirectories(dir / "keep"));
  ASSERT_TRUE(ForceDirectories(dir / "gone"));
  EXPECT_TRUE(RunsAndVanishes(dir / "keep", "", dir / "keep\\self del.exe"));
  EXPECT_TRUE(DirectoryExists(dir / "keep"));
  EXPECT_TRUE(RunsAndVanishes(dir / "gone", "/folder", dir / "gone"));
}

// A file that stays in use makes the batch give up and end, leaving nothing
// of itself behind; it used to try again for ever.
TEST(Files, SelfDeleteGivesUpOnAFileThatStaysInUse) {
  TempFolder dir;
  const std::string exe = dir / "self del.exe";
  ASSERT_TRUE(CopyFileA((testenv::BinDir() + "\\kavrix-selfdelete.exe").c_str(), exe.c_str(), FALSE));
  const std::set<std::string> before = SelfDeleteBatches();
  // Open without sharing deletion: the file cannot go while this is held.
  HANDLE hold = CreateFileA(exe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);
  const kit::Child child("\"" + exe + "\"");
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Wait(30000), 0u);
  const std::vector<HANDLE> batches = ChildrenNamed(child.Id(), "cmd.exe");
  EXPECT_EQ(batches.size(), 1u);
  for (HANDLE batch : batches) {
    // About a minute of tries; five minutes leave room for a loaded machine.
    const bool ended = WaitForSingleObject(batch, 300000) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended);
    if (!ended) TerminateProcess(batch, 99);
    CloseHandle(batch);
  }
  CloseHandle(hold);
  EXPECT_TRUE(FileExists(exe));
  EXPECT_EQ(SelfDeleteBatches(), before);
}

// A batch of the name once used, put there beforehand and kept open against
// writing, is neither written over nor run: the program's file goes as usual.
TEST(Files, SelfDeleteLeavesABatchOfTheOldNameAlone) {
  TempFolder dir;
  const std::string old = TempDir(true) + "_DEL_ME_.BAT", marker = dir / "planted ran.txt";
  const std::string planted = "ECHO planted> \"" + marker + "\"\r\n";
  ASSERT_TRUE(WriteFileData(old, planted, 0, false));
  HANDLE hold = CreateFileA(old.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(ForceDirectories(dir / "keep"));
  EXPECT_TRUE(RunsAndVanishes(dir / "keep", "", dir / "keep\\self del.exe"));
  CloseHandle(hold);
  EXPECT_FALSE(FileExists(marker));
  EXPECT_EQ(ReadFilePart(old, 0), planted);
  DeleteFileA(old.c_str());
}
