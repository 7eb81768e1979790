#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "paths/ShellDir.h"

namespace {

// A machine whose shell answers from two tables and whose disk holds a set of
// folders; a missing table entry is a shell call that failed or is missing.
struct Machine {
  std::map<int, std::string> folder, special;
  std::set<std::string> existing;
  std::string owner = "Ann";
  ShellSources src;
  Machine() {
    src.folderPath = [this](int id) { return folder.count(id) ? folder[id] : std::string(); };
    src.specialFolderPath = [this](int id) { return special.count(id) ? special[id] : std::string(); };
    src.folderExists = [this](const std::string& f) { return existing.count(f) > 0; };
    src.windowsDir = [] { return std::string("C:\\WINDOWS"); };
    src.ownerName = [this] { return owner; };
  }
  std::string operator()(ShellFolder f, bool slash = false) const { return ShellFolderPath(f, slash, src); }
};

TEST(ShellDir, ProfileFoldersAreParentsOfTheDocumentsFolder) {
  Machine m;
  m.folder[csidl::kPersonal] = "C:\\Documents and Settings\\Ann\\My Documents";
  m.folder[csidl::kCommonAppData] = "C:\\Documents and Settings\\All Users\\Application Data";
  m.existing = {"C:\\Documents and Settings", "C:\\Documents and Settings\\Ann",
                "C:\\Documents and Settings\\Ann\\My Documents", "C:\\Documents and Settings\\All Users",
                "C:\\Documents and Settings\\All Users\\Application Data"};
  EXPECT_EQ(m(ShellFolder::MyDocuments), "C:\\Documents and Settings\\Ann\\My Documents");
  EXPECT_EQ(m(ShellFolder::User), "C:\\Documents and Settings\\Ann");
  EXPECT_EQ(m(ShellFolder::DocumentsAndSettings), "C:\\Documents and Settings");
  EXPECT_EQ(m(ShellFolder::AllUsers), "C:\\Documents and Settings\\All Users");
  // The Start menu the shell does not know falls back under the user's profile,
  // which exists, so the all-users one is not asked for.
  m.existing.insert("C:\\Documents and Settings\\Ann\\Start Menu");
  EXPECT_EQ(m(ShellFolder::UserStartMenu), "C:\\Documents and Settings\\Ann\\Start Menu");
  // Its "Programs" folder is missing: the all-users one is named instead.
  EXPECT_EQ(m(ShellFolder::UserStartProgramMenu), "C:\\Documents and Settings\\All Users\\Start Menu\\Programs");
}

TEST(ShellDir, WithoutTheShellTheOldProfileLayoutIsUsed) {
  Machine m;  // no shell answers at all: library or functions missing
  // No profile folder for the owner: the Windows folder stands in.
  EXPECT_EQ(m(ShellFolder::MyDocuments), "C:\\WINDOWS\\My Documents");
  EXPECT_EQ(m(ShellFolder::User), "C:\\WINDOWS");
  EXPECT_EQ(m(ShellFolder::UserAppData), "C:\\WINDOWS\\Application Data");
  EXPECT_EQ(m(ShellFolder::AllUsersAppData), "C:\\WINDOWS\\Application Data");
  EXPECT_EQ(m(ShellFolder::AllUsersDocuments), "C:\\WINDOWS\\Documents");
  EXPECT_EQ(m(ShellFolder::AllUsersDesktop), "C:\\WINDOWS\\Desktop");
  // With the owner's profile folder present, it is the base.
  m.existing.insert("C:\\WINDOWS\\Profiles\\Ann");
  EXPECT_EQ(m(ShellFolder::MyDocuments), "C:\\WINDOWS\\Profiles\\Ann\\My Documents");
  EXPECT_EQ(m(ShellFolder::UserLocalAppData), "C:\\WINDOWS\\Profiles\\Ann\\Application Data");
  EXPECT_EQ(m(ShellFolder::DocumentsAndSettings), "C:\\WINDOWS\\Profiles\\Ann");
}

TEST(ShellDir, ShellAnswersForFoldersThatDoNotExistAreNotTaken) {
  Machine m;
  m.folder[csidl::kPersonal] = "C:\\Gone\\Ann\\Docs";
  m.special[csidl::kDesktopDirectory] = "C:\\Gone\\Ann\\Desktop";
  m.folder[csidl::kCommonAppData] = "C:\\All\\Data";
  m.existing = {"C:\\All", "C:\\All\\Data"};
  EXPECT_EQ(m(ShellFolder::User), "C:\\WINDOWS");
  // Neither the shell's desktop nor the user's profile "Desktop" exists: the
  // all-users one is named whether or not it exists.
  EXPECT_EQ(m(ShellFolder::UserDesktop), "C:\\All\\Desktop");
  EXPECT_EQ(m(ShellFolder::UserStartMenu), "C:\\All\\Start Menu");
  EXPECT_EQ(m(ShellFolder::AllUsersStartProgramMenu), "C:\\All\\Start Menu\\Programs");
  m.existing.insert("C:\\Gone\\Ann\\Desktop");
  EXPECT_EQ(m(ShellFolder::UserDesktop), "C:\\Gone\\Ann\\Desktop");
}

TEST(ShellDir, TrailingBackslashFollowsTheCaller) {
  Machine m;
  m.special[csidl::kDesktopDirectory] = "D:\\Desk\\";  // a shell answer with its own backslash
  m.special[csidl::kCommonDesktopDirectory] = "E:\\";
  m.existing = {"D:\\Desk\\", "E:\\"};
  const struct {
    ShellFolder folder;
    bool slash;
    const char* want;
  } rows[] = {
      {ShellFolder::UserDesktop, false, "D:\\Desk"},  {ShellFolder::UserDesktop, true, "D:\\Desk\\"},
      {ShellFolder::AllUsersDesktop, true, "E:\\"},   {ShellFolder::AllUsersDesktop, false, "E:"},
      {ShellFolder::AllUsersDocuments, true, "C:\\WINDOWS\\Documents\\"},
  };
  for (const auto& r : rows) EXPECT_EQ(m(r.folder, r.slash), r.want) << r.want;
}

}  // namespace
