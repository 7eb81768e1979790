#pragma once
// Decisions of the update agent: the ladder that lets a release through, the
// one-second scheduler, test mode and the texts of its questions. Each is a
// function of values the caller read (files, registry, clock); the Windows
// side carries out the result and shows the boxes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "agent/ReleaseCheck.h"
#include "agent/ReleaseRules.h"
#include "agent/StubUtil.h"

// --- The ladder ------------------------------------------------------------------
// Stages 0..6; the reason names the test that stopped the ladder ("OK" at 6).
const int32_t kLadderPassed = 6;
std::string LadderReason(int32_t stage);

struct LadderInputs {
  bool infoOk = false;  // the .info file was fetched
  int32_t versionOriginal = 0;
  int32_t stampOriginal = 0;
  int32_t stampInfo = 0;
  int64_t now = 0;  // agent seconds
  int64_t reAskSecondsLast = 0;
  int64_t reAskSecondsInterval = 0;
  bool userCheck = false;  // the user asked for this check
  int32_t versionNew = 0;
  int32_t rolloutPercent = 100;  // RolloutPercentOf the .info's value
  std::string validVersions;
};
struct LadderResult {
  int32_t stage = 0;
  std::string reason;
  bool ok() const { return stage == kLadderPassed; }
  // "GetOkToPerformAU = 3 - New version is not higher then old version"
  std::string LogLine() const;
};
// sizeOk measures the announced file; it is called only when every other test
// passed. A newer version held back by its rollout stops at stage 3 with
// kRolloutHeldBack; bucket gives the installation's bucket and is asked only
// then (it may have to draw and store one).
LadderResult GetOkToPerformAU(const LadderInputs& in, const std::function<bool()>& sizeOk,
                              const std::function<int32_t()>& bucket = nullptr);
LadderInputs LadderInputsOf(bool infoOk, const OriginalSettings& original, const InfoSettings& info, int64_t now,
                            bool userCheck);

// The interval has run out since the last offer; an interval of 0 or less never does.
bool ReAskDue(int64_t now, int64_t reAskSecondsLast, int64_t reAskSecondsInterval);
// Empty list: every version. Otherwise the installed version must be one of
// the comma-separated items, compared as text.
bool VersionIsValid(const std::string& validVersions, int32_t versionOriginal);

// Where the announced file is measured: a local or network folder first
// (localPath), then the server (httpUrl, not in test mode).
struct SizeTarget {
  int64_t expected = 0;
  std::string name;  // file-name part only
  std::string localPath;
  std::string httpUrl;
};
SizeTarget UpdateSizeTarget(const InfoSettings& info, bool testMode, const std::string& testModeUrl);
struct SizeCheck {
  bool ok = false;
  std::vector<std::string> logLines;  // written to the run log when !ok
};
// actual: the measured size, -1 when it could not be measured.
SizeCheck CheckUpdateSize(int64_t expected, int64_t actual, const std::string& triedPath);

// --- Scheduler ---------------------------------------------------------------------
enum class ShotStatus : int32_t { None = 0, Due = 1, DueOnce = 2 };

struct ShotTimeInputs {
  bool shotEnabled = true;
  bool checkNow = false;
  int64_t probeSecondsInterval = 0;  // as stored: 0 once per run, -1 never
  int64_t probeSecondsLast = 0;
  int64_t now = 0;  // agent seconds
  bool testMode = false;
};
ShotStatus ShotTimeStatus(const ShotTimeInputs& in);

// The scheduler's process-wide state, with its values at start.
struct AgentSchedule {
  int32_t timerCount = -3;  // shots are considered from 1 on
  bool shotEnabled = true;
  bool checkNow = false;
  int32_t userCheckState = 0;  // 2 asked for, 1 running in this tick
  bool justDownloadInfo = false;
  int32_t quitCountdown = -1;  // -1: none
  bool busy = false;
};

// Commands from other copies.
void SetSleepTicks(AgentSchedule& s, int64_t n);  // "/SleepX=": the count starts at -n (n >= 0)
void CheckNowCommand(AgentSchedule& s, int32_t parameter);
void SetQuitCountdown(AgentSchedule& s, int32_t ticks);

// What one tick does before the shot decision.
struct TickStart {
  bool run = false;               // false: a tick is already being handled
  bool justDownloadInfo = false;  // fetch the .info only, then EndTick
  bool postQuit = false;          // the countdown ran out: quit after this tick
  bool considerShot = false;      // ask ShotTimeStatus; never on the tick that quits
};
TickStart BeginTick(AgentSchedule& s);
// Takes the status (and clears the check-now flag the way the tick does).
ShotStatus TakeShotTimeStatus(AgentSchedule& s, int64_t probeSecondsInterval, int64_t probeSecondsLast,
                              int64_t now, bool testMode);
struct ShotPlan {
  bool askFirst = false;  // AskBeforeCheck; a "no" cancels the shot
  bool fire = false;
  bool userCheck = false;  // report the outcome afterwards
};
ShotPlan PlanShot(AgentSchedule& s, ShotStatus status, const TransientOverrides& o);
void EndTick(AgentSchedule& s);

// --- Test mode -------------------------------------------------------------------
struct TestModeValues {
  std::string testMode;  // "1": on, together with the date
  std::string testModeDate;  // DD-MON-YYYY
  std::string testModeURL;
};
struct TestModeState {
  bool on = false;
  std::string url;
  uint32_t readTick = 0;
};
// On for the day named, when TestMode is "1"; today is a date-time value.
bool TestModeHolds(const TestModeValues& v, double today);
// Re-reads the values when forced or when 30 s of ticks have passed since the
// last call; every call moves the read time on.
bool CheckTestMode(TestModeState& state, bool force, uint32_t nowTick, double today,
                   const std::function<TestModeValues()>& read);

// --- Texts of the questions --------------------------------------------------------
extern const char* const kTestModeNote;

// Before a check: s22 + s23 + s24 (+ the test-mode note); s23 left out for a
// local folder.
std::string AskBeforeCheckText(const IniReader& original, const std::string& source, bool testMode,
                               const std::string& programName);
// Before the download: s11 and one of s12, s13, s18, s19.
std::string DownloadQuestionText(const IniReader& original, const EffectiveSwitches& e,
                                 const std::string& programName);
// Before installing: s14, or s20 when installing is forced.
std::string InstallQuestionText(const IniReader& original, const EffectiveSwitches& e,
                                const std::string& programName);
// The request to close the program; PROG_NAME is its file name.
std::string CloseRequestText(const IniReader& original, const std::string& programPath);
struct FinishTexts {
  std::string first;   // s16
  std::string second;  // s17, only with the restart question
};
FinishTexts UpdateFinishTexts(const IniReader& original, const std::string& programName);

// --- Report of a check the user asked for ----------------------------------------
enum class ReportBox { Error, Attention };
struct CheckReport {
  bool show = false;
  ReportBox box = ReportBox::Attention;
  std::string text;
};
// checkConnection (true when connected, else with the connection's reason) is
// asked only outside test mode.
using ConnectionCheck = std::function<bool(std::string& reason)>;
CheckReport UserCheckReport(const IniReader& original, const LadderResult& ladder, bool testMode,
                            const ConnectionCheck& checkConnection, const std::string& infoError,
                            bool developerMode);

// --- Outcome of an agent download ------------------------------------------------
enum class DownloadBox { None, Error, Attention };
struct DownloadVerdict {
  bool result = false;
  std::string error;  // handed back to the caller
  bool deleteDestination = false;
  std::string logLine;  // "ERROR: ..." or "ATTENTION: ..."; empty for none
  DownloadBox box = DownloadBox::None;
  std::string boxText;
};
// The .info file: fetched when there is data and no error; an HTML error page
// (errorPage gives its text, empty for a real file) counts as an error, and
// redirection texts (starting with '3') are not reported.
DownloadVerdict InfoDownloadVerdict(const std::string& transferError, const std::string& data,
                                    const std::function<std::string()>& errorPage);

struct FileDownloadFacts {
  std::string source;          // folder + name as tried
  bool fetched = false;        // a file was written to the destination, or a transfer ran
  std::string transferError;   // empty on success
  bool aborted = false;        // the user stopped the transfer
  bool requestDownload = false;  // effective RequestConfirmationBeforeDownload
  bool pinned = false;         // a signed release names the file's SHA-256
  bool pinMatches = false;     // the file as fetched has that SHA-256
};
// An update or notice file. A pinned file whose hash differs is refused first,
// as a file with another token is: deleted, "ERROR: " in the run log and an
// error box (HashMismatchText), before any of its bytes are read as a package.
// tokenMatches and tokenMessage (the error-page text with "Bad Secret Token!"
// as its default) are asked only for a file that was fetched without error.
DownloadVerdict FileDownloadVerdict(const IniReader& original, const FileDownloadFacts& f,
                                    const std::function<bool()>& tokenMatches,
                                    const std::function<std::string()>& tokenMessage);
// "The SHA-256 of <source> differs from its release's (hash mismatch)".
std::string HashMismatchText(const std::string& source);
// The most bytes an update or notice file may bring when the server names no
// length: the announced size plus the 99 bytes of difference that the size
// test of the ladder lets through (a missing or negative size counts as 0),
// so that a file the ladder accepted is never cut and an endless body stops.
uint64_t AnnouncedFileLimit(int64_t announced);
// The agent's token (item 3 of its auto-update record, encoded) against a
// fetched file's. A token that does not decode matches nothing, not even
// another one that does not decode.
bool SameUpdateToken(const std::string& ownEncoded, const std::string& fileEncoded);

// --- Commands from other programs -------------------------------------------------
// What a running agent keeps for the life of its process.
struct AgentState {
  AgentSchedule schedule;
  TransientOverrides overrides;
  TestModeState testMode;
  int32_t activity = 0;  // 0 idle, 1 .info, 2 update or notice file, 3 running the update
};
struct AgentFiles {
  IniReader original;
  IniWriter originalWriter;
  IniReader info;
};
// One command of another program: reads answer with the low 32 bits of the
// setting, writes and steering commands with 0, unknown commands with 0.
int32_t RunAgentCommand(AgentState& state, const AgentFiles& files, int32_t command, int32_t value);

// --- Starter and copy ------------------------------------------------------------------
// What the starter adds to the copy's command line: " /TRANSIENTx=" with the
// overrides and " /SleepX=" with the delay, each when given, so that a delayed
// restart keeps its overrides too.
std::string AgentCopySwitches(const std::string& transient, const std::string& delay);
// The overrides a copy starts with: "/TRANSIENTx=" of its own arguments, so
// that they survive the agent's restart after an update.
TransientOverrides StartupOverrides(const std::string& commandLineTail);
// A program and its arguments as one command line, the program in quotes so
// that a blank in its folder can never start another program.
std::string QuotedCommandLine(const std::string& program, const std::string& arguments);
// The agent's restart: the starter, with the restart switches and the overrides.
std::string RestartArguments(const TransientOverrides& o);

// A message the starter posts to the running copy.
struct RelayedMessage {
  uint32_t message = 0;  // 1123 shut down, 1124 listener, 1125 command
  int64_t wParam = 0;
  int64_t lParam = 0;
  std::string logLine;
};
// "/STOP=", "/WM_MSG=" and "/TEST=" of the starter's arguments, in that order;
// nothing when the copy's file does not exist.
std::vector<RelayedMessage> RelayedMessages(const std::string& commandLineTail, const std::string& copyPath,
                                            bool copyExists, bool copyWasRunning);

// --- Steps of the update run ---------------------------------------------------------
enum class ShutDownMethod { MessageBox, Close, Quit, Terminate, DontShutDown, None };
// The exact texts of ShutDownMethod; any other text (empty too) does nothing
// and still waits for the program to end.
ShutDownMethod ShutDownMethodOf(const std::string& text);
bool WaitsForProgramEnd(ShutDownMethod m);

// How the user hears of a step: not at all, told (a notice that goes on), or asked.
enum class Interaction { None, Tell, Ask };
// ask: the effective "request confirmation" switch; force: its "Force" companion.
// A check the user asked for asks nothing.
Interaction StepInteraction(bool ask, bool force, bool userCheck);

// Start the program again: wanted, it ran before the update and has not come back.
bool RestartWanted(bool restartProcess, bool wasRunning, bool runningNow);
struct FinishPlan {
  Interaction box = Interaction::None;  // Ask: restart question, Tell: finish notice
  std::string text;
  bool restart = false;  // start the program, unless the user answers no to Ask
};
FinishPlan UpdateFinishPlan(const FinishTexts& texts, bool result, bool informFinish, bool userCheck,
                            bool restartWanted);

// A notice file is read this far at most: its token and text come first, and
// a file of any size must not be read whole into the agent's memory.
constexpr uint32_t kNoticeReadCap = 1 << 20;

// The notice's link, trimmed, when it is a web page (http:// or https:// with
// a host); empty for anything else, which then is never opened.
std::string SafeNoticeLink(const std::string& link);

// --- Notices ---------------------------------------------------------------------------
// A notice file, unscrambled when it starts with "Scrambled=01":
// "ignored|TOKEN|ignored|ignored|text, which may hold '|'".
struct NoticeFile {
  std::string token;  // encoded, as stored
  std::string text;
};
NoticeFile ParseNoticeFile(const std::string& content);
// The notice text's face: "Verdana" unless the product names another than Tahoma.
std::string NoticeTextFace(const std::string& fontName);

struct NoticeRect {
  int left, top, width, height;
};
struct NoticeLayout {
  NoticeRect text;
  bool hasButton;
  NoticeRect button;  // 160 x 25, centred, 33 above the bottom
  int panelTop;       // the line above the bottom panel
};
// Places in a client area of width x height; the button and its panel only with a link.
NoticeLayout NoticeLayoutFor(int clientWidth, int clientHeight, bool hasLink);
// The smallest notice that still shows its button and some text.
const int kNoticeMinWidth = 200;
const int kNoticeMinHeight = 150;
// The size the .info asks for (any number), kept between the minimum and the
// work area; centred on the screen (divisions truncating toward zero) and then
// moved into the work area, so that the notice can always be seen and closed.
NoticeRect NoticeWindowRect(int screenWidth, int screenHeight, const NoticeRect& workArea, int width, int height);

#ifdef _WIN32
// --- The running agent ------------------------------------------------------------
// Schedule, overrides and test mode of this process.
AgentState& RunningAgent();
// The settings files of the running agent as the commands use them.
AgentFiles RunningAgentFiles();
// Test mode from HKCU\Software\Brenholt\Kavrix\AutoUpdate, re-read when forced
// or after 30 s of quiet.
bool CheckTestMode(bool force);
// The question before a check; false when the user answered no.
bool AskBeforeCheck();
// Fetches only the .info file (command 32); no decision follows. A signed
// agent keeps it only when it passes, as at a check.
bool JustDownloadInfoFile();
// The release keys of the running agent (item 5 of its auto-update record).
TKeyList RunningKeyList();
// The .info as one check fetched it. An unsigned agent has written it in
// place; a signed agent keeps it beside, in a file nothing else reads, until
// it has passed (PlaceInfoFile).
struct FetchedInfo {
  bool ok = false;    // it arrived, and is no error page
  std::string error;  // the transfer's text
  TKeyList keys;
  bool digestMade = false;  // the system could hash the bytes
  TSignedInfo check;        // digest and signature of what arrived (signed agents)
};
FetchedInfo FetchInfoFile();
// Why the fetched .info may not be acted on, empty when it may: for a signed
// agent its signature, expiry and pin ("signature invalid", ...), then the
// names it gives ("Key=value - why"). Every check a release has to pass
// before the ladder goes on is made here.
std::string ReleaseRefusal(const FetchedInfo& fetched);
// Puts a signed agent's .info (and its .sig) in place when accepted, and
// otherwise drops it: the .info from before stays. False when it could not be placed.
bool PlaceInfoFile(const FetchedInfo& fetched, bool accepted);
// RunningProcess of the release as the update run uses it: unquoted and
// expanded with the product's folders, or refused.
ProgramPath ReleaseProgram(const OriginalSettings& o, const InfoSettings& info);
// Fetches the .info (kind 1), update (2) or notice file (3) from a folder or
// over HTTP, always through the transfer loop; error gets the transfer's
// error text, which the run log has too. The .info comes into memory (at most
// kMemoryTransferCap) and is written in place. An update or notice file whose
// name is not a plain file name beside the agent is never fetched; one is
// resumed from a part file, stops at AnnouncedFileLimit when the server names
// no length, and for a signed agent must have the SHA-256 its .info pins.
bool DownloadFileAU(const std::string& url, const std::string& name, uint8_t kind, std::string& error);
// One check: the .info, the bookkeeping and the ladder; userCheck reports the
// outcome to the user.
void PerformShot(bool userCheck);
// Starts the agent starter for a fresh copy and ends this one.
void ReStartAutoUpdateExe();
// The update run after a passed check; true when the update was installed.
bool PerformAutoUpdate();
// The release's notice; true when it was shown (or its link opened).
bool PerformAutoInform();
// Starts program with arguments without waiting for it, the program named
// apart from its arguments and quoted in the command line; show is the
// start-up show mode. False when it could not be started.
bool StartAgentProgram(const std::string& program, const std::string& arguments, int show);
#endif
