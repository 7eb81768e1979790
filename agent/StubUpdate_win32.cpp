// The release a passed check lets through: the update run (ask, fetch, shut
// the product down, install, record, tell, restart) or the notice.
#include <windows.h>

#include "agent/StubAU.h"
#include "agent/StubGlob.h"
#include "agent/StubInformDlg.h"
#include "agent/StubShutdown.h"
#include "app/CommUtils.h"
#include "app/MainWindow.h"
#include "app/StubWin.h"
#include "package/PackX.h"
#include "package/StubSetup.h"
#include "ui/KDebug.h"
#include "ui/KMsgBox.h"
#include "util/Files.h"
#include "util/ProcessViewer.h"
#include "util/Text.h"
#include "util/Utils.h"

namespace {

// Each step number marks how far a run got: PerformAutoUpdate logs 4 to 13 and PerformAutoInform
// logs 1 to 4, so the last marker in a debug log shows where a run stopped.
void Marker(const char* what, int step) { DebugPidLine(std::string(" ==== ") + what + "-" + IntToText(step) + " ===="); }

// Tells (attention box, owner mode tellOwner) or asks (yes/no, owner mode 0);
// true to go on. Nothing to show goes on.
bool Interact(Interaction how, const std::string& text, const OriginalSettings& o, uintptr_t tellOwner) {
  if (how == Interaction::Tell) AttentionBox(tellOwner, text, o.attentionCaption, o.btnText, o.charSet, 0);
  if (how == Interaction::Ask) return ConfirmYesNo(0, text, o.confirmCaption, o.btnText, o.charSet, 0);
  // Only Ask can return false. Tell shows its box and goes on, and any other Interaction value
  // shows nothing and goes on.
  return true;
}

// The steps run in a fixed order: download question, fetch, install question, release check,
// shut-down, setup, version record, file removal, finish box, restart. A "no", a failed fetch or a
// refused release returns false before the product is shut down. Past that point the result is the
// setup's result.
bool RunUpdate(const IniReader& original, const OriginalSettings& o, const InfoSettings& info,
               const EffectiveSwitches& e, bool userCheck) {
  AgentState& agent = RunningAgent();
  const std::string question = DownloadQuestionText(original, e, info.programName);
  if (!Interact(StepInteraction(e.requestDownload, e.downloadForce, userCheck), question, o, 2)) return false;
  // The pause follows only a download question asked outside a user-started check.
  if (e.requestDownload && !userCheck) Delay(0, 500);

  Marker("PerformAutoUpdate", 4);
  agent.activity = 2;
  Notify(41, 1);
  std::string error;
  // Notify(41, 1) and Notify(41, 2) bracket the fetch on both outcomes, and agent.activity stays 2
  // until setup sets 3.
  const bool fetched = DownloadFileAU(info.downloadURL_UPDATE, info.nameOfUpdateFile, 2, error);
  Notify(41, 2);
  Marker("PerformAutoUpdate", 5);
  if (!fetched) return false;
  const std::string install = InstallQuestionText(original, e, info.programName);
  // A "no" keeps the fetched file: the next offer installs without fetching it again.
  if (!Interact(StepInteraction(e.requestInstall, e.installForce, userCheck), install, o, 2)) return false;
  if (e.requestInstall && !userCheck) Delay(0, 100);

  Marker("PerformAutoUpdate", 6);
  // The same checked path for the test, the shut-down, the wait and the restart.
  const ProgramPath checked = ReleaseProgram(o, info);
  if (!checked.refusal.empty()) {
    Log("Release refused: " + checked.refusal);
    return false;
  }
  const std::string& program = checked.path;
  // Taken before the shut-down, so RestartWanted can compare running before and after.
  const bool wasRunning = IsProgramRunning(program);
  Marker("PerformAutoUpdate", 7);
  ShutDownProgram(program, info.shutDownMethod,
                  {CloseRequestText(original, program), o.attentionCaption, o.btnText, o.charSet});
  Marker("PerformAutoUpdate", 8);
  const bool restartWanted = RestartWanted(e.restartProcess, wasRunning, IsProgramRunning(program));

  Marker("PerformAutoUpdate", 9);
  // Only the file-name part of the .info name is used. A name such as "sub/setup.exe" therefore
  // resolves inside the agent folder.
  const std::string update = AgentFolder() + AgentFileNamePart(info.nameOfUpdateFile, IsLeadByte);
  agent.activity = 3;
  Notify(42, 1);
  const std::string work = SetupTempFolder();
  // The agent's own file name is passed empty when StubInfo is absent. The setup runs in the
  // foreground unless BackgroundUpdate is in effect.
  const bool result = RunSetup(work, update, StubInfo ? StubInfo->AgentFileName() : std::string(),
                               "/OriginalInfoFile=\"" + InfoFilePath() + "\"", !e.backgroundUpdate);
  RemoveSetupTempFolder();  // a later update gets a new folder
  Notify(42, 2);

  Marker("PerformAutoUpdate", 10);
  // Only a successful setup records versionNew as the installed version.
  if (result) WriteVersionOriginal(OriginalWriter(), info.versionNew);
  // The fetched file is removed whether or not the setup succeeded, unlike the early "no" return
  // above, which keeps it.
  DeleteFileA(update.c_str());

  Marker("PerformAutoUpdate", 11);
  const FinishPlan finish =
      UpdateFinishPlan(UpdateFinishTexts(original, info.programName), result, e.informFinish, userCheck, restartWanted);
  // It starts true, so a Tell box or no box at all does not block a restart the plan asks for.
  bool answer = true;
  if (finish.box == Interaction::Ask)
    answer = ConfirmYesNo(1, finish.text, o.confirmCaption, o.btnText, o.charSet, 0);
  else if (finish.box == Interaction::Tell)
    AttentionBox(1, finish.text, o.attentionCaption, o.btnText, o.charSet, 0);

  Marker("PerformAutoUpdate", 12);
  DebugLine(BoolText(restartWanted) + " " + BoolText(answer) + " >" + program + "<");
  // The restart uses the same checked path that was shut down.
  if (finish.restart && answer) StartAgentProgram(program, "", SW_SHOWNORMAL);
  return result;
}

}  // namespace

bool PerformAutoUpdate() {
  Log("PerformAutoUpdate() - START");
  // A user-started check is one whose schedule state is exactly 1. It changes how StepInteraction
  // and UpdateFinishPlan treat the questions.
  const bool userCheck = RunningAgent().schedule.userCheckState == 1;
  const IniReader original = OriginalReader();
  const OriginalSettings o = ReadOriginalSettings(original);
  const InfoSettings info = ReadInfoSettings(InfoReader());
  bool result = false;
  // Without an update URL or update file name, nothing is asked or fetched and the result is
  // false.
  if (!info.downloadURL_UPDATE.empty() && !info.nameOfUpdateFile.empty())
    result = RunUpdate(original, o, info, EffectiveSwitchesOf(info, RunningAgent().overrides), userCheck);
  Marker("PerformAutoUpdate", 13);
  Log(std::string("PerformAutoUpdate() - END    Result=") + (result ? "TRUE" : "FALSE"));
  return result;
}

bool PerformAutoInform() {
  Log("PerformAutoInform() - START ");
  Marker("PerformAutoInform", 1);
  const IniReader original = OriginalReader();
  const InfoSettings info = ReadInfoSettings(InfoReader());
  bool result = false;
  // The notice is fetched from downloadURL_UPDATE. downloadURL_INFORM only goes to ShowNotice as
  // its link.
  if (!info.downloadURL_UPDATE.empty() && !info.nameOfInformFile.empty()) {
    RunningAgent().activity = 2;
    Marker("PerformAutoInform", 2);
    Notify(41, 1);
    std::string error;
    const bool fetched = DownloadFileAU(info.downloadURL_UPDATE, info.nameOfInformFile, 3, error);
    Notify(41, 2);
    if (fetched) {
      Marker("PerformAutoInform", 3);
      const OriginalSettings o = ReadOriginalSettings(original);
      const std::string path = AgentFolder() + AgentFileNamePart(info.nameOfInformFile, IsLeadByte);
      // At most kNoticeReadCap bytes of the fetched file are parsed.
      const NoticeFile notice = ParseNoticeFile(ReadFilePart(path, kNoticeReadCap));
      // Formatting only from the vendor: a signed agent's notice matched the
      // hash its signed release names, or it would not have been fetched.
      const bool vendorText = RunningKeyList().isSigned;
      // The caption and button come from [AutoUpdate] s34 and s35, else the built-in wording. The
      // window size comes from AutoInformW and AutoInformH, which default to 360.
      result = ShowNotice(MainWindowHandle(), AgentText(original, "s34", AgentTextDefault("s34")),
                          AgentText(original, "s35", AgentTextDefault("s35")), notice.text, info.downloadURL_INFORM,
                          info.autoInformW, info.autoInformH, o.fontName, o.fontSize, o.charSet, vendorText);
      // Shown once per release: the ladder stops offering it.
      if (result) WriteVersionOriginal(OriginalWriter(), info.versionNew);
      Marker("PerformAutoInform", 4);
    }
  }
  Log(std::string("PerformAutoInform() - END ") + (result ? "TRUE" : "FALSE"));
  return result;
}
