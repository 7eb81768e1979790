// A release end to end: the running agent fetches the .info and the update
// package from the loopback server, shuts the product down, runs the update's
// engine, records the version, restarts the product and then itself; or it
// shows a notice.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <vector>

#include "net/InetHTTP.h"
#include "package/PackTokens.h"
#include "tests/win32/AgentKit.h"
#include "util/Process.h"
#include "util/ProcessViewer.h"
#include "util/Utils.h"

namespace {

using kit::AgentProduct;
using kit::CheckNow;
using kit::CopyPid;
using kit::OriginalFor;
using kit::RunningProduct;
using kit::RunShot;
using kit::Serve;
using kit::ServedURL;
using kit::UpdateInfo;
using kit::UpdatePackage;
using kit::VersionOf;

const DWORD kWait = 120000;

size_t StartCount(const std::string& record) {
  const std::string text = kit::ReadAll(record);
  size_t n = 0;
  for (size_t p = text.find("started "); p != std::string::npos; p = text.find("started ", p + 1)) ++n;
  return n;
}

class AgentUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_WEB_SERVERS();
    AgentProduct::StopCopy();
    ASSERT_EQ(AgentProduct::CopyWindow(), nullptr) << "an agent copy of an earlier test still runs";
  }
  void TearDown() override { AgentProduct::StopCopy(); }
};

TEST_F(AgentUpdate, FullUpdateShutsTheProductDownInstallsAndRestarts) {
  const struct {
    const char* method;
    const char* mode;  // "" : the product does not run
    const char* more;  // further .info keys
    const char* record;  // what the product was asked
    bool closeBox;       // the close request is shown (and the test ends the product)
    bool restarted;
    const char* finishBox;  // "" : none
    const char* running = "<InstallDir>Product.exe";  // RunningProcess
  } rows[] = {
      {"Using WM_CLOSE", "close", "RestartProcess=1\r\nInformFinish=1\r\n", "WM_CLOSE 15 255\r\nended WM_CLOSE", false,
       true, "Do you want to start it again now?"},
      {"Using WM_QUIT", "quit", "RestartProcess=1\r\n", "WM_QUIT 15 255\r\nended WM_QUIT", false, true, ""},
      {"Using Terminate Process", "hang", "RestartProcess=1\r\n", "", false, true, ""},
      {"Issue a Message Box", "refuse", "RestartProcess=1\r\n", "", true, true, ""},
      {"Issue a Message Box", "", "RestartProcess=1\r\nInformFinish=1\r\n", "", false, false, "has been updated."},
      {"Using WM_CLOSE", "close", "RestartProcess=0\r\n", "ended WM_CLOSE", false, false, ""},
      // In quotes that the settings reader leaves (it drops one outer pair only):
      // still the same program for every step.
      {"Using WM_CLOSE", "close", "RestartProcess=1\r\n", "WM_CLOSE 15 255\r\nended WM_CLOSE", false, true, "",
       "'\"<InstallDir>Product.exe\"'"},
      {"Don't Shut Down", "refuse", "RestartProcess=1\r\n", "", false, false, ""},
  };
  for (const auto& r : rows) {
    const std::string what = std::string(r.method) + " / " + (*r.mode ? r.mode : "not running") + " / " + r.running;
    const std::string target = kit::FreshFolder("kvx update target");
    const std::string package = UpdatePackage(kit::kAgentToken, target, "");
    Serve("Product_v6.exe", package);
    Serve("Product.info",
          UpdateInfo(int64_t(package.size()), std::string("ShutDownMethod=") + r.method + "\r\n" + r.more, r.running));
    AgentProduct p(ServedURL(), "");
    kit::WriteAll(p.dir + "\\Product.original", OriginalFor(p));
    RunningProduct product(p, r.mode);
    ASSERT_EQ(p.Start(), 0u) << what;
    ASSERT_NE(kit::WaitWindow(AgentProduct::CopyClass()), nullptr) << what;
    const DWORD oldPid = CopyPid();

    const kit::Outcome out = RunShot(p, [&](const std::string& text) {
      // The user closes the product when asked to; the box then goes on.
      if (text.find("Please close") != std::string::npos) product.Stop();
      return size_t(0);
    });
    ASSERT_EQ(p.LogCount("PerformAutoUpdate() - END    Result=TRUE"), 1u) << what << "\n" << p.Log();

    // The engine ran as the agent's update, told where the .info is.
    const kit::EngineReport engine = kit::ReadEngineReport(target);
    ASSERT_TRUE(engine.ran) << what;
    EXPECT_NE(engine.commandLine.find("/OriginalInfoFile=\"" + p.dir + "\\Product.info\""), std::string::npos)
        << what << ": " << engine.commandLine;
    EXPECT_NE(engine.commandLine.find("/AutoUpdateProg"), std::string::npos) << what << ": " << engine.commandLine;
    EXPECT_EQ(VersionOf(p), "6") << what;
    EXPECT_FALSE(kit::Exists(p.dir + "\\Product_v6.exe")) << what << ": the update file is deleted";

    const std::string record = kit::ReadAll(product.record);
    if (*r.record) {
      EXPECT_NE(record.find(r.record), std::string::npos) << what << ": " << record;
    }
    size_t closeBoxes = 0;
    std::string finish;
    for (const std::string& b : out.boxes) {
      if (b.find("Please close") != std::string::npos) ++closeBoxes;
      else finish = b;
    }
    EXPECT_EQ(closeBoxes > 0, r.closeBox) << what;
    if (*r.finishBox) {
      EXPECT_NE(finish.find(r.finishBox), std::string::npos) << what << ": " << finish;
    } else {
      EXPECT_EQ(finish, "") << what;
    }

    if (std::string(r.method) == "Don't Shut Down") {
      EXPECT_TRUE(product.child->Wait(0) == STILL_ACTIVE) << what << ": the product was left running";
    } else if (r.restarted) {
      // Started again without switches, it records into the same file.
      EXPECT_TRUE(kit::WaitUntil([&] { return StartCount(product.record) == (*r.mode ? 2u : 1u); }, kWait))
          << what << ": the product restarts";
      EXPECT_TRUE(product.Running()) << what;
    }

    // The agent replaces itself: a new copy runs and the old one has ended.
    EXPECT_NE(p.Log().find(".. WinExec - " + p.starter + " /_ZZ=99 /WAIT=10 /TRANSIENT="), std::string::npos)
        << what;
    EXPECT_TRUE(kit::WaitUntil([&] { return CopyPid() != 0 && CopyPid() != oldPid; }, kWait)) << what;
    const HANDLE old = OpenProcess(SYNCHRONIZE, FALSE, oldPid);
    EXPECT_TRUE(!old || WaitForSingleObject(old, kWait) == WAIT_OBJECT_0) << what << ": the old copy ends";
    if (old) CloseHandle(old);
    // A product that was not to be restarted did not come back on its own.
    if (!r.restarted && std::string(r.method) != "Don't Shut Down") {
      EXPECT_FALSE(product.Running()) << what;
      EXPECT_EQ(StartCount(product.record), *r.mode ? 1u : 0u) << what;
    }
    AgentProduct::StopCopy();
  }
}

// Runs that must not record the new version: the user says no before
// installing, the engine fails, the package belongs to another product.
TEST_F(AgentUpdate, UpdatesThatDoNotFinishKeepTheOldVersion) {
  const struct {
    const char* what;
    const char* token;
    const char* engineSwitches;
    const char* more;
    bool answerNo;
    bool engineRuns;
    bool fileStays;
    const char* box;  // the one box shown, "" for none; never the finish box
  } rows[] = {
      {"no before installing", kit::kAgentToken, "", "RequestConfirmationBeforeInstall=1\r\n", true, false, true,
       "Do you want to install it now?"},
      {"engine keeps its atom", kit::kAgentToken, "/keepatom", "", false, true, false, ""},
      {"other product's token", "SOMEONE-ELSE", "", "", false, false, false, "Bad Secret Token!"},
  };
  for (const auto& r : rows) {
    const std::string target = kit::FreshFolder("kvx update target");
    const std::string package = UpdatePackage(r.token, target, r.engineSwitches);
    Serve("Product_v6.exe", package);
    Serve("Product.info", UpdateInfo(int64_t(package.size()),
                                     std::string("ShutDownMethod=Using WM_CLOSE\r\nInformFinish=1\r\n") + r.more));
    AgentProduct p(ServedURL(), "");
    kit::WriteAll(p.dir + "\\Product.original", OriginalFor(p));
    RunningProduct product(p, "");
    ASSERT_EQ(p.Start(), 0u) << r.what;
    ASSERT_NE(kit::WaitWindow(AgentProduct::CopyClass()), nullptr) << r.what;

    const kit::Outcome out = RunShot(p, [&](const std::string&) { return size_t(r.answerNo ? 1 : 0); });
    ASSERT_EQ(p.LogCount("PerformAutoUpdate() - END    Result=FALSE"), 1u) << r.what << "\n" << p.Log();
    EXPECT_EQ(VersionOf(p), "5") << r.what;
    EXPECT_EQ(kit::ReadEngineReport(target).ran, r.engineRuns) << r.what;
    EXPECT_EQ(kit::Exists(p.dir + "\\Product_v6.exe"), r.fileStays) << r.what;
    if (*r.box) {
      ASSERT_EQ(out.boxes.size(), 1u) << r.what;
      EXPECT_NE(out.boxes[0].find(r.box), std::string::npos) << r.what << ": " << out.boxes[0];
    } else {
      EXPECT_TRUE(out.boxes.empty()) << r.what << ": " << (out.boxes.empty() ? "" : out.boxes[0]);
    }
    EXPECT_EQ(p.LogCount(".. ReStartAutoUpdateExe()"), 0u) << r.what << ": a failed update keeps the agent";
  }
}

// The questions before the download and before installing, as asked or told,
// and an update run in the background, through the agent's own update run.
TEST_F(AgentUpdate, QuestionsBeforeDownloadAndInstallAndTheBackgroundRun) {
  const struct {
    const char* what;
    const char* more;
    std::vector<size_t> answers;  // per box: 0 the first button (Yes or OK), 1 No
    std::vector<const char*> boxes;
    bool result;
    const char* show;  // the engine's show mode, "" when it did not run
  } rows[] = {
      {"no before the download", "RequestConfirmationBeforeDownload=1\r\n", {1},
       {"Do you want to download and install it now?"}, false, ""},
      {"yes before both", "RequestConfirmationBeforeDownload=1\r\nRequestConfirmationBeforeInstall=1\r\n", {0, 0},
       {"Do you want to download it now?", "Do you want to install it now?"}, true, "1"},
      {"told before both, in the background",
       "RequestConfirmationBeforeDownload=1\r\nRequestConfirmationBeforeDownloadForce=1\r\n"
       "RequestConfirmationBeforeInstall=1\r\nRequestConfirmationBeforeInstallForce=1\r\nBackgroundUpdate=1\r\n",
       {0, 0}, {"It will now be downloaded.", "has been downloaded and will now be installed."}, true, "0"},
  };
  for (const auto& r : rows) {
    const std::string target = kit::FreshFolder("kvx update target");
    const std::string package = UpdatePackage(kit::kAgentToken, target, "");
    Serve("Product_v6.exe", package);
    Serve("Product.info", UpdateInfo(int64_t(package.size()), std::string("ShutDownMethod=Don't Shut Down\r\n") + r.more));
    AgentProduct p(ServedURL(), "");
    kit::WriteAll(p.dir + "\\Product.original", OriginalFor(p));
    ASSERT_EQ(p.Start(), 0u) << r.what;
    ASSERT_NE(kit::WaitWindow(AgentProduct::CopyClass()), nullptr) << r.what;

    size_t asked = 0;
    const kit::Outcome out = RunShot(p, [&](const std::string&) {
      return asked < r.answers.size() ? r.answers[asked++] : size_t(0);
    });
    ASSERT_EQ(p.LogCount(std::string("PerformAutoUpdate() - END    Result=") + (r.result ? "TRUE" : "FALSE")), 1u)
        << r.what << "\n" << p.Log();
    ASSERT_EQ(out.boxes.size(), r.boxes.size()) << r.what;
    for (size_t i = 0; i < r.boxes.size(); ++i)
      EXPECT_NE(out.boxes[i].find(r.boxes[i]), std::string::npos) << r.what << ": " << out.boxes[i];
    const kit::EngineReport engine = kit::ReadEngineReport(target);
    EXPECT_EQ(engine.ran ? engine.show : "", r.show) << r.what;
    EXPECT_EQ(VersionOf(p), r.result ? "6" : "5") << r.what;
    // A "no" before the download fetches nothing.
    if (!r.result) {
      EXPECT_FALSE(kit::Exists(p.dir + "\\Product_v6.exe")) << r.what;
    }
    AgentProduct::StopCopy();
  }
}

// Names from the .info that would delete or replace the product's files, or
// a program on a share: the release is refused at the first stage, with the
// key in the run log, and every file of the product is still there. A plain
// name that begins like the product's files goes on, and its download
// removes only itself.
TEST_F(AgentUpdate, AReleaseNamingWhatItMustNotIsRefused) {
  // Any name is served, as the same page: the old agent fetched it.
  const std::string url = kit::TestServerURL("page200");
  const int32_t size = HTTP_GetFileSize(url + "/any");
  ASSERT_GT(size, 0);
  const struct {
    const char* what;
    std::string info;
    const char* refusal;  // nullptr: the release goes on, and its file is a page
  } rows[] = {
      {"every file", kit::InfoText(6, 2, url, "*", size), "NameOfUpdateFile=* - not a plain file name"},
      {"the product's name", kit::InfoText(6, 6, url, "Product", size), nullptr},
      {"the .original", kit::InfoText(6, 3, url, "Product.original", size),
       "NameOfUpdateFile=Product.original - one of the agent's own files"},
      {"the agent file as notice",
       kit::InfoText(6, 4, url, "", 0) + "[General]\r\nAutoInform=1\r\n[AutoInform]\r\nNameOfInformFile=Product_AU.exe\r\n" +
           "SizeOfInformFile=" + IntToText(size) + "\r\n",
       "NameOfInformFile=Product_AU.exe - one of the agent's own files"},
      {"a program on a share",
       kit::InfoText(6, 5, url, "Product_v6.exe", size) + "RunningProcess=\\\\server\\share\\Product.exe\r\n",
       "RunningProcess=\\\\server\\share\\Product.exe - not a full local path"},
  };
  AgentProduct p(ServedURL(), "");
  kit::WriteAll(p.dir + "\\Product.original", OriginalFor(p));
  kit::WriteAll(p.dir + "\\Product.exe", "the product");
  kit::WriteAll(p.dir + "\\Product.dat", "its data");
  ASSERT_EQ(p.Start(), 0u);
  ASSERT_NE(kit::WaitWindow(AgentProduct::CopyClass()), nullptr);
  const std::string agentFile = kit::ReadAll(p.starter);
  size_t shots = 0, refusals = 0;
  for (const auto& r : rows) {
    Serve("Product.info", r.info);
    CheckNow();
    kit::Outcome out;
    ASSERT_TRUE(kit::WaitUntil([&] {
      kit::AnswerOpenBox(kit::FirstButton, out);
      return p.LogCount("GetOkToPerformAU = ") > shots;
    }, kWait)) << r.what;
    ++shots;
    // Had the release gone on, its run would have come to its end.
    if (p.LogCount("GetOkToPerformAU = 6") > 0)
      kit::WaitUntil([&] {
        kit::AnswerOpenBox(kit::FirstButton, out);
        return p.LogCount("PerformAutoUpdate() - END") + p.LogCount("PerformAutoInform() - END") > 0;
      }, kWait);
    if (r.refusal) {
      EXPECT_NE(p.Log().find("Release refused: " + std::string(r.refusal)), std::string::npos)
          << r.what << "\n" << p.Log();
      EXPECT_EQ(p.LogCount("GetOkToPerformAU = 0 - "), ++refusals) << r.what;
      EXPECT_TRUE(out.boxes.empty()) << r.what << ": " << (out.boxes.empty() ? "" : out.boxes[0]);
    } else {
      EXPECT_EQ(p.LogCount("PerformAutoUpdate() - END    Result=FALSE"), 1u) << r.what << "\n" << p.Log();
      ASSERT_EQ(out.boxes.size(), 1u) << r.what;
      EXPECT_NE(out.boxes[0].find("404 File Not Found"), std::string::npos) << r.what << ": " << out.boxes[0];
      EXPECT_FALSE(kit::Exists(p.dir + "\\Product")) << r.what;
      EXPECT_TRUE(kit::Exists(p.dir + "\\Product.info")) << r.what;
    }
    EXPECT_EQ(VersionOf(p), "5") << r.what;
    EXPECT_EQ(kit::ReadAll(p.dir + "\\Product.exe"), "the product") << r.what;
    EXPECT_EQ(kit::ReadAll(p.dir + "\\Product.dat"), "its data") << r.what;
    EXPECT_TRUE(kit::ReadAll(p.starter) == agentFile) << r.what << ": the agent file was replaced";
    EXPECT_TRUE(kit::Exists(p.copy)) << r.what;
    EXPECT_FALSE(kit::Exists(p.dir + "\\Product_v6.exe")) << r.what;
  }
  EXPECT_EQ(p.LogCount("Download START: " + url), 1u) << "nothing of a refused release is fetched";
}

// The notice: the text after the fourth '|', a button only for a web link,
// the close box counts as shown, and a local program is never opened.
TEST_F(AgentUpdate, NoticeShowsItsTextAndRecordsTheRelease) {
  AgentProduct p(ServedURL(), "");
  kit::WriteAll(p.dir + "\\Product.original", OriginalFor(p));
  ASSERT_EQ(p.Start(), 0u);
  ASSERT_NE(kit::WaitWindow(AgentProduct::CopyClass()), nullptr);
  const std::string planted = kit::TempFolder("") + "kvx.exe";  // the sample engine, which leaves a mark when run
  DeleteFileA(kit::PlantedMark().c_str());

  const struct {
    const char* what;
    std::string text;
    std::string link;
    bool dialog;
    bool button;
    const char* version;  // VersionOriginal afterwards
  } rows[] = {
      {"web link", "Hello|there", "http://127.0.0.1/news", true, true, "6"},
      {"no link", "Plain news", "", true, false, "6"},
      {"local program", "Look here", planted, true, false, "6"},
      {"local program, no text", "", planted, false, false, "5"},
      // An unsigned release's text is never read as rich text.
      {"rich text, unsigned", "{\\rtf1\\ansi Plain {\\b bold}}", "", true, false, "6"},
  };
  size_t shots = 0;
  for (const auto& r : rows) {
    const std::string notice = "x|" + EncodeToken(kit::kAgentToken, 3) + "|a|b|" + r.text;
    Serve("notice.txt", notice);
    Serve("Product.info", kit::InfoText(6, 2, ServedURL(), "", 0) + "[General]\r\nAutoInform=1\r\n[AutoInform]\r\n" +
                              "NameOfInformFile=notice.txt\r\nSizeOfInformFile=" + IntToText(int64_t(notice.size())) +
                              "\r\nDownloadURL_INFORM=" + r.link + "\r\n");
    kit::WriteAll(p.dir + "\\Product.original", OriginalFor(p));
    CheckNow();
    ++shots;
    if (r.dialog) {
      // Shown only once its controls and text are in place.
      HWND dialog = nullptr;
      ASSERT_TRUE(kit::WaitUntil([&] { return IsWindowVisible(dialog = FindWindowA("KRichEditBox", nullptr)); }, kWait))
          << r.what;
      // GetWindowText does not ask a control of another process; the message does.
      char text[512] = "";
      DWORD_PTR got = 0;
      SendMessageTimeoutA(FindWindowExA(dialog, nullptr, "RICHEDIT", nullptr), WM_GETTEXT, sizeof text,
                          reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 30000, &got);
      EXPECT_EQ(std::string(text), r.text) << r.what;
      EXPECT_EQ(FindWindowExA(dialog, nullptr, "Button", nullptr) != nullptr, r.button) << r.what;
      EXPECT_EQ(VersionOf(p), "5") << r.what << ": recorded only once shown";
      PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    ASSERT_TRUE(p.WaitLog("PerformAutoInform() - END ", shots, kWait)) << r.what;
    EXPECT_EQ(VersionOf(p), r.version) << r.what;
  }
  EXPECT_EQ(p.LogCount("link ignored, not a web page"), 2u);
  EXPECT_FALSE(kit::Exists(kit::PlantedMark())) << "a local program was started";
}

}  // namespace
