#include <gtest/gtest.h>

#include "util/FileRules.h"

TEST(DiskFreeQueryDir, CutsAfterTheFirstFolderOrFallsBackToTheDrive) {
  const struct {
    const char* path;
    bool extended;
    const char* dir;
  } cases[] = {
      {"C:\\Users\\me\\Temp", true, "C:\\Users"},
      {"c:/users/me", true, "c:\\users"},
      {"C:\\Temp", true, "C:\\Temp"},
      {"C:\\", true, "C:\\"},
      {"d:", true, "D:\\"},
      {"c:\\Users\\me", false, "C:\\"},
      {"\\\\server\\share\\x", true, "\\\\server"},  // not a drive: the query fails
  };
  for (const auto& c : cases) EXPECT_EQ(DiskFreeQueryDir(c.path, c.extended), c.dir) << c.path;
}

// A junction or symbolic link inside a tree that is being deleted goes as a
// link: descending would empty the folder it points at, wherever that is.
TEST(TreeEntryAction, LinksAreRemovedNeverEntered) {
  constexpr uint32_t kReadOnly = 0x1, kHidden = 0x2, kSystem = 0x4, kDir = 0x10, kArchive = 0x20, kLink = 0x400;
  const struct {
    uint32_t attributes;
    const char* name;
    TreeEntry action;
  } cases[] = {
      {kDir, "sub", TreeEntry::Descend},
      {kDir | kReadOnly | kArchive, "sub", TreeEntry::Descend},
      {kDir | kLink, "junction", TreeEntry::RemoveLink},
      {kDir | kLink | kReadOnly, "junction", TreeEntry::RemoveLink},
      {kDir | kHidden, "hidden", TreeEntry::Skip},  // left, and so is its parent
      {kDir | kSystem | kLink, "hidden link", TreeEntry::Skip},
      {kArchive, "file.txt", TreeEntry::Skip},  // files are deleted by name, which takes a link itself
      {kArchive | kLink, "file link", TreeEntry::Skip},
      {kDir, ".", TreeEntry::Skip},
      {kDir, "..", TreeEntry::Skip},
  };
  for (const auto& c : cases) EXPECT_EQ(TreeEntryAction(c.attributes, c.name), c.action) << c.name << " " << c.attributes;

  EXPECT_TRUE(IsFolderLink(kDir | kLink));
  EXPECT_FALSE(IsFolderLink(kDir));
  EXPECT_FALSE(IsFolderLink(kArchive | kLink));
}
