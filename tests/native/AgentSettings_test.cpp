/*
 * Tests the agent's settings layer through MemoryIni readers and writers. Reading turns the
 * .original and .info keys into OriginalSettings and InfoSettings, with defaults for anything
 * missing. Writing stores times beside a readable companion key, and TransientOverrides holds
 * eight bytes that can turn .info switches on or off. The text helpers pick a product's own
 * [AutoUpdate] wording or a built-in one and fill in PROG_NAME. Each test fills a small in-memory
 * file, runs one helper on it and compares the result.
 */
#include <gtest/gtest.h>

#include "agent/StubAU.h"
#include "agent/StubUtil.h"
#include "tests/native/AgentIni.h"
#include "util/Dates.h"

namespace {

// A MemoryIni with no entries makes every read return the default the reader passes, so these
// values are the reader's own defaults.
TEST(AgentSettings, EmptyFilesGiveTheDefaults) {
  MemoryIni none;
  const OriginalSettings o = ReadOriginalSettings(none.Reader());
  EXPECT_EQ(o.probeSecondsInterval, 0);
  EXPECT_EQ(o.versionOriginal, 0);
  EXPECT_EQ(o.btnText, "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|");
  // The three captions are joined so that one comparison checks all of them.
  EXPECT_EQ(o.errorCaption + o.confirmCaption + o.attentionCaption, "ErrorConfirmAttention");
  EXPECT_EQ(o.fontName, "Tahoma");
  EXPECT_EQ(o.fontSize, 8);
  EXPECT_EQ(o.charSet, 0);
  EXPECT_EQ(o.programName + o.targetDir + o.startUpLink, "");

  const InfoSettings i = ReadInfoSettings(none.Reader());
  EXPECT_EQ(i.autoInformW, 360);
  EXPECT_EQ(i.autoInformH, 360);
  EXPECT_EQ(i.sizeOfUpdateFile, 0);
  EXPECT_FALSE(i.requestConfirmationBeforeDownload || i.restartProcess || i.autoInform);
  EXPECT_EQ(i.downloadURL_UPDATE + i.nameOfUpdateFile + i.validVersions + i.shutDownMethod, "");
}

// A switch is on only for the exact text "1". A leading or trailing space, a leading zero, other
// words and other digits all read as off.
TEST(AgentSettings, SwitchesCountOnlyAtOne) {
  const struct {
    const char* stored;
    bool on;
  } cases[] = {{"1", true}, {"0", false}, {"yes", false}, {" 1", false}, {"01", false},
               {"1 ", false}, {"true", false}, {"", false}, {"2", false}};
  for (const auto& c : cases) {
    MemoryIni info{{"NewSetup/RestartProcess", c.stored}};
    EXPECT_EQ(ReadInfoSettings(info.Reader()).restartProcess, c.on) << "'" << c.stored << "'";
  }
}

// Each case stores the same text under a 64-bit key and a 32-bit key. Hex such as 0x10 reads as
// 16, while trailing letters or more than 64 bits give the default 0. The 32-bit key keeps only
// the low 32 bits of 4294967297 (2^32 + 1), giving 1.
TEST(AgentSettings, NumbersFollowTheNumberRuleAndTheirWidth) {
  const struct {
    const char* stored;
    int64_t interval;  // 64-bit key
    int32_t version;   // 32-bit key
  } cases[] = {
      {"42", 42, 42},
      {"-1", -1, -1},
      {"0x10", 16, 16},
      {"abc", 0, 0},        // not a number: the default
      {"12abc", 0, 0},
      {"4294967297", 4294967297, 1},  // a 32-bit key keeps the low bits
      {"99999999999999999999", 0, 0},  // beyond 64 bits is not a number
  };
  for (const auto& c : cases) {
    MemoryIni f{{"OriginalSetup/ProbeSecondsInterval", c.stored}, {"OriginalSetup/VersionOriginal", c.stored}};
    const OriginalSettings o = ReadOriginalSettings(f.Reader());
    EXPECT_EQ(o.probeSecondsInterval, c.interval) << c.stored;
    EXPECT_EQ(o.versionOriginal, c.version) << c.stored;
  }
  // A notice only at exactly 1.
  for (const auto& [stored, on] : {std::pair{"1", true}, {"01", true}, {"2", false}, {"-1", false}}) {
    // AutoInform is read as a number and compared with 1, so "01" turns it on, unlike the text
    // switch RestartProcess above.
    MemoryIni info{{"General/AutoInform", stored}};
    EXPECT_EQ(ReadInfoSettings(info.Reader()).autoInform, on) << stored;
  }
}

// The name is cut at its first dot and ".original" is appended, so "my.app.info" gives
// "my.original". A name without a dot is kept whole.
TEST(AgentSettings, OriginalFileNamePairsWithTheInfoName) {
  EXPECT_EQ(OriginalFileNameFor("Product.info"), "Product.original");
  EXPECT_EQ(OriginalFileNameFor("my.app.info"), "my.original");
  EXPECT_EQ(OriginalFileNameFor("Product.Setup.info"), "Product.original");
  EXPECT_EQ(OriginalFileNameFor("Product"), "Product.original");
}

// Only the part after the last '\\', '/' or ':' is kept, and a result of "", "." or ".." is
// refused as empty, so no name can leave the folder. Double dots inside a name, as in "a..b.exe",
// are kept.
TEST(AgentSettings, FetchedFilesStayInTheAgentFolder) {
  const struct {
    const char* name;
    const char* part;
  } cases[] = {
      {"Update.exe", "Update.exe"},
      {"..\\..\\Windows\\evil.exe", "evil.exe"},
      {"../../Windows/evil.exe", "evil.exe"},  // the system takes '/' for a separator too
      {"C:evil.exe", "evil.exe"},
      {"sub\\..", ""},
      {"..", ""},
      {".", ""},
      {"dir/", ""},
      {"", ""},
      {"a..b.exe", "a..b.exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(AgentFileNamePart(c.name), c.part) << c.name;
  // The update is fetched, run and deleted at one path inside the agent folder.
  EXPECT_EQ(AgentFilePath("C:\\P\\", "..\\..\\Windows\\System32\\x.dll"), "C:\\P\\x.dll");
  EXPECT_EQ(AgentFilePath("C:\\P", "Update.exe"), "C:\\P\\Update.exe");
  EXPECT_EQ(AgentFilePath("C:\\P\\", ".."), "");
}

// Time writers store the seconds plus a "__" key with the readable date, while the interval,
// version and stamp writers store the number alone.
TEST(AgentSettings, TimesGetTheirCompanionKey) {
  double at = 0;
  // ASSERT stops the test if the date cannot be encoded.
  ASSERT_TRUE(EncodeDateTime({2024, 3, 5, 14, 7, 9, 0}, at));
  // AgentSeconds turns the encoded date into the whole seconds the file stores. The 60 extra
  // seconds written for the re-ask show up as 14:08:09 in its companion key.
  const int64_t seconds = AgentSeconds(at);
  MemoryIni f;
  WriteProbeSecondsLast(f.Writer(), seconds);
  WriteReAskSecondsLast(f.Writer(), seconds + 60);
  WriteProbeSecondsInterval(f.Writer(), -1);
  WriteVersionOriginal(f.Writer(), 7);
  WriteStamp(f.Writer(), -3);
  EXPECT_EQ(f.Get("OriginalSetup/ProbeSecondsLast"), IntToText(seconds));
  EXPECT_EQ(f.Get("OriginalSetup/__ProbeSecondsLast"), "05-MAR-2024 14:07:09");
  EXPECT_EQ(f.Get("OriginalSetup/__ReAskSecondsLast"), "05-MAR-2024 14:08:09");
  EXPECT_EQ(f.Get("OriginalSetup/ProbeSecondsInterval"), "-1");
  EXPECT_FALSE(f.Has("OriginalSetup/__ProbeSecondsInterval"));
  EXPECT_EQ(f.Get("OriginalSetup/VersionOriginal"), "7");
  EXPECT_EQ(f.Get("OriginalSetup/Stamp"), "-3");
  // Written values read back as written.
  const OriginalSettings o = ReadOriginalSettings(f.Reader());
  // Reading the file back yields the written seconds, not the companion text.
  EXPECT_EQ(o.probeSecondsLast, seconds);
  EXPECT_EQ(o.reAskSecondsLast, seconds + 60);
}

TEST(TransientOverrides, TextFormAndParsing) {
  TransientOverrides o;
  // The list holds eight bytes, with 255 meaning no override, and its text form puts each value
  // between '|' separators.
  EXPECT_EQ(TransientOverridesText(o), "|255|255|255|255|255|255|255|255|");

  // Items are read in order. A number keeps its low eight bits (300 - 256 = 44), and an empty or
  // non-numeric item leaves the value as it was. Items past the eighth are ignored, and a missing
  // leading '|' is tolerated.
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"|1|0|", "|1|0|255|255|255|255|255|255|"},
      {"|300|", "|44|255|255|255|255|255|255|255|"},  // low eight bits
      {"||1|", "|255|1|255|255|255|255|255|255|"},     // empty item keeps the value
      {"|x|-1|$FF|", "|255|255|255|255|255|255|255|255|"},
      {"|1|2|3|4|5|6|7|8|9|", "|1|2|3|4|5|6|7|8|"},  // a ninth item is not an override
      {"1|0|", "|1|0|255|255|255|255|255|255|"},      // lost its leading separator
      {"|99999999999999999999|", "|255|255|255|255|255|255|255|255|"},
      {"", "|255|255|255|255|255|255|255|255|"},
      {"|", "|255|255|255|255|255|255|255|255|"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh list, because items that are not taken leave earlier values in place.
    TransientOverrides fresh;
    ParseTransientOverrides(fresh, c.text);
    EXPECT_EQ(TransientOverridesText(fresh), c.want) << c.text;
  }

  // Survives the trip through the restart switches.
  TransientOverrides sent;
  ParseTransientOverrides(sent, "|1|0|1|0|1|0|1|0|");
  TransientOverrides received;
  // The text form parses back to the same eight values, so the overrides can be passed on as text.
  ParseTransientOverrides(received, TransientOverridesText(sent));
  EXPECT_EQ(TransientOverridesText(received), "|1|0|1|0|1|0|1|0|");
}

// SetOverride accepts indexes 0 to 5 only and returns false for any other index without changing
// the list. A value of 256 is stored as its low byte, 0.
TEST(TransientOverrides, CommandsSetOnlyTheFirstSix) {
  TransientOverrides o;
  EXPECT_TRUE(SetOverride(o, 0, 1));
  EXPECT_TRUE(SetOverride(o, 5, 256));  // stored as a byte
  for (int32_t bad : {-1, 6, 7, 8, 1000}) EXPECT_FALSE(SetOverride(o, bad, 1)) << bad;
  EXPECT_EQ(TransientOverridesText(o), "|1|255|255|255|255|0|255|255|");
}

// Override 1 governs requestDownload: 255 leaves the .info switch as read, 1 turns it on, and both
// 0 and 2 turn it off.
TEST(TransientOverrides, EffectiveSwitches) {
  const struct {
    const char* infoValue;
    uint8_t override1;
    bool asked;
  } cases[] = {
      {"1", 255, true},  {"0", 255, false}, {"1", 0, false},  // override 0 wins over the .info
      {"0", 1, true},    {"1", 2, false},   {"yes", 255, false},
  };
  for (const auto& c : cases) {
    MemoryIni info{{"NewSetup/RequestConfirmationBeforeDownload", c.infoValue}};
    TransientOverrides o;
    o.value[1] = c.override1;
    EXPECT_EQ(EffectiveSwitchesOf(ReadInfoSettings(info.Reader()), o).requestDownload, c.asked)
        << c.infoValue << " " << int(c.override1);
  }
  // Each override reaches its own switch, the last two only through the text form.
  MemoryIni on{{"NewSetup/RequestConfirmationBeforeInstall", "1"}, {"NewSetup/BackgroundUpdate", "1"},
               {"NewSetup/InformFinish", "1"}, {"NewSetup/RestartProcess", "1"},
               {"NewSetup/RequestConfirmationBeforeDownloadForce", "1"},
               {"NewSetup/RequestConfirmationBeforeInstallForce", "1"}};
  TransientOverrides o;
  // Index 0 is 1 and indexes 2 to 7 are 0, so askBeforeCheck is on and all six switches that the
  // .info turns on read as off.
  ParseTransientOverrides(o, "|1|255|0|0|0|0|0|0|");
  const EffectiveSwitches e = EffectiveSwitchesOf(ReadInfoSettings(on.Reader()), o);
  EXPECT_TRUE(e.askBeforeCheck);
  EXPECT_FALSE(e.requestInstall || e.backgroundUpdate || e.informFinish || e.restartProcess || e.downloadForce ||
               e.installForce);
  // With no override, askBeforeCheck stays off, since none of the keys set here turns it on.
  EXPECT_FALSE(EffectiveSwitchesOf(ReadInfoSettings(on.Reader()), TransientOverrides{}).askBeforeCheck);
}

// Built-in wording is looked up by exact key, so "S3" and unknown keys give an empty text.
// AgentText prefers the product's [AutoUpdate] value and falls back to the default passed in.
TEST(AgentTexts, BuiltInWordingAndTheProductsOwn) {
  EXPECT_EQ(AgentTextDefault("s3"), "File Download Aborted!");
  EXPECT_EQ(AgentTextDefault("s4"), "File not Found!");
  EXPECT_EQ(AgentTextDefault("s5"), "Unable to Download File!");
  EXPECT_EQ(AgentTextDefault("s31"), "Downloading INFO File...");
  EXPECT_EQ(AgentTextDefault("s32"), "Downloading UPDATE File...");
  EXPECT_EQ(AgentTextDefault("s33"), "Downloading INFORM File...");
  EXPECT_EQ(AgentTextDefault("s34"), "New Version");
  EXPECT_EQ(AgentTextDefault("s35"), "Download");
  // Every shown text has a wording, so no box is ever empty.
  for (const char* key : {"s2", "s11", "s12", "s13", "s14", "s15", "s16", "s17", "s18", "s19", "s20", "s21", "s22",
                          "s24"})
    EXPECT_FALSE(AgentTextDefault(key).empty()) << key;
  for (const char* key : {"s0", "s1", "s6", "s36", "S3", ""}) EXPECT_EQ(AgentTextDefault(key), "") << key;

  MemoryIni product{{"AutoUpdate/s3", "Abgebrochen"}};
  EXPECT_EQ(AgentText(product.Reader(), "s3", AgentTextDefault("s3")), "Abgebrochen");
  EXPECT_EQ(AgentText(product.Reader(), "s4", AgentTextDefault("s4")), "File not Found!");
}

// A message of several parts takes built-in wording only when the product words none of its parts.
// Once one part is worded, the unworded parts stay empty, so the two wordings are never mixed.
TEST(AgentTexts, AProductThatWordsAMessageWordsAllOfIt) {
  // Nothing worded: the built-in parts.
  MemoryIni none;
  auto t = AgentMessageTexts(none.Reader(), {"s16", "s17"});
  EXPECT_EQ(t[0], AgentTextDefault("s16"));
  EXPECT_EQ(t[1], AgentTextDefault("s17"));
  // One part worded: its layout is kept, the other part stays empty.
  MemoryIni one{{"AutoUpdate/s16", "Fertig. Neu starten?"}};
  t = AgentMessageTexts(one.Reader(), {"s16", "s17"});
  EXPECT_EQ(t[0], "Fertig. Neu starten?");
  EXPECT_EQ(t[1], "");
}

TEST(AgentTexts, QuestionBeforeACheck) {
  // The question is s22, s23 and s24 with PROG_NAME filled in. In these cases only the http source
  // keeps s23, and test mode adds kTestModeNote at the end.
  MemoryIni product{{"AutoUpdate/s22", "Check PROG_NAME"}, {"AutoUpdate/s23", " online"}, {"AutoUpdate/s24", "?"}};
  const struct {
    const char* source;
    bool testMode;
    const char* want;
  } cases[] = {
      {"http://example.test/up", false, "Check Tool online?"},
      {"C:\\Updates", false, "Check Tool?"},  // a local folder is not "online"
      {"C", false, "Check Tool?"},
      {"", false, "Check Tool?"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AskBeforeCheckText(product.Reader(), c.source, c.testMode, "Tool"), c.want) << c.source;
  EXPECT_EQ(AskBeforeCheckText(product.Reader(), "C:\\T", true, "Tool"), std::string("Check Tool?") + kTestModeNote);

  MemoryIni none;
  // With no product wording, the built-in question still names the program and leaves no PROG_NAME
  // behind.
  const std::string builtIn = AskBeforeCheckText(none.Reader(), "http://h", false, "Tool");
  EXPECT_NE(builtIn.find("Tool"), std::string::npos);
  EXPECT_EQ(builtIn.find("PROG_NAME"), std::string::npos);
}

TEST(AgentTexts, DownloadAndInstallQuestionsFollowTheSwitches) {
  // The download text is s11 followed by one of s12, s13, s18 or s19, as picked by requestInstall
  // and downloadForce. The install text is s14, or s20 in the case with installForce set.
  MemoryIni product{{"AutoUpdate/s11", "[PROG_NAME]"}, {"AutoUpdate/s12", "12"}, {"AutoUpdate/s13", "13"},
                    {"AutoUpdate/s18", "18"},          {"AutoUpdate/s19", "19"}, {"AutoUpdate/s14", "14 PROG_NAME"},
                    {"AutoUpdate/s20", "20 PROG_NAME"}};
  const struct {
    bool install, downloadForce, installForce;
    const char* download;
    const char* installText;
  } cases[] = {
      {false, false, false, "[App]12", "14 App"},
      {true, false, false, "[App]13", "14 App"},
      {false, true, false, "[App]18", "14 App"},
      {true, true, true, "[App]19", "20 App"},
  };
  for (const auto& c : cases) {
    EffectiveSwitches e;
    e.requestInstall = c.install;
    e.downloadForce = c.downloadForce;
    e.installForce = c.installForce;
    EXPECT_EQ(DownloadQuestionText(product.Reader(), e, "App"), c.download);
    EXPECT_EQ(InstallQuestionText(product.Reader(), e, "App"), c.installText);
  }
  // Without any wording of its own the product still asks a real question.
  MemoryIni none;
  EffectiveSwitches e;
  // With no product wording, the built-in question is complete and names the program in bold.
  EXPECT_EQ(DownloadQuestionText(none.Reader(), e, "App"),
            "A new version of <B>App</B> is available.<P>Do you want to download and install it now?");
  EXPECT_FALSE(InstallQuestionText(none.Reader(), e, "App").empty());
  // A product that put its whole question into s11 gets no built-in second half.
  MemoryIni whole{{"AutoUpdate/s11", "Get PROG_NAME now?"}};
  // When only s11 is worded, the second half stays empty, as in AgentMessageTexts, so the
  // product's sentence stands alone.
  EXPECT_EQ(DownloadQuestionText(whole.Reader(), e, "App"), "Get App now?");
}

TEST(AgentTexts, CloseRequestAndFinish) {
  MemoryIni product{{"AutoUpdate/s15", "Close PROG_NAME"}, {"AutoUpdate/s16", "PROG_NAME done."},
                    {"AutoUpdate/s17", " Restart PROG_NAME?"}};
  // The close request names only the file part of the program path.
  EXPECT_EQ(CloseRequestText(product.Reader(), "C:\\Program Files\\App\\app.exe"), "Close app.exe");
  const FinishTexts f = UpdateFinishTexts(product.Reader(), "App");
  EXPECT_EQ(f.first, "App done.");
  EXPECT_EQ(f.second, " Restart App?");
  MemoryIni none;
  EXPECT_EQ(UpdateFinishTexts(none.Reader(), "App").first, "<B>App</B> has been updated.");
  EXPECT_NE(CloseRequestText(none.Reader(), "C:\\A\\app.exe").find("app.exe"), std::string::npos);
}

TEST(AgentTexts, ReportOfACheckTheUserAskedFor) {
  MemoryIni product{{"AutoUpdate/s2", "Offline."}, {"AutoUpdate/s21", "Up to date."}};
  // UserCheckReport decides what the user sees after a check they asked for, and a passed ladder
  // shows nothing.
  LadderResult stopped;
  stopped.stage = 3;
  stopped.reason = LadderReason(3);
  LadderResult passed;
  passed.stage = 6;
  passed.reason = "OK";
  int probes = 0;
  // Each probe counts its call, sets the connection reason through the reference, and returns
  // whether the connection is up.
  auto online = [&](std::string& reason) { return ++probes, reason.clear(), true; };
  auto offline = [&](std::string& reason) { return ++probes, reason = "No network adapter is up", false; };
  auto offlineQuiet = [&](std::string& reason) { return ++probes, reason.clear(), false; };

  EXPECT_FALSE(UserCheckReport(product.Reader(), passed, false, online, "", false).show);

  // Offline: the connection's reason, never the ladder's.
  CheckReport r = UserCheckReport(product.Reader(), stopped, false, offline, "", false);
  // Offline gives an Error box holding s2, followed by "<P><P>" and the probe's reason when it has
  // one.
  EXPECT_TRUE(r.show);
  EXPECT_EQ(r.box, ReportBox::Error);
  EXPECT_EQ(r.text, "Offline.<P><P>No network adapter is up");
  r = UserCheckReport(product.Reader(), stopped, false, offlineQuiet, "", false);
  EXPECT_EQ(r.text, "Offline.");

  r = UserCheckReport(product.Reader(), stopped, false, online, "<B>404 File Not Found...</B>", false);
  // When online, a transfer error text is shown alone in an Error box.
  EXPECT_EQ(r.box, ReportBox::Error);
  EXPECT_EQ(r.text, "<B>404 File Not Found...</B>");

  r = UserCheckReport(product.Reader(), stopped, false, online, "", true);
  // Online with no error gives an Attention box with s21, and with the last flag set the stage and
  // reason follow in parentheses.
  EXPECT_EQ(r.box, ReportBox::Attention);
  EXPECT_EQ(r.text, "Up to date.<P><P>(3 - New version is not higher then old version)   ");

  // Test mode never probes the connection and ignores transfer errors.
  probes = 0;
  r = UserCheckReport(product.Reader(), stopped, true, offline, "some error", false);
  EXPECT_EQ(probes, 0);
  // The last flag is false here, so only s21 is shown, without the stage.
  EXPECT_EQ(r.text, "Up to date.");

  MemoryIni none;
  // With no product wording, the report still carries built-in text.
  EXPECT_FALSE(UserCheckReport(none.Reader(), stopped, false, online, "", false).text.empty());
}

}  // namespace
