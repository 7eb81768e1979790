#include "app/AgentLink.h"

#include "agent/StubAU.h"

// A count n is stored as -n sleep ticks, so 3 starts the schedule at -3.
void SetAgentTimerCount(int32_t count) { SetSleepTicks(RunningAgent().schedule, -int64_t(count)); }

void SetAgentQuitCountdown(int32_t countdown) { SetQuitCountdown(RunningAgent().schedule, countdown); }

int32_t AgentCommand(int32_t command, int32_t value) {
  return RunAgentCommand(RunningAgent(), RunningAgentFiles(), command, value);
}
