// A vendor's UTF-8 project end to end: the Windows builder converts names and
// texts to the ANSI code page, and the stub installs and shows them as written.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

#include "tests/win32/SetupKit.h"
#include "util/Files.h"
#include "util/Text.h"

TEST(SetupEncoding, Utf8NamesAndLanguageTextsInstallAndShowProperly) {
  ASSERT_EQ(GetACP(), 1252u) << "the package is made for Western systems";
  const std::string dir = kit::FreshFolder("e2e_utf8");
  const std::string files = dir + "\\files", target = dir + "\\installed", exe = dir + "\\setup.exe";
  ASSERT_TRUE(ForceDirectories(files));
  const std::wstring wideName = L"Gr\u00F6\u00DFe.txt";
  {
    const std::wstring path = std::wstring(files.begin(), files.end()) + L"\\" + wideName;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, "size", 4, &written, nullptr);
    CloseHandle(h);
  }
  ASSERT_TRUE(CopyFileA((testenv::BinDir() + "\\kavrix-sample-engine.exe").c_str(),
                        (files + "\\kavrix-sample-engine.exe").c_str(), FALSE));
  // UTF-8 with a byte-order mark, as editors write it.
  ASSERT_TRUE(kit::WriteAll(dir + "\\de.txt",
                            "\xEF\xBB\xBF" "Charset=0\r\n"
                            "s2=Gr\xC3\xB6\xC3\x9F" "e pr\xC3\xBC" "fen auf <DRIVE><P>\r\n"
                            "s6=<P>Weiter?\r\n"));
  ASSERT_TRUE(kit::WriteAll(dir + "\\p.ini", "\xEF\xBB\xBF[Package]\r\nStub=" + testenv::BinDir() +
                                                 "\\kavrix-stub.exe\r\nFiles=files\r\nOutput=setup.exe\r\n"
                                                 "Engine=kavrix-sample-engine.exe* /target=" + target +
                                                 "\r\nTellDrive=yes\r\n[Languages]\r\nGerman=de.txt\r\n"));

  kit::Child pack("\"" + testenv::BinDir() + "\\kavrix-pack.exe\" build -q \"" + dir + "\\p.ini\"");
  ASSERT_EQ(pack.Wait(), 0u);

  const kit::Outcome run = kit::RunSetup("\"" + exe + "\"", exe, kit::FirstButton);
  EXPECT_EQ(run.exitCode, 0u);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_GT(PosCI("Gr\xF6\xDF" "e pr\xFC" "fen auf ", run.boxes[0]), 0) << run.boxes[0];

  ASSERT_TRUE(kit::ReadEngineReport(target).ran);
  const std::wstring installed = std::wstring(target.begin(), target.end()) + L"\\" + wideName;
  EXPECT_NE(GetFileAttributesW(installed.c_str()), INVALID_FILE_ATTRIBUTES) << "installed under its own name";
  EXPECT_EQ(kit::ReadAll(target + "\\Gr\xF6\xDF" "e.txt"), "size");
  EXPECT_FALSE(kit::Exists(target + "\\Gr\xC3\xB6\xC3\x9F" "e.txt")) << "not under its UTF-8 bytes";
}

// Under a Japanese code page 0x95 0x5C is the one character 表; read byte by
// byte it is 0x95 and a separator, and the stub refused the name as damaged.
// Runs in the ctest entry kavrix-win-tests-japanese, whose locale gives 932
// and which says so in KAVRIX_CODE_PAGE; there a wrong code page is a failure.
TEST(SetupEncoding, ShiftJisNamesWithByte5CInstallUnderAJapaneseCodePage) {
  const char* wanted = std::getenv("KAVRIX_CODE_PAGE");
  if (!wanted) GTEST_SKIP() << "runs in the ctest entry kavrix-win-tests-japanese";
  // Wine takes the code page from the locale's name even when the locale is
  // not there, and then cannot name the files: look for the locale itself.
  ASSERT_TRUE(kit::Exists(testenv::EnvPath("LOCPATH") + "\\ja_JP.UTF-8\\LC_CTYPE"))
      << "the locale ja_JP.UTF-8 was not made in the build folder (Debian package locales; tools/install-deps.sh)";
  ASSERT_EQ(GetACP(), UINT(std::atoi(wanted)));
  const std::string dir = kit::FreshFolder("e2e_sjis");
  const std::string target = dir + "\\installed", exe = dir + "\\setup.exe";
  kit::SetupLayout s;
  s.image = kit::StubImage();
  s.blocks = kit::FileRecord("\x95\x5C.txt", "table") + kit::FileRecord("\x95\x5C\\\x95\x5C", "in a folder") +
             kit::EngineRecord(target);
  s.fileCount = 3;
  ASSERT_TRUE(kit::WriteAll(exe, kit::Assemble(s)));

  const kit::Outcome run = kit::RunSetup("\"" + exe + "\"", exe);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(run.boxes.empty()) << (run.boxes.empty() ? "" : run.boxes[0]);
  ASSERT_TRUE(kit::ReadEngineReport(target).ran);
  const std::wstring t(target.begin(), target.end());
  EXPECT_NE(GetFileAttributesW((t + L"\\\u8868.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  const DWORD folder = GetFileAttributesW((t + L"\\\u8868").c_str());
  EXPECT_TRUE(folder != INVALID_FILE_ATTRIBUTES && (folder & FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_NE(GetFileAttributesW((t + L"\\\u8868\\\u8868").c_str()), INVALID_FILE_ATTRIBUTES);
}
