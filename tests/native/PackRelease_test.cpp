// Signed releases as a vendor makes them with kavrix-pack: key pairs, the keys
// a project gives its agent, the pin of a web package, release and
// verify-release, and both directions with the openssl command line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "agent/ReleaseCheck.h"
#include "package/PackX.h"
#include "tests/native/PackFixture.h"
#include "tests/native/PackRun.h"
#include "tools/pack/P256.h"
#include "tools/pack/PackKeys.h"
#include "tools/pack/PackProject.h"
#include "tools/pack/PackRelease.h"
#include "tools/pack/Sha256.h"
#include "util/Hex.h"
#include "util/KSUB.h"
#include "util/Text.h"

namespace fs = std::filesystem;
using packrun::Pack;
using packrun::Shell;
using packrun::Tool;
using packrun::ToolRun;

TEST(InfoTemplate, FillsInPlaceAndAddsWhatIsMissing) {
  using Sets = std::vector<std::array<const char*, 3>>;
  const struct {
    const char* text;
    Sets sets;
    const char* expected;
  } rows[] = {
      // Replaced where it stands, added after the section's last key, the
      // comment and blank line kept, a missing section added at the end.
      {"[NewSetup]\nVersionNew=2\nNameOfUpdateFile=old.exe\n; note\n\n[Other]\nA = 1\n",
       {{"NewSetup", "NameOfUpdateFile", "new.exe"},
        {"NewSetup", "SizeOfUpdateFile", "5"},
        {"General", "Expires", "2026-01-01"}},
       "[NewSetup]\r\nVersionNew=2\r\nNameOfUpdateFile=new.exe\r\nSizeOfUpdateFile=5\r\n; note\r\n\r\n"
       "[Other]\r\nA = 1\r\n[General]\r\nExpires=2026-01-01\r\n"},
      // Names in any case; the byte-order mark goes, the key keeps its spelling.
      {"\xEF\xBB\xBF[newsetup]\r\n  nameofupdatefile = x \r\n",
       {{"NewSetup", "NameOfUpdateFile", "y"}},
       "[newsetup]\r\nnameofupdatefile=y\r\n"},
      {"[General]\n[NewSetup]\nVersionNew=1",
       {{"General", "AutoInform", "1"}},
       "[General]\r\nAutoInform=1\r\n[NewSetup]\r\nVersionNew=1\r\n"},
      {"", {{"General", "Expires", "2030-12-31"}}, "[General]\r\nExpires=2030-12-31\r\n"},
  };
  for (const auto& r : rows) {
    InfoTemplate t;
    std::string error;
    ASSERT_TRUE(t.Parse(r.text, "t.info", error)) << error;
    for (const auto& s : r.sets) t.Set(s[0], s[1], s[2]);
    EXPECT_EQ(t.Text(), r.expected) << r.text;
  }
}

// The agent's profile reader would skip these lines or read only the first of
// two names, so what the vendor sees is not what an agent acts on.
TEST(InfoTemplate, RefusesWhatTheAgentWouldMisread) {
  const struct {
    std::string text, error;
  } rows[] = {
      {"[NewSetup]\nVersionNew 2\n", "t.info:2: neither [Section] nor Key=Value"},
      {"VersionNew=2\n[NewSetup]\n", "t.info:1: VersionNew comes before the first [Section]"},
      {"[NewSetup]\nA=1\n[newsetup]\nB=2\n", "t.info:3: [newsetup] appears twice"},
      {"[NewSetup]\nVersionNew=2\nversionnew=3\n", "t.info:3: versionnew appears twice in [NewSetup]"},
      {"[NewSetup\nA=1\n", "t.info:1: a section line must end in ']'"},
      {"[ ]\n", "t.info:1: a section without a name"},
      {"[NewSetup]\n=5\n", "t.info:2: a value without a key"},
      {std::string("[NewSetup]\nA=1\0\n", 16), "t.info: not a text file"},
  };
  for (const auto& r : rows) {
    InfoTemplate t;
    std::string error;
    EXPECT_FALSE(t.Parse(r.text, "t.info", error)) << r.text;
    EXPECT_NE(error.find(r.error), std::string::npos) << error;
  }
}

TEST(InfoTemplate, ProfileValueReadsAsTheSystemReader) {
  const std::string text =
      "\xEF\xBB\xBF[General]\r\nExpires = 2026-05-01 \r\nQuoted=\"a b\"\r\nSingle='c'\r\nEmpty=\r\n"
      "junk line\r\n[NewSetup]\r\nName=first\r\nName=second\r\n[general]\r\nLater=1\r\n";
  const struct {
    const char *section, *key, *expected;
  } rows[] = {
      {"general", "EXPIRES", "2026-05-01"}, {"General", "Quoted", "a b"},  {"General", "Single", "c"},
      {"General", "Empty", "def"},          {"NewSetup", "Name", "first"}, {"General", "Later", "def"},
      {"Missing", "Name", "def"},
  };
  for (const auto& r : rows) EXPECT_EQ(ProfileValue(text, r.section, r.key, "def"), r.expected) << r.key;
}

namespace {

std::string Hex(const TPublicKey& k) { return HexText(k.data(), k.size()); }
std::string Hex(const TDigest& d) { return HexText(d.data(), d.size()); }

class ReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("release_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    for (const char* d : {"keys", "tpl", "out", "proj/payload"}) fs::create_directories(dir_ / d);
    Write("proj/stub.exe", packfixture::Image(4096));
    Write("proj/payload/Setup.exe", "engine");
    Write("tpl/Product.info",
          "; uploaded beside the update\n[NewSetup]\nVersionNew=2\nStamp=2\nDownloadURL_UPDATE=http://127.0.0.1/p\n"
          "RunningProcess=<InstallDir>Product.exe\nShutDownMethod=Using WM_CLOSE\n");
    std::string update;
    for (int i = 0; i < 5000; ++i) update += std::to_string(i * 7919 % 10007) + ",";
    Write("Product_v2.exe", update);
    Write("notice.txt", "NOTICE|x|||Version 2 is out");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& rel, const std::string& bytes) const {
    ASSERT_TRUE(WriteWholeFile((dir_ / rel).string(), bytes));
  }
  std::string Read(const std::string& rel) const {
    bool ok = false;
    const std::string bytes = ReadWholeFile((dir_ / rel).string(), ok);
    EXPECT_TRUE(ok) << rel;
    return bytes;
  }
  // keys/NAME.key.pem and .pub.pem; the public key.
  TPublicKey Keygen(const std::string& name) {
    const ToolRun run = Pack(dir_, "keygen keys/" + name);
    EXPECT_EQ(run.code, 0) << run.err;
    TPublicKey pub{};
    std::string error;
    EXPECT_TRUE(ReadPublicKeyPem(Read("keys/" + name + ".pub.pem"), pub, error)) << error;
    return pub;
  }
  TPrivateKey PrivateKey(const std::string& name) const {
    TPrivateKey d{};
    TPublicKey pub{};
    std::string error;
    EXPECT_TRUE(ReadPrivateKeyPem(Read("keys/" + name + ".key.pem"), d, pub, error)) << error;
    return d;
  }
  // rel and rel.sig, signed with keys/NAME.key.pem.
  void Sign(const std::string& rel, const std::string& text, const std::string& name) {
    Write(rel, text);
    TRawSignature raw{};
    ASSERT_TRUE(P256Sign(PrivateKey(name), Sha256(text), raw));
    Write(rel + ".sig", RawSignatureToDer(raw));
  }
  ToolRun Release(const std::string& more = "--update Product_v2.exe") const {
    return Pack(dir_, "release --key keys/vendor.key.pem --info tpl/Product.info --out out " + more);
  }
  std::vector<std::string> OutFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "out")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// Any expiry that was today + days while the command ran.
bool ExpiresIn(const std::string& info, int64_t before, int64_t after, int64_t days) {
  const std::string expires = ProfileValue(info, "General", "Expires");
  return expires == ReleaseDateText(CivilFromDays(before + days)) ||
         expires == ReleaseDateText(CivilFromDays(after + days));
}

}  // namespace

TEST_F(ReleaseTest, KeygenWritesAPairOnceAndTheKeyForItsOwnerOnly) {
  // Whatever the umask, the private key is 0600; the hex printed is the public key.
  ToolRun run = Shell(dir_, "umask 000 && " + Tool() + " keygen keys/vendor");
  ASSERT_EQ(run.code, 0) << run.err;
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "keys/vendor.key.pem").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  TPrivateKey d{};
  TPublicKey pub{}, fromPub{};
  std::string error;
  const std::string key = Read("keys/vendor.key.pem");
  ASSERT_TRUE(ReadPrivateKeyPem(key, d, pub, error)) << error;
  ASSERT_TRUE(ReadPublicKeyPem(Read("keys/vendor.pub.pem"), fromPub, error)) << error;
  EXPECT_EQ(pub, fromPub);
  EXPECT_EQ(run.out, Hex(pub) + "\n");
  EXPECT_EQ(key.compare(0, 27, "-----BEGIN PRIVATE KEY-----"), 0) << "PKCS#8";

  fs::remove(dir_ / "keys/only.key.pem");
  Write("keys/only.pub.pem", "kept");
  fs::create_symlink(dir_ / "elsewhere.pem", dir_ / "keys/link.key.pem");
  const struct {
    const char* args;
    int code;
    const char* error;
  } refused[] = {
      {"keygen keys/vendor", 2, "keys/vendor.key.pem exists already; a key file is never overwritten"},
      {"keygen keys/only", 2, "keys/only.pub.pem exists already"},
      {"keygen keys/link", 2, "keys/link.key.pem exists already"},  // a link, even to nothing
      {"keygen", 2, "keygen needs one NAME"},
      {"keygen a b", 2, "keygen needs one NAME"},
      {"keygen nofolder/k", 3, "cannot create nofolder/k.key.pem"},
  };
  for (const auto& r : refused) {
    run = Pack(dir_, r.args);
    EXPECT_EQ(run.code, r.code) << r.args;
    EXPECT_NE(run.err.find(r.error), std::string::npos) << r.args << "\n" << run.err;
    EXPECT_EQ(run.out, "") << r.args;
  }
  EXPECT_EQ(Read("keys/vendor.key.pem"), key);
  EXPECT_EQ(Read("keys/only.pub.pem"), "kept");
  EXPECT_FALSE(fs::exists(dir_ / "keys/only.key.pem"));
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere.pem")) << "nothing written through the link";
}

TEST_F(ReleaseTest, ReleasePublishesWhatVerifyAndTheAgentsRulesAccept) {
  const TPublicKey pub = Keygen("vendor");
  const struct {
    const char* args;
    bool notice;
    int64_t days;
    const char* rollout;  // RolloutPercent afterwards, "" none
    bool inOut;           // the file lies in the folder already
  } rows[] = {
      {"--update Product_v2.exe", false, 90, "", false},
      {"--update=Product_v2.exe --expires 30 --rollout 25", false, 30, "25", false},
      {"--notice notice.txt --expires=400", true, 400, "", false},
      {"--update out/Product_v2.exe", false, 90, "", true},
  };
  for (const auto& r : rows) {
    fs::remove_all(dir_ / "out");
    fs::create_directories(dir_ / "out");
    if (r.inOut) fs::copy_file(dir_ / "Product_v2.exe", dir_ / "out/Product_v2.exe");
    const int64_t before = TodayUtcDays();
    const ToolRun run = Release(r.args);
    const int64_t after = TodayUtcDays();
    ASSERT_EQ(run.code, 0) << r.args << "\n" << run.err;
    const std::string file = r.notice ? "notice.txt" : "Product_v2.exe";
    EXPECT_EQ(OutFiles(), (std::vector<std::string>{"Product.info", "Product.info.sig", file})) << r.args;
    EXPECT_EQ(Read("out/" + file), Read(file));

    const std::string info = Read("out/Product.info");
    const char* section = r.notice ? "AutoInform" : "NewSetup";
    EXPECT_EQ(ProfileValue(info, section, r.notice ? "NameOfInformFile" : "NameOfUpdateFile"), file);
    EXPECT_EQ(ProfileValue(info, section, r.notice ? "SizeOfInformFile" : "SizeOfUpdateFile"),
              std::to_string(Read(file).size()));
    EXPECT_EQ(ProfileValue(info, section, r.notice ? "SHA256OfInformFile" : "SHA256OfUpdateFile"),
              Hex(Sha256(Read(file))));
    EXPECT_EQ(ProfileValue(info, "General", "AutoInform"), r.notice ? "1" : "");
    EXPECT_EQ(ProfileValue(info, "NewSetup", "RolloutPercent"), r.rollout);
    EXPECT_TRUE(ExpiresIn(info, before, after, r.days)) << info;
    // The template's lines, each ended by CR LF, come first and unchanged.
    const std::string head = "; uploaded beside the update\r\n[NewSetup]\r\nVersionNew=2\r\n";
    EXPECT_EQ(info.compare(0, head.size(), head), 0) << info;
    EXPECT_EQ(ReplaceText(info, "\r\n", "").find('\n'), std::string::npos);

    // The agent's own rules pass it.
    TSignedInfo signedInfo;
    signedInfo.infoDigest = Sha256(info);
    signedInfo.signatureFetched = true;
    signedInfo.signature = Read("out/Product.info.sig");
    signedInfo.expires = ProfileValue(info, "General", "Expires");
    signedInfo.autoInform = r.notice;
    signedInfo.updateHash = ProfileValue(info, "NewSetup", "SHA256OfUpdateFile");
    signedInfo.informHash = ProfileValue(info, "AutoInform", "SHA256OfInformFile");
    EXPECT_TRUE(CheckSignedInfo({pub}, signedInfo, CivilFromDays(after), P256Verify).ok) << r.args;
    EXPECT_TRUE(CheckReleaseFile(signedInfo, Sha256(Read(file))).ok);

    const ToolRun verify = Pack(dir_, "verify-release out/Product.info --key keys/vendor.pub.pem");
    EXPECT_EQ(verify.code, 0) << verify.err;
    EXPECT_NE(verify.out.find("sound"), std::string::npos) << verify.out;
  }
}

// Published folders are uploaded whole, and nothing in them may carry the key.
TEST_F(ReleaseTest, ThePrivateKeyReachesNoOutput) {
  Keygen("vendor");
  const std::string pem = Read("keys/vendor.key.pem");
  const TPrivateKey d = PrivateKey("vendor");
  const std::string raw(reinterpret_cast<const char*>(d.data()), d.size()), hex = HexText(d.data(), d.size());
  ASSERT_EQ(Release().code, 0);
  // Files that hold the key are refused, and leave nothing behind.
  Write("tpl/Leaky.info", Read("tpl/Product.info") + "; " + hex + "\n");
  // Across the builder's 1 MiB reads.
  Write("embedded.exe", "MZ" + std::string((1 << 20) - 12, 'x') + raw + "tail");
  fs::create_directories(dir_ / "out2");
  const struct {
    const char* args;
    const char* error;
  } refused[] = {
      {"--info tpl/Product.info --update keys/vendor.key.pem --out out2", "vendor.key.pem holds the private key"},
      {"--info tpl/Product.info --update embedded.exe --out out2", "embedded.exe holds the private key"},
      {"--info tpl/Leaky.info --update Product_v2.exe --out out2", "Leaky.info holds the private key"},
  };
  for (const auto& r : refused) {
    const ToolRun run = Pack(dir_, std::string("release --key keys/vendor.key.pem ") + r.args);
    EXPECT_EQ(run.code, 2) << r.args;
    EXPECT_NE(run.err.find(r.error), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(dir_ / "out2")) << r.args;
  }
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "out")) {
    const std::string bytes = Read(fs::relative(e.path(), dir_).string());
    for (const std::string& secret : {raw, hex, UpperCaseASCII(hex), Trim(pem), pem.substr(93, 64)})
      EXPECT_EQ(bytes.find(secret), std::string::npos) << e.path();
  }
}

TEST_F(ReleaseTest, ReleaseRefusesWithExitCodeAndWritesNothing) {
  Keygen("vendor");
  Write("keys/Product_v2.exe", Read("Product_v2.exe"));
  Write("tpl/Junk.info", "[NewSetup]\nVersionNew=2\nthis is no key\n");
  Write("tpl/Notice.info", "[General]\nAutoInform=1\n[AutoInform]\nDownloadURL_INFORM=http://x\n");
  for (const char* name : {"Product.info", "Product.info.sig", "product.ORIGINAL", "CON.exe", "Product*.exe",
                           "Pr\xC3\xB6" "duct.exe", "Product.exe."})
    Write(name, "a file with a name the agent refuses");
  const std::string key = "--key keys/vendor.key.pem --info tpl/Product.info ";
  const struct {
    std::string args;
    int code;
    const char* error;
  } rows[] = {
      {key + "--update Product_v2.exe --out out --rollout 0", 2,
       "--rollout must be a percentage from 1 to 100, not \"0\""},
      {key + "--update Product_v2.exe --out out --rollout 101", 2, "--rollout must be a percentage from 1 to 100"},
      {key + "--update Product_v2.exe --out out --rollout half", 2, "--rollout must be a percentage"},
      {key + "--update Product_v2.exe --out out --expires 0", 2, "--expires must be a number of days from 1"},
      {key + "--update Product_v2.exe --out out --expires -3", 2, "--expires must be a number of days from 1"},
      {key + "--update Product_v2.exe", 2, "release needs --key, --info, --update or --notice, and --out"},
      {key + "--out out", 2, "release needs --key"},
      {key + "--update Product_v2.exe --notice notice.txt --out out", 2, "one of --update and --notice"},
      {key + "--update Product_v2.exe --out out --key keys/vendor.key.pem", 2, "--key given twice"},
      {key + "--update Product_v2.exe --out out --sign", 2, "unknown option --sign"},
      {key + "--update Product_v2.exe --out out extra", 2, "unexpected argument extra"},
      {key + "--update Product_v2.exe --out keys", 2, "holds the key file keys/vendor.key.pem"},
      {key + "--update Product_v2.exe --out .", 2, "holds the key file"},
      {key + "--update keys/Product_v2.exe --out keys/../keys/", 2, "holds the key file"},
      {"--key keys/vendor.key.pem --info tpl/Junk.info --update Product_v2.exe --out out", 2,
       "tpl/Junk.info:3: neither [Section] nor Key=Value"},
      {"--key keys/vendor.key.pem --info tpl/Notice.info --update Product_v2.exe --out out", 2,
       "AutoInform=1 makes the release a notice"},
      {key + "--update Product.info --out out", 2, "Product.info: agents refuse this file name (one of the agent's own files)"},
      {key + "--update Product.info.sig --out out", 2, "one of the agent's own files"},
      {key + "--update product.ORIGINAL --out out", 2, "one of the agent's own files"},
      {key + "--update CON.exe --out out", 2, "CON.exe: agents refuse this file name (a device name)"},
      {key + "--update \"Product*.exe\" --out out", 2, "not a plain file name"},
      {key + "--update Pr\xC3\xB6" "duct.exe --out out", 2, "not a plain file name"},
      {key + "--update \"Product.exe.\" --out out", 2, "ends in '.' or a blank"},
      {"--key keys/vendor.pub.pem --info tpl/Product.info --update Product_v2.exe --out out", 2,
       "keys/vendor.pub.pem: no private key in the file"},
      {"--key keys/none.key.pem --info tpl/Product.info --update Product_v2.exe --out out", 3,
       "cannot read key file keys/none.key.pem"},
      {"--key keys/vendor.key.pem --info tpl/none.info --update Product_v2.exe --out out", 3,
       "cannot read .info template tpl/none.info"},
      {key + "--update missing.exe --out out", 3, "cannot read missing.exe"},
  };
  for (const auto& r : rows) {
    const ToolRun run = Pack(dir_, "release " + r.args);
    EXPECT_EQ(run.code, r.code) << r.args << "\n" << run.err;
    EXPECT_NE(run.err.find(r.error), std::string::npos) << r.args << "\n" << run.err;
    EXPECT_TRUE(OutFiles().empty()) << r.args;
    EXPECT_FALSE(fs::exists(dir_ / "keys/Product.info")) << r.args;
  }
}

TEST_F(ReleaseTest, VerifyReleaseNamesTheFirstProblem) {
  Keygen("vendor");
  Keygen("other");
  const std::string today = ReleaseDateText(CivilFromDays(TodayUtcDays()));
  const std::string yesterday = ReleaseDateText(CivilFromDays(TodayUtcDays() - 1));
  const std::string soon = ReleaseDateText(CivilFromDays(TodayUtcDays() + 3));
  // The published .info with Expires replaced (or dropped), signed again by name.
  auto resign = [&](const std::string& expires, const std::string& name = "vendor") {
    std::string info = Read("out/Product.info");
    const std::string line = "Expires=" + ProfileValue(info, "General", "Expires") + "\r\n";
    info = ReplaceText(info, line, expires.empty() ? "" : "Expires=" + expires + "\r\n");
    Sign("out/Product.info", info, name);
  };
  // The published .info with one text replaced, signed again.
  auto resignWith = [&](const std::string& from, const std::string& to) {
    Sign("out/Product.info", ReplaceText(Read("out/Product.info"), from, to), "vendor");
  };
  const struct {
    const char* what;
    std::function<void()> change;
    int code;
    std::string message;  // on stderr, or for code 0 a warning there
  } rows[] = {
      {"sound", [] {}, 0, ""},
      {"no .sig", [&] { fs::remove(dir_ / "out/Product.info.sig"); }, 1,
       "Product.info: signature missing (no Product.info.sig beside it)"},
      {"signed by another key", [&] { resign(ProfileValue(Read("out/Product.info"), "General", "Expires"), "other"); },
       1, "Product.info: signature invalid"},
      {"one byte changed after signing",
       [&] { Write("out/Product.info", ReplaceText(Read("out/Product.info"), "VersionNew=2", "VersionNew=9")); }, 1,
       "signature invalid"},
      {"a byte after the signature", [&] { Write("out/Product.info.sig", Read("out/Product.info.sig") + "x"); }, 1,
       "signature invalid"},
      {"expired", [&] { resign(yesterday); }, 1, "Product.info: expired on " + yesterday},
      {"expiry unreadable", [&] { resign("2026-02-30"); }, 1, "expiry date unreadable"},
      {"hash missing",
       [&] {
         const std::string pin = ProfileValue(Read("out/Product.info"), "NewSetup", "SHA256OfUpdateFile");
         resignWith("SHA256OfUpdateFile=" + pin, "SHA256OfUpdateFile=unknown");
       },
       1, "hash missing: [NewSetup] SHA256OfUpdateFile is not 64 hex digits"},
      {"same size, other content",
       [&] {
         std::string f = Read("out/Product_v2.exe");
         f[f.size() / 2] ^= 1;
         Write("out/Product_v2.exe", f);
       },
       1, "Product_v2.exe: hash mismatch: its SHA-256 is"},
      {"longer file", [&] { Write("out/Product_v2.exe", Read("out/Product_v2.exe") + "x"); }, 1,
       "; Product.info announces " + std::to_string(Read("Product_v2.exe").size())},
      {"file missing", [&] { fs::remove(dir_ / "out/Product_v2.exe"); }, 1, "cannot read out/Product_v2.exe"},
      {"name with folders: the agent takes its last part",
       [&] { resignWith("NameOfUpdateFile=Product_v2.exe", "NameOfUpdateFile=..\\up/Product_v2.exe"); },
       0, ""},
      {"a name the agent refuses",
       [&] { resignWith("NameOfUpdateFile=Product_v2.exe", "NameOfUpdateFile=Product.original"); },
       1, "Product.info: [NewSetup] NameOfUpdateFile=Product.original - one of the agent's own files"},
      {"no file named",
       [&] { resignWith("NameOfUpdateFile=Product_v2.exe", "NameOfUpdateFile=sub\\.."); },
       1, "Product.info: [NewSetup] NameOfUpdateFile names no file"},
      {"expires today", [&] { resign(today); }, 0, "expires on " + today + ", in 0 days"},
      {"expires soon", [&] { resign(soon); }, 0, "expires on " + soon + ", in 3 days"},
      {"no expiry", [&] { resign(""); }, 0, "has no [General] Expires"},
      {".info missing", [&] { fs::remove(dir_ / "out/Product.info"); }, 3, "cannot read out/Product.info"},
  };
  for (const auto& r : rows) {
    fs::remove_all(dir_ / "out");
    ASSERT_EQ(Release().code, 0);
    r.change();
    const ToolRun run = Pack(dir_, "verify-release out/Product.info --key keys/vendor.pub.pem");
    EXPECT_EQ(run.code, r.code) << r.what << "\n" << run.err;
    EXPECT_NE(run.err.find(r.message), std::string::npos) << r.what << "\n" << run.err;
    EXPECT_EQ(run.out.find("sound") != std::string::npos, r.code == 0) << r.what;
    if (r.code == 0 && r.message.empty()) EXPECT_EQ(run.err, "") << r.what;
  }
}

// Keys in a project: files or hex, relative paths as elsewhere, at most four.
TEST_F(ReleaseTest, ProjectKeysGoIntoTheAgentRecord) {
  const TPublicKey vendor = Keygen("vendor"), other = Keygen("other");
  const std::string v = Hex(vendor), o = Hex(other);
  const std::string notOnCurve = "04" + std::string(63, '0') + "1" + std::string(63, '0') + "1";
  const std::string project =
      "[Package]\nStub=stub.exe\nFiles=payload\nEngine=Setup.exe\nOutput=out/setup.exe\nMakeAgent=yes\n"
      "[AutoUpdate]\nURL=http://127.0.0.1/p\nInfoFile=Product.info\nAgentName=Product_AU.exe\nToken=tok\n";
  const struct {
    std::string line, args;  // line 12 of the project, arguments
    int code;
    std::string result;  // item 5, or part of the error
  } rows[] = {
      {"PublicKeys=../keys/vendor.pub.pem", "", 0, v},
      {"", "AutoUpdate.PublicKeys=keys/other.pub.pem", 0, o},  // from the current folder
      {"PublicKeys = " + UpperCaseASCII(v) + " , ../keys/other.pub.pem", "", 0, v + "," + o},
      {"PublicKeys=" + v + "," + o + "," + v + "," + o, "", 0, v + "," + o + "," + v + "," + o},
      {"PublicKeys=" + v + "," + o + "," + v + "," + o + "," + v, "", 2, "proj/p.ini:12: PublicKeys: more than 4 keys"},
      {"PublicKeys=" + v + ",," + o, "", 2, "proj/p.ini:12: PublicKeys: an empty entry"},
      {"PublicKeys=04abcdef", "", 2, "proj/p.ini:12: PublicKeys: a key in hex is 130 digits"},
      {"PublicKeys=" + notOnCurve, "", 2, "is not a point on the curve"},
      {"PublicKeys=../keys/vendor.key.pem", "", 2, "vendor.key.pem is a private key; give the public key file"},
      {"PublicKeys=../tpl/Product.info", "", 2, "Product.info: no PUBLIC KEY block"},
      {"PublicKeys=../keys/none.pub.pem", "", 3, "cannot read public key file proj/../keys/none.pub.pem"},
      {"", "", 2, "proj/p.ini:7: [AutoUpdate] lists no PublicKeys"},
      {"Unsigned=yes", "", 0, ""},
      {"Unsigned=yes", "AutoUpdate.PublicKeys=keys/vendor.pub.pem", 2, "Unsigned=yes, but PublicKeys lists keys"},
  };
  for (const auto& r : rows) {
    Write("proj/p.ini", project + r.line + "\n");
    fs::remove_all(dir_ / "proj/out");
    const ToolRun run = Pack(dir_, "build proj/p.ini " + r.args);
    EXPECT_EQ(run.code, r.code) << r.line << r.args << "\n" << run.err;
    if (r.code != 0) {
      EXPECT_NE(run.err.find(r.result), std::string::npos) << r.line << r.args << "\n" << run.err;
      if (r.result.find("lists no PublicKeys") != std::string::npos)
        EXPECT_NE(run.err.find("kavrix-pack keygen"), std::string::npos) << run.err;
      EXPECT_FALSE(fs::exists(dir_ / "proj/out"));
      continue;
    }
    const TGFileInfo d((dir_ / "proj/out/setup.exe").string());
    EXPECT_EQ(d.PublicKeysText(), r.result);
    // Without keys the record is the five items it always was.
    EXPECT_EQ(SUB::Count(d.AutoUpdateRecord()), r.result.empty() ? 5 : 6);
    EXPECT_EQ(d.UpdateToken(true), "tok");
  }
  // A project without an [AutoUpdate] section needs no key.
  Write("proj/p.ini", project.substr(0, project.find("[AutoUpdate]")));
  EXPECT_EQ(Pack(dir_, "build proj/p.ini").code, 0);
}

// The installer pins its package: another package with the same token and
// size is caught, which the token alone cannot do.
TEST_F(ReleaseTest, WebInstallerPinsItsPackage) {
  Write("proj/payload/data.txt", std::string(3000, 'a'));
  const std::string project =
      "[Package]\nStub=stub.exe\nFiles=payload\nEngine=Setup.exe\nOutput=web/setup.exe\nLevel=0\nFileDate=0\n"
      "CheckSum=no\n[Download]\nURL=http://127.0.0.1/d\nPackageFile=package.exe\nToken=tok\n";
  Write("proj/p.ini", project);
  Write("proj/payload/data.txt", std::string(3000, 'b'));
  for (const bool pin : {true, false}) {
    fs::remove_all(dir_ / "proj/web");
    const ToolRun run = Pack(dir_, std::string("web proj/p.ini") + (pin ? "" : " Download.Pin=no"));
    ASSERT_EQ(run.code, 0) << run.err;
    const TGFileInfo installer((dir_ / "proj/web/setup.exe").string());
    const std::string package = Read("proj/web/package.exe");
    EXPECT_EQ(installer.PackageSha256Text(), pin ? Hex(Sha256(package)) : "");
    EXPECT_EQ(SUB::Count(installer.DownloadRecord()), pin ? 6 : 5);
    EXPECT_EQ(Pack(dir_, "verify proj/web/setup.exe").code, 0);

    // Same token, same size, other bytes.
    std::string swapped = package;
    const size_t at = swapped.find(std::string(3000, 'b'));
    ASSERT_NE(at, std::string::npos);
    swapped.replace(at, 3000, std::string(3000, 'a'));
    Write("proj/web/package.exe", swapped);
    const ToolRun verify = Pack(dir_, "verify proj/web/setup.exe");
    const bool caught = verify.err.find("package.exe: SHA-256 differs from the installer's pin") != std::string::npos;
    EXPECT_EQ(caught, pin) << verify.err;
    EXPECT_EQ(verify.code, pin ? 1 : 0) << verify.err;
  }
}

// Keys for verify-release from an agent file or installer: any listed key
// counts, which is how a vendor moves to a new key across two releases.
TEST_F(ReleaseTest, VerifyReleaseTakesTheKeysAnAgentLists) {
  const TPublicKey vendor = Keygen("vendor"), next = Keygen("next");
  const std::string project =
      "[Package]\nStub=stub.exe\nFiles=payload\nEngine=Setup.exe\nIsAgent=yes\n"
      "[AutoUpdate]\nURL=http://127.0.0.1/p\nInfoFile=Product.info\nAgentName=Product_AU.exe\nToken=tok\n";
  Write("proj/p.ini", project);
  ASSERT_EQ(Pack(dir_, "build proj/p.ini Output=old_AU.exe AutoUpdate.PublicKeys=keys/vendor.pub.pem").code, 0);
  ASSERT_EQ(
      Pack(dir_, "build proj/p.ini Output=both_AU.exe AutoUpdate.PublicKeys=keys/vendor.pub.pem,keys/next.pub.pem")
          .code,
      0);
  ASSERT_EQ(Pack(dir_, "build proj/p.ini Output=plain_AU.exe AutoUpdate.Unsigned=yes").code, 0);
  ASSERT_EQ(
      Pack(dir_, "release --key keys/next.key.pem --info tpl/Product.info --update Product_v2.exe --out out").code, 0);
  const struct {
    std::string keys;
    int code;
    const char* message;
  } rows[] = {
      {"--key both_AU.exe", 0, ""},
      {"--key old_AU.exe", 1, "signature invalid"},
      {"--key old_AU.exe --key keys/next.pub.pem", 0, ""},
      {"--key=" + Hex(next), 0, ""},
      {"--key " + Hex(vendor), 1, "signature invalid"},
      {"--key plain_AU.exe", 2, "plain_AU.exe lists no release keys"},
      {"--key Product_v2.exe", 2, "Product_v2.exe is neither a public key file"},
      {"--key keys/next.key.pem", 2, "next.key.pem is a private key"},
      {"--key keys/missing.pub.pem", 3, "cannot read key keys/missing.pub.pem"},
      {"", 2, "verify-release needs one .info file and --key"},
  };
  for (const auto& r : rows) {
    const ToolRun run = Pack(dir_, "verify-release out/Product.info " + r.keys);
    EXPECT_EQ(run.code, r.code) << r.keys << "\n" << run.err;
    EXPECT_NE(run.err.find(r.message), std::string::npos) << r.keys << "\n" << run.err;
  }
}

namespace {

bool HaveOpenssl() { return std::system("openssl version >/dev/null 2>&1") == 0; }

}  // namespace

// Vendors may make keys and signatures with the openssl command line instead.
TEST_F(ReleaseTest, SignaturesInteroperateWithOpenssl) {
  ASSERT_TRUE(HaveOpenssl()) << "the openssl command is needed (tools/install-deps.sh installs it)";
  Keygen("vendor");
  EXPECT_EQ(Shell(dir_, "openssl pkey -in keys/vendor.key.pem -check -noout").code, 0) << "keygen's key reads there";
  ASSERT_EQ(Release().code, 0);
  ToolRun run =
      Shell(dir_, "openssl dgst -sha256 -verify keys/vendor.pub.pem -signature out/Product.info.sig out/Product.info");
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Verified OK"), std::string::npos);

  // Their key and signature over the bytes release wrote: verify-release takes them.
  ASSERT_EQ(Shell(dir_,
                  "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out theirs.pem && "
                  "openssl pkey -in theirs.pem -pubout -out theirs.pub.pem && "
                  "openssl dgst -sha256 -sign theirs.pem -out out/Product.info.sig out/Product.info")
                .code,
            0);
  run = Pack(dir_, "verify-release out/Product.info --key theirs.pub.pem");
  EXPECT_EQ(run.code, 0) << run.err;
  run = Pack(dir_, "verify-release out/Product.info --key keys/vendor.pub.pem");
  EXPECT_EQ(run.code, 1) << "only the key that signed verifies";

  // And release signs with their key.
  fs::create_directories(dir_ / "out2");
  ASSERT_EQ(Pack(dir_, "release --key theirs.pem --info tpl/Product.info --update Product_v2.exe --out out2").code, 0);
  EXPECT_EQ(
      Shell(dir_, "openssl dgst -sha256 -verify theirs.pub.pem -signature out2/Product.info.sig out2/Product.info")
          .code,
      0);
}
