// The update agent end to end: the starter and its hidden copy, switches
// relayed from later starts, a listener program, the schedule and the ladder.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>

#include "agent/StubUtil.h"
#include "package/PackTokens.h"
#include "tests/win32/AgentKit.h"
#include "tests/win32/DebugCapture.h"
#include "util/Dates.h"
#include "util/Text.h"
#include "util/Utils.h"

namespace {

using kit::AgentProduct;

// The served folder and the agent's URL for its .info.
std::string ServedInfoURL() { return kit::TestServerURL("files"); }
void ServeInfo(const std::string& text) { kit::WriteAll(kit::WebRoot() + "\\Product.info", text); }

using kit::ClearTestMode;
using kit::SetTestMode;

std::string IntOf(HWND w) { return IntToText(int64_t(reinterpret_cast<intptr_t>(w))); }

LRESULT Command(int32_t command, int32_t value) {
  DWORD_PTR result = 0;
  SendMessageTimeoutA(AgentProduct::CopyWindow(), 1125, WPARAM(command), LPARAM(value), SMTO_NORMAL, 30000, &result);
  return LRESULT(result);
}

class AgentRun : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_WEB_SERVERS();
    AgentProduct::StopCopy();
    ASSERT_EQ(AgentProduct::CopyWindow(), nullptr) << "an agent copy of an earlier test still runs";
    DeleteFileA(kit::PlantedMark().c_str());
    ClearTestMode();
  }
  void TearDown() override {
    AgentProduct::StopCopy();
    ClearTestMode();
    // No start went through a prefix of a path with a blank.
    EXPECT_FALSE(kit::Exists(kit::PlantedMark()));
  }
};

TEST_F(AgentRun, StarterLeavesAHiddenCopyThatAStopSwitchEnds) {
  ServeInfo(kit::InfoText(6, 2, "", "", 0));
  AgentProduct p(ServedInfoURL(), kit::OriginalText(-1));
  ASSERT_TRUE(p.made);
  EXPECT_EQ(p.Start(), 0u) << "the starter ends by itself";
  const HWND copy = kit::WaitWindow(AgentProduct::CopyClass());
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(IsWindowVisible(copy));
  EXPECT_TRUE(kit::Exists(p.copy));
  ASSERT_TRUE(p.WaitLog(" X WinMain"));
  const std::string log = p.Log();
  EXPECT_NE(log.find("   === START === " + p.starter), std::string::npos);
  EXPECT_NE(log.find("   WinExec: " + p.copy), std::string::npos);
  EXPECT_NE(log.find(" X === START === " + p.copy), std::string::npos);
  EXPECT_LT(log.find(" X CheckTestMode"), log.find(" X WinMain"));

  // A second start while the copy runs makes no new copy and relays /STOP=0.
  EXPECT_EQ(p.Start("/STOP=0"), 0u);
  EXPECT_NE(p.Log().find("PostProcessMessage(wm_ShutDown) to: " + p.copy), std::string::npos);
  ASSERT_TRUE(kit::WaitUntil([] { return AgentProduct::CopyWindow() == nullptr; }));
  EXPECT_TRUE(p.WaitLog(" X DeleteMySelf"));
  EXPECT_TRUE(kit::WaitUntil([&] { return !kit::Exists(p.copy); }, 60000)) << "the batch removes the copy";
  EXPECT_TRUE(kit::Exists(p.starter));
  EXPECT_EQ(p.LogCount("Create X_ File"), 1u);
}

TEST_F(AgentRun, ListenerIsToldAndReadsAndWritesTheSettings) {
  ServeInfo(kit::InfoText(9, 2, "", "", 0));
  AgentProduct p(ServedInfoURL(), kit::OriginalText(-1, 5));
  kit::WriteAll(p.dir + "\\Product.info", kit::InfoText(7, 2, "", "", 0));
  ASSERT_EQ(p.Start(), 0u);
  const HWND copy = kit::WaitWindow(AgentProduct::CopyClass());
  ASSERT_NE(copy, nullptr);

  kit::Listener listener;
  EXPECT_EQ(p.Start("/WM_MSG=" + IntOf(listener.window) + ":" + IntToText(kit::Listener::kMessage)), 0u);
  EXPECT_TRUE(listener.WaitFor("50:" + IntOf(copy) + "|51:1125|"));

  // Reads.
  EXPECT_EQ(Command(4, 0), 5);
  EXPECT_EQ(Command(5, 0), 7);
  EXPECT_EQ(Command(7, 0), 0);
  EXPECT_EQ(Command(8, 0), -1);
  // Writes land in the file, the two "Last" times with their companion key.
  const std::string original = p.dir + "\\Product.original";
  const struct {
    int32_t write, read;
    const char* key;
    int32_t value;
  } rows[] = {{12, 8, "ProbeSecondsInterval", 3600},
              {13, 9, "ReAskSecondsInterval", 86400},
              {14, 10, "ProbeSecondsLast", 1000},
              {15, 11, "ReAskSecondsLast", 2000}};
  for (const auto& r : rows) {
    EXPECT_EQ(Command(r.write, r.value), 0) << r.key;
    EXPECT_EQ(Command(r.read, 0), r.value) << r.key;
    EXPECT_EQ(ReadIniString(original, "OriginalSetup", r.key, ""), IntToText(r.value)) << r.key;
  }
  EXPECT_EQ(ReadIniString(original, "OriginalSetup", "__ProbeSecondsLast", ""), AgentSecondsText(1000));
  EXPECT_EQ(ReadIniString(original, "OriginalSetup", "__ReAskSecondsLast", ""), AgentSecondsText(2000));
  // Commands the agent does not have answer 0 and change nothing.
  EXPECT_EQ(Command(6, 123), 0);
  EXPECT_EQ(Command(40, 123), 0);
  EXPECT_EQ(Command(8, 0), 3600);

  // Command 32: the next tick only fetches the .info, with notifications 40.
  EXPECT_EQ(Command(32, 0), 0);
  EXPECT_TRUE(listener.WaitFor("40:1|40:2|"));
  EXPECT_EQ(Command(5, 0), 9);
  EXPECT_EQ(p.LogCount("GetOkToPerformAU"), 0u) << "no decision follows a bare fetch";

  // The end of the agent's loop is the last thing the listener hears.
  PostMessageA(copy, 1123, 0, 0);
  EXPECT_TRUE(listener.WaitFor("43:0|"));
}

TEST_F(AgentRun, TestSwitchMakesACopyThatChecksOnceAndQuits) {
  ServeInfo(kit::InfoText(6, 2, "", "", 0));
  AgentProduct p(ServedInfoURL(), kit::OriginalText(-1));
  EXPECT_EQ(p.Start("/TEST=1"), 0u);
  const std::string log = p.Log();
  EXPECT_NE(log.find("AU_PerformUpdateCycle (1)"), std::string::npos);
  ASSERT_TRUE(p.WaitLog(" X GetOkToPerformAU = "));
  EXPECT_TRUE(p.WaitLog(" X DeleteMySelf")) << "the copy made for the test quits by itself";
  EXPECT_TRUE(kit::WaitUntil([&] { return !kit::Exists(p.copy); }, 60000));
  EXPECT_NE(p.Log().find("Download START: " + ServedInfoURL() + "\\Product.info"), std::string::npos);
}

TEST_F(AgentRun, OneShotPerRunOrOnlyOnRequest) {
  ServeInfo(kit::InfoText(6, 2, "", "", 0));
  {
    DebugCapture debug;
    ASSERT_TRUE(debug.Ready()) << debug.Problem();
    // Interval 0: one shot at the first considered tick (the fourth), then none.
    AgentProduct p(ServedInfoURL(), kit::OriginalText(0));
    ASSERT_EQ(p.Start(), 0u);
    ASSERT_TRUE(p.WaitLog(" X GetOkToPerformAU = "));
    const std::string text = debug.Text();
    const size_t fire = text.find(" Fire  ");
    ASSERT_NE(fire, std::string::npos);
    EXPECT_EQ(text.rfind(" AutoUpdateTimerCount=", fire), text.find(" AutoUpdateTimerCount=1\r"))
        << "the shot is taken in the tick that counts 1";
    ASSERT_TRUE(debug.WaitFor(" AutoUpdateTimerCount=4\r"));
    EXPECT_EQ(p.LogCount("GetOkToPerformAU = "), 1u);
    // The test mode of another day is off: the .info comes from the server.
    EXPECT_NE(p.Log().find(" X TestMode=FALSE"), std::string::npos);
  }
  AgentProduct::StopCopy();
  {
    DebugCapture debug;
    ASSERT_TRUE(debug.Ready()) << debug.Problem();
    // Interval -1: no shot until a check-now command.
    AgentProduct p(ServedInfoURL(), kit::OriginalText(-1));
    ASSERT_EQ(p.Start(), 0u);
    ASSERT_NE(kit::WaitWindow(AgentProduct::CopyClass()), nullptr);
    ASSERT_TRUE(p.WaitLog(" X WinMain"));
    ASSERT_TRUE(debug.WaitFor(" AutoUpdateTimerCount=3\r"));
    EXPECT_EQ(p.LogCount("Download START"), 0u);
    EXPECT_EQ(Command(31, 0), 0);
    EXPECT_TRUE(p.WaitLog(" X GetOkToPerformAU = "));
  }
}

TEST_F(AgentRun, TestModeHoldsOnlyOnItsDay) {
  const std::string folder = kit::FreshFolder("kvx testmode");
  kit::WriteAll(folder + "\\Product.info", kit::InfoText(6, 2, "", "", 0));
  ServeInfo(kit::InfoText(6, 2, "", "", 0));
  const double now = NowDateTime();
  {
    SetTestMode("1", DateToDMY(now), folder);
    AgentProduct p(ServedInfoURL(), kit::OriginalText(3600));
    ASSERT_EQ(p.Start(), 0u);
    // Every 5 s from the test folder, however long the stored interval.
    ASSERT_TRUE(p.WaitLog("Download START: " + folder + "\\Product.info", 2, 90000));
    EXPECT_EQ(p.LogCount(" X TestMode=FALSE"), 0u);
  }
  AgentProduct::StopCopy();
  {
    SetTestMode("1", DateToDMY(now - 1), folder);
    AgentProduct p(ServedInfoURL(), kit::OriginalText(0));
    ASSERT_EQ(p.Start(), 0u);
    ASSERT_TRUE(p.WaitLog(" X GetOkToPerformAU = "));
    EXPECT_NE(p.Log().find("Download START: " + ServedInfoURL() + "\\Product.info"), std::string::npos);
    EXPECT_EQ(p.LogCount(folder), 0u);
  }
}

TEST_F(AgentRun, EachLadderStageIsReachedWithItsReason) {
  const std::string updates = kit::FreshFolder("kvx updates");
  kit::WriteAll(updates + "\\update.exe", std::string(1000, 'u'));
  AgentProduct p(ServedInfoURL(), kit::OriginalText(-1));
  ASSERT_EQ(p.Start(), 0u);
  ASSERT_NE(kit::WaitWindow(AgentProduct::CopyClass()), nullptr);
  const struct {
    const char* info;  // empty: nothing served
    std::string original;
    const char* line;
  } rows[] = {
      {"", kit::OriginalText(-1), "GetOkToPerformAU = 0 - Error downloading .INFO file"},
      {"v9", kit::OriginalText(-1, 0), "GetOkToPerformAU = 1 - Error reading .ORIGINAL file"},
      {"same stamp", kit::OriginalText(-1, 5, 2), "GetOkToPerformAU = 2 - Too early for retesting"},
      {"v5", kit::OriginalText(-1, 5), "GetOkToPerformAU = 3 - New version is not higher then old version"},
      {"valid 3,4", kit::OriginalText(-1, 5), "GetOkToPerformAU = 4 - \"Valid for version\" mismatch"},
      {"size 1200", kit::OriginalText(-1, 5), "GetOkToPerformAU = 5 - Download file size error"},
      {"v9", kit::OriginalText(-1, 5), "GetOkToPerformAU = 6 - OK"},
  };
  size_t shots = 0;
  for (const auto& r : rows) {
    const std::string kind = r.info;
    DeleteFileA((kit::WebRoot() + "\\Product.info").c_str());
    if (kind == "v9" || kind == "same stamp")
      ServeInfo(kit::InfoText(9, 2, updates, "update.exe", 1000));
    else if (kind == "v5")
      ServeInfo(kit::InfoText(5, 2, updates, "update.exe", 1000));
    else if (kind == "valid 3,4")
      ServeInfo(kit::InfoText(9, 2, updates, "update.exe", 1000, "3,4"));
    else if (kind == "size 1200")
      ServeInfo(kit::InfoText(9, 2, updates, "update.exe", 1200, "4,5"));
    kit::WriteAll(p.dir + "\\Product.original", r.original);
    EXPECT_EQ(Command(31, 0), 0);
    ASSERT_TRUE(p.WaitLog("GetOkToPerformAU = ", ++shots)) << r.line;
    EXPECT_EQ(p.LogCount(r.line), 1u) << r.line;
  }
  // The size error names what was measured; a passed ladder records the offer.
  EXPECT_NE(p.Log().find("  InfoSize=1200"), std::string::npos);
  EXPECT_NE(p.Log().find("  HttpSize=1000"), std::string::npos);
  EXPECT_TRUE(kit::WaitUntil(
      [&] { return ReadIniString(p.dir + "\\Product.original", "OriginalSetup", "Stamp", "") == "2"; }));
}

// Under a name that is neither the agent's nor its copy's, the agent file
// checks once in its own window and then ends instead of staying behind.
TEST_F(AgentRun, AgentFileUnderAnotherNameChecksAndEnds) {
  ServeInfo(kit::InfoText(6, 2, "", "", 0));
  AgentProduct p(ServedInfoURL(), kit::OriginalText(0));
  const std::string other = p.dir + "\\Other.exe";
  ASSERT_TRUE(CopyFileA(p.starter.c_str(), other.c_str(), FALSE));
  kit::Child run("\"" + other + "\"");
  ASSERT_TRUE(run.Started());
  EXPECT_EQ(run.Wait(90000), 0u) << "ends by the quit countdown";
  EXPECT_NE(kit::ReadAll(p.dir + "\\X_Other.log").find("GetOkToPerformAU = "), std::string::npos);
  EXPECT_TRUE(kit::Exists(other));
  EXPECT_FALSE(kit::Exists(p.copy));
}

// A check the user asked for (check-now with 2) asks first and reports a
// release that is not newer.
TEST_F(AgentRun, UserCheckIsAskedFirstAndReported) {
  ServeInfo(kit::InfoText(5, 2, "", "", 0));
  AgentProduct p(ServedInfoURL(), kit::OriginalText(-1, 5, 1, 0, "ProgramName=Product\r\n"));
  ASSERT_EQ(p.Start(), 0u);
  ASSERT_NE(kit::WaitWindow(AgentProduct::CopyClass()), nullptr);
  PostMessageA(AgentProduct::CopyWindow(), 1125, 31, 2);
  kit::Outcome out;
  for (const DWORD start = GetTickCount(); out.boxes.size() < 2 && GetTickCount() - start < 90000;) {
    kit::AnswerOpenBox(kit::FirstButton, out);
    Sleep(50);
  }
  ASSERT_EQ(out.boxes.size(), 2u);
  EXPECT_NE(out.boxes[0].find("look for a new version of Product on the Internet now?"), std::string::npos)
      << out.boxes[0];
  EXPECT_NE(out.boxes[1].find("No update is available"), std::string::npos) << out.boxes[1];
  EXPECT_EQ(p.LogCount("GetOkToPerformAU = 3 - "), 1u);
}

// The agent's own tick: a quit command and a check-now command that reach the
// same tick end the agent without a shot.
TEST_F(AgentRun, TheTickThatQuitsStartsNoShot) {
  ServeInfo(kit::InfoText(6, 2, "", "", 0));
  AgentProduct p(ServedInfoURL(), kit::OriginalText(-1));
  ASSERT_EQ(p.Start(), 0u);
  const HWND copy = kit::WaitWindow(AgentProduct::CopyClass());
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(p.WaitLog(" X WinMain"));
  DWORD pid = 0;
  GetWindowThreadProcessId(copy, &pid);
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  ASSERT_NE(process, nullptr);
  // Posted one after the other, both are handled before the next timer tick.
  PostMessageA(copy, 1125, 30, 0);
  PostMessageA(copy, 1125, 31, 2);
  EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0) << "the agent ends";
  CloseHandle(process);
  EXPECT_EQ(p.LogCount("Download START"), 0u) << p.Log();
  EXPECT_EQ(p.LogCount("GetOkToPerformAU"), 0u);
  EXPECT_EQ(boxprobe::WaitForBox(0), nullptr) << "no question before a check";
}

// Wine's path of a file as the Unix side sees it.
std::string UnixPath(const std::string& path) {
  using Convert = char*(CDECL*)(LPCWSTR);
  const auto convert = ProcAs<Convert>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"));
  wchar_t wide[MAX_PATH];
  if (!convert || !MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH)) return "";
  char* unix = convert(wide);
  if (!unix) return "";
  const std::string result = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return result;
}

// A check the user asks for on a machine without a connection: the report
// shows the "no connection" text with the connection's own reason, not the
// ladder's. The agent runs in a Wine session of its own inside an empty
// network namespace (see offline-agent.sh), the only way Wine reports no
// connection; the boxes are answered there and recorded for this test.
TEST_F(AgentRun, OfflineCheckReportsTheConnectionsReason) {
  AgentProduct p(ServedInfoURL(), kit::OriginalText(-1, 5, 1, 0, "ProgramName=Product\r\n"));
  const std::string work = kit::FreshFolder("kvx offline");
  const char* src = std::getenv("KAVRIX_SRC");
  ASSERT_NE(src, nullptr);
  const std::string unixWork = UnixPath(work);
  ASSERT_FALSE(unixWork.empty()) << "not under Wine";
  std::string command = "Z:\\bin\\sh \"" + std::string(src) + "/tests/win32/offline-agent.sh\" \"" + unixWork +
                        "\" \"" + UnixPath(p.starter) + "\" \"" +
                        UnixPath(testenv::BinDir() + "\\kavrix-msgbox-helper.exe") + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // A Unix program: Wine starts it without a process handle.
  ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  if (pi.hProcess) CloseHandle(pi.hProcess);
  if (pi.hThread) CloseHandle(pi.hThread);
  ASSERT_TRUE(kit::WaitUntil([&] { return kit::Exists(work + "\\done"); }, 240000));
  ASSERT_EQ(Trim(kit::ReadAll(work + "\\done")), "exit 0") << kit::ReadAll(work + "\\session.txt");

  const std::string question = kit::ReadAll(work + "\\question.txt");
  EXPECT_NE(question.find("look for a new version of Product on the Internet now?"), std::string::npos) << question;
  // Caption, buttons, then the text.
  const std::string report = kit::ReadAll(work + "\\report.txt");
  EXPECT_EQ(report.find("Error\r\n"), 0u) << report;
  const std::string text = RightOf(RightOf(report, "\r\n", ""), "\r\n", "");
  EXPECT_NE(text.find("No Internet connection was found. Please connect to the Internet and try again."),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Error downloading .INFO file"), std::string::npos) << text;
  // No error code is no reason: never "Success" or "completed successfully".
  EXPECT_EQ(text.find("uccess"), std::string::npos) << text;
  EXPECT_EQ(p.LogCount("GetOkToPerformAU = 0 - Error downloading .INFO file"), 1u) << p.Log();
  EXPECT_NE(p.Log().find(" X TestMode=FALSE"), std::string::npos);
}

// Update and notice files: fetched from a folder or the server, kept only with
// the agent's token; a file never fetched is reported as missing, not as a
// bad token.
TEST_F(AgentRun, UpdateAndNoticeFilesAreCheckedByToken) {
  AgentProduct p(ServedInfoURL(), kit::OriginalText(-1));
  const std::string fetcher = p.dir + "\\fetch.exe";
  ASSERT_TRUE(CopyFileA((testenv::BinDir() + "\\kavrix-agent-fetch.exe").c_str(), fetcher.c_str(), FALSE));
  const std::string folder = kit::FreshFolder("kvxfiles");
  const std::string empty = kit::FreshFolder("kvxempty");
  auto package = [](const std::string& token) {
    kit::SetupLayout s;
    s.image = kit::StubImage();
    s.autoUpdate = "|u|Product.info|Product_AU.exe|" + EncodeToken(token, 9) + "||";
    s.blocks = kit::FileRecord("a.txt", "a");
    s.fileCount = 1;
    return kit::Assemble(s);
  };
  kit::WriteAll(folder + "\\good.exe", package(kit::kAgentToken));
  kit::WriteAll(folder + "\\other.exe", package("SOMEONE-ELSE"));
  kit::WriteAll(folder + "\\notice.txt", "x|" + EncodeToken(kit::kAgentToken, 3) + "|x|x|News");
  kit::WriteAll(kit::WebRoot() + "\\good.exe", package(kit::kAgentToken));

  const struct {
    const char* what;
    std::string url;
    const char* name;
    int kind;
    bool ask;       // RequestConfirmationBeforeDownload
    bool testMode;  // from the empty test folder
    DWORD result;
    const char* box;  // text of the one box shown, "" for none
    const char* log;
    int64_t size = 0;  // SizeOfUpdateFile
  } rows[] = {
      {"folder", folder, "good.exe", 2, false, false, 1, "", "Download END:"},
      // Without a length from the server, the file may not pass the announced
      // size by more than the size test allows.
      {"longer than announced", kit::TestServerURL("nolength"), "good.exe", 2, false, false, 0, "",
       "Download error: good.exe --- File too large (more than 1099 bytes)", 1000},
      {"proxy wants a password", kit::TestServerURL("proxyauth"), "good.exe", 2, false, false, 0, "",
       "Download error: good.exe --- Proxy authentication required (407)"},
      {"other token", folder, "other.exe", 2, false, false, 0, "Bad Secret Token!", "ERROR: Bad Secret Token!"},
      {"server", kit::TestServerURL("files"), "good.exe", 2, false, false, 1, "", "Download END:"},
      {"page saved", kit::TestServerURL("page200"), "page.exe", 2, false, false, 0, "404 File Not Found",
       "ERROR: <B>404 File Not Found"},
      {"cut transfer", kit::TestServerURL("cut"), "good.exe", 2, true, false, 0, "Unable to Download File!",
       "ATTENTION: "},
      {"never fetched", folder, "good.exe", 2, true, true, 0, "File not Found!", "File not Found!"},
      {"never fetched, quiet", folder, "good.exe", 2, false, true, 0, "", "File not Found!"},
      {"notice", folder, "notice.txt", 3, false, false, 1, "", "Download END:"},
  };
  for (const auto& r : rows) {
    if (r.testMode) SetTestMode("1", DateToDMY(NowDateTime()), empty);
    else ClearTestMode();
    const std::string nameKey = r.kind == 3 ? "[AutoInform]\r\nNameOfInformFile=" : "NameOfUpdateFile=";
    kit::WriteAll(p.dir + "\\Product.info", std::string("[NewSetup]\r\nDownloadURL_UPDATE=") + r.url +
                                                "\r\nRequestConfirmationBeforeDownload=" + (r.ask ? "1" : "0") +
                                                "\r\nSizeOfUpdateFile=" + IntToText(r.size) + "\r\n" + nameKey +
                                                r.name + "\r\n");
    DeleteFileA((p.dir + "\\X_fetch.log").c_str());
    DeleteFileA((p.dir + "\\" + r.name).c_str());
    const kit::Outcome out = kit::RunSetup("\"" + fetcher + "\" /starter=\"" + p.starter + "\" /kind=" +
                                               IntToText(r.kind),
                                           ".AgentFetchHelper.");
    EXPECT_EQ(out.exitCode, r.result) << r.what;
    if (*r.box) {
      ASSERT_EQ(out.boxes.size(), 1u) << r.what;
      EXPECT_NE(out.boxes[0].find(r.box), std::string::npos) << r.what << ": " << out.boxes[0];
      EXPECT_EQ(out.boxes[0].find("Bad Secret Token!") != std::string::npos, std::string(r.box) == "Bad Secret Token!")
          << r.what;
    } else {
      EXPECT_TRUE(out.boxes.empty()) << r.what << ": " << (out.boxes.empty() ? "" : out.boxes[0]);
    }
    const std::string log = kit::ReadAll(p.dir + "\\X_fetch.log");
    EXPECT_NE(log.find(r.log), std::string::npos) << r.what << "\n" << log;
    EXPECT_EQ(kit::Exists(p.dir + "\\" + r.name), r.result == 1) << r.what << ": only a file that passed stays";
  }
}

// The restart: a program with windows starts the agent file with the restart
// switches and ends without waiting for it; the starter replaces the copy's
// file once the old copy has ended and starts a new copy with the overrides.
TEST_F(AgentRun, RestartLeavesANewCopyRunning) {
  ServeInfo(kit::InfoText(6, 2, "", "", 0));
  AgentProduct p(ServedInfoURL(), kit::OriginalText(-1));
  ASSERT_EQ(p.Start(), 0u);
  const HWND old = kit::WaitWindow(AgentProduct::CopyClass());
  ASSERT_NE(old, nullptr);
  DWORD oldPid = 0;
  GetWindowThreadProcessId(old, &oldPid);

  const std::string helper = p.dir + "\\restart-helper.exe";
  ASSERT_TRUE(CopyFileA((testenv::BinDir() + "\\kavrix-agent-restart.exe").c_str(), helper.c_str(), FALSE));
  kit::Child restarting("\"" + helper + "\" /starter=\"" + p.starter + "\"");
  ASSERT_TRUE(restarting.Started());
  // The restarting program is not held by the starter it started: it has
  // ended while the starter still waits its 10 s before making the copy.
  EXPECT_NE(restarting.Wait(60000), DWORD(STILL_ACTIVE));
  EXPECT_TRUE(p.WaitLog("Wait 10 SEC"));
  EXPECT_EQ(p.LogCount("Create X_ File"), 1u);
  // The old copy ends as a restarting copy does.
  PostMessageA(old, WM_DESTROY, 0, 0);
  HWND fresh = nullptr;
  ASSERT_TRUE(kit::WaitUntil([&] {
    fresh = AgentProduct::CopyWindow();
    DWORD pid = 0;
    if (fresh) GetWindowThreadProcessId(fresh, &pid);
    return fresh && pid != oldPid;
  }, 90000));
  EXPECT_EQ(p.LogCount("Create X_ File"), 2u);
  EXPECT_NE(p.Log().find("WinExec: " + p.copy + " /TRANSIENTx=|255|255|255|255|255|255|255|255|"),
            std::string::npos);
}

// A .info that is no file: an endless body stops at the in-memory cap, a
// proxy that wants a password says so. Both are errors with their own text
// in the run log at every check, and the agent stays.
TEST_F(AgentRun, AnInfoThatIsNoFileIsReportedAtEveryCheck) {
  const struct {
    const char* mode;
    const char* error;
  } rows[] = {
      {"endless", "Download error: Product.info --- File too large (more than 1048576 bytes)"},
      {"proxyauth", "Download error: Product.info --- Proxy authentication required (407)"},
  };
  for (const auto& r : rows) {
    AgentProduct p(kit::TestServerURL(r.mode), kit::OriginalText(-1));
    ASSERT_EQ(p.Start(), 0u) << r.mode;
    ASSERT_NE(kit::WaitWindow(AgentProduct::CopyClass()), nullptr) << r.mode;
    for (size_t shot = 1; shot <= 2; ++shot) {
      EXPECT_EQ(Command(31, 0), 0) << r.mode;
      ASSERT_TRUE(p.WaitLog("GetOkToPerformAU = 0 - Error downloading .INFO file", shot)) << r.mode << "\n" << p.Log();
      EXPECT_EQ(p.LogCount(r.error), shot) << r.mode << "\n" << p.Log();
    }
    EXPECT_EQ(Command(4, 0), 5) << r.mode << ": the agent still answers";
    AgentProduct::StopCopy();
  }
}

// A file of 1.5 GiB in the test folder, announced with its size, as update
// and as notice: the copy goes through the transfer loop in pieces, the token
// is read from the start of the file only, the file is refused and deleted,
// and the agent carries on. An agent that read it whole into memory would end.
TEST_F(AgentRun, AHugeFileInTheTestFolderIsCopiedInPieces) {
  const std::string folder = kit::FreshFolder("kvx huge");
  const std::string huge = folder + "\\huge.bin";
  const int64_t size = int64_t(3) << 29;
  {
    const HANDLE h =
        CreateFileA(huge.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end;
    end.QuadPart = size;
    // Under Wine a file extended this way is sparse: it takes no disk space.
    EXPECT_TRUE(SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h));
    CloseHandle(h);
  }
  const struct {
    const char* what;
    std::string info;
    const char* end;
  } rows[] = {
      {"update", kit::InfoText(6, 2, folder, "huge.bin", size) + "ShutDownMethod=Don't Shut Down\r\n",
       "PerformAutoUpdate() - END"},
      {"notice",
       kit::InfoText(6, 3, folder, "", 0) + "[General]\r\nAutoInform=1\r\n[AutoInform]\r\nNameOfInformFile=huge.bin\r\n" +
           "SizeOfInformFile=" + IntToText(size) + "\r\n",
       "PerformAutoInform() - END"},
  };
  AgentProduct p(kit::ServedURL(), "");
  SetTestMode("1", DateToDMY(NowDateTime()), folder);
  ASSERT_EQ(p.Start(), 0u);
  ASSERT_NE(kit::WaitWindow(AgentProduct::CopyClass()), nullptr);
  for (const auto& r : rows) {
    kit::WriteAll(folder + "\\Product.info", r.info);
    kit::WriteAll(p.dir + "\\Product.original", kit::OriginalFor(p));
    kit::Outcome out;
    kit::CheckNow();
    EXPECT_TRUE(kit::WaitUntil([&] {
      kit::AnswerOpenBox(kit::FirstButton, out);
      return p.LogCount(r.end) > 0 || !AgentProduct::CopyWindow();
    }, 300000)) << r.what;
    ASSERT_NE(AgentProduct::CopyWindow(), nullptr) << r.what << ": the agent died\n" << p.Log();
    EXPECT_EQ(p.LogCount(std::string(r.end) + (std::string(r.what) == "update" ? "    Result=FALSE" : " FALSE")), 1u)
        << r.what << "\n" << p.Log();
    ASSERT_EQ(out.boxes.size(), 1u) << r.what << "\n" << p.Log();
    EXPECT_NE(out.boxes[0].find("Bad Secret Token!"), std::string::npos) << out.boxes[0];
    EXPECT_EQ(Command(4, 0), 5) << r.what << ": the agent still answers";
    // Neither the file nor a part of it is left in the agent's folder.
    WIN32_FIND_DATAA fd;
    const HANDLE find = FindFirstFileA((p.dir + "\\huge.bin*").c_str(), &fd);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE) << r.what << ": " << fd.cFileName;
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
  }
  DeleteFileA(huge.c_str());
}

// A release offered to 30% of installations, with the buckets fixed in the
// .original: bucket 30 gets it, bucket 31 not (stage 3, with the reason),
// unless its user asks; an installation without a bucket draws one and keeps it.
TEST_F(AgentRun, RolloutOffersAReleaseToItsShareOfInstallations) {
  // Offered means fetched: the package has another product's token, so the
  // run ends at once with its box.
  kit::SetupLayout layout;
  layout.image = kit::StubImage();
  layout.autoUpdate = "|u|Product.info|Product_AU.exe|" + EncodeToken("SOMEONE-ELSE", 9) + "||";
  layout.blocks = kit::FileRecord("a.txt", "a");
  layout.fileCount = 1;
  const std::string package = kit::Assemble(layout);
  kit::Serve("Product_v6.exe", package);
  kit::Serve("Product.info", kit::UpdateInfo(int64_t(package.size()), "RolloutPercent=30\r\n"));
  AgentProduct p(ServedInfoURL(), "");
  ASSERT_EQ(p.Start(), 0u);
  ASSERT_NE(kit::WaitWindow(AgentProduct::CopyClass()), nullptr);

  const struct {
    const char* bucket;  // "": none yet
    bool user;
    bool offered;
  } rows[] = {{"30", false, true}, {"31", false, false}, {"31", true, true}, {"", false, false}};
  size_t shots = 0, heldBack = 0;
  for (const auto& r : rows) {
    const std::string bucket = *r.bucket ? std::string("RolloutBucket=") + r.bucket + "\r\n" : "";
    kit::WriteAll(p.dir + "\\Product.original", kit::OriginalFor(p, bucket));
    kit::Outcome out;
    PostMessageA(AgentProduct::CopyWindow(), 1125, 31, r.user ? 2 : 0);
    ASSERT_TRUE(kit::WaitUntil([&] {
      kit::AnswerOpenBox(kit::FirstButton, out);
      // An offered release has run to its end.
      return p.LogCount("GetOkToPerformAU = ") > shots &&
             p.LogCount("PerformAutoUpdate() - END") == p.LogCount("GetOkToPerformAU = 6");
    }, 120000)) << r.bucket << "\n" << p.Log();
    ++shots;
    const std::string drawn = kit::OriginalValue(p, "RolloutBucket");
    const bool offered = *r.bucket ? r.offered : TextToInt64(drawn, 0) <= 30;
    if (!*r.bucket) {
      EXPECT_GE(TextToInt64(drawn, 0), 1) << drawn;
      EXPECT_LE(TextToInt64(drawn, 0), 100) << drawn;
    } else {
      EXPECT_EQ(drawn, r.bucket);
    }
    if (offered) {
      EXPECT_EQ(p.LogCount("PerformAutoUpdate() - END    Result=FALSE"), shots - heldBack) << r.bucket;
      ASSERT_FALSE(out.boxes.empty()) << r.bucket;
      EXPECT_NE(out.boxes.back().find("Bad Secret Token!"), std::string::npos) << out.boxes.back();
    } else {
      EXPECT_EQ(p.LogCount("GetOkToPerformAU = 3 - Not yet offered to this installation (rollout)"), ++heldBack)
          << r.bucket << "\n" << p.Log();
      EXPECT_TRUE(out.boxes.empty()) << (out.boxes.empty() ? "" : out.boxes[0]);
    }
  }
  EXPECT_EQ(p.LogCount("Download START: " + ServedInfoURL() + "\\Product_v6.exe"), shots - heldBack);
}

}  // namespace
