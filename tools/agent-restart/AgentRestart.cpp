// Test program: plays an agent copy at the end of an update run. It takes the
// agent file named by /starter= as its own package, makes the agent's main
// window, restarts the agent the way a copy does and serves messages until
// that window is destroyed. Put it in the agent's folder.
#include <windows.h>

#include "agent/StubAU.h"
#include "app/MainWindow.h"
#include "app/StubWin.h"
#include "package/PackX.h"
#include "util/Utils.h"

int main() {
  StubInfo = new TGFileInfo(GetSwitch("/starter=", ""));
  WindowClassName = ".AgentRestartHelper.";
  const HWND window = CreateMainWindow();
  if (!window) return 2;
  // Only the restart is played here, not the schedule.
  KillTimer(window, 1);
  ReStartAutoUpdateExe();
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
  return 0;
}
