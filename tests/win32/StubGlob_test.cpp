#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "agent/StubGlob.h"
#include "util/Files.h"
#include "util/Utils.h"

// The folder is named after the time of day of the program's file, and is
// always one this process made: a folder or file of that name that was there
// before (someone may have put a locked engine or a link inside) is left alone
// and the next free name is taken. Once removed, the next run gets a new one.
TEST(WorkingFolders, SetupTempFolderIsAlwaysNew) {
  RemoveSetupTempFolder();
  const std::string name = TempDir(true) + "SETUP_" + std::to_string(FileFatDate(ExePath()) & 0xFFFF);
  for (int i = 0; i < 4; ++i) DeleteTree(WorkFolderCandidate(name, i), true);
  DeleteFileA((name + "_1").c_str());
  ASSERT_TRUE(ForceDirectories(name + "\\old"));
  ASSERT_TRUE(WriteFileData(name + "\\old\\left.txt", "x", 0, false));
  SetFileAttributesA((name + "\\old\\left.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(WriteFileData(name + "_1", "a file, not a folder", 0, false));

  const std::string first = SetupTempFolder();
  EXPECT_EQ(first, name + "_2");
  EXPECT_TRUE(DirectoryExists(first));
  EXPECT_TRUE(FileExists(name + "\\old\\left.txt"));
  ASSERT_TRUE(WriteFileData(first + "\\new.txt", "x", 0, false));
  EXPECT_EQ(SetupTempFolder(), first);
  EXPECT_TRUE(FileExists(first + "\\new.txt"));

  RemoveSetupTempFolder();
  EXPECT_FALSE(DirectoryExists(first));
  EXPECT_TRUE(FileExists(name + "\\old\\left.txt"));
  // Someone takes the name that was ours: the next run does not use it.
  ASSERT_TRUE(ForceDirectories(first));
  EXPECT_EQ(SetupTempFolder(), name + "_3");

  RemoveSetupTempFolder();
  SetFileAttributesA((name + "\\old\\left.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteTree(name, true);
  DeleteTree(first, true);
  DeleteFileA((name + "_1").c_str());
}

// With the temporary folder on the only fixed disk nothing is chosen, and the
// probe leaves the disk as it was. The test prefix (tests/wine/session.sh)
// has no other fixed disk; a prefix with one cannot show this.
TEST(WorkingFolders, NoAlternativeDriveBesideTheTempDrive) {
  for (const char* root : {"D:\\", "E:\\"})
    ASSERT_NE(GetDriveTypeA(root), UINT(DRIVE_FIXED)) << root << " is a fixed disk in this prefix; run the tests in "
                                                        "the throwaway prefix of tests/wine/session.sh";
  ASSERT_EQ(toupper(TempDir(false)[0]), 'C');
  const bool hadTemp = DirectoryExists("C:\\TEMP");

  EXPECT_FALSE(ChooseAlternativeTempDrive());
  EXPECT_EQ(AlternativeTempFolder(), "");
  RemoveAlternativeTempFolder();
  EXPECT_EQ(DirectoryExists("C:\\TEMP"), hadTemp);
}
