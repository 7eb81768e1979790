// Web installers made by the builder, end to end: the package comes from
// nginx or from the fault-injecting server, or lies beside the installer.
#include <gtest/gtest.h>
#include <windows.h>

#include "tests/win32/WebKit.h"

namespace {

// PosCI gives a position above zero only when the text is found. So this is true when any logged
// request path contains "/name", including requests from earlier tests.
bool Requested(const std::string& name) { return PosCI("/" + name, kit::WebRequests()) > 0; }

// Runs the installer and watches its main window: whether it was shown and
// which texts its status line showed.
struct Watched {
  // Filled in as the run goes. windowShown stays false if the main window was never visible.
  kit::Outcome outcome;
  // Holds the distinct consecutive texts of the status label, in the order seen. A text seen on
  // several polls in a row is stored once.
  std::vector<std::string> statusTexts;
};

// Polls every 20 ms for up to 240000 ms (four minutes) and stops as soon as the installer exits.
// The main window is looked up with exe as its class name. onShown runs once, on this thread, the
// first time the window is visible, so polling pauses while it works. If the child never starts,
// an empty Watched comes back.
Watched RunWatched(const std::string& command, const std::string& exe, const kit::Answerer& answer = kit::FirstButton,
                   const std::function<void(HWND main)>& onShown = nullptr) {
  Watched w;
  kit::Child stub(command);
  if (!stub.Started()) return w;
  bool told = false;
  // GetTickCount differences are unsigned, so the timeout still holds if the counter wraps during
  // the run.
  for (const DWORD start = GetTickCount(); GetTickCount() - start < 240000;) {
    const HWND main = FindWindowA(exe.c_str(), nullptr);
    if (main && IsWindowVisible(main)) {
      w.outcome.windowShown = true;
      if (const HWND label = FindWindowExA(main, nullptr, "Static", nullptr)) {
        char text[256] = {};
        GetWindowTextA(label, text, sizeof text);
        // Only the first Static child is read. An empty text, or one equal to the last stored
        // text, is skipped.
        if (*text && (w.statusTexts.empty() || w.statusTexts.back() != text)) w.statusTexts.push_back(text);
      }
      if (onShown && !told) {
        told = true;
        onShown(main);
      }
    }
    // Any message box open at this moment is answered, so a question cannot stall the loop until
    // the timeout.
    kit::AnswerOpenBox(answer, w.outcome);
    // Wait returns STILL_ACTIVE while the installer runs. Any other value is its exit code and
    // ends the loop.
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
  // Removing any leftover download first means the check after the run proves the installer
  // deleted its own copy.
  DeleteFileA(kit::TempFile("ng_pkg.exe").c_str());

  const kit::Outcome run = kit::RunSetup("\"" + w.exe + "\" /lang=en /mode=web", w.exe);
  // 7 is the exit code the builder gives the sample engine (/exitcode=7), so it shows the
  // installer passed the engine's code through.
  EXPECT_EQ(run.exitCode, 7u);
  EXPECT_TRUE(run.boxes.empty()) << run.boxes[0];
  const kit::EngineReport engine = kit::ReadEngineReport(w.target);
  ASSERT_TRUE(engine.ran);
  // The engine path may be quoted or not. The sum of both positions is above zero if either form
  // appears.
  EXPECT_GT(PosCI("kavrix-sample-engine.exe\" /lang=en /mode=web /target=", engine.commandLine) +
                PosCI("kavrix-sample-engine.exe /lang=en /mode=web /target=", engine.commandLine),
            0)
      << engine.commandLine;
  // The engine learns which installer started it through /OriginExe with the quoted path.
  EXPECT_GT(PosCI("/OriginExe=\"" + w.exe + "\"", engine.commandLine), 0) << engine.commandLine;
  EXPECT_FALSE(kit::Exists(kit::TempFile("ng_pkg.exe")));  // the download is deleted
  EXPECT_TRUE(kit::PartFiles("ng_pkg.exe").empty());
  EXPECT_FALSE(kit::Exists(kit::SetupTempOf(w.exe)));
}

TEST(WebInstall, SlowDownloadShowsTheWindowAndTheStatusTexts) {
  REQUIRE_WEB_SERVERS();
  const std::string dir = kit::FreshFolder("web_status");
  // The slow mode keeps the download going long enough for the polling to catch both status texts.
  const kit::WebInstaller w = kit::MakeWebInstaller(dir, kit::TestServerURL("slow"), "st_pkg.exe", "secret-2");
  ASSERT_FALSE(w.exe.empty());
  ASSERT_TRUE(kit::Publish(w, "st_pkg.exe"));
  const Watched run = RunWatched("\"" + w.exe + "\"", w.exe);
  EXPECT_EQ(run.outcome.exitCode, 7u);
  EXPECT_TRUE(run.outcome.windowShown);
  // Streaming the list size helps tell an empty list from a text that was missed.
  EXPECT_TRUE(Has(run.statusTexts, "Downloading File...")) << run.statusTexts.size();
  EXPECT_TRUE(Has(run.statusTexts, "Extracting Files..."));
  EXPECT_TRUE(kit::ReadEngineReport(w.target).ran);
}

TEST(WebInstall, PackageBesideTheInstallerIsUsedUnlessAlwaysDownload) {
  REQUIRE_WEB_SERVERS();
  // With false, the package beside the installer is used as it is. With true, Download.Always
  // forces a download anyway.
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
    // The package is copied, not published, because Publish moves the file and this test needs it
    // both served and beside the installer.
    ASSERT_TRUE(CopyFileA(w.package.c_str(), (kit::WebRoot() + "\\" + name).c_str(), FALSE));
    const kit::Outcome run = kit::RunSetup("\"" + w.exe + "\"", w.exe);  // answers Yes
    EXPECT_EQ(run.exitCode, 7u);
    // Only the forced download asks the question; with the package beside and no forced download,
    // no box appears.
    ASSERT_EQ(run.boxes.size(), always ? 1u : 0u);
    if (always) {
      EXPECT_GT(PosCI("INTERNET DOWNLOAD", run.boxes[0]), 0) << run.boxes[0];
    }
    EXPECT_TRUE(kit::ReadEngineReport(w.target).ran);
    // The server log holds a request for this name only when the download was forced.
    EXPECT_EQ(Requested(name), always);
    EXPECT_TRUE(kit::Exists(w.package));  // never deleted
    EXPECT_FALSE(kit::Exists(kit::TempFile(name)));
  }
}

TEST(WebInstall, FailuresAreShownAndNothingRuns) {
  REQUIRE_WEB_SERVERS();
  // Each row gives a server mode, the text expected in the single error box, and what that mode
  // leaves behind.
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
      // No length and no end: stopped at the size the installer's record names.
      {"endless", "f_endless.exe --- File too large (more than", false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    // Each mode gets its own package name, so part files and log lines from one row cannot match
    // another.
    const std::string name = std::string("f_") + r.mode + ".exe";
    const std::string dir = kit::FreshFolder(std::string("web_fail_") + r.mode);
    const kit::WebInstaller w = kit::MakeWebInstaller(dir, kit::TestServerURL(r.mode), name, "secret-4");
    ASSERT_FALSE(w.exe.empty());
    // For the wrong token, another installer's package (token "another") is served under this
    // name. This installer's own package is removed, so it has to download.
    if (r.wrongToken) {
      const kit::WebInstaller other =
          kit::MakeWebInstaller(kit::FreshFolder("web_fail_other"), kit::TestServerURL(r.mode), name, "another");
      ASSERT_TRUE(kit::Publish(other, name));
      DeleteFileA(w.package.c_str());  // not beside the installer either
    } else {
      ASSERT_TRUE(kit::Publish(w, name));
    }
    // Part files from earlier runs are cleared, so partLeft reflects only this run.
    for (const std::string& p : kit::PartFiles(name)) DeleteFileA(p.c_str());
    const kit::Outcome run = kit::RunSetup("\"" + w.exe + "\"", w.exe);
    // Exit code 0 shows the engine never ran, because a run would have returned 7.
    EXPECT_EQ(run.exitCode, 0u);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_GT(PosCI(r.box, run.boxes[0]), 0) << run.boxes[0];
    if (std::string(r.mode) == "zero") {
      // For the empty answer, the box must also name the full URL that was tried.
      EXPECT_GT(PosCI(kit::TestServerURL("zero") + "/" + name, run.boxes[0]), 0) << run.boxes[0];
    }
    EXPECT_FALSE(kit::ReadEngineReport(w.target).ran);
    EXPECT_FALSE(kit::Exists(kit::TempFile(name)));
    // Only the cut download keeps its part file; every other failure leaves none.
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
  // The callback runs when the window first shows. It blocks the watch loop until the part file
  // passes 50000 bytes, then posts WM_CLOSE.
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
  // Exactly one part file stays, and it must be a prefix of the served file, so a later run could
  // resume from it.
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
  // The size sits between | marks in the exe's download record. Replacing exactly 7 digits with 7
  // digits keeps the file's length and every offset in it.
  const size_t at = exe.find("|" + size + "|");
  ASSERT_NE(at, std::string::npos);
  exe.replace(at + 1, 7, "5242880");
  ASSERT_TRUE(kit::WriteAll(w.exe, exe));

  // No: nothing is downloaded and nothing more is shown.
  const kit::Outcome no = kit::RunSetup("\"" + w.exe + "\"", w.exe, [](const std::string&) { return size_t(1); });
  EXPECT_EQ(no.exitCode, 0u);
  ASSERT_EQ(no.boxes.size(), 1u);
  // 5242880 / 1048576 is exactly 5, shown with two decimals.
  EXPECT_GT(PosCI("Size: 5.00 MB", no.boxes[0]), 0) << no.boxes[0];
  EXPECT_FALSE(Requested("q_pkg.exe"));

  // /hide: no question, no window, but the server's empty answer is reported.
  const Watched hidden = RunWatched("\"" + w.exe + "\" /hide", w.exe);
  EXPECT_EQ(hidden.outcome.exitCode, 0u);
  EXPECT_FALSE(hidden.outcome.windowShown);
  ASSERT_EQ(hidden.outcome.boxes.size(), 1u);
  EXPECT_GT(PosCI(" --- File Not Found !", hidden.outcome.boxes[0]), 0) << hidden.outcome.boxes[0];
  // /hide skips the question, so this time the package was requested.
  EXPECT_TRUE(Requested("q_pkg.exe"));
}

TEST(WebInstall, ACutDownloadResumesOnTheNextRun) {
  REQUIRE_WEB_SERVERS();
  const std::string dir = kit::FreshFolder("web_resume");
  const kit::WebInstaller w =
      kit::MakeWebInstaller(dir, kit::TestServerURL("cut"), "rs_pkg.exe", "secret-7", "", 2 << 20);
  ASSERT_FALSE(w.exe.empty());
  const std::string package = kit::ReadAll(w.package);
  ASSERT_TRUE(kit::Publish(w, "rs_pkg.exe"));
  for (const std::string& p : kit::PartFiles("rs_pkg.exe")) DeleteFileA(p.c_str());

  // The cut mode stops the first transfer part-way, which leaves a part file in the temp folder.
  const kit::Outcome cut = kit::RunSetup("\"" + w.exe + "\"", w.exe);
  ASSERT_EQ(cut.boxes.size(), 1u);
  EXPECT_GT(PosCI("rs_pkg.exe --- Error downloading file", cut.boxes[0]), 0) << cut.boxes[0];
  ASSERT_EQ(kit::PartFiles("rs_pkg.exe").size(), 1u);

  // The log length is taken here so that only the second run's requests are examined.
  const size_t before = kit::WebRequests().size();
  const kit::Outcome run = kit::RunSetup("\"" + w.exe + "\"", w.exe);
  EXPECT_EQ(run.exitCode, 7u);
  EXPECT_TRUE(run.boxes.empty()) << run.boxes[0];
  // The builder wrote data.bin as NoisyBytes with seed 11, so the installed copy must match byte
  // for byte after the resumed download.
  EXPECT_TRUE(kit::ReadAll(w.target + "\\data.bin") == kit::NoisyBytes(2 << 20, 11));
  // One request for the rest, and about half of the package sent.
  const std::vector<kit::Served> log = kit::WaitServed(before, "/rs_pkg.exe", 2);
  size_t gets = 0;
  for (const kit::Served& s : log) {
    if (s.method != "GET") continue;
    ++gets;
    // The single GET must ask for the rest, starting at half the package size, and receive 206
    // Partial Content. This means the cut run kept exactly the first half.
    EXPECT_EQ(s.range, "bytes=" + std::to_string(package.size() / 2) + "-");
    EXPECT_EQ(s.status, 206);
  }
  EXPECT_EQ(gets, 1u);
  // Only GET bodies are counted, so this allows about half the package plus a 5% margin.
  EXPECT_LE(kit::BodyBytes(log), package.size() * 55 / 100);
  // A completed resume removes both the part file and the temp download.
  EXPECT_TRUE(kit::PartFiles("rs_pkg.exe").empty());
  EXPECT_FALSE(kit::Exists(kit::TempFile("rs_pkg.exe")));
}

TEST(WebInstall, APackageChangedOnTheServerIsFetchedWhole) {
  REQUIRE_WEB_SERVERS();
  // The first release's download is cut and leaves its part file.
  const kit::WebInstaller first = kit::MakeWebInstaller(kit::FreshFolder("web_changed1"), kit::TestServerURL("cut"),
                                                        "ch_pkg.exe", "secret-8", "", 1 << 20);
  ASSERT_FALSE(first.exe.empty());
  ASSERT_TRUE(kit::Publish(first, "ch_pkg.exe"));
  for (const std::string& p : kit::PartFiles("ch_pkg.exe")) DeleteFileA(p.c_str());
  // The outcome is ignored here; only the part file this run leaves matters.
  kit::RunSetup("\"" + first.exe + "\"", first.exe);
  const std::vector<std::string> parts = kit::PartFiles("ch_pkg.exe");
  ASSERT_EQ(parts.size(), 1u);
  // A new release under the same name: its part file would be another one.
  const kit::WebInstaller second = kit::MakeWebInstaller(
      kit::FreshFolder("web_changed2"), kit::TestServerURL("files"), "ch_pkg.exe", "secret-8", "", (1 << 20) + 999);
  ASSERT_FALSE(second.exe.empty());
  ASSERT_TRUE(kit::Publish(second, "ch_pkg.exe"));

  const size_t before = kit::WebRequests().size();
  const kit::Outcome run = kit::RunSetup("\"" + second.exe + "\"", second.exe);
  EXPECT_EQ(run.exitCode, 7u);
  EXPECT_TRUE(run.boxes.empty()) << run.boxes[0];
  EXPECT_TRUE(kit::ReadAll(second.target + "\\data.bin") == kit::NoisyBytes((1 << 20) + 999, 11));
  const std::vector<kit::Served> log = kit::WaitServed(before, "/ch_pkg.exe", 2);
  // Exactly two requests are expected: the HEAD, then the full GET.
  ASSERT_EQ(log.size(), 2u);
  // The package body goes out exactly once: a HEAD, then one whole GET.
  EXPECT_EQ(log[0].method, "HEAD");
  // Range "-" means no Range header was sent, so the old part file was not resumed.
  EXPECT_EQ(log[1].range, "-");
  EXPECT_EQ(kit::BodyBytes(log), kit::ReadAll(kit::WebRoot() + "\\ch_pkg.exe").size());
  // The first release's stale part file is deleted, not kept next to the new download.
  EXPECT_FALSE(kit::Exists(parts[0]));
  EXPECT_TRUE(kit::PartFiles("ch_pkg.exe").empty());
}

TEST(WebInstall, PinnedInstallerRunsOnlyThePackageItWasMadeFor) {
  REQUIRE_WEB_SERVERS();
  const std::string dir = kit::FreshFolder("web_pin");
  const kit::WebInstaller w = kit::MakeWebInstaller(dir, kit::TestServerURL("files"), "pn_pkg.exe", "secret-9");
  ASSERT_FALSE(w.exe.empty());
  const std::string genuine = kit::ReadAll(w.package);
  // The pin is the SHA-256 of the genuine package, written into the installer's download record.
  ASSERT_TRUE(kit::PinWebInstaller(w.exe, kit::Sha256Hex(genuine)));
  // Another package with the same token and name: the token check passes it.
  const kit::WebInstaller other = kit::MakeWebInstaller(kit::FreshFolder("web_pin_other"), kit::TestServerURL("files"),
                                                        "pn_pkg.exe", "secret-9", "", 1000);
  ASSERT_FALSE(other.exe.empty());
  const std::string forged = kit::ReadAll(other.package);
  ASSERT_FALSE(forged == genuine);
  DeleteFileA(w.package.c_str());

  struct Row {
    const char* what;
    const std::string* served;  // on the server
    const std::string* beside;  // beside the installer
    bool runs;
  } rows[] = {
      {"genuine download", &genuine, nullptr, true},
      {"forged download", &forged, nullptr, false},
      {"forged beside", nullptr, &forged, false},
      {"genuine beside", nullptr, &genuine, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Every row starts from nothing: no installed target, no served or beside copy, and no part
    // file.
    DeleteTree(w.target, true);
    DeleteFileA((kit::WebRoot() + "\\pn_pkg.exe").c_str());
    DeleteFileA(w.package.c_str());
    for (const std::string& p : kit::PartFiles("pn_pkg.exe")) DeleteFileA(p.c_str());
    if (r.served) kit::WriteAll(kit::WebRoot() + "\\pn_pkg.exe", *r.served);
    if (r.beside) kit::WriteAll(w.package, *r.beside);
    const kit::Outcome run = kit::RunSetup("\"" + w.exe + "\"", w.exe);
    EXPECT_EQ(kit::ReadEngineReport(w.target).ran, r.runs);
    EXPECT_EQ(run.exitCode, r.runs ? 7u : 0u);
    if (r.runs) {
      EXPECT_TRUE(run.boxes.empty()) << run.boxes[0];
    } else {
      ASSERT_EQ(run.boxes.size(), 1u);
      // A refused package is reported through the hash check named in the single box.
      EXPECT_GT(PosCI("SHA-256", run.boxes[0]), 0) << run.boxes[0];
    }
    EXPECT_FALSE(kit::Exists(kit::TempFile("pn_pkg.exe")));  // a download is deleted either way
    // A package beside the installer is kept whether or not it passed, and nothing else puts one
    // there.
    EXPECT_EQ(kit::Exists(w.package), r.beside != nullptr);  // one found beside it never
  }

  // A pin that is not 64 hex digits refuses before anything is fetched.
  ASSERT_TRUE(kit::PinWebInstaller(w.exe, kit::Sha256Hex(genuine).substr(1)));
  kit::WriteAll(kit::WebRoot() + "\\pn_pkg.exe", genuine);
  const size_t before = kit::WebRequests().size();
  const kit::Outcome bad = kit::RunSetup("\"" + w.exe + "\"", w.exe);
  EXPECT_EQ(bad.exitCode, 0u);
  ASSERT_EQ(bad.boxes.size(), 1u);
  EXPECT_GT(PosCI("SHA-256", bad.boxes[0]), 0) << bad.boxes[0];
  // After the refusal, no request for the package reached the server.
  EXPECT_TRUE(kit::ServedSince(before, "/pn_pkg.exe").empty());
}

TEST(WebInstall, AProxyAskingForAPasswordIsNamed) {
  REQUIRE_WEB_SERVERS();
  const std::string dir = kit::FreshFolder("web_407");
  const kit::WebInstaller w = kit::MakeWebInstaller(dir, kit::TestServerURL("proxyauth"), "px_pkg.exe", "secret-10");
  ASSERT_FALSE(w.exe.empty());
  // The package is removed so the installer must download through the server, which answers 407.
  DeleteFileA(w.package.c_str());
  const kit::Outcome run = kit::RunSetup("\"" + w.exe + "\"", w.exe);
  EXPECT_EQ(run.exitCode, 0u);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_GT(PosCI("Proxy authentication required (407)", run.boxes[0]), 0) << run.boxes[0];
  EXPECT_FALSE(kit::Exists(kit::TempFile("px_pkg.exe")));
  // The failed download leaves neither a temp file nor a part file.
  EXPECT_TRUE(kit::PartFiles("px_pkg.exe").empty());
}
