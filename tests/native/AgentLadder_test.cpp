/*
 * Tests GetOkToPerformAU, the ladder of checks an offered release must pass, and the helpers it
 * relies on. Most cases start from Passing(), break one input, and expect the stage number and
 * reason of the first check that fails; stage 6 with "OK" means every check passed. The size
 * measure and the rollout bucket are handed in as callbacks, so the tests count their calls and
 * show when each one runs. Extreme int64 values show that the time and size arithmetic does not
 * wrap.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "agent/StubAU.h"
#include "tests/native/AgentIni.h"

namespace {

// The int64 extremes serve as hostile times and sizes, where a plain sum or difference would
// overflow.
const int64_t kMax = std::numeric_limits<int64_t>::max();
const int64_t kMin = std::numeric_limits<int64_t>::min();

// A release that passes every test.
LadderInputs Passing() {
  // Version 4 to 5 is newer, stamps 10 and 11 differ so the offer counts as new, and "3,4" lists
  // the installed 4, so only the size callback is left to decide.
  LadderInputs in;
  in.infoOk = true;
  in.versionOriginal = 4;
  in.stampOriginal = 10;
  in.stampInfo = 11;
  in.now = 4'000'000'000;
  in.versionNew = 5;
  in.validVersions = "3,4";
  return in;
}

// Cases run in stage order, and each spoil breaks one input, so the expected stage shows which
// check comes first. Negative versions fail like missing or lower ones.
TEST(AgentLadder, EachStageAndItsReason) {
  const struct {
    const char* name;
    void (*spoil)(LadderInputs&);
    bool sizeOk;
    int32_t stage;
    const char* reason;
  } cases[] = {
      {"no .info", [](LadderInputs& in) { in.infoOk = false; }, true, 0, "Error downloading .INFO file"},
      {"no version", [](LadderInputs& in) { in.versionOriginal = 0; }, true, 1, "Error reading .ORIGINAL file"},
      {"negative version", [](LadderInputs& in) { in.versionOriginal = -4; }, true, 1,
       "Error reading .ORIGINAL file"},
      {"same offer", [](LadderInputs& in) { in.stampInfo = in.stampOriginal; }, true, 2, "Too early for retesting"},
      {"not newer", [](LadderInputs& in) { in.versionNew = 4; }, true, 3,
       "New version is not higher then old version"},
      {"negative new", [](LadderInputs& in) { in.versionNew = -5; }, true, 3,
       "New version is not higher then old version"},
      {"not listed", [](LadderInputs& in) { in.validVersions = "3, 4"; }, true, 4, "\"Valid for version\" mismatch"},
      {"size", [](LadderInputs&) {}, false, 5, "Download file size error"},
      {"all pass", [](LadderInputs&) {}, true, 6, "OK"},
  };
  for (const auto& c : cases) {
    // A fresh Passing() for each case, so one case's spoil never leaks into the next.
    LadderInputs in = Passing();
    c.spoil(in);
    int measured = 0;
    // The size callback answers with sizeOk and counts its calls; a failed size gives stage 5.
    const LadderResult r = GetOkToPerformAU(in, [&] {
      ++measured;
      return c.sizeOk;
    });
    EXPECT_EQ(r.stage, c.stage) << c.name;
    EXPECT_EQ(r.reason, c.reason) << c.name;
    EXPECT_EQ(r.ok(), c.stage == 6) << c.name;
    // The file is measured (a network request) only when everything else passed.
    EXPECT_EQ(measured, c.stage >= 5 ? 1 : 0) << c.name;
  }
  // LogLine is built as "GetOkToPerformAU = <stage> - <reason>", and LadderReason(3) gives the
  // same text the ladder returned for stage 3 above.
  LadderResult r;
  r.stage = 3;
  r.reason = LadderReason(3);
  EXPECT_EQ(r.LogLine(), "GetOkToPerformAU = 3 - New version is not higher then old version");
}

// An equal stamp means the offer was seen before, so the ladder stops at stage 2 unless the re-ask
// time has passed or the user asked. With now at 4'000'000'000 and interval 100, last = now - 100
// gives last + interval = now, which is not yet due; last = now - 101 gives now - 1, which is due,
// and the ladder runs through to 6.
TEST(AgentLadder, AnUnchangedOfferWaitsForTheReAskTimeOrTheUser) {
  const struct {
    int64_t last, interval;
    bool user;
    int32_t stage;
  } cases[] = {
      {0, 0, false, 2},                      // interval 0: never again
      {0, 0, true, 6},                       // unless the user asks
      {0, -5, false, 2},
      {4'000'000'000 - 100, 100, false, 2},  // exactly the interval: not yet
      {4'000'000'000 - 101, 100, false, 6},
      {kMax, kMax, false, 2},                // hostile times never wrap into "due"
  };
  for (const auto& c : cases) {
    LadderInputs in = Passing();
    in.stampInfo = in.stampOriginal;
    in.reAskSecondsLast = c.last;
    in.reAskSecondsInterval = c.interval;
    in.userCheck = c.user;
    EXPECT_EQ(GetOkToPerformAU(in, [] { return true; }).stage, c.stage) << c.last << " " << c.interval;
  }
}

// The cases read as now, last, interval. A re-ask is due only when last + interval is strictly
// below now, and never for an interval of 0 or less. kMin + kMax is -1, below kMax, so it is due.
// kMax + kMax exceeds kMax in true arithmetic, so it is not due, even though a wrapped sum would
// be negative.
TEST(AgentLadder, ReAskDue) {
  EXPECT_TRUE(ReAskDue(1000, 0, 999));
  EXPECT_FALSE(ReAskDue(1000, 0, 1000));
  EXPECT_FALSE(ReAskDue(1000, 0, 0));
  EXPECT_FALSE(ReAskDue(kMax, kMin, -1));
  EXPECT_FALSE(ReAskDue(kMax, kMax, kMax));
  EXPECT_TRUE(ReAskDue(kMax, kMin, kMax));  // the true sum, without overflow
}

// The list is split at commas and each item is compared with the decimal text of the version.
// Spaces are kept, so "4, 5" misses 5; empty items are skipped, so ",,4,," matches; and only whole
// items match, so "14,41" misses 4. An empty list allows any version, but " " is one non-empty
// item and allows none.
TEST(AgentLadder, ValidVersionsAreMatchedAsText) {
  const struct {
    const char* list;
    int32_t version;
    bool valid;
  } cases[] = {
      {"", 4, true},       {"4", 4, true},      {"3,4,5", 4, true}, {"14,41", 4, false},
      {"4, 5", 5, false},  {"4 ,5", 4, false},  {",,4,,", 4, true}, {"-4", 4, false},
      {" ", 4, false},     {"4", -4, false},
  };
  for (const auto& c : cases) EXPECT_EQ(VersionIsValid(c.list, c.version), c.valid) << c.list << " " << c.version;
}

// Sizes pass while they differ by less than 100: against 1000, 1099 and 901 pass while 1100 and
// 900 fail. The 2^31, over-4-GB and kMin/kMax cases show the difference is taken without 32-bit
// truncation or int64 overflow.
TEST(AgentLadder, UpdateSize) {
  const struct {
    int64_t expected, actual;
    bool ok;
  } cases[] = {
      {0, -1, true},            // nothing announced, nothing reachable
      {1000, 1099, true},       {1000, 1100, false}, {1000, 901, true}, {1000, 900, false},
      {0, 2147483648, false},   // 2^31 apart: a 32-bit difference would pass it
      {50, 4294967346, false},  // more than 4 GB apart
      {3000000000, 3000000050, true},
      {kMin, kMax, false},      {kMax, kMax - 99, true},
  };
  for (const auto& c : cases) {
    const SizeCheck s = CheckUpdateSize(c.expected, c.actual, "http://h/u.exe");
    EXPECT_EQ(s.ok, c.ok) << c.expected << " " << c.actual;
    // Three log lines are written only for a failed check, none for a pass.
    EXPECT_EQ(s.logLines.size(), c.ok ? 0u : 3u);
  }
  const SizeCheck s = CheckUpdateSize(1000, -1, "C:\\Up\\u.exe");
  EXPECT_EQ(s.logLines, (std::vector<std::string>{"  InfoSize=1000", "  HttpSize=-1", "  URL=C:\\Up\\u.exe"}));
}

// Without AutoInform the target is the update file. It takes that file's size key and its name cut
// to the last path part, and it joins the download URL to the name with a backslash for the local
// path and a slash for the HTTP URL. With AutoInform on and test mode, the inform file and the
// test folder are used instead.
TEST(AgentLadder, SizeTargetFollowsTheKindAndTestMode) {
  MemoryIni info{{"NewSetup/DownloadURL_UPDATE", "http://example.test/up"},
                 {"NewSetup/NameOfUpdateFile", "..\\..\\Windows\\u.exe"},
                 {"NewSetup/SizeOfUpdateFile", "1234"},
                 {"AutoInform/NameOfInformFile", "sub/notice.txt"},
                 {"AutoInform/SizeOfInformFile", "77"}};
  SizeTarget t = UpdateSizeTarget(ReadInfoSettings(info.Reader()), false, "");
  EXPECT_EQ(t.expected, 1234);
  EXPECT_EQ(t.name, "u.exe");
  EXPECT_EQ(t.localPath, "http://example.test/up\\u.exe");
  EXPECT_EQ(t.httpUrl, "http://example.test/up/u.exe");

  info.Set("General/AutoInform", "1");
  t = UpdateSizeTarget(ReadInfoSettings(info.Reader()), true, "C:\\Test");
  EXPECT_EQ(t.expected, 77);
  EXPECT_EQ(t.name, "notice.txt");
  EXPECT_EQ(t.localPath, "C:\\Test\\notice.txt");
  EXPECT_EQ(t.httpUrl, "");  // test mode never goes to the internet
}

// Both stamps are 10, so the offer counts as seen, and the re-ask is due only past 100 + 50 = 150.
// Passing 151 as now reaches stage 6, while 150 stops at stage 2.
TEST(AgentLadder, InputsComeFromBothFiles) {
  MemoryIni original{{"OriginalSetup/VersionOriginal", "4"}, {"OriginalSetup/Stamp", "10"},
                     {"OriginalSetup/ReAskSecondsLast", "100"}, {"OriginalSetup/ReAskSecondsInterval", "50"}};
  MemoryIni info{{"NewSetup/VersionNew", "5"}, {"NewSetup/Stamp", "10"}, {"NewSetup/ValidVersions", "4"}};
  const LadderInputs in = LadderInputsOf(true, ReadOriginalSettings(original.Reader()),
                                         ReadInfoSettings(info.Reader()), 151, false);
  EXPECT_EQ(GetOkToPerformAU(in, [] { return true; }).stage, 6);
  EXPECT_EQ(GetOkToPerformAU(LadderInputsOf(true, ReadOriginalSettings(original.Reader()),
                                            ReadInfoSettings(info.Reader()), 150, false),
                             [] { return true; })
                .stage,
            2);
}

// A release offered to a share of installations: held back at stage 3 for a
// bucket above the share, unless the user asked; nothing is measured then.
TEST(AgentLadder, RolloutHoldsANewerReleaseBackForLaterBuckets) {
  // A bucket of 0 leaves the bucket callback empty, and bucketAsked says whether the callback must
  // be called. A bucket above the percent holds the release at stage 3 with kRolloutHeldBack,
  // ahead of the version-list check at stage 4.
  const struct {
    const char* name;
    int32_t percent;
    int32_t bucket;  // 0: no bucket source
    bool user;
    void (*spoil)(LadderInputs&);
    int32_t stage;
    const char* reason;
    bool bucketAsked;
  } cases[] = {
      {"everyone", 100, 31, false, nullptr, 6, "OK", false},
      {"bucket within", 30, 30, false, nullptr, 6, "OK", true},
      {"bucket above", 30, 31, false, nullptr, 3, kRolloutHeldBack, true},
      {"the user asked", 30, 31, true, nullptr, 6, "OK", false},
      {"first bucket of 1%", 1, 1, false, nullptr, 6, "OK", true},
      {"last bucket of 99%", 99, 100, false, nullptr, 3, kRolloutHeldBack, true},
      {"no bucket to ask", 99, 0, false, nullptr, 3, kRolloutHeldBack, false},
      // Nothing newer: the version's reason, and no bucket is drawn for it.
      {"not newer", 30, 31, false, [](LadderInputs& in) { in.versionNew = in.versionOriginal; }, 3,
       "New version is not higher then old version", false},
      {"not listed as well", 30, 31, false, [](LadderInputs& in) { in.validVersions = "1"; }, 3, kRolloutHeldBack,
       true},
      {"not listed, but offered", 30, 30, false, [](LadderInputs& in) { in.validVersions = "1"; }, 4,
       "\"Valid for version\" mismatch", true},
  };
  for (const auto& c : cases) {
    LadderInputs in = Passing();
    in.rolloutPercent = c.percent;
    in.userCheck = c.user;
    if (c.spoil) c.spoil(in);
    int asked = 0, measured = 0;
    // An empty std::function means there is no bucket source, and the "no bucket to ask" case
    // shows that such a release is held back.
    std::function<int32_t()> bucket;
    if (c.bucket)
      bucket = [&] {
        ++asked;
        return c.bucket;
      };
    const LadderResult r = GetOkToPerformAU(
        in,
        [&] {
          ++measured;
          return true;
        },
        bucket);
    EXPECT_EQ(r.stage, c.stage) << c.name;
    EXPECT_EQ(r.reason, c.reason) << c.name;
    EXPECT_EQ(asked, c.bucketAsked ? 1 : 0) << c.name;
    EXPECT_EQ(measured, c.stage == 6 ? 1 : 0) << c.name;
  }
}

// RolloutPercent takes only whole numbers from 1 to 100. Anything else reads as 100, including 0,
// a sign, a percent sign, or 4294967326 (2^32 + 30, whose low 32 bits alone would be 30).
TEST(AgentLadder, RolloutPercentAndBucketAsStored) {
  const struct {
    const char* text;  // nullptr: missing
    int32_t percent;
  } percents[] = {{nullptr, 100}, {"30", 30}, {"1", 1}, {"100", 100}, {"0", 100},
                  {"-30", 100},   {"101", 100}, {"4294967326", 100}, {"30%", 100}, {"", 100}};
  for (const auto& p : percents) {
    MemoryIni info;
    if (p.text) info.Set("NewSetup/RolloutPercent", p.text);
    EXPECT_EQ(ReadInfoSettings(info.Reader()).rolloutPercent, p.percent) << (p.text ? p.text : "missing");
  }
  // IsRolloutBucket accepts 1 to 100 only; 4294967297 is 2^32 + 1, so it is checked at full width.
  for (int64_t v : {int64_t(1), int64_t(100)}) EXPECT_TRUE(IsRolloutBucket(v)) << v;
  for (int64_t v : {int64_t(0), int64_t(101), int64_t(-1), int64_t(4294967297)}) EXPECT_FALSE(IsRolloutBucket(v)) << v;
}

// Bytes are taken in order. The first byte below 200 gives byte % 100 + 1, bytes from 200 to 255
// are skipped, and 0 means no byte was usable. Since 200 is twice 100, each bucket has exactly two
// source bytes.
TEST(AgentLadder, RolloutBucketIsDrawnWithoutBias) {
  const struct {
    std::vector<uint8_t> bytes;
    int32_t bucket;
  } cases[] = {
      {{0}, 1}, {{99}, 100}, {{100}, 1}, {{199}, 100},
      {{200, 5}, 6},                // bytes from 200 up are drawn again
      {{255, 254, 200}, 0},         // none usable: no bucket
      {{}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(RolloutBucketFrom(c.bytes.data(), c.bytes.size()), c.bucket);
  // Every byte value: each bucket is reached exactly twice, none more often.
  int reached[101] = {};
  for (int b = 0; b < 256; ++b) {
    const uint8_t byte = uint8_t(b);
    ++reached[RolloutBucketFrom(&byte, 1)];
  }
  // 256 - 200 = 56 byte values give no bucket.
  EXPECT_EQ(reached[0], 56);
  for (int bucket = 1; bucket <= 100; ++bucket) EXPECT_EQ(reached[bucket], 2) << bucket;
}

}  // namespace
