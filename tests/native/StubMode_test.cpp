/*
 * Checks the pure startup decisions one at a time with fixed inputs: matching agent file names,
 * naming stub windows, span levels, the priority table of stub modes, picking a temp drive,
 * turning the starter's wait into milliseconds, and naming work folders. No state is shared and
 * the tests may run in any order.
 */
#include <gtest/gtest.h>

#include "agent/StubGlob.h"
#include "app/StubMode.h"

// The last row shows that an empty configured name matches nothing, not even a name without
// letters.
TEST(StubMode, AgentNamesCompareTrimmedWithoutCase) {
  EXPECT_TRUE(IsPlainAgentName("product_au.EXE", " Product_AU.exe "));
  EXPECT_FALSE(IsPlainAgentName("X_Product_AU.exe", "Product_AU.exe"));
  EXPECT_TRUE(IsXAgentName("x_product_au.exe", "Product_AU.exe"));
  EXPECT_FALSE(IsXAgentName("Product_AU.exe", "Product_AU.exe"));
  EXPECT_FALSE(IsPlainAgentName("setup.exe", ""));
}

TEST(StubMode, WindowClasses) {
  // With the flag set, the class is ".AutoUpdate." plus the file name without its folder and
  // ".exe". Otherwise it is the full path. The agent copy reaches the same class by adding "X_" to
  // the plain agent name.
  EXPECT_EQ(StubWindowClass(true, "C:\\P\\X_Product_AU.exe"), ".AutoUpdate.X_Product_AU");
  EXPECT_EQ(StubWindowClass(false, "C:\\Dl\\setup.exe"), "C:\\Dl\\setup.exe");
  EXPECT_EQ(AgentCopyWindowClass("Product_AU.exe"), ".AutoUpdate.X_Product_AU");
}

TEST(StubMode, SpanLevels) {
  EXPECT_TRUE(IsSpanLevel1(true, 1));
  EXPECT_FALSE(IsSpanLevel1(false, 1));
  EXPECT_FALSE(IsSpanLevel1(true, 3));
  EXPECT_TRUE(IsSpanLevel2(2));
  EXPECT_FALSE(IsSpanLevel2(1));
}

// The arguments act as rows checked in order. With the first one true the result is None, whatever
// the others say.
TEST(StubMode, FirstMatchingRowWins) {
  EXPECT_EQ(ChooseStubMode(true, true, false, true), StubMode::None);
  EXPECT_EQ(ChooseStubMode(false, true, false, true), StubMode::AgentStarter);
  EXPECT_EQ(ChooseStubMode(false, false, true, true), StubMode::AgentCopy);
  EXPECT_EQ(ChooseStubMode(false, false, false, true), StubMode::SpanLauncher);
  EXPECT_EQ(ChooseStubMode(false, false, false, false), StubMode::MainWindow);
}

// Space values of zero or below never win, so {'C', -1}, {'D', 0} gives 0, just like an empty
// list. A drive letter of 0 is never another drive.
TEST(AlternativeTempDrive, MostSpaceWinsEarlierAmongEqualsNoneWithoutSpace) {
  EXPECT_EQ(BestTempDrive({{'C', 10}, {'D', 30}, {'E', 20}}), 'D');
  EXPECT_EQ(BestTempDrive({{'C', 30}, {'D', 30}}), 'C');
  EXPECT_EQ(BestTempDrive({{'C', -1}, {'D', 0}}), 0);
  EXPECT_EQ(BestTempDrive({}), 0);
  EXPECT_TRUE(IsOtherDrive('d', "C:\\Temp"));
  EXPECT_FALSE(IsOtherDrive('C', "c:\\temp"));
  EXPECT_FALSE(IsOtherDrive(0, "C:\\Temp"));
}

// The agent starter's "/WAIT=" in seconds: a huge value waits a day rather
// than overflowing into a negative or tiny wait.
TEST(StarterWait, SecondsBecomeMillisecondsCappedAtADay) {
  const struct {
    int64_t seconds;
    int64_t ms;
  } cases[] = {
      {10, 10000},
      {0, 0},
      {-5, 0},
      {INT64_MIN, 0},
      {86400, 86400000},
      {86401, 86400000},
      {9223372036854776, 86400000},  // the first value whose product overflows
      {INT64_MAX, 86400000},
  };
  // Traced example: 86401 s would be 86401000 ms, which is capped to 86400000. Negative input
  // gives 0. With 9223372036854776 the product 9223372036854776000 passes INT64_MAX, yet the
  // result is still the day cap.
  for (const auto& c : cases) EXPECT_EQ(StarterWaitMs(c.seconds), c.ms) << c.seconds;
}

// A work folder's names: the plain one first, then numbered ones.
TEST(WorkFolders, CandidatesStartWithThePlainName) {
  // Index n above 0 adds "_n". The last allowed index ends in "_99", so kWorkFolderAttempts is 100
  // here.
  EXPECT_EQ(WorkFolderCandidate("C:\\T\\SETUP_4711", 0), "C:\\T\\SETUP_4711");
  EXPECT_EQ(WorkFolderCandidate("C:\\T\\SETUP_4711", 1), "C:\\T\\SETUP_4711_1");
  EXPECT_EQ(WorkFolderCandidate("C:\\T\\SETUP_4711", kWorkFolderAttempts - 1), "C:\\T\\SETUP_4711_99");
}
