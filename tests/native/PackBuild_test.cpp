/*
 * Builds packages from a throwaway project folder and reads them back to check their layout,
 * contents and integrity checks. The PackBuildTest fixture writes a stub image, a payload tree and
 * language texts into a per-test temp folder and fills a PackProject. Build runs one of the
 * builders (setup, spanned or web), then writes each output into that folder by file name so that
 * InspectPackage and the command-line tool can open them. Unpack walks the records of each volume
 * in order and joins record data by name, which rebuilds files split across records or volumes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include "package/ByteSource.h"
#include "package/PackTokens.h"
#include "package/PackX.h"
#include "tests/native/PackFixture.h"
#include "tools/pack/PackBuild.h"
#include "tools/pack/PackInspect.h"
#include "util/KSUB.h"

namespace fs = std::filesystem;

namespace {

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(gen());
  // The fixed seed makes the bytes the same on every run; random data does not compress, which the
  // record checks rely on.
  return s;
}

std::string TextBytes(size_t n) {
  std::string s;
  // Repeating numbered lines give text that compresses well; the result is cut to exactly n bytes.
  for (int i = 0; s.size() < n; ++i) s += "line " + std::to_string(i) + " of a setup text file\r\n";
  return s.substr(0, n);
}

// A project folder with a stub image, a payload tree and two languages.
class PackBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own folder, named after the test, so tests never share files.
    dir_ = fs::path(::testing::TempDir()) / ("packbuild_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears leftovers of an earlier failed run before the tree is recreated.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "payload" / "sub");
    // The stub image is 4096 bytes; later tests rely on this size for header positions and the
    // smallest volume.
    Write("stub.exe", packfixture::Image(4096));
    files_ = {{"Setup.exe", "engine"},
              {"big.bin", RandomBytes(300000, 1)},
              {"empty.txt", ""},
              {"sub\\notes.txt", TextBytes(200000)}};
    for (const auto& f : files_) {
      std::string rel = f.first;
      // Record names use backslashes, but the files on disk are written through slash paths.
      std::replace(rel.begin(), rel.end(), '\\', '/');
      Write("payload/" + rel, f.second);
    }
    Write("en.txt", "s0=Install Me\r\n; comment\r\ns1=\r\nFontName=Arial\r\n");
    Write("tr.txt", "s0=Kurulum\nCharset=162\n");
    p_.stub = Path("stub.exe");
    p_.files = Path("payload");
    // The engine entry names Setup.exe, and the whole entry text becomes that file's record name,
    // as the expected map in SetupFileReadsBackWhole shows.
    p_.engine = "Setup.exe*/S /x";
    p_.output = Path("setup.exe");
    p_.recordSize = 65536;
    p_.datesFromFiles = false;
    // Date files are not read, so every record header carries this fixed value as decimal text.
    p_.fixedDate = 0x5A2B1C3D;
    p_.languages = {{"English", "s0=Install Me\r\ns1=\r\n"}, {"Turkish", "s0=Kurulum\nCharset=162\n"}};
    p_.updateURL = "http://example.test/au";
    p_.infoFile = "Product.info";
    p_.agentName = "Product_AU.exe";
    p_.updateToken = "update-secret";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& rel) const { return (dir_ / rel).string(); }
  void Write(const std::string& rel, const std::string& bytes) const { ASSERT_TRUE(WriteWholeFile(Path(rel), bytes)); }

  std::vector<PackOutput> Build(bool (*how)(const PackProject&, std::vector<PackOutput>&, std::string&)) {
    std::vector<PackOutput> out;
    std::string error;
    EXPECT_TRUE(how(p_, out, error)) << error;
    // Outputs are written next to the project by file name only, where InspectPackage looks for
    // companion volumes.
    for (const PackOutput& o : out) Write(fs::path(o.path).filename().string(), o.bytes);
    return out;
  }

  // File contents rebuilt from the records of a set of volumes, in order.
  static std::map<std::string, std::string> Unpack(const std::vector<PackOutput>& volumes,
                                                   std::vector<PackRecord>* all = nullptr) {
    std::map<std::string, std::string> files;
    for (const PackOutput& v : volumes) {
      const MemorySource src(v.bytes);
      TPackTrailer t;
      ReadTrailer(src, t);
      int64_t pos = t.HeaderPos;
      // For a stub-led volume, the header position comes from TGFileInfo's trailer rather than the
      // raw trailer read above.
      if (IsExecutableImage(src)) pos = TGFileInfo(src).Trailer().HeaderPos;
      std::vector<PackRecord> records;
      std::string fault;
      // Records run from the header position up to the package end minus the trailer.
      EXPECT_TRUE(ReadRecords(src, pos, PackageEnd(src) - kTrailerSize, records, fault)) << fault;
      for (const PackRecord& r : records) {
        // Data is appended under its name, so a file split into several records, or across
        // volumes, comes back whole.
        files[SUB::GetItem(r.header, 0)] += r.data;
        if (all) all->push_back(r);
      }
    }
    return files;
  }

  fs::path dir_;
  std::vector<std::pair<std::string, std::string>> files_;
  PackProject p_;
};

}  // namespace

TEST_F(PackBuildTest, SetupFileReadsBackWhole) {
  p_.flags = kFlagTellDrive | kFlagActivityBar | kFlagLog;
  p_.makeAgent = true;
  p_.silent = true;
  const std::vector<PackOutput> out = Build(BuildSetup);
  ASSERT_EQ(out.size(), 1u);
  const std::string& file = out[0].bytes;
  const TGFileInfo d(out[0].path);

  const TPackTrailer& t = d.Trailer();
  EXPECT_EQ(+t.Magic, kPackMagic);
  EXPECT_EQ(t.HeaderCount, 2);
  // Four files, counting the empty one.
  EXPECT_EQ(+t.FileCount, 4u);
  EXPECT_EQ(+t.TrailerSize, kTrailerSize);
  EXPECT_EQ(t.Reserved0, 1);
  EXPECT_EQ(EndOfPackage(file), int64_t(file.size()));
  EXPECT_TRUE(d.TellsTempDrive() && d.ShowsActivityBar() && d.WantsLog() && d.MakesAgent());
  EXPECT_FALSE(d.IsSpanned() || d.IsWebInstall() || d.AsksDownload() || d.IsAgent());
  EXPECT_TRUE(CheckSumPasses(PackageCheckSum(out[0].path, kTrailerSize), t.CheckSum));
  EXPECT_NE(+t.CheckSum, kCheckSumOff);

  EXPECT_EQ(d.UpdateURL(), "http://example.test/au");
  EXPECT_EQ(d.InfoFileName(), "Product.info");
  EXPECT_EQ(d.AgentFileName(), "Product_AU.exe");
  EXPECT_EQ(d.UpdateToken(true), "update-secret");
  EXPECT_TRUE(d.IsSilent());
  EXPECT_EQ(d.DownloadRecord(), "");
  // TURKISH selects the Turkish block and its Charset line.
  EXPECT_EQ(EntryText(ChooseLanguageEntry(d.LanguageBlock(), "TURKISH"), "Charset", "0"), "162");
  // GERMAN is not among the languages, so the text comes from the English block.
  EXPECT_EQ(EntryText(ChooseLanguageEntry(d.LanguageBlock(), "GERMAN"), "s0", ""), "Install Me");
  // s1 is present but empty, so an empty string is returned, not the default.
  EXPECT_EQ(EntryText(ChooseLanguageEntry(d.LanguageBlock(), "GERMAN"), "s1", "default"), "");

  std::vector<PackRecord> records;
  std::map<std::string, std::string> unpacked = Unpack(out, &records);
  std::map<std::string, std::string> expected(files_.begin(), files_.end());
  expected["Setup.exe*/S /x"] = expected["Setup.exe"];
  expected.erase("Setup.exe");
  EXPECT_EQ(unpacked, expected);
  for (const PackRecord& r : records) {
    EXPECT_EQ(SUB::GetItem(r.header, 1), std::to_string(0x5A2B1C3D));
    // With recordSize 65536, the 300000-byte big.bin spans several records.
    EXPECT_LE(r.data.size(), p_.recordSize) << "large files are split";
    // Stored exactly when zlib would not make the record smaller.
    if (SUB::GetItem(r.header, 0) == "big.bin") EXPECT_FALSE(r.compressed);
    if (SUB::GetItem(r.header, 0) == "sub\\notes.txt") EXPECT_TRUE(r.compressed);
  }
  std::string report, faults;
  EXPECT_TRUE(InspectPackage(out[0].path, report, faults)) << faults;
}

TEST_F(PackBuildTest, SpaceNeededRoundsEachFileToTheClusterSize) {
  // The one-byte file and the 4096-byte file each take at least one whole cluster; the empty file
  // adds nothing to any entry.
  const std::vector<PackSource> sources = {{"", "a", 1, 0}, {"", "b", 4096, 0}, {"", "c", 0, 0}};
  uint32_t space[kSpaceEntries];
  ComputeSpaceNeeded(sources, 0, space);
  EXPECT_EQ(space[1], 512u + 4096u);
  EXPECT_EQ(space[4], 4096u + 4096u);
  EXPECT_EQ(space[8], 65536u + 65536u);
  EXPECT_EQ(space[0], 4096u + 4096u);
  ComputeSpaceNeeded(sources, 100, space);
  // The agent size of 100 adds one more rounded file: 512 at entry 1.
  EXPECT_EQ(space[1], 512u + 4096u + 512u) << "the agent file counts too";
}

TEST_F(PackBuildTest, OutputIsReproducible) {
  const std::string first = Build(BuildSetup)[0].bytes;
  // Building the same project twice must give identical bytes.
  EXPECT_EQ(Build(BuildSetup)[0].bytes, first);
  p_.seed = 2;
  EXPECT_NE(Build(BuildSetup)[0].bytes, first) << "the seed changes only the token padding";
}

// Records are compressed on several threads; the bytes must not show it, also
// where a volume cuts a file off its planned pieces.
TEST_F(PackBuildTest, SameBytesAtOneTwoAndFourThreads) {
  // The extra 500000-byte text file makes the 150000-byte volume cuts fall inside a file's
  // records.
  Write("payload/more.txt", TextBytes(500000));
  std::vector<std::string> setups, sets;
  for (unsigned threads : {1u, 2u, 4u}) {
    p_.threads = threads;
    p_.volumeSize = 0;
    setups.push_back(Build(BuildSetup)[0].bytes);
    p_.volumeSize = 150000;
    std::string set;
    // Names and bytes of every volume are joined so that one comparison covers the whole set.
    for (const PackOutput& o : Build(BuildSpanned)) set += o.path + "=" + o.bytes;
    sets.push_back(set);
  }
  for (size_t i = 1; i < setups.size(); ++i) {
    EXPECT_TRUE(setups[i] == setups[0]) << "setup file, run " << i;
    EXPECT_TRUE(sets[i] == sets[0]) << "spanned set, run " << i;
  }
  std::string report, faults;
  // p_.output now holds the spanned launcher from the four-thread run, so its volumes are
  // inspected.
  EXPECT_TRUE(InspectPackage(p_.output, report, faults)) << faults;
}

TEST_F(PackBuildTest, CheckSumCanBeSwitchedOff) {
  p_.checkSum = false;
  const TGFileInfo d(Build(BuildSetup)[0].path);
  EXPECT_EQ(+d.Trailer().CheckSum, kCheckSumOff);
}

TEST_F(PackBuildTest, EngineMustBeAmongTheFiles) {
  p_.engine = "Missing.exe*";
  std::vector<PackOutput> out;
  std::string error;
  EXPECT_FALSE(BuildSetup(p_, out, error));
  // The error text names the missing engine file.
  EXPECT_NE(error.find("Missing.exe"), std::string::npos);
}

TEST_F(PackBuildTest, SpannedSetFitsTheVolumesAndReadsBack) {
  p_.volumeSize = 120000;
  const std::vector<PackOutput> out = Build(BuildSpanned);
  // A 120000-byte limit over the roughly 800 KB payload (much of it compressed) gives three
  // volumes behind the launcher.
  ASSERT_EQ(out.size(), 4u) << "launcher and three volumes";
  EXPECT_EQ(out[1].path, p_.output + ".001");
  EXPECT_EQ(out[2].path, p_.output + ".002");

  const TGFileInfo launcher(out[0].path);
  EXPECT_TRUE(launcher.IsSpanned());
  EXPECT_EQ(launcher.UpdateToken(true), "update-secret");
  // The launcher holds no records, so its header position sits right before its trailer.
  EXPECT_EQ(+launcher.Trailer().HeaderPos, out[0].bytes.size() - kTrailerSize) << "no records";
  EXPECT_EQ(+launcher.Trailer().FileCount, 4u);

  for (size_t i = 1; i < out.size(); ++i) {
    const MemorySource src(out[i].bytes);
    TPackTrailer t;
    ReadTrailer(src, t);
    EXPECT_LE(out[i].bytes.size(), p_.volumeSize) << out[i].path;
    // Only the first volume starts with the stub image.
    EXPECT_EQ(IsExecutableImage(src), i == 1) << out[i].path;
    // Every volume but the last is marked as followed by another.
    EXPECT_EQ(t.Flags & kFlagFollows, i + 1 < out.size() ? kFlagFollows : 0) << out[i].path;
    EXPECT_EQ(t.Flags & kFlagSpanned, 0) << out[i].path;
    // The first volume's records begin right after the 4096-byte stub; the others begin at offset
    // 0.
    EXPECT_EQ(+t.HeaderPos, i == 1 ? 4096u : 0u) << out[i].path;
    EXPECT_TRUE(CheckSumPasses(PackageCheckSum(src, kTrailerSize), t.CheckSum)) << out[i].path;
  }
  // The launcher is left out because it has no records.
  const std::map<std::string, std::string> unpacked = Unpack({out.begin() + 1, out.end()});
  EXPECT_EQ(unpacked.at("big.bin"), files_[1].second);
  EXPECT_EQ(unpacked.at("sub\\notes.txt"), files_[3].second);

  std::string report, faults;
  EXPECT_TRUE(InspectPackage(out[0].path, report, faults)) << faults;
  // Once the third volume is removed, the launcher no longer verifies.
  fs::remove(Path("setup.exe.003"));
  EXPECT_FALSE(InspectPackage(out[0].path, report, faults)) << "a missing volume";
}

TEST_F(PackBuildTest, VolumeTooSmallForTheStubIsRefused) {
  // The limit is smaller than the 4096-byte stub image.
  p_.volumeSize = 4000;
  std::vector<PackOutput> out;
  std::string error;
  EXPECT_FALSE(BuildSpanned(p_, out, error));
  EXPECT_FALSE(error.empty());
}

TEST_F(PackBuildTest, WebInstallerAndPackageShareTheirToken) {
  p_.downloadURL = "http://example.test/pkg";
  p_.packageFile = "setup_pkg.exe";
  p_.downloadToken = "dl-secret";
  p_.askDownload = true;
  const std::vector<PackOutput> out = Build(BuildWeb);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(fs::path(out[1].path).filename(), "setup_pkg.exe");
  const TGFileInfo installer(out[0].path), package(out[1].path);
  EXPECT_TRUE(installer.IsWebInstall());
  EXPECT_TRUE(installer.AsksDownload());
  EXPECT_FALSE(package.IsWebInstall());
  EXPECT_EQ(installer.Trailer().HeaderCount, 3);
  EXPECT_EQ(+installer.Trailer().HeaderPos, out[0].bytes.size() - kTrailerSize);
  // Both files report the package's own byte size.
  EXPECT_EQ(installer.PackageSizeText(), std::to_string(out[1].bytes.size()));
  EXPECT_EQ(package.PackageSizeText(), std::to_string(out[1].bytes.size()));
  EXPECT_EQ(installer.DownloadURL(), "http://example.test/pkg");
  EXPECT_TRUE(installer.SameDownloadToken(package));
  EXPECT_EQ(installer.DownloadToken(true), "dl-secret");

  std::string report, faults;
  EXPECT_TRUE(InspectPackage(out[0].path, report, faults)) << faults;
  EXPECT_NE(report.find("download tokens match"), std::string::npos);
}

TEST_F(PackBuildTest, AgentFileFromABuiltPackage) {
  p_.makeAgent = true;
  const std::vector<PackOutput> out = Build(BuildSetup);
  const TGFileInfo d(out[0].path);
  TPackTrailer t;
  ReadTrailer(MemorySource(out[0].bytes), t);
  // The bytes before the record region, together with the package's trailer, make the agent.
  const std::string agent = AgentFromPackage(out[0].bytes.substr(0, d.Trailer().HeaderPos), t);
  const TGFileInfo a{MemorySource(agent)};
  EXPECT_TRUE(a.IsAgent());
  EXPECT_TRUE(a.MakesAgent());
  EXPECT_EQ(a.AutoUpdateRecord(), d.AutoUpdateRecord());
  EXPECT_EQ(a.LanguageBlock(), d.LanguageBlock());
  EXPECT_EQ(+a.Trailer().HeaderPos, agent.size() - kTrailerSize) << "no file records";
}

// verify must refuse what the stub would trip over.
TEST_F(PackBuildTest, VerifyFindsDamage) {
  const std::vector<PackOutput> out = Build(BuildSetup);
  std::string report, faults;
  auto verdict = [&](const std::string& bytes) {
    Write("damaged.exe", bytes);
    report.clear();
    faults.clear();
    return InspectPackage(Path("damaged.exe"), report, faults);
  };
  std::string flipped = out[0].bytes;
  // Offset 5000 lies past the 4096-byte stub, inside the record data, and the checksum must catch
  // the flip.
  flipped[5000] ^= 1;
  EXPECT_FALSE(verdict(flipped));
  EXPECT_NE(faults.find("checksum"), std::string::npos);

  // A broken zlib stream in a package whose checksum is off.
  p_.checkSum = false;
  std::string unsummed = Build(BuildSetup)[0].bytes;
  const TGFileInfo d{MemorySource(unsummed)};
  std::vector<PackRecord> recs;
  std::string fault;
  // With the checksum off, only the stream check can catch damage inside the records.
  ASSERT_TRUE(ReadRecords(MemorySource(unsummed), d.Trailer().HeaderPos, int64_t(unsummed.size()) - kTrailerSize,
                          recs, fault));
  int64_t pos = d.Trailer().HeaderPos;
  for (const PackRecord& r : recs) {
    if (r.compressed) break;
    // Each record block is a 4-byte length followed by blockSize bytes; stored records are skipped
    // until the first compressed one is found.
    pos += 4 + r.blockSize;
  }
  // A byte a little way into the first compressed block is corrupted, so only inflating can find
  // it.
  unsummed[size_t(pos) + 10] ^= 0x55;
  EXPECT_FALSE(verdict(unsummed));
  EXPECT_NE(faults.find("does not inflate"), std::string::npos) << faults;

  // A record name that would leave the receiving folder.
  const std::string evil = packfixture::Package(packfixture::Image(), "", "|||||",
                                                nullptr, RecordBlock(RecordContent("..\\evil.dll", 0, "x"), 0));
  EXPECT_FALSE(verdict(evil));
  EXPECT_NE(faults.find("leaves the folder"), std::string::npos) << faults;
}

// A record larger than any one buffer of the stub is read as the stub reads it:
// sound, whole, and without holding its data when asked not to.
TEST(ReadRecords, RecordsOfAnySizeReadPieceByPiece) {
  const size_t big = (64u << 20) + 1;  // past the old whole-block bound
  // The big record holds over 64 MiB of zeros.
  const std::string records = RecordBlock(RecordContent("big.bin", 0, std::string(big, '\0')), 9) +
                              RecordBlock(RecordContent("small.txt", 0, "abc"), 6);
  const std::string file = packfixture::Package(packfixture::Image(), "", "|||||", nullptr, records);
  const TGFileInfo d{MemorySource(file)};
  std::vector<PackRecord> recs;
  std::string fault;
  ASSERT_TRUE(ReadRecords(MemorySource(file), d.Trailer().HeaderPos, int64_t(file.size()) - kTrailerSize, recs, fault,
                          false)) << fault;
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].dataSize, big);
  EXPECT_TRUE(recs[0].data.empty());
  EXPECT_EQ(recs[1].dataSize, 3u);

  // A stream cut short and a header without end are faults, not records.
  const std::string whole = RecordBlock(RecordContent("cut.txt", 0, TextBytes(100000)), 6);
  // Dropping the last 40 bytes cuts the compressed stream short.
  std::string cut = whole.substr(0, whole.size() - 40);
  const int32_t len = int32_t(cut.size() - 4);
  // The 4-byte length prefix is rewritten in native byte order to match the shorter block, so the
  // framing still reads and only the stream is short.
  std::memcpy(&cut[0], &len, 4);
  const std::string cutFile = packfixture::Package(packfixture::Image(), "", "|||||", nullptr, cut);
  EXPECT_FALSE(ReadRecords(MemorySource(cutFile), TGFileInfo{MemorySource(cutFile)}.Trailer().HeaderPos,
                           int64_t(cutFile.size()) - kTrailerSize, recs, fault));
  EXPECT_NE(fault.find("cut short"), std::string::npos) << fault;
  // 40000 'n' bytes with no header terminator.
  const std::string endless = RecordBlock(std::string(40000, 'n'), 6);
  const std::string endlessFile = packfixture::Package(packfixture::Image(), "", "|||||", nullptr, endless);
  EXPECT_FALSE(ReadRecords(MemorySource(endlessFile), TGFileInfo{MemorySource(endlessFile)}.Trailer().HeaderPos,
                           int64_t(endlessFile.size()) - kTrailerSize, recs, fault));
  EXPECT_NE(fault.find("header"), std::string::npos) << fault;
}

// The command line: verify's exit status, and a token printed by the tool.
TEST_F(PackBuildTest, CommandLineVerifyAndToken) {
  // The tool is expected in the working directory.
  const std::string tool = (fs::current_path() / "kavrix-pack").string();
  ASSERT_TRUE(fs::exists(tool)) << "tests run in the build folder";
  const std::string setup = Path("cli.exe");
  // Build uses only the stub, files, engine and output switches, so every other setting takes the
  // tool's default.
  const std::string build = tool + " build Stub=" + p_.stub + " Files=" + p_.files + " Engine=Setup.exe Output=" + setup +
                            " >/dev/null";
  ASSERT_EQ(std::system(build.c_str()), 0);
  EXPECT_EQ(std::system((tool + " verify " + setup + " >/dev/null 2>&1").c_str()), 0);
  bool ok = false;
  std::string bytes = ReadWholeFile(setup, ok);
  // Flipping a byte in the middle of the file must make verify exit with a nonzero status.
  bytes[bytes.size() / 2] ^= 0x40;
  Write("cli.exe", bytes);
  EXPECT_NE(std::system((tool + " verify " + setup + " >/dev/null 2>&1").c_str()), 0);

  const std::string tokenFile = Path("token.txt");
  // The text holds a space, so the shell quotes it as one argument; 7 is passed through unchanged.
  ASSERT_EQ(std::system((tool + " token 'a b' 7 >" + tokenFile).c_str()), 0);
  std::string encoded = ReadWholeFile(tokenFile, ok);
  ASSERT_FALSE(encoded.empty());
  encoded.pop_back();  // newline
  EXPECT_EQ(DecodeToken(encoded), "a b");
  // The tool's output must match EncodeToken called with the same text and number.
  EXPECT_EQ(encoded, EncodeToken("a b", 7));
}
