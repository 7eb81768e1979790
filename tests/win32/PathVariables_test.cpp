/*
 * Checks the shell-folder helpers and ExpandPathVariables against the values the running system
 * reports. The folder tests compare each helper with the shell's own folder calls, check that the
 * profile folders nest inside one another, and check that every helper honours its
 * trailing-backslash flag. The expansion tests compare each <Name> variable with the matching
 * Windows call. They also check that relative paths resolve against the current folder only when
 * the third argument is true.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "paths/Common.h"
#include "paths/ShellDir.h"
#include "tests/win32/TempFolder.h"
#include "util/Files.h"
#include "util/Text.h"
#include "util/Utils.h"

namespace {

// Local date as YYYY-MM-DD, the form the test expects <Date=6> to expand to.
std::string Today() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.wYear, t.wMonth, t.wDay);
  return buf;
}

// Third argument true makes relative paths resolve; the last test passes false to show they are
// otherwise left alone.
std::string Expand(const std::string& text) { return ExpandPathVariables(text, "\\", true, true); }

}  // namespace

TEST(ShellFolders, UserFoldersComeFromTheShellAndExist) {
  const std::string docs = MyDocumentsDir(false), user = UserDir(false), all = DocumentsAndSettingsDir(false);
  // Checked first so that an empty answer from the shell fails here instead of matching an equally
  // empty helper result.
  ASSERT_FALSE(FolderPath(csidl::kPersonal).empty()) << "the folder-path call was not found or failed";
  ASSERT_FALSE(SpecialFolderPath(csidl::kDesktopDirectory).empty()) << "the special-folder call was not found";
  EXPECT_EQ(docs, StripTrailingBackslash(FolderPath(csidl::kPersonal)));
  EXPECT_EQ(UserDesktopDir(false), StripTrailingBackslash(SpecialFolderPath(csidl::kDesktopDirectory)));
  // The profile folders are the documents folder's parents.
  EXPECT_TRUE(StartsWithCI(docs, user + "\\")) << docs << " / " << user;
  EXPECT_TRUE(StartsWithCI(user, all + "\\")) << user << " / " << all;
  for (const std::string& f : {docs, user, all, UserAppDataDir(false), UserLocalAppDataDir(false), UserDesktopDir(false),
                               AllUsersAppDataDir(false)})
    EXPECT_TRUE(DirectoryExists(f)) << f;
}

TEST(ShellFolders, EveryFolderFollowsTheTrailingBackslashAsked) {
  using Fn = std::string (*)(bool);
  const Fn all[] = {MyDocumentsDir,       UserDir,           DocumentsAndSettingsDir,     UserAppDataDir,
                    UserLocalAppDataDir,  AllUsersDir,       AllUsersAppDataDir,          AllUsersDocumentsDir,
                    UserStartMenuDir,     AllUsersStartMenuDir, UserStartProgramMenuDir,  AllUsersStartProgramMenuDir,
                    UserDesktopDir,       AllUsersDesktopDir};
  for (Fn f : all) {
    const std::string without = f(false), with = f(true);
    // A drive alone ("C:") is what the all-users folder gives where the
    // shell's common data folder sits at the root of the drive.
    ASSERT_GE(without.size(), 2u);
    if (without.size() > 2) {
      EXPECT_NE(without.back(), '\\') << without;
    }
    // Holds for the bare-drive case too: "C:" becomes "C:\".
    EXPECT_EQ(with, without + "\\");
  }
}

TEST(PathVariables, ExpandToTheRunningSystemsValues) {
  char win[MAX_PATH], temp[MAX_PATH];
  GetWindowsDirectoryA(win, sizeof win);
  GetTempPathA(sizeof temp, temp);
  const std::string tempDir = StripTrailingBackslash(temp);

  EXPECT_EQ(Expand("<WinDir>"), std::string(win));
  EXPECT_TRUE(DirectoryExists(Expand("<WinDir>")));
  EXPECT_EQ(Expand("<TempDir>setup.tmp"), tempDir + "\\setup.tmp");
  // Variable names match in any case, and a doubled separator collapses: \a\\b.txt comes out as
  // \a\b.txt.
  EXPECT_EQ(Expand("<tempdir>\\a\\\\b.txt"), tempDir + "\\a\\b.txt");
  EXPECT_EQ(Expand("<UserDesktopDir>"), UserDesktopDir(false));
  EXPECT_TRUE(DirectoryExists(Expand("<UserDesktopDir>")));
  EXPECT_EQ(Expand("<SrcDir>"), ExeDir(false));
  EXPECT_TRUE(DirectoryExists(Expand("<ProgramFilesDir>")));
  // The drive with its backslash, e.g. "C:\" from "C:\Windows".
  EXPECT_EQ(Expand("<WinDrive>"), std::string(win).substr(0, 3));

  // The date, read around the expansion in case midnight passes in between.
  const std::string before = Today();
  const std::string date = Expand("backup-<Date=6>.zip");
  const std::string after = Today();
  EXPECT_TRUE(date == "backup-" + before + ".zip" || date == "backup-" + after + ".zip") << date;

  // The long date uses the month's name in the user's language.
  SYSTEMTIME t;
  GetLocalTime(&t);
  char month[64] = {};
  // Month names are consecutive locale constants, so March reads LOCALE_SMONTHNAME1 + 2.
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SMONTHNAME1 + t.wMonth - 1, month, sizeof month);
  EXPECT_GT(PosCI(month, Expand("<Date=#>")), 0) << Expand("<Date=#>");

  EXPECT_EQ(Expand("<ComputerName>"), ComputerName());
}

TEST(PathVariables, RelativePathsResolveAgainstTheCurrentFolder) {
  TempFolder dir;
  ASSERT_TRUE(ForceDirectories(dir / "sub"));
  char old[MAX_PATH];
  GetCurrentDirectoryA(sizeof old, old);
  // Every expansion runs while the current folder is sub, and the old folder is restored before
  // any check.
  ASSERT_TRUE(SetCurrentDirectoryA((dir / "sub").c_str()));
  const std::string one = Expand("..\\app.exe");
  // Each entry of a |-separated list resolves on its own; a bare file name with no folder stays as
  // it is.
  const std::string list = Expand("|..\\a.exe|plain.exe|");
  const std::string untouched = ExpandPathVariables("..\\app.exe", "\\", false, true);
  SetCurrentDirectoryA(old);

  EXPECT_TRUE(SameTextCI(one, dir / "app.exe")) << one;
  EXPECT_TRUE(SameTextCI(list, "|" + (dir / "a.exe") + "|plain.exe|")) << list;
  EXPECT_EQ(untouched, "..\\app.exe");
}
