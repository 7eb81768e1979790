#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "agent/StubAU.h"

namespace {

const int64_t kNow = 3'900'000'000;  // agent seconds, in 2023

TEST(AgentSchedule, ShotTimeStatus) {
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  const struct {
    bool enabled, checkNow;
    int64_t interval, last;
    bool testMode;
    ShotStatus want;
  } cases[] = {
      {true, false, 86400, 0, false, ShotStatus::Due},  // never checked yet
      {true, false, 86400, kNow - 86399, false, ShotStatus::None},
      {true, false, 86400, kNow - 86400, false, ShotStatus::Due},
      {true, false, 0, 0, false, ShotStatus::DueOnce},
      {true, false, -1, 0, false, ShotStatus::None},
      {true, true, -1, kNow, false, ShotStatus::Due},  // check-now still fires
      {true, true, 0, 0, false, ShotStatus::Due},       // and does not use up the one-time check
      {false, false, 60, 0, false, ShotStatus::None},   // the one-time check has fired
      {false, true, 60, kNow, false, ShotStatus::Due},
      {true, false, -7, kNow, false, ShotStatus::Due},  // other negatives: every tick
      {true, false, 3600, kNow - 5, true, ShotStatus::Due},
      {true, false, 3600, kNow - 4, true, ShotStatus::None},
      {true, false, -1, 0, true, ShotStatus::None},  // test mode does not lift "never"
      {true, false, kMax, kNow - 10, false, ShotStatus::None},  // no wrap into "due"
      {true, false, 86400, kNow + 86400 * 365, false, ShotStatus::Due},  // clock turned back
  };
  for (const auto& c : cases)
    EXPECT_EQ(ShotTimeStatus({c.enabled, c.checkNow, c.interval, c.last, kNow, c.testMode}), c.want)
        << c.enabled << c.checkNow << " " << c.interval << " " << c.last - kNow << " " << c.testMode;
}

// One agent's ticks, a second apart, against its .original bookkeeping.
struct Agent {
  AgentSchedule s;
  TransientOverrides overrides;
  int64_t interval = 86400;
  int64_t probeLast = 0;
  bool testMode = false;
  bool answerYes = true;
  int64_t now = kNow;
  int tick = 0;
  std::vector<int> shots, asked, reported, quits, infoOnly;

  void Tick() {
    ++tick;
    const TickStart t = BeginTick(s);
    ASSERT_TRUE(t.run);
    if (t.postQuit) quits.push_back(tick);
    if (t.justDownloadInfo) {
      infoOnly.push_back(tick);
    } else if (t.considerShot) {
      const ShotPlan p = PlanShot(s, TakeShotTimeStatus(s, interval, probeLast, now, testMode), overrides);
      if (p.askFirst) asked.push_back(tick);
      if (p.fire && (!p.askFirst || answerYes)) {
        shots.push_back(tick);
        probeLast = now;  // every shot writes ProbeSecondsLast
        if (p.userCheck) reported.push_back(tick);
      }
    }
    EndTick(s);
    ++now;
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) Tick();
  }
};

TEST(AgentSchedule, OneCheckPerRunThenOnlyCheckNow) {
  Agent a;
  a.interval = 0;
  a.Ticks(30);
  EXPECT_EQ(a.shots, (std::vector<int>{4}));
  CheckNowCommand(a.s, 1);
  a.Ticks(10);
  EXPECT_EQ(a.shots, (std::vector<int>{4, 31}));
  EXPECT_TRUE(a.asked.empty());
  EXPECT_TRUE(a.reported.empty());
}

TEST(AgentSchedule, NeverCheckUnlessAsked) {
  Agent a;
  a.interval = -1;
  a.Ticks(30);
  EXPECT_TRUE(a.shots.empty());
  CheckNowCommand(a.s, 1);
  a.Ticks(5);
  EXPECT_EQ(a.shots, (std::vector<int>{31}));
}

TEST(AgentSchedule, IntervalsAndTestMode) {
  Agent daily;
  daily.Ticks(30);
  EXPECT_EQ(daily.shots, (std::vector<int>{4}));  // first considered tick, then a day's wait

  Agent test;
  test.interval = 3600;
  test.testMode = true;
  test.Ticks(20);
  EXPECT_EQ(test.shots, (std::vector<int>{4, 9, 14, 19}));

  Agent turnedBack;
  turnedBack.probeLast = kNow + 86400 * 30;
  turnedBack.Ticks(10);
  EXPECT_EQ(turnedBack.shots, (std::vector<int>{4}));
}

TEST(AgentSchedule, SleepTicksDelayTheFirstCheck) {
  const struct {
    int64_t sleep;
    int firstShot;
  } cases[] = {{0, 1}, {5, 6}, {-2, 4}, {std::numeric_limits<int64_t>::max(), 0}};
  for (const auto& c : cases) {
    Agent a;
    SetSleepTicks(a.s, c.sleep);
    a.Ticks(10);
    if (c.firstShot == 0) EXPECT_TRUE(a.shots.empty()) << c.sleep;
    else EXPECT_EQ(a.shots, (std::vector<int>{c.firstShot})) << c.sleep;
  }
}

TEST(AgentSchedule, QuitCountdown) {
  Agent a;
  a.Ticks(5);
  SetQuitCountdown(a.s, 2);
  a.Ticks(6);
  EXPECT_EQ(a.quits, (std::vector<int>{8}));  // the third tick after the command
  SetQuitCountdown(a.s, 0);
  a.Tick();
  EXPECT_EQ(a.quits, (std::vector<int>{8, 12}));
  // The tick that quits starts no shot, even one asked for.
  Agent b;
  b.interval = -1;
  b.Ticks(5);
  SetQuitCountdown(b.s, 0);
  CheckNowCommand(b.s, 2);
  b.Tick();
  EXPECT_EQ(b.quits, (std::vector<int>{6}));
  EXPECT_TRUE(b.shots.empty());
  EXPECT_TRUE(b.asked.empty());
}

TEST(AgentSchedule, UserCheckAsksFiresAndReports) {
  Agent a;
  a.probeLast = kNow;  // nothing due by the clock
  CheckNowCommand(a.s, 2);  // while the count is still -3
  a.Tick();
  EXPECT_EQ(a.shots, (std::vector<int>{1}));
  EXPECT_EQ(a.asked, (std::vector<int>{1}));
  EXPECT_EQ(a.reported, (std::vector<int>{1}));
  EXPECT_EQ(a.s.userCheckState, 0);
  a.Ticks(5);
  EXPECT_EQ(a.shots.size(), 1u);

  Agent refused;
  refused.answerYes = false;
  CheckNowCommand(refused.s, 2);
  refused.Tick();
  EXPECT_EQ(refused.asked, (std::vector<int>{1}));
  EXPECT_TRUE(refused.shots.empty());
}

TEST(AgentSchedule, OverrideZeroAsksBeforeEveryCheck) {
  Agent a;
  a.overrides.value[0] = 1;
  a.interval = 3;
  a.Ticks(8);
  EXPECT_EQ(a.shots, (std::vector<int>{4, 7}));
  EXPECT_EQ(a.asked, a.shots);
  EXPECT_TRUE(a.reported.empty());
}

TEST(AgentSchedule, BusyTicksAreDroppedNotQueued) {
  Agent a;
  ASSERT_TRUE(BeginTick(a.s).run);
  const AgentSchedule during = a.s;
  // Ticks that arrive inside a running shot (a box, a transfer) change nothing.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(BeginTick(a.s).run);
  EXPECT_EQ(a.s.timerCount, during.timerCount);
  EndTick(a.s);
  EXPECT_FALSE(a.s.busy);
  EXPECT_TRUE(BeginTick(a.s).run);
}

TEST(AgentSchedule, JustDownloadInfoFileTakesOneTick) {
  Agent a;
  a.Ticks(2);
  a.s.justDownloadInfo = true;
  a.Tick();
  EXPECT_EQ(a.infoOnly, (std::vector<int>{3}));
  EXPECT_EQ(a.s.timerCount, -1);  // that tick did not count
  a.Ticks(3);
  EXPECT_EQ(a.shots, (std::vector<int>{5}));
}

TEST(AgentTestMode, HoldsOnlyOnItsDay) {
  const double today = 45356.6;  // 5 March 2024, afternoon
  const struct {
    const char* mode;
    const char* date;
    double day;
    bool on;
  } cases[] = {
      {"1", "05-MAR-2024", today, true},
      {"1", "04-MAR-2024", today, false},  // yesterday's date
      {"0", "05-MAR-2024", today, false},
      {"yes", "05-MAR-2024", today, false},
      {"1", "", today, false},
      {"1", "05-mar-2024 ", today, true},
      {"1", "5-MAR-2024", today, false},
      {"1", "", 1e300, false},  // a clock that gives no date never matches an empty date
  };
  for (const auto& c : cases)
    EXPECT_EQ(TestModeHolds({c.mode, c.date, "C:\\T"}, c.day), c.on) << c.mode << " '" << c.date << "'";
}

TEST(AgentTestMode, RegistryIsReadWhenForcedOrAfterAQuietHalfMinute) {
  int reads = 0;
  TestModeValues stored{"1", "05-MAR-2024", "C:\\Test"};
  auto read = [&] {
    ++reads;
    return stored;
  };
  const double today = 45356.5;
  TestModeState st;
  EXPECT_TRUE(CheckTestMode(st, true, 1000, today, read));
  EXPECT_EQ(st.url, "C:\\Test");
  // Unforced calls every second never re-read: the read time moves on each call.
  for (uint32_t t = 2000; t < 120000; t += 1000) CheckTestMode(st, false, t, today, read);
  EXPECT_EQ(reads, 1);
  stored.testMode = "0";
  EXPECT_FALSE(CheckTestMode(st, false, 119000 + 30001, today, read));
  EXPECT_EQ(reads, 2);
  stored.testMode = "1";
  EXPECT_FALSE(CheckTestMode(st, true, 149002, today + 1, read));  // the next day
  // Across the tick counter's wrap a second later is not "long ago".
  st.readTick = 0xFFFFFF00u;
  CheckTestMode(st, false, 0x00000100u, today, read);
  EXPECT_EQ(reads, 3);
}

}  // namespace
