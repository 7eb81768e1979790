/*
 * Runs the stub's setup. StartSetupFlow makes a work folder, then either writes the agent and
 * starts a web download, or extracts the package into the folder and runs the engine that the
 * package names. RunSetup reads the package description for texts and flags, may move to an
 * alternative temp folder when space is short, asks about free space in foreground runs, extracts
 * with the main progress sink and reports a bad checksum. RunEngine hands over to the engine,
 * waits for its process and then its dialog, and uses a global atom tagged with the thread id to
 * learn whether the engine completed. The flow always ends by removing the work folder and posting
 * quit.
 */
#include "package/StubSetup.h"

#include "agent/StubGlob.h"
#include "app/MainWindow.h"
#include "app/StubWin.h"
#include "net/BytesRate.h"
#include "package/KProgBar.h"
#include "package/PackTokens.h"
#include "package/PackX.h"
#include "package/SetupCommand.h"
#include "package/UnPack.h"
#include "package/WebDownload.h"
#include "ui/KDebug.h"
#include "ui/KMsgBox.h"
#include "util/Files.h"
#include "util/Paths.h"
#include "util/ProcessViewer.h"
#include "util/Text.h"
#include "util/Utils.h"

namespace {

// The thread tag is appended to this base name, so each stub thread uses its own atom name.
const char kCompletionAtom[] = "UnqqDxvqrjDjqeCsxxtDjHvppje";

// The same tag goes into the engine command line and the dialog class name, which ties the
// engine's window and atom to this run.
std::string ThreadTag() { return "_" + IntToText(GetCurrentThreadId()); }

// The agent's shortcuts and whether the update asks to remove them; read before
// the engine starts, as it may change both files.
struct TShortcuts {
  std::string startUp, checkForUpdate;
  bool removeStartUp = false, removeCheckForUpdate = false;
};

// Without StubInfo every field stays empty or false, so no shortcut is removed.
TShortcuts ReadShortcuts() {
  TShortcuts s;
  if (!StubInfo) return s;
  const std::string original = ExeDir(true) + StubInfo->OriginalFileName();
  const std::string info = ExeDir(true) + StubInfo->InfoFileName();
  s.startUp = ReadIniString(original, "UnInstall", "StartUpLink", "");
  s.checkForUpdate = ReadIniString(original, "UnInstall", "CheckforNewUpdateLink", "");
  // Only the exact value "1" asks for removal.
  s.removeStartUp = ReadIniString(info, "NewSetup", "RemoveStartUpShortcut", "0") == "1";
  s.removeCheckForUpdate = ReadIniString(info, "NewSetup", "RemoveCheckForNewUpdateShortcut", "0") == "1";
  return s;
}

void RemoveShortcut(bool wanted, const std::string& path) {
  // Only a path that was recorded and still exists is deleted; a failed delete is ignored.
  if (wanted && !path.empty() && FileExists(path)) DeleteFileA(path.c_str());
}

// Starts the engine and waits for its process and then its dialog; true when
// the engine took the completion atom away.
bool RunEngine(const std::string& destination, const std::string& engine, const std::string& tail,
               bool foreground) {
  const std::string tag = ThreadTag();
  std::string command = EngineCommandLine(destination, engine, tail, tag, ExePath(), ThisIs_AutoUpdateProg);
  const TShortcuts shortcuts = ReadShortcuts();
  DebugPidLine(" ==== WinExec(Engine.exe) >>" + command + "<<");
  const std::string atomName = kCompletionAtom + tag;
  // The atom exists before the engine starts; if it is still there after the engine is gone, the
  // run counts as not finished.
  GlobalAddAtomA(atomName.c_str());

  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  // Background runs start the engine hidden too.
  si.wShowWindow = WORD(foreground ? SW_SHOWNORMAL : SW_HIDE);
  PROCESS_INFORMATION pi{};
  const bool started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  // Only the process handle is needed, for the exit code, so the thread handle is closed at once.
  if (started) CloseHandle(pi.hThread);

  // The stub's window is hidden while the engine runs, in foreground runs as well.
  ShowWindow(MainWindowHandle(), SW_HIDE);
  Delay(0, 1000);
  DWORD code = 0;
  // Polls every 500 ms until the process leaves STILL_ACTIVE; the do-while waits once even when
  // the start failed.
  do Delay(0, 500);
  while (started && GetExitCodeProcess(pi.hProcess, &code) && code == STILL_ACTIVE);
  // A failed start or an unreadable exit code is recorded as 0.
  if (!started || !GetExitCodeProcess(pi.hProcess, &code)) code = 0;
  if (started) CloseHandle(pi.hProcess);
  // The engine's exit code becomes the stub's exit code.
  StubExitCode = int32_t(code);

  // The process may end before its dialog does, so the stub also waits for the window of this tag
  // to go.
  WaitWindowGone(".SDialog_Class_Name." + tag);
  Delay(0, 1000);
  const ATOM left = GlobalFindAtomA(atomName.c_str());
  // The atom is deleted in both cases, so none of this run's atoms stay in the global table.
  if (left) GlobalDeleteAtom(left);
  // Shortcuts are removed only after a completed run, using the values read before the engine
  // started.
  if (left == 0) {
    RemoveShortcut(shortcuts.removeStartUp, shortcuts.startUp);
    RemoveShortcut(shortcuts.removeCheckForUpdate, shortcuts.checkForUpdate);
  }
  return left == 0;
}

}  // namespace

bool ForcePromptSet() {
  // Any value other than "1", or no value at all, leaves forced prompting off.
  return ReadRegString("HKEY_CURRENT_USER\\Software\\Brenholt\\Kavrix\\SpanDisk", "ForcePrompt", "0") == "1";
}

bool EnoughSpace(const std::string& folder, const std::string& packagePath) {
  // Needs free space strictly above the required size and an existing folder; the description is
  // read again from the package path.
  return TGFileInfo(packagePath).SpaceRequired(folder) < DiskFree(folder) && DirectoryExists(folder);
}

bool AskFreeSpace(const std::string& folder, const TGFileInfo& desc) {
  const double need = desc.SpaceRequired(folder);
  const double free = DiskFree(folder);
  const TFreeSpaceTexts texts{
      desc.LangText("s2", "Kavrix will extract files to your Temp Drive (<DRIVE>)<P>"),
      desc.LangText("s3", "Limited Free Space on your Temp Drive! (<DRIVE>)<P>"),
      desc.LangText("s4", "<P>Estimated space required on your Temp drive is: <T>  <SPACE_REQ> MB<P>"),
      desc.LangText("s5", "Free space available on your Temp drive is: <T>  <SPACE_AVAIL> MB<P>"),
      desc.LangText("s6", "<P>Continue with Setup?<P>")};
  const std::string text =
      FreeSpaceQuestion(folder, desc.TellsTempDrive(), need, free, texts, MegabytesText(need), MegabytesText(free));
  // An empty question means setup goes on without asking.
  if (text.empty()) return true;
  return ConfirmYesNo(0, text, desc.LangText("Confirm", "Confirm"), desc.LangText("BtnText", ""), desc.Charset(), 0);
}

bool RunSetup(std::string destination, const std::string& source, const std::string& agentName,
              const std::string& commandTail, bool foreground) {
  bool finished = false;
  const TGFileInfo desc(source);
  if (desc.ShowsActivityBar()) ShowActivityBar(true);
  SetStatusText(StatusLabelHandle(), desc.LangText("s1", "Extracting Files..."), desc.FontName(), desc.FontSize(),
                desc.Charset());
  // The alternative folder replaces the destination only when space is short,
  // ChooseAlternativeTempDrive answers true and the folder name is not empty.
  if (!EnoughSpace(destination, source) && ChooseAlternativeTempDrive()) {
    const std::string alternative = AlternativeTempFolder();
    if (!alternative.empty()) destination = alternative;
  }
  DebugLine("========= ForegroundOp=" + BoolText(foreground) + " ==========");

  // Background runs skip the free-space question and go straight to extraction.
  if (!foreground || AskFreeSpace(destination, desc)) {
    const std::string buttons = desc.LangText("BtnText", "");
    if (foreground) ShowWindow(MainWindowHandle(), SW_SHOW);
    Delay(1, 1000);
    bool checksumOk = false;
    std::string engine;
    ExtractPackage(source, destination, agentName, checksumOk, MainProgressSink,
                   desc.LangText("s8", "Please insert <B>DISK #<DISK_NUM></B> and press OK to continue"),
                   desc.LangText("Attention", "Attention"), buttons, desc.Charset(), ForcePromptSet(), engine);
    Delay(1, 1000);
    // ExtractPackage fills checksumOk and engine; finished stays false unless both are set, the
    // engine runs and it takes the atom away.
    if (!engine.empty() && checksumOk) finished = RunEngine(destination, engine, commandTail, foreground);
    // A bad checksum is reported even when an engine name was found, and the engine is not
    // started.
    if (!checksumOk)
      ErrorBox(0, desc.LangText("s7", "Bad CRC!<P>This indicates that your setup file might be corrupted..."),
               desc.LangText("Error", "Error"), buttons, desc.Charset());
  }
  // Called on every path out of RunSetup, whether or not an alternative folder was used.
  RemoveAlternativeTempFolder();
  return finished;
}

void StartSetupFlow(HWND mainWindow) {
  // Timer 1 is stopped first, so it cannot fire again while the flow runs.
  KillTimer(mainWindow, 1);
  if (StubInfo) {
    // When no agent is to be made the name is empty, and no agent is written or passed on.
    const std::string agent = StubInfo->MakesAgent() ? StubInfo->AgentFileName() : "";
    const std::string work = SetupTempFolder();
    const std::string buttons = StubInfo->LangText("BtnText", "");
    if (work.empty()) {
      ErrorBox(0, TempDir(true) + "SETUP_<P><P>Unable to create Directory!<P><P>" + LastErrorText(), "", buttons,
               StubInfo->Charset());
    } else if (StubInfo->IsWebInstall()) {
      // The agent comes from the installer itself: the package may never arrive.
      // One that cannot be written ends the run, as a record would: the engine
      // would take whatever file of that name is there.
      const std::string agentPath = work + "\\" + agent;
      // An empty agent name skips the write, so only a failed write ends the run here.
      if (!agent.empty() &&
          !WriteAgentFromWebInstaller(ReadFilePart(ExePath(), 0), agentPath, FileFatDate(ExePath()))) {
        ErrorBox(0, agentPath + "<P><P>Unable to save Extracted File!<P><P>" + LastErrorText(), "", buttons,
                 StubInfo->Charset());
      } else {
        std::string base = StubInfo->DownloadURL();
        // A package file already beside the stub is read from that folder instead of the URL,
        // unless the package demands the download.
        if (!StubInfo->AlwaysDownload() && FileExists(ExeDir(true) + StubInfo->PackageFileName()))
          base = ExeDir(false);
        WebDownload(work, base, StubInfo->PackageFileName());
      }
    } else {
      // A spanned run may name its first disk file on the command line; otherwise the stub's own
      // file holds the package.
      const std::string source = GetSwitch("/SpanDiskFName1=", "");
      // Either /hide or a silent package makes this a background run.
      const bool hide = HasSwitch("/hide") || StubInfo->IsSilent();
      RunSetup(work, source.empty() ? ExePath() : source, agent, CommandLineTail(), !hide);
    }
  }
  // Every branch, errors included, reaches this point; the quit message then ends the thread's
  // message loop.
  RemoveSetupTempFolder();
  PostQuitMessage(0);
}
