#include "agent/StubShutdown.h"

#include "agent/StubAU.h"
#include "app/CommUtils.h"
#include "ui/KDebug.h"
#include "ui/KMsgBox.h"
#include "util/ProcessViewer.h"

// windows.h maps MessageBox to MessageBoxA, which would rename the method below.
#undef MessageBox

void ShutDownProgram(const std::string& program, const std::string& methodText, const CloseRequestBox& box) {
  Log("Shut Down Process() - START  (" + program + ")  Method: " + methodText);
  const ShutDownMethod method = ShutDownMethodOf(methodText);
  switch (method) {
    case ShutDownMethod::MessageBox:
      DebugLine("s1=" + box.text + "<");
      // The user closes the program; ask again for as long as it runs.
      while (IsProgramRunning(program)) AttentionBox(0, box.text, box.caption, box.buttonTexts, box.charset);
      break;
    case ShutDownMethod::Close: CloseProgram(program, true); break;
    case ShutDownMethod::Quit: QuitProgram(program, true); break;
    case ShutDownMethod::Terminate: KillProgram(program, true); break;
    case ShutDownMethod::DontShutDown:
    case ShutDownMethod::None: break;
  }
  if (WaitsForProgramEnd(method)) WaitProgramGone(program, 0);
  Log("Shut Down Process() - END");
}
