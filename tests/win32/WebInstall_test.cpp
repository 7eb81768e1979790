// Web installers made by the builder, end to end: the package comes from
// nginx or from the fault-injecting server, or lies beside the installer.
#include <gtest/gtest.h>
#include <windows.h>

#include "tests/win32/WebKit.h"

namespace {

bool Requested(const std::string& name) { return PosCI("/" + name, kit::WebRequests()) > 0; }

// Runs the installer and watches its main window: whether it was shown and
// which texts its status line showed.
struct Watched {
  kit::Outcome outcome;
  std::vector<std::string> statusTexts;
};

Watched RunWatched(const std::string& command, const std::string& exe, const kit::Answerer& answer = kit::FirstButton,
                   const std::function<void(HWND main)>& onShown = nullptr) {
  Watched w;
  kit::Child stub(command);
  if (!stub.Started()) return w;
  bool told = false;
  for (const DWORD start = GetTickCount(); GetTickCount() - start < 240000;) {
    const HWND main = FindWindowA(exe.c_str(), nullptr);
    if (main && IsWindowVisible(main)) {
      w.outcome.windowShown = true;
      if (const HWND label = FindWindowExA(main, nullptr, "Static", nullptr)) {
        char text[256] = {};
        GetWindowTextA(label, text, sizeof text);
        if (*text && (w.statusTexts.empty() || w.statusTexts.back() != text)) w.statusTexts.push_back(text);
      }
      if (onShown && !told) {
        told = true;
        onShown(main);
      }
    }
    kit::AnswerOpenBox(answer, w.outcome);
    if ((w.outcome.exitCode = stub.Wait(20)) != STILL_ACTIVE) break;
  }
  return w;
}

bool Has(const std::vector<std::string>& texts, const std::string& text) {
  for (const std::string& t : texts)
    if (t == text) return true;
  return false;
}

}  // namespace

TEST(WebInstall, DownloadsFromNginxComparesTokensAndInstalls) {
  REQUIRE_WEB_SERVERS();
  const std::string dir = kit::FreshFolder("web_nginx");
  const kit::WebInstaller w = kit::MakeWebInstaller(dir, kit::NginxURL(), "ng_pkg.exe", "secret-1");
  ASSERT_FALSE(w.exe.empty());
  ASSERT_TRUE(kit::Publish(w, "ng_pkg.exe"));
  DeleteFileA(kit::TempFile("ng_pkg.exe").c_str());

  const kit::Outcome run = kit::RunSetup("\"" + w.exe + "\" /lang=en /mode=web", w.exe);
  EXPECT_EQ(run.exitCode, 7u);
  EXPECT_TRUE(run.boxes.empty()) << run.boxes[0];
  const kit::EngineReport engine = kit::ReadEngineReport(w.target);
  ASSERT_TRUE(engine.ran);
  EXPECT_GT(PosCI("kavrix-sample-engine.exe\" /lang=en /mode=web /target=", engine.commandLine) +
                PosCI("kavrix-sample-engine.exe /lang=en /mode=web /target=", engine.commandLine),
            0)
      << engine.commandLine;
  EXPECT_GT(PosCI("/OriginExe=\"" + w.exe + "\"", engine.commandLine), 0) << engine.commandLine;
  EXPECT_FALSE(kit::Exists(kit::TempFile("ng_pkg.exe")));  // the download is deleted
  EXPECT_TRUE(kit::PartFiles("ng_pkg.exe").empty());
  EXPECT_FALSE(kit::Exists(kit::SetupTempOf(w.exe)));
}

TEST(WebInstall, SlowDownloadShowsTheWindowAndTheStatusTexts) {
  REQUIRE_WEB_SERVERS();
  const std::string dir = kit::FreshFolder("web_status");
  const kit::WebInstaller w = kit::MakeWebInstaller(dir, kit::TestServerURL("slow"), "st_pkg.exe", "secret-2");
  ASSERT_FALSE(w.exe.empty());
  ASSERT_TRUE(kit::Publish(w, "st_pkg.exe"));
  const Watched run = RunWatched("\"" + w.exe + "\"", w.exe);
  EXPECT_EQ(run.outcome.exitCode, 7u);
  EXPECT_TRUE(run.outcome.windowShown);
  EXPECT_TRUE(Has(run.statusTexts, "Downloading File...")) << run.statusTexts.size();
  EXPECT_TRUE(Has(run.statusTexts, "Extracting Files..."));
  EXPECT_TRUE(kit::ReadEngineReport(w.target).ran);
}

TEST(WebInstall, PackageBesideTheInstallerIsUsedUnlessAlwaysDownload) {
  REQUIRE_WEB_SERVERS();
  for (bool always : {false, true}) {
    SCOPED_TRACE(always ? "always" : "beside");
    const std::string name = always ? "al_pkg.exe" : "bs_pkg.exe";
    const std::string dir = kit::FreshFolder(always ? "web_always" : "web_beside");
    // The served copy and the one beside the installer are the same package.
    // The installer asks before a download; a package at hand needs no question.
    const std::string options =
        std::string("\"Package.AskDownload=1\" \"Download.Always=") + (always ? "1" : "0") + "\"";
    const kit::WebInstaller w = kit::MakeWebInstaller(dir, kit::TestServerURL("files"), name, "secret-3", options);
    ASSERT_FALSE(w.exe.empty());
    ASSERT_TRUE(CopyFileA(w.package.c_str(), (kit::WebRoot() + "\\" + name).c_str(), FALSE));
    const kit::Outcome run = kit::RunSetup("\"" + w.exe + "\"", w.exe);  // answers Yes
    EXPECT_EQ(run.exitCode, 7u);
    ASSERT_EQ(run.boxes.size(), always ? 1u : 0u);
    if (always) {
      EXPECT_GT(PosCI("INTERNET DOWNLOAD", run.boxes[0]), 0) << run.boxes[0];
    }
    EXPECT_TRUE(kit::ReadEngineReport(w.target).ran);
    EXPECT_EQ(Requested(name), always);
    EXPECT_TRUE(kit::Exists(w.package));  // never deleted
    EXPECT_FALSE(kit::Exists(kit::TempFile(name)));
  }
}

TEST(WebInstall, FailuresAreShownAndNothingRuns) {
  REQUIRE_WEB_SERVERS();
  struct Row {
    const char* mode;
    const char* box;   // text the one box contains
    bool wrongToken;   // the served package belongs to another installer
    bool partLeft;     // a part file stays in the temp folder
  } rows[] = {
      {"files", "Bad Secret Token!", true, false},
      {"missing", "404 File Not Found...", false, false},
      {"page200", "404 File Not Found...", false, false},
      {"zero", " --- File Not Found !", false, false},
      {"cut", "f_cut.exe --- Error downloading file", false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    const std::string name = std::string("f_") + r.mode + ".exe";
    const std::string dir = kit::FreshFolder(std::string("web_fail_") + r.mode);
    const kit::WebInstaller w = kit::MakeWebInstaller(dir, kit::TestServerURL(r.mode), name, "secret-4");
    ASSERT_FALSE(w.exe.empty());
    if (r.wrongToken) {
      const kit::WebInstaller other =
          kit::MakeWebInstaller(kit::FreshFolder("web_fail_other"), kit::TestServerURL(r.mode), name, "another");
      ASSERT_TRUE(kit::Publish(other, name));
      DeleteFileA(w.package.c_str());  // not beside the installer either
    } else {
      ASSERT_TRUE(kit::Publish(w, name));
    }
    for (const std::string& p : kit::PartFiles(name)) DeleteFileA(p.c_str());
    const kit::Outcome run = kit::RunSetup("\"" + w.exe + "\"", w.exe);
    EXPECT_EQ(run.exitCode, 0u);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_GT(PosCI(r.box, run.boxes[0]), 0) << run.boxes[0];
    if (std::string(r.mode) == "zero") {
      EXPECT_GT(PosCI(kit::TestServerURL("zero") + "/" + name, run.boxes[0]), 0) << run.boxes[0];
    }
    EXPECT_FALSE(kit::ReadEngineReport(w.target).ran);
    EXPECT_FALSE(kit::Exists(kit::TempFile(name)));
    EXPECT_EQ(!kit::PartFiles(name).empty(), r.partLeft);
  }
}

TEST(WebInstall, CloseRequestDuringASlowDownloadAborts) {
  REQUIRE_WEB_SERVERS();
  const std::string dir = kit::FreshFolder("web_abort");
  const kit::WebInstaller w =
      kit::MakeWebInstaller(dir, kit::TestServerURL("slow"), "ab_pkg.exe", "secret-5", "", 3 << 20);
  ASSERT_FALSE(w.exe.empty());
  ASSERT_TRUE(kit::Publish(w, "ab_pkg.exe"));
  for (const std::string& p : kit::PartFiles("ab_pkg.exe")) DeleteFileA(p.c_str());
  const Watched run = RunWatched("\"" + w.exe + "\"", w.exe, kit::FirstButton, [&](HWND main) {
    // Once some bytes are in, ask the window to close as a user would.
    kit::WaitUntil([] {
      const std::vector<std::string> parts = kit::PartFiles("ab_pkg.exe");
      return !parts.empty() && kit::ReadAll(parts[0]).size() > 50000;
    });
    PostMessageA(main, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(run.outcome.exitCode, 0u);
  ASSERT_EQ(run.outcome.boxes.size(), 1u);
  EXPECT_GT(PosCI("Download Aborted", run.outcome.boxes[0]), 0) << run.outcome.boxes[0];
  const std::vector<std::string> parts = kit::PartFiles("ab_pkg.exe");
  ASSERT_EQ(parts.size(), 1u);
  const std::string kept = kit::ReadAll(parts[0]);
  const std::string served = kit::ReadAll(kit::WebRoot() + "\\ab_pkg.exe");
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), served.size());
  EXPECT_TRUE(kept == served.substr(0, kept.size()));
  EXPECT_FALSE(kit::ReadEngineReport(w.target).ran);
}

TEST(WebInstall, QuestionShowsTheSizeAndHideAsksNothingButShowsErrors) {
  REQUIRE_WEB_SERVERS();
  const std::string dir = kit::FreshFolder("web_ask");
  // A package of one to ten million bytes has a seven-digit size, which is
  // put to 5,242,880 in the installer's download record.
  const kit::WebInstaller w = kit::MakeWebInstaller(dir, kit::TestServerURL("zero"), "q_pkg.exe", "secret-6",
                                                    "\"Package.AskDownload=1\"", 2 << 20);
  ASSERT_FALSE(w.exe.empty());
  const std::string size = std::to_string(kit::ReadAll(w.package).size());
  ASSERT_EQ(size.size(), 7u);
  ASSERT_TRUE(kit::Publish(w, "q_pkg.exe"));
  std::string exe = kit::ReadAll(w.exe);
  const size_t at = exe.find("|" + size + "|");
  ASSERT_NE(at, std::string::npos);
  exe.replace(at + 1, 7, "5242880");
  ASSERT_TRUE(kit::WriteAll(w.exe, exe));

  // No: nothing is downloaded and nothing more is shown.
  const kit::Outcome no = kit::RunSetup("\"" + w.exe + "\"", w.exe, [](const std::string&) { return size_t(1); });
  EXPECT_EQ(no.exitCode, 0u);
  ASSERT_EQ(no.boxes.size(), 1u);
  EXPECT_GT(PosCI("Size: 5.00 MB", no.boxes[0]), 0) << no.boxes[0];
  EXPECT_FALSE(Requested("q_pkg.exe"));

  // /hide: no question, no window, but the server's empty answer is reported.
  const Watched hidden = RunWatched("\"" + w.exe + "\" /hide", w.exe);
  EXPECT_EQ(hidden.outcome.exitCode, 0u);
  EXPECT_FALSE(hidden.outcome.windowShown);
  ASSERT_EQ(hidden.outcome.boxes.size(), 1u);
  EXPECT_GT(PosCI(" --- File Not Found !", hidden.outcome.boxes[0]), 0) << hidden.outcome.boxes[0];
  EXPECT_TRUE(Requested("q_pkg.exe"));
}
