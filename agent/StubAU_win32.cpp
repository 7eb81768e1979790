// The running agent: carries out what the portable decisions of StubAU say,
// from the one-second timer of the agent's hidden main window.
#include "agent/StubAU.h"

#include <windows.h>

#include "agent/ReleaseRules.h"
#include "app/AgentLink.h"
#include "app/CommUtils.h"
#include "app/MainWindow.h"
#include "app/StubWin.h"
#include "net/BytesRate.h"
#include "net/InetHTTP.h"
#include "package/KProgBar.h"
#include "package/PackX.h"
#include "paths/Common.h"
#include "ui/KDebug.h"
#include "ui/KMsgBox.h"
#include "util/Dates.h"
#include "util/Files.h"
#include "util/Paths.h"
#include "util/Text.h"
#include "util/Utils.h"

namespace {

AgentState g_agent;

const char kTestModeKey[] = "HKEY_CURRENT_USER\\Software\\Brenholt\\Kavrix\\AutoUpdate";

int64_t NowAgentSeconds() { return AgentSeconds(NowDateTime()); }

TestModeValues ReadTestModeValues() {
  return {ReadRegString(kTestModeKey, "TestMode", "0"), ReadRegString(kTestModeKey, "TestModeDate", ""),
          ReadRegString(kTestModeKey, "TestModeURL", "")};
}

std::string OwnEncodedToken() { return StubInfo ? StubInfo->UpdateToken(false) : std::string(); }

std::string KindText(const IniReader& original, uint8_t kind) {
  const char* key = kind == 1 ? "s31" : kind == 2 ? "s32" : "s33";
  return AgentText(original, key, AgentTextDefault(key));
}

// The token of a fetched update (a package) or notice file.
bool TokenMatches(const std::string& path, uint8_t kind) {
  const std::string theirs =
      kind == 2 ? TGFileInfo(path).UpdateToken(false) : ParseNoticeFile(ReadFilePart(path, 0)).token;
  return SameUpdateToken(OwnEncodedToken(), theirs);
}

AgentOwnFiles RunningAgentOwnFiles() {
  AgentOwnFiles f;
  f.runningFile = ExtractFileName(ExePath(), IsLeadByte);
  if (StubInfo) {
    f.agentFile = StubInfo->AgentFileName();
    f.infoFile = StubInfo->InfoFileName();
    f.originalFile = StubInfo->OriginalFileName();
  }
  return f;
}

// A program path with the path variables of the installed product.
std::string ExpandProductPath(const std::string& text, const OriginalSettings& o) {
  SetInstallFolders(o.targetDir, o.sharedDir, o.auxiliaryDir);
  return ExpandPathVariables(text, "\\", true, true);
}

// The local copy's progress: ten steps so that the user sees it happen.
void ShowLocalCopyProgress() {
  MainProgressSink(0, 0, 10, 0, 1, 0);
  for (int i = 0; i < 10; ++i) {
    MainProgressSink(1, 0, 10, 0, 1, 0);
    Delay(0, 300);
  }
  MainProgressSink(0, 0, 0, 0, 0, 0);
}

// The size of the announced file, by folder or server.
bool UpdateSizeOk(const InfoSettings& info) {
  const SizeTarget t = UpdateSizeTarget(info, g_agent.testMode.on, g_agent.testMode.url);
  int64_t actual = -1;
  std::string tried = t.localPath;
  if (FileExists(t.localPath)) {
    actual = FileSizeByName(t.localPath);
  } else if (!t.httpUrl.empty() && HTTP_IsConnected()) {
    tried = t.httpUrl;
    actual = HTTP_GetFileSize(t.httpUrl);
  }
  const SizeCheck c = CheckUpdateSize(t.expected, actual, tried);
  for (const std::string& line : c.logLines) Log(line);
  return c.ok;
}

LadderResult RunLadder(bool infoOk, bool userCheck) {
  const OriginalSettings original = ReadOriginalSettings(OriginalReader());
  const InfoSettings info = ReadInfoSettings(InfoReader());
  const LadderResult r = GetOkToPerformAU(LadderInputsOf(infoOk, original, info, NowAgentSeconds(), userCheck),
                                          [&info] { return UpdateSizeOk(info); });
  DebugPidLine(" GetOkToPerformAU=" + IntToText(r.stage));
  Log(r.LogLine());
  return r;
}

void ReportUserCheck(const LadderResult& ladder, const std::string& infoError) {
  Delay(0, 1000);
  ShowWindow(MainWindowHandle(), SW_HIDE);
  if (ladder.ok()) return;
  const bool testMode = g_agent.testMode.on;
  DebugPidLine(" TestMode=" + BoolText(testMode) + " InternetConnected=" + BoolText(HTTP_IsConnected()));
  const IniReader original = OriginalReader();
  const OriginalSettings o = ReadOriginalSettings(original);
  const CheckReport r = UserCheckReport(
      original, ladder, testMode,
      [](std::string& reason) { return HTTP_CheckConnection(reason); },
      infoError, IsDeveloperMode());
  if (!r.show) return;
  if (r.box == ReportBox::Error)
    ErrorBox(0, r.text, o.errorCaption, o.btnText, o.charSet);
  else
    AttentionBox(1, r.text, o.attentionCaption, o.btnText, o.charSet, 0);
}

}  // namespace

AgentState& RunningAgent() { return g_agent; }

AgentFiles RunningAgentFiles() { return {OriginalReader(), OriginalWriter(), InfoReader()}; }

bool StartAgentProgram(const std::string& program, const std::string& arguments, int show) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = static_cast<WORD>(show);
  PROCESS_INFORMATION pi{};
  std::string command = QuotedCommandLine(program, arguments);
  // The program is named apart from the command line, so no prefix of a path
  // with blanks is ever tried; nothing waits for the started program.
  if (!CreateProcessA(program.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

ProgramPath ReleaseProgram(const OriginalSettings& o, const InfoSettings& info) {
  return CheckedProgramPath(
      info.runningProcess, [&o](const std::string& text) { return ExpandProductPath(text, o); }, IsLeadByte);
}

std::string ReleaseRefusal() {
  const OriginalSettings o = ReadOriginalSettings(OriginalReader());
  const InfoSettings info = ReadInfoSettings(InfoReader());
  return ReleaseNamesRefusal({info.nameOfUpdateFile, info.nameOfInformFile, ReleaseProgram(o, info)},
                             RunningAgentOwnFiles(), AgentFolder(), IsLeadByte);
}

bool CheckTestMode(bool force) {
  return CheckTestMode(g_agent.testMode, force, GetTickCount(), NowDateTime(), ReadTestModeValues);
}

bool AskBeforeCheck() {
  const bool testMode = CheckTestMode(true);
  const std::string source = testMode ? g_agent.testMode.url : (StubInfo ? StubInfo->UpdateURL() : "");
  const IniReader original = OriginalReader();
  const OriginalSettings o = ReadOriginalSettings(original);
  const std::string text = AskBeforeCheckText(original, source, testMode, o.programName);
  return ConfirmYesNo(1, text, o.confirmCaption, o.btnText, o.charSet, 0);
}

bool JustDownloadInfoFile() {
  Notify(40, 1);
  std::string error;
  const bool result = DownloadFileAU(StubInfo ? StubInfo->UpdateURL() : "", InfoFilePath(), 1, error);
  Notify(40, 2);
  return result;
}

bool DownloadFileAU(const std::string& url, const std::string& name, uint8_t kind, std::string& error) {
  error.clear();
  // Checked here too, for every caller: such a name never reaches the disk.
  if (kind != 1) {
    const std::string refused = FileNameRefusal(name, AgentOwnFileNames(RunningAgentOwnFiles()), IsLeadByte);
    if (!refused.empty()) {
      Log("Download refused: " + name + " - " + refused);
      return false;
    }
  }
  std::string data;
  const std::string fileName = AgentFileNamePart(name, IsLeadByte);
  const bool testMode = g_agent.testMode.on;
  const std::string base = testMode ? g_agent.testMode.url : url;
  std::string source = base + "\\" + fileName;
  DebugPidLine(" DownloadFileAU: " + source);
  Log("TestMode=" + BoolText(testMode));
  Log("Download START: " + source);

  const IniReader original = OriginalReader();
  const OriginalSettings o = ReadOriginalSettings(original);
  const EffectiveSwitches e = EffectiveSwitchesOf(ReadInfoSettings(InfoReader()), g_agent.overrides);
  const bool userCheck = g_agent.schedule.userCheckState == 1;
  const bool showWindow = kind == 2 && e.requestDownload && !userCheck;
  if (showWindow) ShowWindow(MainWindowHandle(), SW_SHOW);
  SetStatusText(StatusLabelHandle(), KindText(original, kind), o.fontName, o.fontSize, o.charSet);

  // A name that leaves nothing inside the agent folder is never fetched.
  const std::string destination = fileName.empty() ? std::string() : AgentFolder() + fileName;
  bool fetched = false;
  bool aborted = false;
  if (fileName.empty()) {
    // nothing to fetch
  } else if (FileExists(source)) {
    data = ReadFilePart(source, 0);
    if (kind != 1 && !data.empty()) {
      fetched = WriteFileData(destination, data, 0, false);
      if (showWindow) ShowLocalCopyProgress();
    }
  } else if (!testMode && HTTP_IsConnected()) {
    Delay(0, 500);
    source = base + "/" + fileName;
    SetDownloadAbort(false);
    EnsureSharedProgBar();
    HTTP_DownloadFile_Incremental(userCheck ? MainWindowHandle() : nullptr, source, kind == 1 ? "" : destination,
                                  data, SharedProgBar, error);
    fetched = true;
    aborted = IsDownloadAborted();
    Delay(0, 500);
  }
  if (showWindow) ShowWindow(MainWindowHandle(), SW_HIDE);
  Log("Download END:   " + source);

  if (kind == 1) {
    const DownloadVerdict v =
        InfoDownloadVerdict(error, data, [&] { return ErrorPageText("", data, source, ""); });
    // Written whatever came: the next reads see this answer, not an old one.
    if (!destination.empty()) WriteFileData(destination, data, 0, false);
    error = v.error;
    return v.result;
  }

  FileDownloadFacts facts;
  facts.source = source;
  facts.fetched = fetched;
  facts.transferError = error;
  facts.aborted = aborted;
  facts.requestDownload = e.requestDownload;
  const DownloadVerdict v = FileDownloadVerdict(
      original, facts, [&] { return TokenMatches(destination, kind); },
      [&] { return ErrorPageText(destination, "", source, "Bad Secret Token!"); });
  if (v.deleteDestination) DeleteFileA(destination.c_str());
  if (!v.logLine.empty()) Log(v.logLine);
  if (v.box == DownloadBox::Error) ErrorBox(0, v.boxText, o.errorCaption, o.btnText, o.charSet);
  if (v.box == DownloadBox::Attention) AttentionBox(0, v.boxText, o.attentionCaption, o.btnText, o.charSet, 0);
  error = v.error;
  return v.result;
}

void PerformShot(bool userCheck) {
  DebugPidLine(" Fire  " + AgentSecondsText(NowAgentSeconds()));
  CheckTestMode(true);
  g_agent.activity = 1;
  Notify(40, 1);
  std::string infoError;
  bool infoOk = DownloadFileAU(StubInfo ? StubInfo->UpdateURL() : "", InfoFilePath(), 1, infoError);
  Notify(40, 2);
  WriteProbeSecondsLast(OriginalWriter(), NowAgentSeconds());
  // A release that fails a check stops at the first stage, as if its .info
  // had not come: nothing of it is asked, fetched, shut down or deleted.
  if (infoOk) {
    const std::string refused = ReleaseRefusal();
    if (!refused.empty()) {
      DebugPidLine(" Release refused: " + refused);
      Log("Release refused: " + refused);
      infoOk = false;
    }
  }
  const LadderResult ladder = RunLadder(infoOk, userCheck);
  if (ladder.ok()) {
    WriteReAskSecondsLast(OriginalWriter(), NowAgentSeconds());
    WriteStamp(OriginalWriter(), ReadInfoSettings(InfoReader()).stamp);
    DebugPidLine(" ==== PerformShot-1 ====");
    if (ReadInfoSettings(InfoReader()).autoInform)
      PerformAutoInform();
    else if (PerformAutoUpdate())
      ReStartAutoUpdateExe();
    DebugPidLine(" ==== PerformShot-2 ====");
  }
  if (userCheck) ReportUserCheck(ladder, infoError);
}

void ReStartAutoUpdateExe() {
  Log(".. ReStartAutoUpdateExe() - Start");
  if (g_agent.schedule.quitCountdown <= 0 && StubInfo) {
    const std::string program = AgentFolder() + StubInfo->AgentFileName();
    const std::string arguments = RestartArguments(g_agent.overrides);
    Log(".. WinExec - " + program + arguments);
    StartAgentProgram(program, arguments, SW_HIDE);
    Delay(0, 1000);
    Log(".. PostMessage(WM_DESTROY)");
    PostMessageA(MainWindowHandle(), WM_DESTROY, 0, 0);
  }
  Log(".. ReStartAutoUpdateExe() - End");
}

void AutoUpdateTimerTick() {
  AgentSchedule& s = g_agent.schedule;
  const TickStart t = BeginTick(s);
  if (!t.run) return;
  if (t.justDownloadInfo) {
    DebugLine("-------------- JustDownloadInfoFile ---------------");
    JustDownloadInfoFile();
  } else {
    // Only the keys this tick needs: every read opens the file, every second.
    const IniReader original = OriginalReader();
    SetMsgBoxFont(ReadText(original, OriginalKey::FontName), ReadInt32Key(original, OriginalKey::FontSize),
                  ReadInt32Key(original, OriginalKey::CharSet));
    g_agent.activity = 0;
    if (t.postQuit) PostQuitMessage(0);
    DebugPidLine(" AutoUpdateTimerCount=" + IntToText(s.timerCount));
    if (t.considerShot) {
      CheckTestMode(false);
      const ShotStatus status = TakeShotTimeStatus(s, ReadInt64Key(original, OriginalKey::ProbeSecondsInterval),
                                                   ReadInt64Key(original, OriginalKey::ProbeSecondsLast),
                                                   NowAgentSeconds(), g_agent.testMode.on);
      DebugPidLine(" ShotTimeStatus=" + IntToText(static_cast<int32_t>(status)));
      const ShotPlan plan = PlanShot(s, status, g_agent.overrides);
      bool fire = plan.fire;
      if (plan.askFirst && !AskBeforeCheck()) fire = false;
      if (fire) PerformShot(plan.userCheck);
    }
  }
  g_agent.activity = 0;
  EndTick(s);
}
