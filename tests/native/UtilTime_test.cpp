/*
 * Tests date serial numbers counted in days from day zero, their texts, seconds and FAT forms,
 * plus the delay step, the seeded random draw, the chunk plan for writes and the self-deleting
 * batch file. Date builds a serial value and fails the test when the parts are rejected.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "util/Dates.h"
#include "util/FilePlan.h"
#include "util/Timing.h"

namespace {

double Date(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
  double v = 0;
  EXPECT_TRUE(EncodeDateTime({y, m, d, h, mi, s, 0}, v));
  return v;
}

TEST(UtilDates, KnownDays) {
  EXPECT_EQ(Date(1899, 12, 30), 0.0);
  EXPECT_EQ(Date(1900, 3, 1), 61.0);
  EXPECT_EQ(Date(2024, 1, 5), 45296.0);
  EXPECT_DOUBLE_EQ(Date(1899, 12, 29, 6), -1.25);  // before day 0 the time counts away from it
  DateTimeParts p;
  ASSERT_TRUE(DecodeDateTime(-1.25, p));
  EXPECT_EQ(p.day * 100 + p.hour, 2906);
  ASSERT_TRUE(DecodeDateTime(45296.9999999999, p));  // rounds up to the next midnight
  EXPECT_EQ(p.day * 100 + p.hour, 600);
  // Rejected: a day that does not exist in that month, month 13, year 0 and hour 24.
  DateTimeParts bad[] = {{2023, 2, 29, 0, 0, 0, 0}, {2024, 13, 1, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0},
                         {2024, 1, 1, 24, 0, 0, 0}};
  double v;
  for (const auto& b : bad) EXPECT_FALSE(EncodeDateTime(b, v)) << b.year << "-" << b.month;
  EXPECT_TRUE(EncodeDateTime({2024, 2, 29, 0, 0, 0, 0}, v));
}

TEST(UtilDates, Texts) {
  EXPECT_EQ(DateToDMY(Date(2024, 1, 5)), "05-JAN-2024");
  EXPECT_EQ(DateToDMY(Date(999, 12, 31)), "31-DEC-0999");
  EXPECT_EQ(DateTimeStampWith(Date(2024, 1, 5, 13, 45, 9), ":"), "05-JAN-2024 13:45:09");
  EXPECT_EQ(DateTimeShortWith(true, Date(2024, 1, 5, 13, 45, 9), "/", ":"), "05/01/2024 13:45:09");
  EXPECT_EQ(DateTimeShortWith(false, Date(2024, 1, 5, 13, 45, 9), ".", "."), "05.01.24 13.45.09");
  EXPECT_EQ(DateTimeShortWith(false, Date(2000, 10, 20), "-", ":"), "20-10-00 00:00:00");
  // Values that are no date give empty texts instead of garbage.
  for (double bad : {std::nan(""), 1e300, -1e7, std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(DateToDMY(bad), "");
    EXPECT_EQ(DateTimeStampWith(bad, ":"), "");
    EXPECT_EQ(DateTimeToFat(bad), 0u);
  }
  for (double bad : {std::nan(""), 1e300, -std::numeric_limits<double>::infinity()})
    EXPECT_EQ(AgentSeconds(bad), 0);
}

TEST(UtilDates, AgentSecondsAndFat) {
  EXPECT_EQ(AgentSeconds(1.0), 86400);
  EXPECT_EQ(AgentSeconds(Date(2024, 1, 5, 13, 45, 9)), 45296LL * 86400 + 13 * 3600 + 45 * 60 + 9);
  EXPECT_EQ(AgentSeconds(0.5 / 86400), 1);  // rounded, not truncated

  // The high half packs the year offset from the FAT base year from bit 9, the month from bit 5
  // and the day below; the low half packs hour, minute and seconds halved, so 9 seconds is stored
  // as 4.
  const uint32_t fat = DateTimeToFat(Date(2024, 1, 5, 13, 45, 9));
  EXPECT_EQ(fat >> 16, uint32_t((44 << 9) | (1 << 5) | 5));
  EXPECT_EQ(fat & 0xFFFF, uint32_t((13 << 11) | (45 << 5) | 4));  // 2-second steps
  double back;
  ASSERT_TRUE(FatToDateTime(fat, back));
  // Reading back gives 8 seconds, the odd second lost to the 2-second steps.
  EXPECT_EQ(DateTimeStampWith(back, ":"), "05-JAN-2024 13:45:08");
  // Values before or after the years FAT can hold become 0.
  EXPECT_EQ(DateTimeToFat(Date(1979, 12, 31)), 0u);
  EXPECT_EQ(DateTimeToFat(Date(2108, 1, 1)), 0u);
  EXPECT_FALSE(FatToDateTime(0, back));  // month 0
}

// A positive step is used as given; otherwise it is a tenth of the duration, kept between 1 and
// 25, so 5 gives 1 and 1000 gives 25.
TEST(UtilTiming, DelayStep) {
  const struct {
    int64_t step, duration, want;
  } cases[] = {{0, 100, 10}, {0, 5, 1}, {0, 0, 1}, {0, 1000, 25}, {0, 100000, 25}, {7, 100, 7}, {-5, 100, 10}};
  for (const auto& c : cases) EXPECT_EQ(DelayStep(c.step, c.duration), c.want) << c.step << " " << c.duration;
}

TEST(UtilTiming, RandomFromSeed) {
  // seed 0 steps to 1: 1 * 10 / 2^32 is 0.
  EXPECT_EQ(RandomFromSeed(0, 5, 14), 5);
  // 0xFFFFFFFF * 134775813 + 1 = 0xF7F7F7FC (mod 2^32): the top of the range.
  EXPECT_EQ(RandomFromSeed(0xFFFFFFFFu, 0, 9), 9);
  // A range of one value returns it, and when low exceeds high the low bound comes back.
  EXPECT_EQ(RandomFromSeed(12345, 7, 7), 7);
  EXPECT_EQ(RandomFromSeed(12345, 9, 3), 9);
  for (uint32_t seed : {0u, 1u, 0x80000000u, 0xFFFFFFFFu, 2463534242u}) {
    // Over the full int64_t range the draw only reaches values less than 2^32 above INT64_MIN.
    int64_t r = RandomFromSeed(seed, INT64_MIN, INT64_MAX);
    EXPECT_TRUE(r >= INT64_MIN && r < INT64_MIN + (int64_t(1) << 32));
    r = RandomFromSeed(seed, -3, 3);
    EXPECT_TRUE(r >= -3 && r <= 3);
  }
}

// WritesInChunks is true above 1 MiB or whenever the flag is set. ChunkSize gives a tenth of the
// size capped at 1 MiB, as 1048576 to 104857 and 10250 to 1025 show, while 500 and 0 come back
// whole.
TEST(UtilFilePlan, Chunks) {
  const struct {
    uint64_t size;
    bool sink, chunks;
    uint64_t chunk;
  } cases[] = {
      {1048576, false, false, 104857}, {1048577, false, true, 104857}, {500, true, true, 500},
      {10240, true, true, 1024},       {10250, true, true, 1025},     {100000000, false, true, 1048576},
      {0, true, true, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WritesInChunks(c.size, c.sink), c.chunks) << c.size;
    EXPECT_EQ(ChunkSize(c.size), c.chunk) << c.size;
  }
}

TEST(UtilFilePlan, SelfDeleteBatch) {
  // Tries once a second, gives up after 60 tries, then the folder and itself.
  const std::string loop =
      "SET TRIES=0\r\n"
      ":START\r\n"
      "DEL \"C:\\P\\X_a.exe\"\r\n"
      "IF NOT exist \"C:\\P\\X_a.exe\" GOTO DONE\r\n"
      "SET /A TRIES+=1\r\n"
      "IF %TRIES% GEQ 60 GOTO DONE\r\n"
      "PING -n 2 127.0.0.1 >NUL\r\n"
      "GOTO START\r\n"
      ":DONE\r\n";
  // With the flag set, the folder is removed after the loop and before the batch deletes itself.
  EXPECT_EQ(SelfDeleteBatchText("C:\\P\\X_a.exe", "C:\\P", "C:\\T\\_DEL_ME_7.BAT", true),
            loop + "RD \"C:\\P\"\r\nDEL \"C:\\T\\_DEL_ME_7.BAT\"\r\n");
  EXPECT_EQ(SelfDeleteBatchText("C:\\P\\X_a.exe", "C:\\P", "C:\\T\\_DEL_ME_7.BAT", false),
            loop + "DEL \"C:\\T\\_DEL_ME_7.BAT\"\r\n");
  // A '%' in a name must reach the command as itself, not start a variable.
  const std::string odd = SelfDeleteBatchText("C:\\100%x%\\a.exe", "C:\\100%x%", "C:\\b.bat", true);
  EXPECT_NE(odd.find("DEL \"C:\\100%%x%%\\a.exe\"\r\nIF NOT exist \"C:\\100%%x%%\\a.exe\" GOTO DONE"),
            std::string::npos) << odd;
  EXPECT_NE(odd.find(":DONE\r\nRD \"C:\\100%%x%%\"\r\nDEL \"C:\\b.bat\"\r\n"), std::string::npos) << odd;

  // The batch runs by a name relative to the current folder, never one looked
  // up along PATH, and without the user's AutoRun commands.
  EXPECT_EQ(SelfDeleteBatchName(4294967295u), "_DEL_ME_4294967295.BAT");
  // The interpreter path is quoted, as it may hold spaces.
  EXPECT_EQ(SelfDeleteCommandLine("C:\\Win dows\\system32\\cmd.exe", "_DEL_ME_12.BAT"),
            "\"C:\\Win dows\\system32\\cmd.exe\" /D /C .\\_DEL_ME_12.BAT");
}

}  // namespace
