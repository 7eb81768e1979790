/*
 * Decides the stub's run mode from facts gathered elsewhere, with no system calls: name tests,
 * window class names, the starter wait and the final choice.
 */
#include "app/StubMode.h"

#include "util/Paths.h"
#include "util/Text.h"

bool IsPlainAgentName(const std::string& ownName, const std::string& agentName) {
  return SameTextCI(Trim(ownName), Trim(agentName));
}

bool IsXAgentName(const std::string& ownName, const std::string& agentName) {
  return IsPlainAgentName(ownName, "X_" + agentName);
}

std::string StubWindowClass(bool isAgent, const std::string& ownPath) {
  return isAgent ? ".AutoUpdate." + FileBaseName(ownPath, false) : ownPath;
}

std::string AgentCopyWindowClass(const std::string& agentName) {
  return ".AutoUpdate.X_" + FileBaseName(agentName, false);
}

bool IsSpanLevel1(bool spannedFlag, int64_t spanCdLvl) { return spannedFlag && spanCdLvl == 1; }
bool IsSpanLevel2(int64_t spanCdLvl) { return spanCdLvl == 2; }

// E.g. 90,000 s is capped to 86,400 and gives 86,400,000 ms; 0 or less gives 0.
int64_t StarterWaitMs(int64_t seconds) {
  if (seconds <= 0) return 0;
  return (seconds < kMaxStarterWaitSeconds ? seconds : kMaxStarterWaitSeconds) * 1000;
}

// The tests run in order, so an existing window overrides every agent or span test, and a plain
// agent name wins over an X_ name.
StubMode ChooseStubMode(bool classWindowExists, bool plainAgent, bool xAgent, bool spanLevel1) {
  if (classWindowExists) return StubMode::None;
  if (plainAgent) return StubMode::AgentStarter;
  if (xAgent) return StubMode::AgentCopy;
  if (spanLevel1) return StubMode::SpanLauncher;
  return StubMode::MainWindow;
}
