// The stub end to end: a package made by the builder installs through the
// sample engine; checksum, questions and second starts behave as users see them.
#include <gtest/gtest.h>
#include <windows.h>

#include "tests/win32/SetupKit.h"
#include "util/Files.h"
#include "util/Text.h"

namespace {

// The engine's command line after its own path.
std::string ArgumentsOf(const std::string& commandLine) {
  // The code treats PosCI as giving a 1-based position, with 0 for no match. So exe - 1 is the
  // name's index, and adding the name's length lands just after it. For a quoted engine path
  // followed by " /a", the rest is a quote, a space and /a. The quote is dropped and Trim leaves
  // /a.
  const size_t exe = PosCI("kavrix-sample-engine.exe", commandLine);
  if (!exe) return "";
  std::string rest = commandLine.substr(exe - 1 + std::string("kavrix-sample-engine.exe").size());
  if (!rest.empty() && rest[0] == '"') rest.erase(0, 1);
  return Trim(rest);
}

// Sets a file's last write time to a FAT-exact moment (even seconds).
void SetEvenTime(const std::string& path, WORD year, WORD hour) {
  // The FileFatDate comparisons in the first test can only match to the second if the source time
  // survives FAT's two-second steps, which is why 26 is even.
  SYSTEMTIME st{};
  st.wYear = year;
  st.wMonth = 3;
  st.wDay = 14;
  st.wHour = hour;
  st.wMinute = 15;
  st.wSecond = 26;
  FILETIME local, utc;
  // The moment is built as local time and converted to UTC, because SetFileTime takes UTC.
  SystemTimeToFileTime(&st, &local);
  LocalFileTimeToFileTime(&local, &utc);
  // FILE_WRITE_ATTRIBUTES is the access SetFileTime needs. Only the last-write argument is passed,
  // so creation and access times stay as they were.
  HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  SetFileTime(h, nullptr, nullptr, &utc);
  CloseHandle(h);
}

// Bytes that zlib squeezes a little, not much.
std::string Noisy(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    // Each generator step keeps six of the top bits, so every byte is 0..63. Two of eight bits are
    // always zero, which gives zlib a little to gain.
    seed = seed * 1664525 + 1013904223;
    s[i] = char((seed >> 24) & 0x3F);
  }
  return s;
}

}  // namespace

TEST(SetupEndToEnd, BuilderPackageInstallsAndPassesTheEngineItsCommandLine) {
  const std::string dir = kit::FreshFolder("e2e_build");
  const std::string files = dir + "\\files", target = dir + "\\installed", exe = dir + "\\setup.exe";
  ASSERT_TRUE(ForceDirectories(files + "\\sub\\deep"));
  // 9 << 20 is 9,437,184 bytes. The fixed seed makes the content the same on every run.
  const std::string big = Noisy(9 << 20, 7);  // three records of the builder's default size
  ASSERT_TRUE(kit::WriteAll(files + "\\readme.txt", "Read me\r\n"));
  ASSERT_TRUE(kit::WriteAll(files + "\\sub\\deep\\big.bin", big));
  ASSERT_TRUE(kit::WriteAll(files + "\\sub\\empty.txt", ""));
  // The engine is copied in with the package's files, so the builder packs it as a record like any
  // other.
  ASSERT_TRUE(CopyFileA((testenv::BinDir() + "\\kavrix-sample-engine.exe").c_str(),
                        (files + "\\kavrix-sample-engine.exe").c_str(), FALSE));
  // Different years and hours on the two files mean a swapped or defaulted date would show.
  SetEvenTime(files + "\\readme.txt", 2021, 9);
  SetEvenTime(files + "\\sub\\deep\\big.bin", 2019, 17);

  // The trailing * marks kavrix-sample-engine.exe as the engine. The engine copies into target and
  // ends with 7, as the checks below rely on.
  kit::Child pack("\"" + testenv::BinDir() + "\\kavrix-pack.exe\" build \"Package.Stub=" + testenv::BinDir() +
                  "\\kavrix-stub.exe\" \"Package.Files=" + files + "\" \"Package.Output=" + exe +
                  "\" \"Package.Engine=kavrix-sample-engine.exe* /target=" + target + " /exitcode=7\"");
  ASSERT_EQ(pack.Wait(), 0u);

  // /SpanDiskFName1 and its quoted value sit between /lang and /mode, so the check below shows
  // them removed without disturbing their neighbours.
  const kit::Outcome run = kit::RunSetup("\"" + exe + "\" /lang=en /SpanDiskFName1=\"" + exe + "\" /mode=full", exe);
  // Setup ends with the engine's own code 7, and no message box appeared on the way.
  EXPECT_EQ(run.exitCode, 7u);
  EXPECT_TRUE(run.boxes.empty());

  const kit::EngineReport engine = kit::ReadEngineReport(target);
  ASSERT_TRUE(engine.ran);
  // Tail, then the text after the mark, the thread tag and the origin; the span
  // switch is gone with its value.
  const std::string args = ArgumentsOf(engine.commandLine);
  // Expected order: the setup's own switches, then the engine text from the package, then /TH_ID=_
  // with a number appended.
  const std::string head = "/lang=en /mode=full /target=" + target + " /exitcode=7 /TH_ID=_";
  EXPECT_EQ(args.substr(0, head.size()), head) << engine.commandLine;
  const std::string tail = " /OriginExe=\"" + exe + "\"";
  // At least one byte must lie between head and tail, because find_first_not_of on an empty thread
  // id also returns npos and would pass.
  ASSERT_GT(args.size(), head.size() + tail.size());
  EXPECT_EQ(args.substr(args.size() - tail.size()), tail) << engine.commandLine;
  const std::string threadId = args.substr(head.size(), args.size() - head.size() - tail.size());
  EXPECT_EQ(threadId.find_first_not_of("0123456789"), std::string::npos) << threadId;
  // A normal run starts the engine with show value 1; the /hide runs below expect 0.
  EXPECT_EQ(engine.show, "1");

  EXPECT_EQ(kit::ReadAll(target + "\\readme.txt"), "Read me\r\n");
  // Inside EXPECT_TRUE, a mismatch reports only false rather than printing both 9 MiB strings.
  EXPECT_TRUE(kit::ReadAll(target + "\\sub\\deep\\big.bin") == big);
  // A zero-length record still produces a file.
  EXPECT_TRUE(kit::Exists(target + "\\sub\\empty.txt"));
  EXPECT_EQ(FileFatDate(target + "\\readme.txt"), FileFatDate(files + "\\readme.txt"));
  EXPECT_EQ(FileFatDate(target + "\\sub\\deep\\big.bin"), FileFatDate(files + "\\sub\\deep\\big.bin"));
  // The setup's temporary folder for this exe is gone once the run ends.
  EXPECT_FALSE(kit::Exists(kit::SetupTempOf(exe)));
}

TEST(SetupEndToEnd, SecondStartOfARunningSetupEndsAtOnce) {
  const std::string dir = kit::FreshFolder("e2e_twice");
  const std::string exe = dir + "\\setup.exe", target = dir + "\\installed";
  kit::SetupLayout s;
  s.image = kit::StubImage();
  s.blocks = kit::EngineRecord(target, "/holdms=20000");
  // fileCount 1 counts only the engine record.
  s.fileCount = 1;
  ASSERT_TRUE(kit::WriteAll(exe, kit::Assemble(s)));

  kit::Child first("\"" + exe + "\"");
  // Waiting for the engine's run file puts the second start after the first has reached its
  // engine, not merely started.
  ASSERT_TRUE(kit::WaitUntil([&] { return kit::Exists(target + "\\_engine_run.txt"); }, 60000));
  kit::Child second("\"" + exe + "\"");
  // Exit code 0 within 30 s. The next check shows it did not get there by outlasting the first.
  EXPECT_EQ(second.Wait(30000), 0u);
  // The first still runs (its engine holds for 20 s): the second did not wait for it.
  EXPECT_EQ(first.Wait(0), DWORD(STILL_ACTIVE));
  // With no limit, Wait then collects the first's own exit after its hold.
  EXPECT_EQ(first.Wait(), 0u);
}

TEST(SetupEndToEnd, FlippedByteShowsBadCrcAndStartsNoEngineUnlessTheTestIsOff) {
  for (bool checkOff : {false, true}) {
    const std::string dir = kit::FreshFolder(checkOff ? "e2e_crc_off" : "e2e_crc");
    const std::string exe = dir + "\\setup.exe", target = dir + "\\installed";
    kit::SetupLayout s;
    s.image = kit::StubImage();
    // Stored rather than zlib, so payload-A lies in the file as plain bytes and find locates it.
    // fileCount 2 is data.txt plus the engine.
    s.blocks = kit::StoredBlock(RecordContent("data.txt", 0, "payload-A")) + kit::EngineRecord(target);
    s.fileCount = 2;
    s.checkSumOff = checkOff;
    std::string file = kit::Assemble(s);
    const size_t at = file.find("payload-A");
    ASSERT_NE(at, std::string::npos);
    // Index 8 of payload-A is the A, so the text becomes payload-B.
    file[at + 8] = 'B';
    ASSERT_TRUE(kit::WriteAll(exe, file));

    const kit::Outcome run = kit::RunSetup("\"" + exe + "\"", exe);
    // Exit code 0 in both cases: a failed check ends the run without an error code.
    EXPECT_EQ(run.exitCode, 0u);
    if (checkOff) {
      EXPECT_TRUE(run.boxes.empty());
      EXPECT_TRUE(kit::ReadEngineReport(target).ran);
      // With the test off, the flipped byte is installed as it stands.
      EXPECT_EQ(kit::ReadAll(target + "\\data.txt"), "payload-B");
    } else {
      ASSERT_EQ(run.boxes.size(), 1u);
      EXPECT_GT(PosCI("Bad CRC!", run.boxes[0]), 0) << run.boxes[0];
      EXPECT_FALSE(kit::ReadEngineReport(target).ran);
    }
    EXPECT_FALSE(kit::Exists(kit::SetupTempOf(exe)));
  }
}

TEST(SetupEndToEnd, FreeSpaceQuestionAndBackgroundRuns) {
  const std::string dir = kit::FreshFolder("e2e_space");
  const std::string target = dir + "\\installed";
  kit::SetupLayout s;
  s.image = kit::StubImage();
  // The language block supplies only texts s2 and s6, with placeholders that the checks below
  // expect filled.
  s.language = "\x02\x01" "English\x01s2=Files go to <DRIVE> now.<P>\x01" "s6=<P>Go on?\x01\x02";
  s.blocks = kit::EngineRecord(target);
  s.fileCount = 1;
  s.flags = kFlagTellDrive;
  // 3 << 20 is 3,145,728 bytes, which shows as 3.00 MB (3,145,728 / 1,048,576).
  s.spaceNeeded = 3 << 20;
  const std::string exe = dir + "\\setup.exe";
  ASSERT_TRUE(kit::WriteAll(exe, kit::Assemble(s)));

  // Tell-drive: the question opens with s2, placeholders filled; No ends the run.
  kit::Outcome run = kit::RunSetup("\"" + exe + "\"", exe, [](const std::string&) { return size_t(1); });
  // The callback answers every box with button 1, and the exit code stays 0.
  EXPECT_EQ(run.exitCode, 0u);
  ASSERT_EQ(run.boxes.size(), 1u);
  const std::string& q = run.boxes[0];
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  // <DRIVE> becomes the temp path's drive letter and a colon. It is upper-cased here to match, for
  // example, C:.
  EXPECT_GT(PosCI(std::string("Files go to ") + char(toupper(temp[0])) + ": now.", q), 0) << q;
  EXPECT_EQ(PosCI("Limited Free Space", q), 0) << q;
  EXPECT_GT(PosCI("3.00 MB", q), 0) << q;
  // No placeholder is left unfilled in the question.
  EXPECT_EQ(q.find("<SPACE_AVAIL>"), std::string::npos) << q;
  EXPECT_FALSE(kit::ReadEngineReport(target).ran);

  // With little room the question opens with s3 instead; only testable where
  // the temp drive has less than 4 GiB free, as SpaceNeeded is 32 bits.
  if (DiskFree(temp) >= 0 && DiskFree(temp) < 4.0e9) {
    // 0xFFFFFFFF is 4,294,967,295 bytes, above any free space under the 4.0e9 bound, so the
    // low-space wording must appear.
    s.spaceNeeded = 0xFFFFFFFFu;
    ASSERT_TRUE(kit::WriteAll(exe, kit::Assemble(s)));
    run = kit::RunSetup("\"" + exe + "\"", exe, [](const std::string&) { return size_t(1); });
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_GT(PosCI("Limited Free Space", run.boxes[0]), 0) << run.boxes[0];
  }

  // /hide and a silent auto-update record: no question, no window, engine hidden.
  for (bool silentRecord : {false, true}) {
    // Removing target first keeps an earlier run's engine report from passing for this one.
    DeleteTree(target, true);
    // Resets the size that the low-space branch may have raised to 0xFFFFFFFF.
    s.spaceNeeded = 3 << 20;
    // The two records differ only by the 1 before the last bar.
    s.autoUpdate = silentRecord ? "|||||1|" : "||||||";
    ASSERT_TRUE(kit::WriteAll(exe, kit::Assemble(s)));
    // Only the plain record gets /hide; the silent record must stay quiet on its own.
    run = kit::RunSetup("\"" + exe + "\"" + (silentRecord ? "" : " /hide"), exe);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.boxes.empty()) << (run.boxes.empty() ? "" : run.boxes[0]);
    EXPECT_FALSE(run.windowShown);
    const kit::EngineReport engine = kit::ReadEngineReport(target);
    EXPECT_TRUE(engine.ran);
    EXPECT_EQ(engine.show, "0");
  }
}
