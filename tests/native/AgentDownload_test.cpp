#include <gtest/gtest.h>

#include <limits>

#include "agent/StubAU.h"
#include "package/PackTokens.h"
#include "tests/native/AgentIni.h"
#include "util/Scramble.h"

namespace {

TEST(AgentDownload, InfoFileOutcome) {
  const struct {
    const char* error;
    const char* data;
    const char* page;  // what the error-page test finds in the data
    bool result;
    const char* wantError;
  } cases[] = {
      {"", "[NewSetup]\nVersionNew=2\n", "", true, ""},
      {"", "", "", false, ""},  // nothing fetched, or an empty answer
      {"", "<html><title>404</title>", "<B>404 File Not Found...</B>", false, "<B>404 File Not Found...</B>"},
      {"Unable to connect", "", "", false, "Unable to connect"},
      {"302 Found", "", "", false, ""},  // a redirection is not reported
  };
  for (const auto& c : cases) {
    int looked = 0;
    const DownloadVerdict v = InfoDownloadVerdict(c.error, c.data, [&] {
      ++looked;
      return std::string(c.page);
    });
    EXPECT_EQ(v.result, c.result) << c.error << "|" << c.data;
    EXPECT_EQ(v.error, c.wantError) << c.error << "|" << c.data;
    EXPECT_EQ(v.box, DownloadBox::None);
    // Only data that arrived without an error is looked at.
    EXPECT_EQ(looked, std::string(c.error).empty() && *c.data ? 1 : 0);
  }
}

// The verdict on a fetched file whose token check answers tokenOk; counts
// how often the token was looked at.
DownloadVerdict VerdictCountingTokenChecks(const MemoryIni& original, const FileDownloadFacts& facts, bool tokenOk,
                                           int& tokenChecks) {
  return FileDownloadVerdict(
      original.Reader(), facts,
      [&] {
        ++tokenChecks;
        return tokenOk;
      },
      [] { return std::string("Bad Secret Token!"); });
}

TEST(AgentDownload, UpdateFileOutcome) {
  MemoryIni original{{"AutoUpdate/s5", "Kein Download"}};
  const struct {
    const char* name;
    FileDownloadFacts facts;
    bool tokenOk;
    bool result;
    DownloadBox box;
    const char* text;
    bool deleted;
  } cases[] = {
      {"fetched, our token", {"http://h/u.exe", true, "", false, true}, true, true, DownloadBox::None, "", false},
      {"fetched, another token", {"http://h/u.exe", true, "", false, false}, false, false, DownloadBox::Error,
       "Bad Secret Token!", true},
      // Never fetched: reported as such, not as a bad token.
      {"not fetched, web", {"http://h/u.exe", false, "", false, true}, true, false, DownloadBox::Attention,
       "http://h/u.exe<P><P>Kein Download", false},
      {"not fetched, folder", {"C:\\T\\u.exe", false, "", false, true}, true, false, DownloadBox::Attention,
       "C:\\T\\u.exe<P><P>File not Found!", false},
      {"not fetched, share", {"\\\\srv\\u.exe", false, "", false, true}, true, false, DownloadBox::Attention,
       "\\\\srv\\u.exe<P><P>File not Found!", false},
      {"not fetched, quiet", {"C:\\T\\u.exe", false, "", false, false}, true, false, DownloadBox::None, "", false},
      {"transfer error", {"http://h/u.exe", true, "timeout", false, true}, true, false, DownloadBox::Attention,
       "http://h/u.exe<P><P>Kein Download", false},
      {"aborted", {"http://h/u.exe", true, "aborted", true, true}, true, false, DownloadBox::Attention,
       "File Download Aborted!", false},
      {"short source", {"\\u", false, "", false, true}, true, false, DownloadBox::None, "", false},
  };
  for (const auto& c : cases) {
    int tokenChecks = 0;
    const DownloadVerdict v = VerdictCountingTokenChecks(original, c.facts, c.tokenOk, tokenChecks);
    EXPECT_EQ(v.result, c.result) << c.name;
    EXPECT_EQ(v.box, c.box) << c.name;
    EXPECT_EQ(v.boxText, c.text) << c.name;
    EXPECT_EQ(v.deleteDestination, c.deleted) << c.name;
    EXPECT_EQ(v.error, c.facts.transferError) << c.name;
    EXPECT_EQ(tokenChecks, c.facts.fetched && c.facts.transferError.empty() ? 1 : 0) << c.name;
    if (!c.result && c.facts.source.size() > 2) {
      EXPECT_FALSE(v.logLine.empty()) << c.name;
    }
  }
}

// A signed release pins the file's SHA-256: a file that differs is refused
// before its bytes are read for a token, and handled as a foreign file is.
TEST(AgentDownload, PinnedFileOutcome) {
  MemoryIni original;
  const struct {
    const char* name;
    const char* error;
    bool pinned, matches, tokenOk;
    bool result;
    DownloadBox box;
    bool deleted;
    int tokenChecks;
  } cases[] = {
      {"pin matches", "", true, true, true, true, DownloadBox::None, false, 1},
      {"pin matches, another token", "", true, true, false, false, DownloadBox::Error, true, 1},
      {"pin differs, our token", "", true, false, true, false, DownloadBox::Error, true, 0},
      {"not pinned", "", false, false, true, true, DownloadBox::None, false, 1},
      {"transfer failed", "cut", true, false, true, false, DownloadBox::Attention, false, 0},
  };
  for (const auto& c : cases) {
    FileDownloadFacts f;
    f.source = "http://h/u.exe";
    f.fetched = true;
    f.transferError = c.error;
    f.requestDownload = true;
    f.pinned = c.pinned;
    f.pinMatches = c.matches;
    int tokenChecks = 0;
    const DownloadVerdict v = VerdictCountingTokenChecks(original, f, c.tokenOk, tokenChecks);
    EXPECT_EQ(v.result, c.result) << c.name;
    EXPECT_EQ(v.box, c.box) << c.name;
    EXPECT_EQ(v.deleteDestination, c.deleted) << c.name;
    EXPECT_EQ(tokenChecks, c.tokenChecks) << c.name;
    if (c.pinned && !c.matches && !*c.error) {
      EXPECT_EQ(v.boxText, "The SHA-256 of http://h/u.exe differs from its release's (hash mismatch).") << c.name;
      EXPECT_EQ(v.logLine, "ERROR: " + v.boxText) << c.name;
    }
  }
}

// Without a length from the server, an update or notice file stops at the
// largest size the ladder's size test accepts for the announced one.
TEST(AgentDownload, AnnouncedFileLimitIsTheLargestSizeTheLadderAccepts) {
  for (int64_t announced : {int64_t(0), int64_t(1), int64_t(1000), int64_t(3000000000), int64_t(1) << 40}) {
    const uint64_t limit = AnnouncedFileLimit(announced);
    EXPECT_TRUE(CheckUpdateSize(announced, int64_t(limit), "").ok) << announced;
    EXPECT_FALSE(CheckUpdateSize(announced, int64_t(limit) + 1, "").ok) << announced;
  }
  EXPECT_EQ(AnnouncedFileLimit(1000), 1099u);
  EXPECT_EQ(AnnouncedFileLimit(-5), 99u);  // a negative size is announced as none
  const int64_t most = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(AnnouncedFileLimit(most), uint64_t(most) + 99);
}

TEST(AgentCommands, SettingsAndSteering) {
  MemoryIni original{{"OriginalSetup/VersionOriginal", "4"}, {"OriginalSetup/ProbeSecondsInterval", "-1"},
                     {"OriginalSetup/ProbeSecondsLast", "3900000000"}};
  MemoryIni info{{"NewSetup/VersionNew", "5"}};
  AgentFiles files{original.Reader(), original.Writer(), info.Reader()};
  AgentState state;
  state.activity = 2;

  const struct {
    int32_t command, value, result;
  } reads[] = {
      {4, 0, 4},  {5, 0, 5}, {7, 0, 2}, {8, 0, -1}, {9, 0, 0},
      {10, 0, int32_t(uint32_t(3900000000u))},  // only the low 32 bits travel in a message
      {6, 0, 0},  {40, 0, 0}, {-1, 0, 0}, {33, 0, 0},
  };
  for (const auto& r : reads) EXPECT_EQ(RunAgentCommand(state, files, r.command, r.value), r.result) << r.command;

  EXPECT_EQ(RunAgentCommand(state, files, 12, -1), 0);
  EXPECT_EQ(original.Get("OriginalSetup/ProbeSecondsInterval"), "-1");
  EXPECT_EQ(RunAgentCommand(state, files, 13, 3600), 0);
  EXPECT_EQ(original.Get("OriginalSetup/ReAskSecondsInterval"), "3600");
  EXPECT_EQ(RunAgentCommand(state, files, 14, 0), 0);  // "check soon": the last check long ago
  EXPECT_EQ(original.Get("OriginalSetup/ProbeSecondsLast"), "0");
  EXPECT_EQ(original.Get("OriginalSetup/__ProbeSecondsLast"), "30-DEC-1899 00:00:00");
  RunAgentCommand(state, files, 15, 86400);
  EXPECT_EQ(original.Get("OriginalSetup/__ReAskSecondsLast"), "31-DEC-1899 00:00:00");

  RunAgentCommand(state, files, 20, 1);
  RunAgentCommand(state, files, 25, 0);
  EXPECT_EQ(TransientOverridesText(state.overrides), "|1|255|255|255|255|0|255|255|");

  RunAgentCommand(state, files, 30, 2);
  EXPECT_EQ(state.schedule.quitCountdown, 2);
  RunAgentCommand(state, files, 31, 2);
  EXPECT_TRUE(state.schedule.checkNow);
  EXPECT_EQ(state.schedule.timerCount, 1);
  EXPECT_EQ(state.schedule.userCheckState, 2);
  RunAgentCommand(state, files, 32, 0);
  EXPECT_TRUE(state.schedule.justDownloadInfo);
}


TEST(AgentUpdateRun, ShutDownMethods) {
  const struct {
    const char* text;
    ShutDownMethod method;
    bool waits;
  } cases[] = {
      {"Issue a Message Box", ShutDownMethod::MessageBox, true},
      {"Using WM_CLOSE", ShutDownMethod::Close, true},
      {"Using WM_QUIT", ShutDownMethod::Quit, true},
      {"Using Terminate Process", ShutDownMethod::Terminate, true},
      {"Don't Shut Down", ShutDownMethod::DontShutDown, false},
      {"", ShutDownMethod::None, true},
      {"using wm_close", ShutDownMethod::None, true},  // the exact text only
      {"Don't Shut Down ", ShutDownMethod::None, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShutDownMethodOf(c.text), c.method) << c.text;
    EXPECT_EQ(WaitsForProgramEnd(ShutDownMethodOf(c.text)), c.waits) << c.text;
  }
}

TEST(AgentUpdateRun, QuestionsAndTheFinish) {
  EXPECT_EQ(StepInteraction(false, true, false), Interaction::None);
  EXPECT_EQ(StepInteraction(true, false, false), Interaction::Ask);
  EXPECT_EQ(StepInteraction(true, true, false), Interaction::Tell);
  EXPECT_EQ(StepInteraction(true, false, true), Interaction::None);  // the user asked for the check

  EXPECT_TRUE(RestartWanted(true, true, false));
  EXPECT_FALSE(RestartWanted(true, false, false));  // it did not run before the update
  EXPECT_FALSE(RestartWanted(true, true, true));    // "Don't Shut Down" left it running
  EXPECT_FALSE(RestartWanted(false, true, false));

  const FinishTexts t{"Done.", " Restart?"};
  const struct {
    bool result, inform, user, restart;
    Interaction box;
    const char* text;
  } cases[] = {
      {true, true, false, true, Interaction::Ask, "Done. Restart?"},
      {true, true, false, false, Interaction::Tell, "Done."},
      {true, false, true, false, Interaction::Tell, "Done."},
      {true, false, false, true, Interaction::None, ""},  // no box: the answer counts as yes
      {false, true, true, true, Interaction::None, ""},   // a failed update shows no finish box
  };
  for (const auto& c : cases) {
    const FinishPlan p = UpdateFinishPlan(t, c.result, c.inform, c.user, c.restart);
    EXPECT_EQ(p.box, c.box);
    EXPECT_EQ(p.text, c.text);
    EXPECT_EQ(p.restart, c.restart);  // a product shut down for a failed update comes back too
  }
}

TEST(AgentUpdateRun, OnlyWebLinksAreOpened) {
  const struct {
    const char* link;
    const char* opened;
  } cases[] = {
      {"http://example.test/new", "http://example.test/new"},
      {"  HTTPS://example.test/a?b=c  ", "HTTPS://example.test/a?b=c"},
      {"", ""},
      {"C:\\Windows\\System32\\calc.exe", ""},
      {"file:///C:/Windows/System32/calc.exe", ""},
      {"\\\\server\\share\\run.exe", ""},
      {"javascript:alert(1)", ""},
      {"mailto:a@b.test", ""},
      {"http://", ""},
      {"http:///C:/x.exe", ""},
      {"http:\\\\example.test", ""},
      {"httpx://example.test", ""},
      {"http://example.test/a b", ""},
      {"http://example.test/\"x", ""},
      {"http://example.test/\tx", ""},
      {"ftp://example.test/x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeNoticeLink(c.link), c.opened) << c.link;
}


TEST(AgentNotice, ParseNoticeFile) {
  const struct {
    const char* content;
    const char* token;
    const char* text;
  } cases[] = {
      {"x|TOKEN|a|b|Hello|there", "TOKEN", "Hello|there"},  // a '|' in the text is kept
      {"x|TOKEN|a|b|", "TOKEN", ""},
      {"x|TOKEN|a|b", "TOKEN", ""},  // a missing '|': the rest is empty
      {"x|TOKEN", "TOKEN", ""},
      {"x", "", ""},
      {"", "", ""},
      {"||||<B>Note</B>\r\nline 2", "", "<B>Note</B>\r\nline 2"},
  };
  for (const auto& c : cases) {
    const NoticeFile n = ParseNoticeFile(c.content);
    EXPECT_EQ(n.token, c.token) << c.content;
    EXPECT_EQ(n.text, c.text) << c.content;
  }
  const NoticeFile s = ParseNoticeFile(ScrambleWithKey("x|TOK|a|b|Scrambled text", 'K'));
  EXPECT_EQ(s.token, "TOK");
  EXPECT_EQ(s.text, "Scrambled text");
}

TEST(AgentNotice, FaceAndLayout) {
  EXPECT_EQ(NoticeTextFace("Tahoma"), "Verdana");
  EXPECT_EQ(NoticeTextFace(""), "Verdana");
  EXPECT_EQ(NoticeTextFace("Arial"), "Arial");

  const NoticeLayout plain = NoticeLayoutFor(344, 322, false);
  EXPECT_FALSE(plain.hasButton);
  EXPECT_EQ(plain.text.left, 3);
  EXPECT_EQ(plain.text.width, 341);
  EXPECT_EQ(plain.text.height, 322);
  const NoticeLayout linked = NoticeLayoutFor(500, 400, true);
  EXPECT_EQ(linked.text.height, 357);
  EXPECT_EQ(linked.button.left, 170);
  EXPECT_EQ(linked.button.top, 367);
  EXPECT_EQ(linked.panelTop, 357);

}

// The size comes from the .info: whatever it says, the notice lies inside the
// work area and is big enough to show its button, so it can be read and closed.
TEST(AgentNotice, WindowStaysOnTheWorkArea) {
  const NoticeRect screen{0, 0, 1024, 768};
  const int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  const struct {
    NoticeRect work;
    int width, height;
    NoticeRect at;
  } rows[] = {
      {screen, 360, 360, {332, 204, 360, 360}},  // centred on the screen
      {screen, 361, 361, {331, 203, 361, 361}},
      {screen, 100000, 100000, {0, 0, 1024, 768}},
      {screen, kMax, kMax, {0, 0, 1024, 768}},
      {screen, kMin, kMin, {412, 309, kNoticeMinWidth, kNoticeMinHeight}},
      {screen, 0, -5, {412, 309, kNoticeMinWidth, kNoticeMinHeight}},
      {screen, 10, 360, {412, 204, kNoticeMinWidth, 360}},
      {{0, 0, 1024, 728}, 360, 360, {332, 204, 360, 360}},  // a task bar below
      {{0, 0, 1024, 728}, 500, 740, {262, 0, 500, 728}},
      {{100, 40, 924, 728}, 900, 700, {100, 40, 900, 700}},  // task bars left and top: moved in
      {{0, 0, 150, 100}, 360, 360, {0, 0, 150, 100}},         // a work area below the minimum wins
  };
  for (const auto& r : rows) {
    const NoticeRect got = NoticeWindowRect(1024, 768, r.work, r.width, r.height);
    EXPECT_EQ(got.left, r.at.left) << r.width << "x" << r.height;
    EXPECT_EQ(got.top, r.at.top) << r.width << "x" << r.height;
    EXPECT_EQ(got.width, r.at.width) << r.width << "x" << r.height;
    EXPECT_EQ(got.height, r.at.height) << r.width << "x" << r.height;
  }
}

// A token that does not decode matches nothing: neither the agent's own nor
// another one that does not decode, however often the two are compared.
TEST(AgentDownload, TokensThatDoNotDecodeNeverMatch) {
  const std::string own = EncodeToken("PRODUCT-7731", 5);
  EXPECT_TRUE(SameUpdateToken(own, EncodeToken("PRODUCT-7731", 9)));
  EXPECT_FALSE(SameUpdateToken(own, EncodeToken("SOMEONE-ELSE", 9)));
  EXPECT_FALSE(SameUpdateToken(own, ""));
  EXPECT_FALSE(SameUpdateToken("", own));
  // A broken token once became a random number below 99,999, which now and
  // then equalled the other side: a token that decodes to such a number, or
  // another broken one.
  const std::string number = EncodeToken("4711", 3);
  std::string decoded;
  ASSERT_FALSE(TryDecodeToken("not a token", decoded));
  ASSERT_FALSE(TryDecodeToken("broken too", decoded));
  int matches = 0;
  for (int i = 0; i < 300000; ++i)
    matches += SameUpdateToken("not a token", number) + SameUpdateToken("not a token", "broken too");
  EXPECT_EQ(matches, 0);
}

}  // namespace
