// The running agent: carries out what the portable decisions of StubAU say,
// from the one-second timer of the agent's hidden main window.
#include "agent/StubAU.h"

#include <windows.h>

#include <memory>

#include "agent/ReleaseRules.h"
#include "app/AgentLink.h"
#include "app/CommUtils.h"
#include "app/MainWindow.h"
#include "app/StubWin.h"
#include "net/BytesRate.h"
#include "net/InetHTTP.h"
#include "net/Transfer.h"
#include "package/KProgBar.h"
#include "package/PackX.h"
#include "paths/Common.h"
#include "ui/KDebug.h"
#include "ui/KMsgBox.h"
#include "util/Cng.h"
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
      kind == 2 ? TGFileInfo(path).UpdateToken(false) : ParseNoticeFile(ReadFilePart(path, kNoticeReadCap)).token;
  return SameUpdateToken(OwnEncodedToken(), theirs);
}

TCivilDate TodayUtc() {
  SYSTEMTIME st;
  GetSystemTime(&st);
  return {st.wYear, st.wMonth, st.wDay};
}

bool VerifyWithSystem(const TPublicKey& key, const TDigest& digest, const TRawSignature& signature) {
  return CngVerifyP256(key.data(), digest, signature.data());
}

// A signed agent's .info waits here until it has passed.
std::string StagedInfoPath() { return InfoFilePath() + ".new"; }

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

// The installation's rollout bucket, drawn once and kept in the .original.
int32_t InstallationBucket() {
  const int64_t stored = ReadInt64Key(OriginalReader(), OriginalKey::RolloutBucket);
  if (IsRolloutBucket(stored)) return int32_t(stored);
  uint8_t bytes[16];
  const int32_t drawn = CngRandom(bytes, sizeof bytes) ? RolloutBucketFrom(bytes, sizeof bytes) : 0;
  // Without a draw the installation waits for the full rollout, and draws again next time.
  if (!drawn) return 100;
  WriteRolloutBucket(OriginalWriter(), drawn);
  return drawn;
}

LadderResult RunLadder(bool infoOk, bool userCheck) {
  const OriginalSettings original = ReadOriginalSettings(OriginalReader());
  const InfoSettings info = ReadInfoSettings(InfoReader());
  const LadderResult r = GetOkToPerformAU(LadderInputsOf(infoOk, original, info, NowAgentSeconds(), userCheck),
                                          [&info] { return UpdateSizeOk(info); }, InstallationBucket);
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

// What one fetch brought.
struct Fetched {
  std::string source;  // as last tried
  std::string data;    // kind 1: the bytes
  std::string error;   // the transfer's text
  bool fetched = false;  // a copy or a transfer ran
  bool aborted = false;
};

// One file of a release from its folder (local or network, the test folder in
// test mode) or from its server, always through the transfer loop: kind 1 into
// memory (capped), kinds 2 and 3 into destination.
Fetched Fetch(const std::string& url, const std::string& fileName, uint8_t kind, const std::string& destination,
              const TDownloadOptions& options, bool showWindow) {
  Fetched f;
  const bool testMode = g_agent.testMode.on;
  const std::string base = testMode ? g_agent.testMode.url : url;
  f.source = base + "\\" + fileName;
  DebugPidLine(" DownloadFileAU: " + f.source);
  Log("TestMode=" + BoolText(testMode));
  Log("Download START: " + f.source);

  const IniReader original = OriginalReader();
  const OriginalSettings o = ReadOriginalSettings(original);
  if (showWindow) ShowWindow(MainWindowHandle(), SW_SHOW);
  SetStatusText(StatusLabelHandle(), KindText(original, kind), o.fontName, o.fontSize, o.charSet);

  if (fileName.empty()) {
    // nothing to fetch
  } else if (FileExists(f.source)) {
    // An empty file is no answer, as nothing fetched is none.
    if (FileSizeByName(f.source) > 0) {
      SetDownloadAbort(false);
      CopyFile_Incremental(f.source, destination, f.data, nullptr, f.error, options);
      f.fetched = true;
      f.aborted = IsDownloadAborted();
      if (showWindow) ShowLocalCopyProgress();
    }
  } else if (!testMode && HTTP_IsConnected()) {
    Delay(0, 500);
    f.source = base + "/" + fileName;
    SetDownloadAbort(false);
    EnsureSharedProgBar();
    const bool userCheck = g_agent.schedule.userCheckState == 1;
    HTTP_DownloadFile_Incremental(userCheck ? MainWindowHandle() : nullptr, f.source, destination, f.data,
                                  SharedProgBar, f.error, options);
    f.fetched = true;
    f.aborted = IsDownloadAborted();
    Delay(0, 500);
  }
  if (showWindow) ShowWindow(MainWindowHandle(), SW_HIDE);
  Log("Download END:   " + f.source);
  // The transfer's own words (a proxy that wants a password, a body too large):
  // the boxes below may only say that the download failed.
  if (!f.error.empty()) Log("Download error: " + f.error);
  return f;
}

// The .info or its .sig into memory; true when it arrived and is no error page.
bool FetchInfoBytes(const std::string& url, const std::string& name, std::string& data, std::string& error) {
  const Fetched f = Fetch(url, AgentFileNamePart(name, IsLeadByte), 1, "", {}, false);
  const DownloadVerdict v =
      InfoDownloadVerdict(f.error, f.data, [&] { return ErrorPageText("", f.data, f.source, ""); });
  data = f.data;
  error = v.error;
  return v.result;
}

// A release that fails a check stops at the first stage, as if its .info had
// not come: nothing of it is asked, fetched, shut down or deleted.
bool AcceptRelease(const FetchedInfo& fetched) {
  std::string refused = ReleaseRefusal(fetched);
  if (!PlaceInfoFile(fetched, refused.empty()) && refused.empty()) refused = "the .info could not be put in place";
  if (refused.empty()) return true;
  DebugPidLine(" Release refused: " + refused);
  Log("Release refused: " + refused);
  return false;
}

}  // namespace

AgentState& RunningAgent() { return g_agent; }

TKeyList RunningKeyList() { return ParseKeyList(StubInfo ? StubInfo->PublicKeysText() : ""); }

FetchedInfo FetchInfoFile() {
  FetchedInfo f;
  const std::string url = StubInfo ? StubInfo->UpdateURL() : "";
  f.keys = RunningKeyList();
  if (!f.keys.isSigned) {
    f.ok = DownloadFileAU(url, InfoFilePath(), 1, f.error);
    return f;
  }
  std::string data;
  f.ok = FetchInfoBytes(url, InfoFilePath(), data, f.error);
  if (!f.ok) return f;
  TCngSha256 hasher;
  hasher.Update(data.data(), uint32_t(data.size()));
  f.digestMade = hasher.Final(f.check.infoDigest);
  std::string sigError;
  f.check.signatureFetched = FetchInfoBytes(url, InfoFilePath() + ".sig", f.check.signature, sigError);
  // Read with the same reader as every later step, from beside the .info,
  // where only the agent writes.
  f.ok = WriteFileData(StagedInfoPath(), data, 0, false);
  if (!f.ok) {
    DeleteFileA(StagedInfoPath().c_str());
    f.error = "Unable to write " + StagedInfoPath();
  }
  return f;
}

std::string ReleaseRefusal(const FetchedInfo& fetched) {
  const bool isSigned = fetched.keys.isSigned;
  const InfoSettings info = ReadInfoSettings(isSigned ? IniFileReader(StagedInfoPath()) : InfoReader());
  if (isSigned) {
    // A damaged key list trusts nothing rather than everything.
    if (!fetched.keys.error.empty()) return "the agent's release keys are unusable (" + fetched.keys.error + ")";
    TSignedInfo s = fetched.check;
    s.expires = info.expires;
    s.autoInform = info.autoInform;
    s.updateHash = info.updateHash;
    s.informHash = info.informHash;
    const TReleaseVerdict v = fetched.digestMade ? CheckSignedInfo(fetched.keys.keys, s, TodayUtc(), VerifyWithSystem)
                                                 : TReleaseVerdict{false, kRefusedSignatureInvalid};
    if (!v.ok) return v.reason;
  }
  const OriginalSettings o = ReadOriginalSettings(OriginalReader());
  return ReleaseNamesRefusal({info.nameOfUpdateFile, info.nameOfInformFile, ReleaseProgram(o, info)},
                             RunningAgentOwnFiles(), AgentFolder(), IsLeadByte);
}

bool PlaceInfoFile(const FetchedInfo& fetched, bool accepted) {
  if (!fetched.keys.isSigned) return true;
  const std::string staged = StagedInfoPath();
  bool placed = false;
  if (accepted) {
    // The signature beside it, so that the pair on disk can be checked again.
    WriteFileData(InfoFilePath() + ".sig", fetched.check.signature, 0, false);
    placed = MoveFileExA(staged.c_str(), InfoFilePath().c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
  }
  DeleteFileA(staged.c_str());
  return placed;
}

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
  const FetchedInfo fetched = FetchInfoFile();
  // Other programs read the .info a signed agent keeps: only one that passed.
  const bool result = fetched.ok && (!fetched.keys.isSigned || AcceptRelease(fetched));
  Notify(40, 2);
  return result;
}

bool DownloadFileAU(const std::string& url, const std::string& name, uint8_t kind, std::string& error) {
  error.clear();
  if (kind == 1) {
    std::string data;
    const bool result = FetchInfoBytes(url, name, data, error);
    // Written whatever came: the next reads see this answer, not an old one.
    const std::string destination = AgentFilePath(AgentFolder(), name, IsLeadByte);
    if (!destination.empty()) WriteFileData(destination, data, 0, false);
    return result;
  }
  // Checked here too, for every caller: such a name never reaches the disk.
  const std::string refused = FileNameRefusal(name, AgentOwnFileNames(RunningAgentOwnFiles()), IsLeadByte);
  if (!refused.empty()) {
    Log("Download refused: " + name + " - " + refused);
    return false;
  }
  const std::string fileName = AgentFileNamePart(name, IsLeadByte);
  // A name that leaves nothing inside the agent folder is never fetched.
  const std::string destination = fileName.empty() ? std::string() : AgentFolder() + fileName;
  const IniReader original = OriginalReader();
  const OriginalSettings o = ReadOriginalSettings(original);
  const InfoSettings info = ReadInfoSettings(InfoReader());
  const EffectiveSwitches e = EffectiveSwitchesOf(info, g_agent.overrides);
  const bool showWindow = kind == 2 && e.requestDownload && g_agent.schedule.userCheckState != 1;

  // A signed release pins the file's SHA-256: hashed in the same pass as the
  // transfer, kept bytes of a resumed part file first.
  const bool pinned = RunningKeyList().isSigned;
  std::unique_ptr<TCngSha256> hasher(pinned ? new TCngSha256 : nullptr);
  TDownloadOptions options;
  options.resume = true;
  options.limit = AnnouncedFileLimit(kind == 2 ? info.sizeOfUpdateFile : info.sizeOfInformFile);
  options.hasher = hasher.get();
  const Fetched f = Fetch(url, fileName, kind, destination, options, showWindow);

  FileDownloadFacts facts;
  facts.source = f.source;
  facts.fetched = f.fetched;
  facts.transferError = f.error;
  facts.aborted = f.aborted;
  facts.requestDownload = e.requestDownload;
  facts.pinned = pinned;
  TDigest digest{};
  facts.pinMatches = pinned && f.fetched && f.error.empty() && hasher->Final(digest) &&
                     DigestMatchesHex(digest, kind == 2 ? info.updateHash : info.informHash);
  const DownloadVerdict v = FileDownloadVerdict(
      original, facts, [&] { return TokenMatches(destination, kind); },
      [&] { return ErrorPageText(destination, "", f.source, "Bad Secret Token!"); });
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
  const FetchedInfo fetched = FetchInfoFile();
  Notify(40, 2);
  WriteProbeSecondsLast(OriginalWriter(), NowAgentSeconds());
  const bool infoOk = fetched.ok && AcceptRelease(fetched);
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
  if (userCheck) ReportUserCheck(ladder, fetched.error);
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
