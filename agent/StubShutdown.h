#pragma once
// Shutting the running product down before its update is installed, by the
// method the .info file names, and waiting for it to end.
#include <string>

// The close request of the message-box method; its text already names the program.
struct CloseRequestBox {
  std::string text;
  std::string caption;
  std::string buttonTexts;
  int charset = 1;
};

// Carries out methodText on program (a full path): "Issue a Message Box",
// "Using WM_CLOSE", "Using WM_QUIT", "Using Terminate Process" or "Don't Shut
// Down"; any other text does nothing. Then, unless the program is to be left
// running, waits without limit until it has ended, serving messages.
void ShutDownProgram(const std::string& program, const std::string& methodText, const CloseRequestBox& box);
