#include "agent/StubGlob.h"

#include <windows.h>

#include "util/Files.h"
#include "util/Paths.h"
#include "util/Utils.h"

namespace {

std::string g_setupFolder;
std::string g_alternativeBase;
std::string g_alternativeFolder;

// The first of nameOf(0), nameOf(1) ... that did not exist, made now; empty
// when none could be. CreateDirectory fails on a name that exists, so "it was
// not there and now it is mine" is one step: a folder put there beforehand,
// with a locked file or a link inside, is never used.
template <class NameOf>
std::string MakeNewFolder(NameOf nameOf, int attempts) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const std::string folder = nameOf(attempt);
    if (CreateDirectoryA(folder.c_str(), nullptr)) return folder;
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
  }
  return "";
}

// prefix + a random number, made now; empty when no free name was found.
std::string NewRandomFolder(const std::string& prefix) {
  return MakeNewFolder([&](int) { return prefix + RandomText(10000, 100000); }, kWorkFolderAttempts);
}

// Free space on the drive where a test file could be written; -1 when none.
double ProbeDrive(char drive) {
  const std::string temp = std::string(1, drive) + ":\\TEMP";
  const std::string probe =
      DirectoryExists(temp) ? NewRandomFolder(temp + "\\TEMP") : MakeNewFolder([&](int) { return temp; }, 1);
  if (probe.empty()) return -1;
  WriteFileData(probe + "\\~aa.tmp", "aa", 0, false);
  const double free = FileExists(probe + "\\~aa.tmp") ? DiskFree(probe) : -1;
  DeleteTree(probe, false);
  return free;
}

}  // namespace

std::string SetupTempFolder() {
  if (g_setupFolder.empty()) {
    ForceDirectories(TempDir(false));
    const std::string name = TempDir(true) + "SETUP_" + std::to_string(FileFatDate(ExePath()) & 0xFFFF);
    g_setupFolder = MakeNewFolder([&](int attempt) { return WorkFolderCandidate(name, attempt); },
                                  kWorkFolderAttempts);
  }
  return g_setupFolder;
}

void RemoveSetupTempFolder() {
  if (!g_setupFolder.empty()) DeleteTree(g_setupFolder, false);
  g_setupFolder.clear();
}

bool ChooseAlternativeTempDrive() {
  if (!g_alternativeBase.empty()) return true;
  std::vector<std::pair<char, double>> freeByDrive;
  for (char drive : {'C', 'D', 'E'}) {
    if (GetDriveTypeA((std::string(1, drive) + ":\\").c_str()) == DRIVE_FIXED)
      freeByDrive.emplace_back(drive, ProbeDrive(drive));
  }
  const char winner = BestTempDrive(freeByDrive);
  if (IsOtherDrive(winner, TempDir(false))) {
    const std::string temp = std::string(1, winner) + ":\\TEMP";
    g_alternativeBase = DirectoryExists(temp) ? temp + "\\TEMP" : temp;
  }
  return !g_alternativeBase.empty();
}

std::string AlternativeTempFolder() {
  if (g_alternativeFolder.empty() && !g_alternativeBase.empty()) {
    ForceDirectories(ExtractFileDir(g_alternativeBase, IsLeadByte));
    g_alternativeFolder = NewRandomFolder(g_alternativeBase + "_");
  }
  return g_alternativeFolder;
}

void RemoveAlternativeTempFolder() {
  if (!g_alternativeFolder.empty()) DeleteTree(g_alternativeFolder, false);
  g_alternativeFolder.clear();
}
