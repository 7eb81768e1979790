// Test program: one download of an update (/kind=2) or notice file (/kind=3)
// as the agent makes it, from the .info's DownloadURL_UPDATE and file name.
// Put it in the agent's folder; /starter= names the agent file whose package
// it takes as its own. It keeps a run log, takes test mode from the registry,
// and ends with 1 when the file was fetched and its token matched, else 0.
#include <windows.h>

#include "agent/StubAU.h"
#include "app/CommUtils.h"
#include "app/MainWindow.h"
#include "app/StubWin.h"
#include "package/PackX.h"
#include "util/Utils.h"

int main() {
  StubInfo = new TGFileInfo(GetSwitch("/starter=", ""));
  SetLogSwitch(true);
  WindowClassName = ".AgentFetchHelper.";
  const HWND window = CreateMainWindow();
  if (!window) return 2;
  KillTimer(window, 1);
  CheckTestMode(true);
  const InfoSettings info = ReadInfoSettings(InfoReader());
  const bool notice = GetSwitchInt("/kind=", 2) == 3;
  std::string error;
  const bool fetched = DownloadFileAU(info.downloadURL_UPDATE, notice ? info.nameOfInformFile : info.nameOfUpdateFile,
                                      notice ? 3 : 2, error);
  Log("Fetch error=" + error);
  return fetched ? 1 : 0;
}
