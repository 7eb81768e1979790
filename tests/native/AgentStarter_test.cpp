/*
 * Checks how the agent restart path carries state between processes, and how the starter builds
 * command lines and relays switches as window messages. The first test follows transient overrides
 * from the running copy through the starter's argument string to the new copy's startup parsing.
 * The other tests check the switch text built for the copy and the quoting of program paths. They
 * also check which messages RelayedMessages yields for a switch tail, given whether the copy file
 * exists and whether it was already running.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "agent/StubAU.h"
#include "util/Switches.h"

namespace {

TEST(AgentStarter, OverridesSurviveARestart) {
  TransientOverrides running;
  // Slot 1 is set to 0 and slot 5 to 1; every other slot keeps 255, which is how the list text
  // below is read.
  SetOverride(running, 1, 0);
  SetOverride(running, 5, 1);
  // The old copy starts the starter ...
  const std::string starterArgs = RestartArguments(running);
  EXPECT_EQ(starterArgs, " /_ZZ=99 /WAIT=10 /TRANSIENT=|255|0|255|255|255|1|255|255|");
  // ... which hands the list to the new copy ...
  const std::string copyArgs = AgentCopySwitches(GetSwitchIn(starterArgs, "/TRANSIENT=", ""), "");
  EXPECT_EQ(copyArgs, " /TRANSIENTx=|255|0|255|255|255|1|255|255|");
  // ... which starts with them.
  EXPECT_EQ(TransientOverridesText(StartupOverrides(copyArgs)), TransientOverridesText(running));
  // Without the switch, or with an empty value, every slot comes back as 255.
  EXPECT_EQ(TransientOverridesText(StartupOverrides("")), "|255|255|255|255|255|255|255|255|");
  EXPECT_EQ(TransientOverridesText(StartupOverrides("/TRANSIENTx=")), "|255|255|255|255|255|255|255|255|");
}

TEST(AgentStarter, CopySwitches) {
  EXPECT_EQ(AgentCopySwitches("", ""), "");
  EXPECT_EQ(AgentCopySwitches("", "30"), " /SleepX=30");
  // Both given: the delay no longer pushes the overrides out.
  EXPECT_EQ(AgentCopySwitches("|1|", "30"), " /TRANSIENTx=|1| /SleepX=30");
}

TEST(AgentStarter, ProgramPathsAreQuoted) {
  // The program path is quoted because it may hold spaces; the argument text follows unchanged,
  // and an empty one adds nothing.
  EXPECT_EQ(QuotedCommandLine("C:\\Program Files\\Product\\Product_AU.exe", " /_ZZ=99"),
            "\"C:\\Program Files\\Product\\Product_AU.exe\" /_ZZ=99");
  EXPECT_EQ(QuotedCommandLine("C:\\P\\app.exe", ""), "\"C:\\P\\app.exe\"");
}

TEST(AgentStarter, RelayedSwitches) {
  const std::string copy = "C:\\P\\X_Product_AU.exe";
  // Each case gives the switch tail, whether the copy file exists, whether that copy was already
  // running, and the expected (message, wParam, lParam) triples in order.
  const struct {
    const char* tail;
    bool exists, wasRunning;
    std::vector<std::tuple<uint32_t, int64_t, int64_t>> want;
  } cases[] = {
      {"", true, true, {}},
      {"/STOP=0", true, true, {{1123, 0, 0}}},
      {"/STOP=-1", true, true, {}},
      {"/STOP=0", false, true, {}},  // no copy file: nothing to post to
      {"/WM_MSG=7000:49280", true, true, {{1124, 7000, 49280}}},
      {"/WM_MSG=abc", true, true, {{1124, 0, 0}}},
      {"/WM_MSG=7000", true, true, {{1124, 7000, 0}}},
      {"/TEST=1", true, false, {{1125, 31, 1}, {1123, 2, 0}}},  // a copy made for the test quits after it
      {"/TEST=1", true, true, {{1125, 31, 1}}},
      {"/TEST=0", true, false, {{1125, 31, 0}}},
      {"/TEST=2 /STOP=5 /WM_MSG=1:2", true, true, {{1123, 5, 0}, {1124, 1, 2}, {1125, 31, 2}}},
  };
  for (const auto& c : cases) {
    const auto got = RelayedMessages(c.tail, copy, c.exists, c.wasRunning);
    // ASSERT stops at a count mismatch, so the index loop below never reads past either list.
    ASSERT_EQ(got.size(), c.want.size()) << c.tail;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(std::make_tuple(got[i].message, got[i].wParam, got[i].lParam), c.want[i]) << c.tail << " " << i;
    }
  }
  // Both log lines name the target path; the local message carries its two parameters between
  // colons.
  const auto test = RelayedMessages("/TEST=1 /WM_MSG=7:8", copy, true, true);
  EXPECT_EQ(test[0].logLine, "PostProcessMessage(wm_LocalMsg) to: C:\\P\\X_Product_AU.exe - :7:8:");
  EXPECT_EQ(test[1].logLine, "PostProcessMessage(wm_AgentMsg) to: C:\\P\\X_Product_AU.exe - AU_PerformUpdateCycle (1)");
}

}  // namespace
