// kavrix-pack as a vendor meets it: projects it must refuse (with the file, line
// and exit code), paths, help, and the progress display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/native/PackFixture.h"
#include "tests/native/PackRun.h"
#include "tools/pack/PackProject.h"

namespace fs = std::filesystem;

namespace {

using packrun::Pack;
using packrun::Shell;
using packrun::Tool;
using packrun::ToolRun;

class PackCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("packcli_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "proj" / "payload");
    fs::create_directories(dir_ / "proj" / "nothing");
    Write("proj/stub.exe", packfixture::Image(4096));
    Write("proj/payload/Setup.exe", "engine");
    Write("proj/payload/readme.txt", "read me");
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const std::string& rel, const std::string& bytes) const {
    ASSERT_TRUE(WriteWholeFile((dir_ / rel).string(), bytes));
  }

  fs::path dir_;
};

const char kGood[] = "[Package]\nStub=stub.exe\nFiles=payload\nEngine=Setup.exe\nOutput=out/setup.exe\n";

}  // namespace

TEST_F(PackCliTest, BadProjectsAreRefusedWithPlaceAndExitCode) {
  const struct {
    const char* project;  // proj/p.ini; null: no project file
    const char* args;
    int code;
    const char* error;  // part of the message
  } rows[] = {
      {"[Package]\nStub=stub.exe\nFiles=payload\nEngien=Setup.exe\n", "build proj/p.ini", 2,
       "proj/p.ini:4: unknown key Engien in [Package]; did you mean Engine?"},
      {"[Pakage]\nStub=stub.exe\n", "build proj/p.ini", 2, "proj/p.ini:1: unknown section [Pakage]; did you mean [Package]?"},
      {"[Package]\nStub=stub.exe\n[AutoUpdate]\nAgent=a.exe\n", "build proj/p.ini", 2,
       "proj/p.ini:4: unknown key Agent in [AutoUpdate]; did you mean AgentName?"},
      {"[Package]\nToken=x\n", "build proj/p.ini", 2, "did you mean [AutoUpdate] Token?"},
      {kGood, "build proj/p.ini TellDrive=maybe", 2, "command line: TellDrive must be yes or no (1 or 0), not \"maybe\""},
      {"[Package]\nCheckSum=ja\n", "build proj/p.ini", 2, "proj/p.ini:2: CheckSum must be yes or no"},
      {kGood, "spanned proj/p.ini VolumeSize=-5", 2, "VolumeSize must be a number from 0 to"},
      {kGood, "build proj/p.ini Level=high", 2, "Level must be a number from 0 to 9, not \"high\""},
      {kGood, "build proj/p.ini Codepage=65001", 2, "Codepage must be a Windows ANSI code page"},
      {"[Package]\nStub stub.exe\n", "build proj/p.ini", 2, "proj/p.ini:2: neither [Section] nor Key=Value"},
      {"[Package]\nStub=stub.exe\nFiles=payload\n", "build proj/p.ini", 2,
       "no Engine= given: the file the stub starts after unpacking; write Engine=<none>"},
      {kGood, "build proj/p.ini Engine=Missing.exe", 2, "engine Missing.exe is not among the files"},
      {kGood, "build proj/p.ini Files=proj/nothing", 2, "holds no files: the package would install nothing"},
      {kGood, "spanned proj/p.ini VolumeSize=4100", 2, "VolumeSize 4100 is too small: the first volume holds the stub (4096 bytes) and needs at least"},
      {nullptr, "build", 2, "no Stub= given"},
      {nullptr, "frobnicate", 2, "usage: kavrix-pack"},
      {nullptr, "build missing.ini", 3, "cannot read project file missing.ini: No such file or directory"},
      {kGood, "build proj/p.ini Stub=nothere.exe", 3, "cannot read stub image nothere.exe: No such file or directory"},
      {kGood, "build proj/p.ini Output=proj/stub.exe/setup.exe", 3, "cannot create folder proj/stub.exe"},
      {"[Package]\nStub=stub.exe\nFiles=payload\nEngine=Setup.exe\n[Languages]\nGerman=de.txt\n", "build proj/p.ini", 3,
       "cannot read language file proj/de.txt"},
  };
  for (const auto& r : rows) {
    if (r.project) Write("proj/p.ini", r.project);
    const ToolRun run = Pack(dir_, r.args);
    EXPECT_EQ(run.code, r.code) << r.args << "\n" << run.err;
    EXPECT_NE(run.err.find(r.error), std::string::npos) << r.args << "\n" << run.err;
    EXPECT_FALSE(fs::exists(dir_ / "proj" / "out")) << r.args << ": nothing is written";
  }
}

TEST_F(PackCliTest, EngineNoneBuildsAPackageThatStartsNothing) {
  Write("proj/p.ini", kGood);
  const ToolRun run = Pack(dir_, "build proj/p.ini 'Engine=<none>' && " + Tool() + " inspect proj/out/setup.exe");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("record Setup.exe  "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Setup.exe*"), std::string::npos) << "no record carries the engine mark";
}

TEST_F(PackCliTest, PathsCountFromTheirOrigin) {
  // Paths in the project from its folder, on the command line from the current one.
  Write("proj/p.ini", kGood);
  fs::create_directories(dir_ / "elsewhere");
  Write("elsewhere/other.exe", packfixture::Image(5000));
  ToolRun run = Pack(dir_, "build proj/p.ini Stub=elsewhere/other.exe Output=made/here/setup.exe");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_GE(fs::file_size(dir_ / "made" / "here" / "setup.exe"), 5000u) << "the output folder is created";
  EXPECT_FALSE(fs::exists(dir_ / "proj" / "made"));

  run = Pack(dir_ / "proj", "build p.ini");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(fs::exists(dir_ / "proj" / "out" / "setup.exe"));
  run = Pack(dir_, "verify proj/out/setup.exe");
  EXPECT_EQ(run.code, 0) << run.err;
}

TEST_F(PackCliTest, HelpNamesEveryKeyAndExitsZero) {
  for (const char* args : {"--help", "help", "help build", "build --help", "help spanned"}) {
    const ToolRun run = Pack(dir_, args);
    EXPECT_EQ(run.code, 0) << args;
    for (const ProjectKey& k : ProjectKeys())
      EXPECT_NE(run.out.find(std::string(k.key) + "=" + k.def), std::string::npos) << args << ": " << k.key;
    EXPECT_EQ(run.out.find("README"), std::string::npos) << args;
  }
  EXPECT_NE(Pack(dir_, "help spanned").out.find("first volume holds the stub"), std::string::npos);
  for (const std::string command : {"keygen", "release", "verify-release"}) {
    const ToolRun run = Pack(dir_, command + " --help");
    EXPECT_EQ(run.code, 0) << command;
    EXPECT_EQ(run.out.compare(0, 12 + command.size(), "kavrix-pack " + command), 0) << run.out;
    EXPECT_NE(Pack(dir_, "help").out.find("  " + command + " "), std::string::npos) << "listed in the usage";
  }
  EXPECT_EQ(Pack(dir_, "help nothing").code, 2);
}

// Progress only on a terminal (a pseudo-terminal from script(1) here), and not with -q.
TEST_F(PackCliTest, ProgressOnlyOnATerminal) {
  Write("proj/payload/big.bin", std::string(3 << 20, 'x'));
  Write("proj/p.ini", kGood);
  ToolRun run = Pack(dir_, "build proj/p.ini");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "") << "no progress into a file";
  ASSERT_EQ(std::system("command -v script >/dev/null 2>&1"), 0) << "script(1) is missing (Debian package bsdutils)";
  run = Shell(dir_, "script -qec \"" + Tool() + " build proj/p.ini\" /dev/null");
  EXPECT_NE(run.out.find("3/3 files, 3.0/3.0 MB"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("MB/s, 0:00 left"), std::string::npos) << run.out;
  run = Shell(dir_, "script -qec \"" + Tool() + " build -q proj/p.ini\" /dev/null");
  EXPECT_EQ(run.out.find("files,"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("wrote"), std::string::npos) << run.out;
}
