// ExtractPackage on its own: files, dates, the engine mark, the agent file,
// volumes with their prompt, and packages it must refuse. Message boxes are
// answered from a second thread, as a user would.
#include <gtest/gtest.h>
#include <windows.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "package/PackFormat.h"
#include "package/UnPack.h"
#include "tests/win32/PackageKit.h"
#include "tests/win32/ProcessKit.h"
#include "tests/win32/SetupKit.h"
#include "tests/win32/TestEnv.h"
#include "tools/msgbox-helper/BoxProbe.h"
#include "util/Files.h"
#include "util/Text.h"

namespace {

// Answers every box that appears while it lives: button `pick`, after running
// `before` (which may put a missing volume in place).
class BoxAnswerer {
 public:
  // The worker thread starts last in the constructor body, after every member including stop_ is
  // set, because it reads them at once.
  BoxAnswerer(size_t pick, std::string (*before)(void*) = nullptr, void* context = nullptr)
      : pick_(pick), before_(before), context_(context) {
    thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
  }
  ~BoxAnswerer() {
    // The worker sees stop_ at its next pass, within one 100 ms box wait, unless it is still
    // waiting up to 30 s for a clicked box to go.
    InterlockedExchange(&stop_, 1);
    WaitForSingleObject(thread_, 30000);
    CloseHandle(thread_);
  }
  // Plain text of each box in the order seen, filled by the worker thread.
  std::vector<std::string> texts;

 private:
  static DWORD WINAPI Run(LPVOID p) {
    auto* self = static_cast<BoxAnswerer*>(p);
    // Comparing 0 with 0 reads stop_ without changing it.
    while (!InterlockedCompareExchange(&self->stop_, 0, 0)) {
      // Waits up to 100 ms for a box of this process, so stop_ is looked at about ten times a
      // second.
      HWND box = boxprobe::WaitForBox(100, GetCurrentProcessId());
      if (!box) continue;
      self->texts.push_back(boxprobe::PlainText(box));
      // before runs while the box is still up, so a volume it writes is in place when the click
      // lets extraction go on. Its returned string is ignored.
      if (self->before_) self->before_(self->context_);
      const auto buttons = boxprobe::Buttons(box);
      // A pick beyond the box's buttons clicks nothing. The wait below then lasts until the box
      // goes or 30 s pass.
      if (self->pick_ < buttons.size()) boxprobe::Click(buttons[self->pick_]);
      // Waiting for the box to go keeps the same box from being counted twice.
      boxprobe::WaitUntilGone(box, 30000);
    }
    return 0;
  }
  size_t pick_;
  std::string (*before_)(void*);
  void* context_;
  HANDLE thread_;
  volatile LONG stop_ = 0;
};

struct Result {
  // sound is ExtractPackage's return value; checksumOk and engine are filled through its reference
  // parameters.
  bool sound = false;
  bool checksumOk = false;
  std::string engine;
};

Result Extract(const std::string& source, const std::string& dest, const std::string& agent = "") {
  Result r;
  // The prompt holds <disk_num>. The volume test finds it as disk 2 once PlainText has dropped the
  // tags.
  r.sound = ExtractPackage(source, dest, agent, r.checksumOk, nullptr, "Insert <b>disk <disk_num></b>", "Attention",
                           "", 1, false, r.engine);
  return r;
}

}  // namespace

TEST(ExtractPackage, WritesFilesDatesEngineAndAgentFile) {
  const std::string dir = kit::TempFolder("unpack_sound");
  DeleteTree(dir + "\\out", true);
  kit::SetupLayout s;
  s.image = kit::StubImage();
  // The auto-update record names Prod_AU.exe, the same name passed as the agent below.
  s.autoUpdate = "|http://x|P.info|Prod_AU.exe|tok|0|";
  // Four records but three files: the two a.txt records, one zlib and one stored, are joined in
  // order, giving first;second.
  s.blocks = kit::ZlibBlock(RecordContent("Engine.exe* /q", 0, "MZ")) +
             kit::ZlibBlock(RecordContent("sub\\deep\\a.txt", 0x5A6B3C4D, "first;")) +
             kit::StoredBlock(RecordContent("sub\\deep\\a.txt", 0x5A6B3C4D, "second")) +
             kit::StoredBlock(RecordContent("b.txt", 0, ""));
  s.fileCount = 3;
  const std::string file = kit::Assemble(s);
  // The same bytes are written under a setup name and under a volume name.
  for (const char* name : {"setup.exe", "setup.001"}) {
    const std::string src = dir + "\\" + name, out = dir + "\\out";
    ASSERT_TRUE(kit::WriteAll(src, file));
    // Pick 0 is used only to show that no box appears.
    BoxAnswerer none(0);
    const Result r = Extract(src, out, "Prod_AU.exe");
    EXPECT_TRUE(none.texts.empty());
    EXPECT_TRUE(r.sound);
    EXPECT_TRUE(r.checksumOk);
    EXPECT_EQ(r.engine, "Engine.exe* /q");
    EXPECT_EQ(kit::ReadAll(out + "\\Engine.exe"), "MZ");
    EXPECT_EQ(kit::ReadAll(out + "\\sub\\deep\\a.txt"), "first;second");
    // The record's date field reaches the written file unchanged.
    EXPECT_EQ(FileFatDate(out + "\\sub\\deep\\a.txt"), 0x5A6B3C4Du);
    EXPECT_TRUE(kit::Exists(out + "\\b.txt"));
    // Only a source named like a setup program carries the stub for an agent.
    const std::string agent = kit::ReadAll(out + "\\Prod_AU.exe");
    if (std::string(name) == "setup.exe") {
      ASSERT_GT(agent.size(), kTrailerSize);
      const TPackTrailer t = TrailerFromBytes(agent.substr(agent.size() - kTrailerSize));
      EXPECT_EQ(t.IsAgent, 1);
      // The agent holds the stub image, both header blocks and a trailer, and none of the records.
      EXPECT_EQ(agent.size(), s.image.size() + HeaderStringBlock(s.language).size() +
                                  HeaderStringBlock(s.autoUpdate).size() + kTrailerSize);
    } else {
      EXPECT_TRUE(agent.empty());
    }
    // out is removed so the second name starts from an empty folder.
    DeleteTree(out, true);
  }
}

TEST(ExtractPackage, BadChecksumAndMissingSourceReportNotOk) {
  const std::string dir = kit::TempFolder("unpack_crc");
  kit::SetupLayout s;
  s.image = kit::StubImage();
  s.blocks = kit::StoredBlock(RecordContent("e.exe*", 0, "payload-A, followed by more bytes"));
  std::string file = kit::Assemble(s);
  // Index 8 of payload-A is the A; the stored block keeps it findable in the file.
  file[file.find("payload-A") + 8] = 'B';
  ASSERT_TRUE(kit::WriteAll(dir + "\\setup.exe", file));
  BoxAnswerer none(0);
  Result r = Extract(dir + "\\setup.exe", dir + "\\out");
  EXPECT_FALSE(r.checksumOk);
  // The missing e.exe shows the checksum is tested before any record is written.
  EXPECT_FALSE(kit::Exists(dir + "\\out\\e.exe"));
  // A source that does not exist also gives no engine, and no box, as texts checks below.
  r = Extract(dir + "\\missing.exe", dir + "\\out");
  EXPECT_FALSE(r.checksumOk);
  EXPECT_TRUE(r.engine.empty());
  EXPECT_TRUE(none.texts.empty());
}

TEST(ExtractPackage, DamagedPackageShowsOneBoxAndNoEngine) {
  const std::string dir = kit::TempFolder("unpack_damaged");
  // Two kinds of damage: a name that climbs out of the target with .., and a block whose stated
  // length 0x7FFF0000 is far beyond the bytes that follow.
  for (const std::string& bad : {kit::StoredBlock(RecordContent("..\\escape.txt", 0, "x")),
                                 kit::Block(0x7FFF0000, "lying length")}) {
    DeleteTree(dir + "\\out", true);
    kit::SetupLayout s;
    s.image = kit::StubImage();
    s.blocks = kit::ZlibBlock(RecordContent("e.exe*", 0, "MZ")) + bad;
    // With the checksum off, only the reading of the records can catch the damage.
    s.checkSumOff = true;
    ASSERT_TRUE(kit::WriteAll(dir + "\\setup.exe", kit::Assemble(s)));
    BoxAnswerer ok(0);
    const Result r = Extract(dir + "\\setup.exe", dir + "\\out");
    EXPECT_FALSE(r.sound);
    EXPECT_TRUE(r.engine.empty());
    ASSERT_EQ(ok.texts.size(), 1u);
    EXPECT_GT(PosCI("damaged", ok.texts[0]), 0) << ok.texts[0];
    // escape.txt would land in dir, one level above out.
    EXPECT_FALSE(kit::Exists(dir + "\\escape.txt"));
  }
}

// A folder that cannot be made, or a file in it that the extraction did not
// make (someone else's, perhaps an engine of theirs), ends the extraction
// without an engine; the file is left as it was. The folder's box is shown
// always, the save error only for the first failed write of the process.
TEST(ExtractPackage, FolderOrFileItCannotMakeEndsWithoutEngine) {
  const std::string dir = kit::TempFolder("unpack_foreign");
  kit::SetupLayout s;
  s.image = kit::StubImage();
  s.blocks = kit::ZlibBlock(RecordContent("e.exe*", 0, "MZ")) + kit::ZlibBlock(RecordContent("a.txt", 0, "ours"));
  ASSERT_TRUE(kit::WriteAll(dir + "\\setup.exe", kit::Assemble(s)));
  // A plain file named "a file" makes "a file\out" impossible as a folder path.
  ASSERT_TRUE(kit::WriteAll(dir + "\\a file", "x"));
  {
    BoxAnswerer ok(0);
    const Result r = Extract(dir + "\\setup.exe", dir + "\\a file\\out");
    EXPECT_FALSE(r.sound);
    EXPECT_TRUE(r.engine.empty());
    ASSERT_EQ(ok.texts.size(), 1u);
    EXPECT_GT(PosCI("Unable to create Directory!", ok.texts[0]), 0) << ok.texts[0];
  }
  // A.TXT differs from a.txt only in case. Windows matches file names regardless of case, so it
  // still stands where a.txt would go.
  for (const char* name : {"e.exe", "A.TXT"}) {
    const std::string out = dir + "\\out";
    DeleteTree(out, true);
    ASSERT_TRUE(ForceDirectories(out));
    ASSERT_TRUE(kit::WriteAll(out + "\\" + name, "theirs"));
    BoxAnswerer ok(0);
    const Result r = Extract(dir + "\\setup.exe", out);
    EXPECT_FALSE(r.sound) << name;
    EXPECT_TRUE(r.engine.empty()) << name;
    EXPECT_LE(ok.texts.size(), 1u) << name;
    EXPECT_EQ(kit::ReadAll(out + "\\" + name), "theirs") << name;
  }
}

namespace {

struct VolumeSet {
  std::string dir, v2;
};

// Called from the answerer's thread while the prompt is up. It writes the second volume beside the
// first under the .002 name.
std::string PutSecondVolume(void* p) {
  auto* set = static_cast<VolumeSet*>(p);
  kit::WriteAll(set->dir + "\\setup.exe.002", set->v2);
  return "";
}

}  // namespace

TEST(ExtractPackage, MissingVolumeIsAskedForAndCancelGivesNoEngine) {
  // Answer 0 puts the volume in place and presses the first button; answer 1 presses the second
  // button with no volume.
  for (size_t answer : {size_t(0), size_t(1)}) {
    VolumeSet set{kit::TempFolder(answer ? "unpack_vol_cancel" : "unpack_vol_ok"), ""};
    DeleteTree(set.dir + "\\out", true);
    // Deleting an earlier .002 makes sure the prompt really appears.
    DeleteFileA((set.dir + "\\setup.exe.002").c_str());
    kit::SetupLayout v1;
    v1.image = kit::StubImage();
    // The first volume is written as setup.exe.001 with kFlagFollows. The second has no headers
    // and holds only the rest of a.txt.
    v1.flags = kFlagFollows;
    v1.blocks = kit::ZlibBlock(RecordContent("e.exe*", 0, "MZ")) + kit::ZlibBlock(RecordContent("a.txt", 0, "one"));
    kit::SetupLayout v2;
    v2.headers = false;
    v2.blocks = kit::ZlibBlock(RecordContent("a.txt", 0, " two"));
    set.v2 = kit::Assemble(v2);
    ASSERT_TRUE(kit::WriteAll(set.dir + "\\setup.exe.001", kit::Assemble(v1)));
    BoxAnswerer prompt(answer, answer ? nullptr : PutSecondVolume, &set);
    const Result r = Extract(set.dir + "\\setup.exe.001", set.dir + "\\out");
    ASSERT_EQ(prompt.texts.size(), 1u);
    EXPECT_GT(PosCI("disk 2", prompt.texts[0]), 0) << prompt.texts[0];
    // Cancelling at the prompt is not a checksum failure, so checksumOk holds in both cases.
    EXPECT_TRUE(r.checksumOk);
    if (answer == 0) {
      EXPECT_EQ(r.engine, "e.exe*");
      EXPECT_EQ(kit::ReadAll(set.dir + "\\out\\a.txt"), "one two");
    } else {
      EXPECT_TRUE(r.engine.empty());
      EXPECT_EQ(kit::ReadAll(set.dir + "\\out\\a.txt"), "one");  // earlier volumes stay
    }
  }
}

namespace {

// Text that tells its own position: 16-byte lines of a hex counter.
void FillPattern(uint64_t pos, char* out, size_t n) {
  for (size_t i = 0; i < n; ++i, ++pos) {
    const uint64_t line = pos / 16, col = pos % 16;
    out[i] = col == 15 ? '\n' : "0123456789abcdef"[(line >> (4 * (14 - col))) & 15];
  }
}

// True when the file holds size bytes of the pattern.
bool HoldsPattern(const std::string& path, uint64_t size) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  // The file is read and compared in 1 MiB chunks.
  std::string got(1 << 20, '\0'), want(1 << 20, '\0');
  uint64_t pos = 0;
  bool same = true;
  // The loop stops at the first mismatch, a failed read, or n of 0 at the end of the file.
  for (DWORD n = 0; same && ReadFile(f, &got[0], DWORD(got.size()), &n, nullptr) && n > 0; pos += n) {
    FillPattern(pos, &want[0], n);
    same = std::memcmp(got.data(), want.data(), n) == 0;
  }
  CloseHandle(f);
  // pos == size rejects a file that was cut short or runs longer than size.
  return same && pos == size;
}

// A setup file written as a stream, as a package from another writer may be:
// the engine first, then one zlib record of size bytes of the pattern. With
// breakAt, the stream is spoilt there (a byte of the compressed stream).
bool WriteBigSetup(const std::string& path, const std::string& engineTarget, const std::string& name, uint64_t size,
                   int64_t breakAt = -1) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  kit::SetupLayout s;
  std::string image = kit::StubImage();
  // The stub image, both header blocks and the engine record are written whole. The big record
  // then follows as a stream.
  const std::string head = image + HeaderStringBlock(s.language) + HeaderStringBlock(s.autoUpdate) +
                           kit::EngineRecord(engineTarget);
  std::fwrite(head.data(), 1, head.size(), f);
  // The record's 4-byte length is not known until deflate ends, so zeros hold the place and
  // lengthAt remembers where.
  const long lengthAt = std::ftell(f);
  std::fwrite("\0\0\0\0", 1, 4, f);

  z_stream z{};
  deflateInit(&z, 1);
  // The record header is deflated first, as the start of the same stream as the pattern.
  const std::string header = "|" + name + "|0|" + std::string(1, '\0');
  std::string in(1 << 20, '\0'), out(1 << 20, '\0');
  uint64_t fed = 0, written = 0;
  bool first = true;
  for (int flush = Z_NO_FLUSH; flush != Z_FINISH;) {
    size_t n = 0;
    if (first) {
      n = header.size();
      std::memcpy(&in[0], header.data(), n);
      first = false;
    } else {
      // The pattern is fed in chunks of at most 1 MiB, continuing from fed.
      n = size_t(std::min<uint64_t>(in.size(), size - fed));
      FillPattern(fed, &in[0], n);
      fed += n;
    }
    // Z_FINISH is passed once all size bytes have been fed.
    flush = fed == size && !first ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef*>(&in[0]);
    z.avail_in = uInt(n);
    // Drains deflate: a buffer filled to the last byte means more output may be waiting.
    do {
      z.next_out = reinterpret_cast<Bytef*>(&out[0]);
      z.avail_out = uInt(out.size());
      deflate(&z, flush);
      const size_t got = out.size() - z.avail_out;
      // breakAt counts compressed bytes from the stream's start. When it falls in this chunk, that
      // byte is XORed with 0x55. For example, breakAt 524,288 with written 0 and got above it
      // flips out[524288].
      if (breakAt >= 0 && uint64_t(breakAt) >= written && uint64_t(breakAt) < written + got)
        out[size_t(uint64_t(breakAt) - written)] ^= 0x55;
      std::fwrite(out.data(), 1, got, f);
      written += got;
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);

  TPackTrailer t{};
  t.Reserved0 = 1;
  // HeaderCount 2 counts the language and auto-update blocks; FileCount 2 counts the engine and
  // the big record.
  t.HeaderCount = 2;
  t.HeaderPos = uint32_t(image.size());
  t.FileCount = 2;
  t.Magic = kPackMagic;
  // No checksum is computed over what was streamed; CheckSum holds kCheckSumOff instead.
  t.CheckSum = kCheckSumOff;
  t.TrailerSize = kTrailerSize;
  const std::string trailer = TrailerBytes(t);
  std::fwrite(trailer.data(), 1, trailer.size(), f);
  const uint64_t total = uint64_t(std::ftell(f));
  // The placeholder is overwritten with the compressed length.
  std::fseek(f, lengthAt, SEEK_SET);
  const std::string length = Uint32Bytes(uint32_t(written));
  std::fwrite(length.data(), 1, 4, f);
  // SetEndOfPackage writes the total into the image. Only its first 256 bytes are written back, so
  // the change must fall within them.
  SetEndOfPackage(image, total);
  std::fseek(f, 0, SEEK_SET);
  std::fwrite(image.data(), 1, 256, f);
  return std::fclose(f) == 0;
}

}  // namespace

// A record far above what a block once could hold goes through the whole
// setup run; the engine copies what was unpacked to its target.
TEST(ExtractPackage, SetupWithOneRecordOf200MiBInstalls) {
  const std::string dir = kit::FreshFolder("unpack_big");
  const std::string exe = dir + "\\setup.exe", target = dir + "\\installed";
  // 200ull << 20 is 209,715,200 bytes.
  constexpr uint64_t kSize = 200ull << 20;
  ASSERT_TRUE(WriteBigSetup(exe, target, "big.bin", kSize));
  const kit::Outcome run = kit::RunSetup("\"" + exe + "\"", exe);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_TRUE(kit::ReadEngineReport(target).ran);
  EXPECT_TRUE(HoldsPattern(target + "\\big.bin", kSize));
  // The folder is removed to free the space the 200 MiB took.
  DeleteTree(dir, true);
}

// Broken half-way, after the engine was unpacked: the damaged-package box, no
// engine, and no cut file left that could pass for the whole one.
TEST(ExtractPackage, RecordBrokenHalfWayInstallsNothing) {
  const std::string dir = kit::FreshFolder("unpack_broken");
  const std::string exe = dir + "\\setup.exe", target = dir + "\\installed";
  // A 16 MiB record, spoilt at compressed byte 1 << 19, which is 524,288.
  ASSERT_TRUE(WriteBigSetup(exe, target, "big.bin", 16u << 20, 1 << 19));

  const kit::Outcome run = kit::RunSetup("\"" + exe + "\"", exe);
  EXPECT_EQ(run.exitCode, 0u);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_GT(PosCI("damaged", run.boxes[0]), 0) << run.boxes[0];
  EXPECT_FALSE(kit::ReadEngineReport(target).ran);
  // Not even the target folder was made.
  EXPECT_FALSE(kit::Exists(target));

  // Extracting directly shows what the damaged stream leaves on disk.
  BoxAnswerer ok(0);
  const Result r = Extract(exe, dir + "\\out");
  EXPECT_FALSE(r.sound);
  EXPECT_TRUE(r.engine.empty());
  EXPECT_EQ(ok.texts.size(), 1u);
  // The engine record comes before the break, so its file stays, while no part of big.bin is left.
  EXPECT_TRUE(kit::Exists(dir + "\\out\\kavrix-sample-engine.exe"));
  EXPECT_FALSE(kit::Exists(dir + "\\out\\big.bin"));
  DeleteTree(dir, true);
}
