// Project and language files in UTF-8 become the ANSI code pages the stub reads;
// what a code page cannot hold is refused, and inspect shows UTF-8 again.
#include <gtest/gtest.h>

#include <filesystem>

#include "package/ByteSource.h"
#include "package/LeadBytes.h"
#include "package/PackX.h"
#include "package/UnPack.h"
#include "tests/native/PackFixture.h"
#include "tools/pack/PackBuild.h"
#include "tools/pack/PackInspect.h"
#include "tools/pack/PackProject.h"
#include "tools/pack/PackText.h"
#include "util/KSUB.h"

namespace fs = std::filesystem;

TEST(PackText, ConvertsToTheCodePageOrNamesWhatDoesNotFit) {
  const struct {
    const char* utf8;
    unsigned codePage;
    const char* ansi;  // null: refused
    const char* bad;
  } rows[] = {
      {"Gr\xC3\xB6\xC3\x9F" "e.txt", 1252, "Gr\xF6\xDF" "e.txt", ""},
      {"\xE2\x82\xAC 5", 1252, "\x80 5", ""},
      {"\xD0\x9F\xD1\x80\xD0\xB8", 1251, "\xCF\xF0\xE8", ""},
      {"\xE8\xA1\xA8.txt", 932, "\x95\x5C.txt", ""},  // second byte is 0x5C
      {"a\\b", 932, "a\\b", ""},
      {"Gr\xC3\xB6\xC3\x9F" "e \xE8\xA1\xA8", 1252, nullptr, "\xE8\xA1\xA8"},
      {"\xD0\x9F", 1252, nullptr, "\xD0\x9F"},
      {"\xC3\xB6", 932, nullptr, "\xC3\xB6"},
      {"ok \xC3(", 1252, nullptr, "\xC3"},        // not UTF-8
      {"\xC0\xAF", 1252, nullptr, "\xC0"},        // overlong "/"
      {"\xED\xA0\x80", 1252, nullptr, "\xED"},    // surrogate
  };
  for (const auto& r : rows) {
    std::string out, bad;
    EXPECT_EQ(Utf8ToCodePage(r.utf8, r.codePage, out, bad), r.ansi != nullptr) << r.utf8;
    if (r.ansi) {
      EXPECT_EQ(out, r.ansi) << r.utf8;
      EXPECT_EQ(CodePageToUtf8(out, r.codePage), r.utf8) << "and back";
    } else {
      EXPECT_EQ(bad, r.bad) << r.utf8;
    }
  }
  EXPECT_EQ(CodePageToUtf8("a\x81" "b", 1252), "a\\x81b") << "an undefined byte is shown, not dropped";
}

TEST(PackText, LanguageFileCodePageFromCharsetOrCodepage) {
  const struct {
    const char* text;
    const char* converted;  // null: refused
    const char* error;
  } rows[] = {
      // Byte-order mark: the first key stays a key.
      {"\xEF\xBB\xBFs0=Gr\xC3\xB6\xC3\x9F" "e\r\n", "s0=Gr\xF6\xDF" "e\n", ""},
      {"Charset=204\ns0=\xD0\x9F\xD1\x80\xD0\xB8", "Charset=204\ns0=\xCF\xF0\xE8\n", ""},
      {"s0=\xD0\x9F\nCharset=204\n", "s0=\xCF\nCharset=204\n", ""},  // wherever the line is
      {"Charset=0\nCodepage=1251\ns0=\xD0\x9F", "Charset=0\nCodepage=1251\ns0=\xCF\n", ""},
      {"Charset=128\ns1=\xE8\xA1\xA8", "Charset=128\ns1=\x95\x5C\n", ""},
      {"s0=ok\ns2=Gr\xC3\xB6\xC3\x9F" "e \xD0\x9F\n", nullptr,
       "de.txt:2: code page 1252 cannot hold \"\xD0\x9F\" in s2; add a Charset= or Codepage= line"},
      {"Charset=161\ns0=\xC3\xA4", nullptr, "de.txt:2: code page 1253 cannot hold \"\xC3\xA4\" in s0"},
      {"Charset=2\ns0=x", nullptr, "de.txt:1: Charset 2 has no ANSI code page; add a Codepage= line"},
      {"Codepage=65001\n", nullptr, "de.txt:1: Codepage must be a Windows ANSI code page"},
      {"s0=\xFF\n", nullptr, "de.txt:1: not UTF-8 text"},
  };
  for (const auto& r : rows) {
    std::string out, error;
    EXPECT_EQ(LanguageTextToCodePage(r.text, "de.txt", out, error), r.converted != nullptr) << r.text << error;
    if (r.converted) EXPECT_EQ(out, r.converted);
    else EXPECT_EQ(error.substr(0, std::string(r.error).size()), r.error) << error;
  }
}

// The stub's name check reads double-byte characters whole: 0x5C after a lead
// byte is no separator, and a character cut in half is no name.
TEST(RecordTargetPath, DoubleByteNamesInTheirCodePage) {
  const std::string d = "C:\\T";
  const LeadBytePredicate sjis = LeadBytesOfCodePage(932), gbk = LeadBytesOfCodePage(936);
  const struct {
    const char* name;
    LeadBytePredicate lead;
    const char* target;  // empty: refused
  } rows[] = {
      {"\x95\x5C", sjis, "C:\\T\\\x95\x5C"},                       // one Shift-JIS character ending in 0x5C
      {"\x95\x5C", nullptr, ""},                                    // read byte by byte: a trailing separator
      {"\x95\x5C.txt", sjis, "C:\\T\\\x95\x5C.txt"},
      {"\x95\x5C\\\x95\x5C.txt", sjis, "C:\\T\\\x95\x5C\\\x95\x5C.txt"},
      {"\x83\x7C.txt", sjis, "C:\\T\\\x83\x7C.txt"},               // second byte "|"
      {"\x83\x7C.txt", nullptr, ""},
      {"dir\\\x95", sjis, ""},                                      // lead byte without its second byte
      {"\x95\x5C\\..\\x", sjis, ""},
      {"\x95\x5C\\", sjis, ""},
      {"\xDF.txt", sjis, "C:\\T\\\xDF.txt"},                        // half-width katakana: one byte
      {"\x81\x5C" "a", gbk, "C:\\T\\\x81\x5C" "a"},
      {"\xF6\\\xDF", LeadBytesOfCodePage(1252), "C:\\T\\\xF6\\\xDF"},  // single-byte code page
  };
  for (const auto& r : rows) EXPECT_EQ(RecordTargetPath(d, r.name, r.lead), r.target) << r.name;
  EXPECT_EQ(LeadBytesOfCodePage(1252), nullptr);
  EXPECT_TRUE(LeadBytesOfCodePage(949)('\xB0') && LeadBytesOfCodePage(950)('\xA4'));
}

namespace {

class PackEncodingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("packenc_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "payload" / u8"\u8868");
    Write("stub.exe", packfixture::Image(4096));
    Write("payload/Setup.exe", "engine");
    Write(u8"payload/Gr\u00F6\u00DFe.txt", "size");
    Write(u8"payload/\u8868/\u8868.txt", "table");
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const std::string& rel, const std::string& bytes) const {
    ASSERT_TRUE(WriteWholeFile((dir_ / fs::u8path(rel)).string(), bytes));
  }
  std::string Path(const std::string& rel) const { return (dir_ / rel).string(); }

  fs::path dir_;
};

}  // namespace

TEST_F(PackEncodingTest, NamesInThePackageCodePageAndBackInInspect) {
  Write("p.ini", "\xEF\xBB\xBFStub=stub.exe\nFiles=payload\nEngine=Setup.exe\nOutput=setup.exe\nCodepage=932\n"
                 "[Languages]\nJapanese=ja.txt\n");
  Write("ja.txt", "\xEF\xBB\xBF" "Charset=128\ns0=\xE8\xA1\xA8\n");
  PackProject p;
  std::string error;
  std::vector<PackOutput> out;
  fs::remove(Path(u8"payload/Gr\u00F6\u00DFe.txt"));  // Shift-JIS has no "ö"
  ASSERT_TRUE(LoadProject(Path("p.ini"), {}, p, error)) << error;
  ASSERT_TRUE(BuildSetup(p, out, error)) << error;
  ASSERT_TRUE(WriteWholeFile(out[0].path, out[0].bytes));

  std::vector<PackRecord> records;
  const TGFileInfo d(out[0].path);
  ASSERT_TRUE(ReadRecords(MemorySource(out[0].bytes), d.Trailer().HeaderPos,
                          int64_t(out[0].bytes.size()) - kTrailerSize, records, error));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(SUB::GetItem(records[1].header, 0), "\x95\x5C\\\x95\x5C.txt");
  EXPECT_EQ(EntryText(ChooseLanguageEntry(d.LanguageBlock(), "Japanese"), "s0", ""), "\x95\x5C");

  std::string report, faults;
  EXPECT_TRUE(InspectPackage(out[0].path, report, faults, 932)) << faults;
  EXPECT_NE(report.find(u8"record \u8868\\\u8868.txt"), std::string::npos) << report;
  EXPECT_NE(report.find(u8"    s0=\u8868"), std::string::npos) << report;
}

TEST_F(PackEncodingTest, NameTheCodePageCannotHoldIsRefused) {
  PackProject p;
  p.stub = Path("stub.exe");
  p.files = Path("payload");
  p.engine = "Setup.exe";
  p.output = Path("setup.exe");
  std::vector<PackOutput> out;
  std::string error;
  EXPECT_FALSE(BuildSetup(p, out, error));
  EXPECT_NE(error.find(u8"file name \u8868\\\u8868.txt: code page 1252 cannot hold \"\u8868\""), std::string::npos)
      << error;
  fs::remove_all(Path(u8"payload/\u8868"));
  ASSERT_TRUE(BuildSetup(p, out, error)) << error;
  ASSERT_TRUE(WriteWholeFile(out[0].path, out[0].bytes));
  std::string report, faults;
  EXPECT_TRUE(InspectPackage(out[0].path, report, faults)) << faults;
  EXPECT_NE(report.find(u8"record Gr\u00F6\u00DFe.txt"), std::string::npos) << report;
  EXPECT_NE(out[0].bytes.find("Gr\xF6\xDF" "e.txt"), std::string::npos) << "stored in 1252";
}
