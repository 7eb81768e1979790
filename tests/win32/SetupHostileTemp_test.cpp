// A setup run whose work folder other code of the same user made first, with
// an engine of its own kept open against writing, a file of a packed name and
// a link to a folder elsewhere: the run unpacks into a new folder and starts
// its own engine, and leaves theirs, and what the link points at, as it was.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

#include "tests/win32/LinkKit.h"
#include "tests/win32/SetupKit.h"
#include "util/Files.h"
#include "util/Text.h"

TEST(SetupHostileTemp, FolderMadeBeforehandIsNeitherUsedNorEmptied) {
  const std::string dir = kit::FreshFolder("e2e_hostile");
  const std::string exe = dir + "\\setup.exe", target = dir + "\\installed", outside = dir + "\\outside";
  kit::SetupLayout s;
  s.image = kit::StubImage();
  s.blocks = kit::EngineRecord(target) + kit::FileRecord("data.txt", "ours");
  s.fileCount = 2;
  ASSERT_TRUE(kit::WriteAll(exe, kit::Assemble(s)));

  const std::string planted = kit::SetupTempOf(exe), link = planted + "\\link";
  kit::RemoveFolderLink(link);  // left by an earlier run
  DeleteTree(planted, true);
  DeleteTree(planted + "_1", true);
  ASSERT_TRUE(ForceDirectories(planted));
  ASSERT_TRUE(ForceDirectories(outside));
  ASSERT_TRUE(kit::WriteAll(outside + "\\keep.txt", "keep"));
  ASSERT_TRUE(kit::WriteAll(planted + "\\data.txt", "theirs"));
  // Their engine is the sample engine too, so that a start of it would show.
  const std::string theirs = planted + "\\kavrix-sample-engine.exe";
  ASSERT_TRUE(CopyFileA((testenv::BinDir() + "\\kavrix-sample-engine.exe").c_str(), theirs.c_str(), FALSE));
  HANDLE hold = CreateFileA(theirs.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);
  const bool linked = kit::MakeFolderLink(link, outside);

  const kit::Outcome run = kit::RunSetup("\"" + exe + "\"", exe);
  CloseHandle(hold);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(run.boxes.empty()) << run.boxes.front();
  const kit::EngineReport engine = kit::ReadEngineReport(target);
  ASSERT_TRUE(engine.ran);
  EXPECT_GT(PosCI(planted + "_1\\kavrix-sample-engine.exe", engine.commandLine), 0) << engine.commandLine;
  EXPECT_EQ(kit::ReadAll(target + "\\data.txt"), "ours");
  EXPECT_FALSE(kit::Exists(planted + "_1"));

  EXPECT_EQ(kit::ReadAll(planted + "\\data.txt"), "theirs");
  EXPECT_TRUE(kit::ReadAll(theirs) == kit::EngineImage());
  EXPECT_EQ(kit::ReadAll(outside + "\\keep.txt"), "keep");
  if (linked)
    EXPECT_TRUE(kit::IsLinkedFolder(link));
  else
    std::printf("no folder link could be made here: the run was tried without one\n");

  kit::RemoveFolderLink(link);
  DeleteTree(planted, true);
}
