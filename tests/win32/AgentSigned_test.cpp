// Signed releases end to end: a signed agent acts only on a .info that one of
// its keys signed, that has not expired and that pins the file it offers; the
// file itself must have that SHA-256. What is refused leaves no trace but the
// time of the check.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "package/PackTokens.h"
#include "tests/win32/AgentKit.h"
#include "util/Dates.h"
#include "util/Text.h"

namespace {

using kit::AgentProduct;
using kit::OriginalFor;
using kit::ReleaseKey;
using kit::RunShot;
using kit::VersionOf;

const DWORD kWait = 120000;

const ReleaseKey& KeyA() {
  static const ReleaseKey k(0x11);
  return k;
}
const ReleaseKey& KeyB() {
  static const ReleaseKey k(0x22);
  return k;
}
const ReleaseKey& OtherKey() {
  static const ReleaseKey k(0x33);
  return k;
}

// The agent of these tests trusts two keys: a vendor moving from A to B.
std::string BothKeys() { return KeyA().Hex() + "," + KeyB().Hex(); }

// A release of version 6 (or another) with its pin and expiry; the update
// file is served as Product_v6.exe.
std::string SignedUpdateInfo(int32_t version, int32_t stamp, const std::string& package, const std::string& more,
                             const std::string& expires = kit::UtcDate(30), const std::string& url = kit::ServedURL()) {
  return kit::InfoText(version, stamp, url, "Product_v6.exe", int64_t(package.size())) +
         "ProgramName=Product\r\nRunningProcess=<InstallDir>Product.exe\r\nSHA256OfUpdateFile=" +
         kit::Sha256Hex(package) + "\r\n" + more + "[General]\r\nExpires=" + expires + "\r\n";
}

// The package with one byte of its stub's DOS text changed: the same size and
// token, and still a package that installs.
std::string Tampered(std::string package) {
  const size_t at = package.find("DOS mode");
  if (at != std::string::npos) package[at] = 'd';
  return package;
}

class AgentSigned : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_WEB_SERVERS();
    AgentProduct::StopCopy();
    ASSERT_EQ(AgentProduct::CopyWindow(), nullptr) << "an agent copy of an earlier test still runs";
    kit::ClearTestMode();
  }
  void TearDown() override {
    AgentProduct::StopCopy();
    kit::ClearTestMode();
  }
};

// Each .info a signed agent must refuse, between two it accepts (one signed by
// either key). A refused one stops at stage 0 with its reason; nothing is
// asked or fetched, only ProbeSecondsLast is written, and the .info on disk
// stays the last one accepted. Test mode reads the .info and its .sig from the
// test folder and verifies them the same way.
TEST_F(AgentSigned, AReleaseIsActedOnOnlyWhenItsSignatureHolds) {
  const std::string target = kit::FreshFolder("kvx signed target");
  const std::string package = kit::UpdatePackage(kit::kAgentToken, target, "");
  kit::Serve("Product_v6.exe", package);
  const std::string folder = kit::FreshFolder("kvx signed testmode");
  const std::string drop = "ShutDownMethod=Don't Shut Down\r\n";
  const std::string yesterday = kit::UtcDate(-1);
  const std::string today = kit::UtcDate(0);

  const std::string expiredOn = "expired on " + yesterday;
  const std::string changed = [&] {
    std::string info = SignedUpdateInfo(6, 7, package, drop);
    info[info.find("VersionNew=6") + 11] = '7';
    return info;
  }();
  const struct {
    const char* what;
    std::string info;        // as served
    std::string signedInfo;  // what the key signed ("": the served bytes)
    const ReleaseKey* key;   // nullptr: no .sig
    bool testMode;
    std::string refusal;  // "": accepted (stage 3: not newer)
  } rows[] = {
      {"first key", SignedUpdateInfo(5, 2, package, drop), "", &KeyA(), false, ""},
      {"unsigned", SignedUpdateInfo(6, 3, package, drop), "", nullptr, false, "signature missing"},
      {"another key", SignedUpdateInfo(6, 4, package, drop), "", &OtherKey(), false, "signature invalid"},
      {"expired", SignedUpdateInfo(6, 5, package, drop, yesterday), "", &KeyA(), false, expiredOn},
      {"changed after signing", changed, SignedUpdateInfo(6, 7, package, drop), &KeyA(), false, "signature invalid"},
      {"no pin", kit::InfoText(6, 8, kit::ServedURL(), "Product_v6.exe", int64_t(package.size())) + drop, "", &KeyB(),
       false, "hash missing"},
      {"second key", SignedUpdateInfo(5, 9, package, drop), "", &KeyB(), false, ""},
      {"last day", SignedUpdateInfo(5, 10, package, drop, today), "", &KeyA(), false, ""},
      {"test mode, signed", SignedUpdateInfo(5, 11, package, drop), "", &KeyA(), true, ""},
      {"test mode, changed", changed, SignedUpdateInfo(6, 7, package, drop), &KeyA(), true, "signature invalid"},
  };
  AgentProduct p(kit::ServedURL(), "", BothKeys());
  kit::WriteAll(p.dir + "\\Product.original", OriginalFor(p));
  ASSERT_EQ(p.Start(), 0u);
  ASSERT_NE(kit::WaitWindow(AgentProduct::CopyClass()), nullptr);

  std::string accepted;  // the .info on disk after the last accepted release
  size_t shots = 0, refusals = 0;
  for (const auto& r : rows) {
    const std::string& refusal = r.refusal;
    const std::string where = r.testMode ? folder : kit::WebRoot();
    if (r.testMode)
      kit::SetTestMode("1", DateToDMY(NowDateTime()), folder);
    else
      kit::ClearTestMode();
    kit::WriteAll(where + "\\Product.info", r.info);
    const std::string sig = r.key ? r.key->Sign(r.signedInfo.empty() ? r.info : r.signedInfo) : "";
    if (r.key)
      kit::WriteAll(where + "\\Product.info.sig", sig);
    else
      DeleteFileA((where + "\\Product.info.sig").c_str());
    kit::WriteAll(p.dir + "\\Product.original", OriginalFor(p));

    const kit::Outcome out = RunShot(p, kit::FirstButton, "GetOkToPerformAU = ");
    ASSERT_EQ(p.LogCount("GetOkToPerformAU = "), ++shots) << r.what << "\n" << p.Log();
    EXPECT_TRUE(out.boxes.empty()) << r.what << ": " << (out.boxes.empty() ? "" : out.boxes[0]);
    if (r.testMode) {
      EXPECT_NE(p.Log().find("Download START: " + folder + "\\Product.info.sig"), std::string::npos) << r.what;
    }
    if (refusal.empty()) {
      EXPECT_EQ(p.LogCount("GetOkToPerformAU = 3 - "), shots - refusals) << r.what << "\n" << p.Log();
      accepted = r.info;
      EXPECT_TRUE(kit::ReadAll(p.dir + "\\Product.info.sig") == sig) << r.what;
    } else {
      EXPECT_NE(p.Log().find("Release refused: " + refusal), std::string::npos) << r.what << "\n" << p.Log();
      EXPECT_EQ(p.LogCount("GetOkToPerformAU = 0 - "), ++refusals) << r.what;
    }
    // What a refused release leaves: the time of the check, nothing more.
    EXPECT_EQ(kit::ReadAll(p.dir + "\\Product.info"), accepted) << r.what;
    EXPECT_FALSE(kit::Exists(p.dir + "\\Product.info.new")) << r.what;
    EXPECT_NE(kit::OriginalValue(p, "ProbeSecondsLast"), "0") << r.what;
    EXPECT_EQ(kit::OriginalValue(p, "ReAskSecondsLast"), "0") << r.what;
    EXPECT_EQ(kit::OriginalValue(p, "Stamp"), "1") << r.what;
    EXPECT_EQ(VersionOf(p), "5") << r.what;
  }
  EXPECT_EQ(p.LogCount("Product_v6.exe"), 0u) << "nothing of a release was fetched";
  EXPECT_FALSE(kit::ReadEngineReport(target).ran);
}

// A signed update installs. A package of the same size and token whose
// content differs from the pin is refused before the product is asked to
// close, and deleted; the box names SHA-256.
TEST_F(AgentSigned, AnUpdateMustHaveTheSha256ItsReleaseNames) {
  const struct {
    const char* what;
    bool tampered;
  } rows[] = {{"genuine", false}, {"same size and token, other content", true}};
  for (const auto& r : rows) {
    const std::string target = kit::FreshFolder("kvx signed target");
    const std::string package = kit::UpdatePackage(kit::kAgentToken, target, "");
    const std::string served = r.tampered ? Tampered(package) : package;
    ASSERT_EQ(served.size(), package.size());
    ASSERT_EQ(served == package, !r.tampered);
    kit::Serve("Product_v6.exe", served);
    kit::PublishInfo(SignedUpdateInfo(6, 2, package, "ShutDownMethod=Using WM_CLOSE\r\nRestartProcess=1\r\n"), &KeyA());
    AgentProduct p(kit::ServedURL(), "", KeyA().Hex());
    kit::WriteAll(p.dir + "\\Product.original", OriginalFor(p));
    kit::RunningProduct product(p, "close");
    ASSERT_EQ(p.Start(), 0u) << r.what;
    ASSERT_NE(kit::WaitWindow(AgentProduct::CopyClass()), nullptr) << r.what;
    const DWORD oldPid = kit::CopyPid();

    const kit::Outcome out = RunShot(p, kit::FirstButton);
    const std::string record = kit::ReadAll(product.record);
    if (!r.tampered) {
      ASSERT_EQ(p.LogCount("PerformAutoUpdate() - END    Result=TRUE"), 1u) << r.what << "\n" << p.Log();
      EXPECT_TRUE(kit::ReadEngineReport(target).ran) << r.what;
      EXPECT_EQ(VersionOf(p), "6") << r.what;
      EXPECT_NE(record.find("WM_CLOSE"), std::string::npos) << r.what << ": " << record;
      EXPECT_TRUE(out.boxes.empty()) << r.what;
      EXPECT_TRUE(kit::WaitForNewCopy(oldPid)) << r.what;
    } else {
      ASSERT_EQ(p.LogCount("PerformAutoUpdate() - END    Result=FALSE"), 1u) << r.what << "\n" << p.Log();
      EXPECT_NE(p.Log().find("ERROR: The SHA-256 of " + kit::ServedURL() + "/Product_v6.exe differs from its release's "
                             "(hash mismatch)."),
                std::string::npos)
          << r.what << "\n" << p.Log();
      ASSERT_EQ(out.boxes.size(), 1u) << r.what;
      EXPECT_NE(out.boxes[0].find("SHA-256"), std::string::npos) << out.boxes[0];
      EXPECT_FALSE(kit::ReadEngineReport(target).ran) << r.what;
      EXPECT_EQ(VersionOf(p), "5") << r.what;
      EXPECT_FALSE(kit::Exists(p.dir + "\\Product_v6.exe")) << r.what;
      EXPECT_EQ(record.find("WM_CLOSE"), std::string::npos) << r.what << ": the product was asked to close";
      EXPECT_TRUE(product.Running()) << r.what;
      EXPECT_EQ(p.LogCount("Shut Down Process"), 0u) << r.what;
    }
    AgentProduct::StopCopy();
  }
}

// A download cut at about half continues at the next check with one ranged
// request for the rest; the bytes kept from the first are hashed too, so the
// whole file matches its pin and installs.
TEST_F(AgentSigned, AnInterruptedUpdateResumesAndStillMatchesItsPin) {
  const std::string target = kit::FreshFolder("kvx signed target");
  const std::string package = kit::UpdatePackage(kit::kAgentToken, target, "");
  kit::Serve("Product_v6.exe", package);
  // The server drops the connection after half of a whole answer, and sends a range whole.
  kit::PublishInfo(SignedUpdateInfo(6, 2, package, "ShutDownMethod=Don't Shut Down\r\n", kit::UtcDate(30),
                                    kit::TestServerURL("cut")),
                   &KeyA());
  AgentProduct p(kit::ServedURL(), "", KeyA().Hex());
  ASSERT_EQ(p.Start(), 0u);
  ASSERT_NE(kit::WaitWindow(AgentProduct::CopyClass()), nullptr);

  kit::WriteAll(p.dir + "\\Product.original", OriginalFor(p));
  RunShot(p, kit::FirstButton);
  ASSERT_EQ(p.LogCount("PerformAutoUpdate() - END    Result=FALSE"), 1u) << p.Log();
  EXPECT_FALSE(kit::ReadEngineReport(target).ran);

  kit::WriteAll(p.dir + "\\Product.original", OriginalFor(p));
  const size_t mark = kit::WebRequests().size();
  const DWORD oldPid = kit::CopyPid();
  RunShot(p, kit::FirstButton);
  ASSERT_EQ(p.LogCount("PerformAutoUpdate() - END    Result=TRUE"), 1u) << p.Log();
  EXPECT_TRUE(kit::WaitForNewCopy(oldPid));
  EXPECT_TRUE(kit::ReadEngineReport(target).ran);
  EXPECT_EQ(VersionOf(p), "6");
  std::vector<kit::Served> gets;
  for (const kit::Served& s : kit::WaitServed(mark, "/cut/Product_v6.exe", 3))
    if (s.method == "GET") gets.push_back(s);
  ASSERT_EQ(gets.size(), 1u) << kit::WebRequests();
  const uint64_t kept = TextToInt64(LeftOf(RightOf(gets[0].range, "bytes=", ""), "-", ""), 0);
  EXPECT_GT(kept, 0u) << gets[0].range;
  EXPECT_EQ(gets[0].status, 206);
  EXPECT_EQ(kept + gets[0].bytes, package.size());
}

// A signed notice: its rich text is read as such when the file has the
// SHA-256 its release names; a file that differs is refused with its box and
// nothing is shown or recorded.
TEST_F(AgentSigned, ANoticeMustHaveTheSha256ItsReleaseNames) {
  AgentProduct p(kit::ServedURL(), "", KeyA().Hex());
  ASSERT_EQ(p.Start(), 0u);
  ASSERT_NE(kit::WaitWindow(AgentProduct::CopyClass()), nullptr);
  const std::string token = EncodeToken(kit::kAgentToken, 3);
  const struct {
    const char* what;
    std::string published, served;
    const char* shown;  // nullptr: no dialog
  } rows[] = {
      {"rich text as pinned", "x|" + token + "|a|b|{\\rtf1\\ansi Plain {\\b bold}}",
       "x|" + token + "|a|b|{\\rtf1\\ansi Plain {\\b bold}}", "Plain bold"},
      {"other text than pinned", "x|" + token + "|a|b|News", "x|" + token + "|a|b|Scam", nullptr},
  };
  size_t shots = 0;
  for (const auto& r : rows) {
    kit::Serve("notice.txt", r.served);
    kit::PublishInfo(kit::InfoText(6, 2 + int32_t(shots), kit::ServedURL(), "", 0) +
                         "[General]\r\nAutoInform=1\r\nExpires=" + kit::UtcDate(1) +
                         "\r\n[AutoInform]\r\nNameOfInformFile=notice.txt\r\nSizeOfInformFile=" +
                         IntToText(int64_t(r.published.size())) + "\r\nSHA256OfInformFile=" +
                         kit::Sha256Hex(r.published) + "\r\n",
                     &KeyA());
    kit::WriteAll(p.dir + "\\Product.original", OriginalFor(p));
    kit::CheckNow();
    ++shots;
    kit::Outcome out;
    if (r.shown) {
      HWND dialog = nullptr;
      ASSERT_TRUE(kit::WaitUntil([&] { return IsWindowVisible(dialog = FindWindowA("KRichEditBox", nullptr)); }, kWait))
          << r.what << "\n" << p.Log();
      char text[512] = "";
      DWORD_PTR got = 0;
      SendMessageTimeoutA(FindWindowExA(dialog, nullptr, "RICHEDIT", nullptr), WM_GETTEXT, sizeof text,
                          reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 30000, &got);
      EXPECT_EQ(Trim(text), r.shown) << r.what;
      PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    ASSERT_TRUE(kit::WaitUntil([&] {
      kit::AnswerOpenBox(kit::FirstButton, out);
      return p.LogCount("PerformAutoInform() - END ") >= shots;
    }, kWait)) << r.what << "\n" << p.Log();
    if (r.shown) {
      EXPECT_EQ(VersionOf(p), "6") << r.what;
      EXPECT_TRUE(out.boxes.empty()) << r.what;
    } else {
      EXPECT_EQ(VersionOf(p), "5") << r.what;
      EXPECT_EQ(FindWindowA("KRichEditBox", nullptr), nullptr) << r.what;
      ASSERT_EQ(out.boxes.size(), 1u) << r.what;
      EXPECT_NE(out.boxes[0].find("SHA-256"), std::string::npos) << out.boxes[0];
      EXPECT_NE(p.Log().find("(hash mismatch)."), std::string::npos) << r.what;
      EXPECT_FALSE(kit::Exists(p.dir + "\\notice.txt")) << r.what;
    }
  }
}

// Command 32 fetches only the .info, and other programs read what it leaves
// (command 5 answers its VersionNew): a signed agent leaves only one that passed.
TEST_F(AgentSigned, OnlyAnAcceptedInfoIsLeftForOtherPrograms) {
  AgentProduct p(kit::ServedURL(), "", BothKeys());
  kit::WriteAll(p.dir + "\\Product.original", OriginalFor(p));
  ASSERT_EQ(p.Start(), 0u);
  ASSERT_NE(kit::WaitWindow(AgentProduct::CopyClass()), nullptr);
  const struct {
    int32_t version;
    const ReleaseKey* key;
    int32_t read;  // VersionNew as command 5 answers afterwards
  } rows[] = {{7, &KeyA(), 7}, {9, nullptr, 7}, {9, &OtherKey(), 7}, {8, &KeyB(), 8}};
  const std::string sigFetched = "Download END:   " + kit::ServedURL() + "/Product.info.sig";
  size_t fetches = 0;
  for (const auto& r : rows) {
    kit::PublishInfo(SignedUpdateInfo(r.version, 2, "x", ""), r.key);
    DWORD_PTR result = 0;
    SendMessageTimeoutA(AgentProduct::CopyWindow(), 1125, 32, 0, SMTO_NORMAL, 30000, &result);
    ASSERT_TRUE(p.WaitLog(sigFetched, ++fetches)) << r.version << "\n" << p.Log();
    ASSERT_TRUE(SendMessageTimeoutA(AgentProduct::CopyWindow(), 1125, 5, 0, SMTO_NORMAL, 30000, &result));
    EXPECT_EQ(int32_t(result), r.read) << r.version;
  }
  EXPECT_EQ(p.LogCount("Release refused: signature missing"), 1u) << p.Log();
  EXPECT_EQ(p.LogCount("Release refused: signature invalid"), 1u) << p.Log();
  EXPECT_EQ(p.LogCount("GetOkToPerformAU"), 0u) << "no decision follows a bare fetch";
}

// A key list that cannot be read trusts nothing: every release is refused.
TEST_F(AgentSigned, ABrokenKeyListRefusesEveryRelease) {
  kit::PublishInfo(SignedUpdateInfo(5, 2, "x", ""), &KeyA());
  AgentProduct p(kit::ServedURL(), "", KeyA().Hex() + ",");
  kit::WriteAll(p.dir + "\\Product.original", OriginalFor(p));
  ASSERT_EQ(p.Start(), 0u);
  ASSERT_NE(kit::WaitWindow(AgentProduct::CopyClass()), nullptr);
  RunShot(p, kit::FirstButton, "GetOkToPerformAU = ");
  EXPECT_NE(p.Log().find("Release refused: the agent's release keys are unusable (empty entry in the key list)"),
            std::string::npos)
      << p.Log();
  EXPECT_EQ(p.LogCount("GetOkToPerformAU = 0 - "), 1u);
  EXPECT_FALSE(kit::Exists(p.dir + "\\Product.info"));
}

}  // namespace
