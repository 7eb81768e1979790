/*
 * Holds the update agent's decisions as functions of plain values. These cover the ladder of
 * conditions before an update is offered, the size check of the announced file and the per-tick
 * scheduler. They also cover test-mode detection, the texts of questions and reports, download
 * verdicts, commands from other programs, and the steps of the update run and the notice window.
 * The scheduler functions share one AgentSchedule: a tick calls BeginTick, then TakeShotTimeStatus
 * and PlanShot when a shot is considered, and EndTick to clear busy and a finished user check.
 * GetOkToPerformAU reads the LadderInputs that LadderInputsOf builds and stops at the first rung
 * that fails.
 */
#include "agent/StubAU.h"

#include <algorithm>
#include <limits>

#include "agent/ReleaseCheck.h"
#include "package/PackTokens.h"
#include "util/Dates.h"
#include "util/KSUB.h"
#include "util/Paths.h"
#include "util/Scramble.h"
#include "util/Switches.h"
#include "util/Text.h"

namespace {

// Stored times and intervals come from a file anyone can edit: sums saturate
// instead of wrapping, so a huge value means "never" and not "at once".
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // a itself was representable, so a positive b can only overflow upward and a negative b only
  // downward.
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

std::string WithProgName(const std::string& text, const std::string& name) {
  return ReplaceText(text, "PROG_NAME", name);
}

}  // namespace

// --- The ladder ------------------------------------------------------------------

std::string LadderReason(int32_t stage) {
  static const std::string kReasons =
      "|Error downloading .INFO file|Error reading .ORIGINAL file|Too early for retesting"
      "|New version is not higher then old version|\"Valid for version\" mismatch|Download file size error|OK|";
  return SUB::GetItem(kReasons, stage);
}

std::string LadderResult::LogLine() const {
  return "GetOkToPerformAU = " + IntToText(stage) + " - " + reason;
}

bool ReAskDue(int64_t now, int64_t reAskSecondsLast, int64_t reAskSecondsInterval) {
  // An interval of 0 or less never re-asks. now must lie strictly after last + interval.
  return reAskSecondsInterval > 0 && now > SaturatingAdd(reAskSecondsLast, reAskSecondsInterval);
}

bool VersionIsValid(const std::string& validVersions, int32_t versionOriginal) {
  if (validVersions.empty()) return true;
  // Commas are added on both sides so that 1 cannot match inside 12: ",12,3," contains ",3," but
  // not ",1,".
  return ("," + validVersions + ",").find("," + IntToText(versionOriginal) + ",") != std::string::npos;
}

LadderResult GetOkToPerformAU(const LadderInputs& in, const std::function<bool()>& sizeOk,
                              const std::function<int32_t()>& bucket) {
  LadderResult r;
  // Rung i of passed decides stage i, and the loop below counts the rungs passed in a row. Rung 2
  // passes when the .info's stamp changed, when a re-ask is due or when the user asked.
  const bool passed[] = {
      in.infoOk,
      in.versionOriginal > 0,
      in.stampInfo != in.stampOriginal || ReAskDue(in.now, in.reAskSecondsLast, in.reAskSecondsInterval) ||
          in.userCheck,
      in.versionNew > in.versionOriginal,
      VersionIsValid(in.validVersions, in.versionOriginal),
  };
  while (r.stage < 5 && passed[r.stage]) ++r.stage;
  // Held back by the rollout: the release is newer, but not yet for this
  // installation. Nothing of it is measured.
  if (r.stage >= 4 && !RolloutOffers(in.rolloutPercent, in.userCheck, bucket)) {
    // Reaching stage 4 means rungs 0..3 passed and the release is newer, yet the rollout holds it
    // back. The stage is reported as 3 but with the rollout text instead of that rung's reason.
    // RolloutOffers asks bucket only below 100 percent and outside a user check.
    r.stage = 3;
    r.reason = kRolloutHeldBack;
    return r;
  }
  // sizeOk is asked only once all five rungs pass. A missing or failing size check leaves the
  // stage at 5.
  if (r.stage == 5 && sizeOk && sizeOk()) r.stage = kLadderPassed;
  r.reason = LadderReason(r.stage);
  return r;
}

LadderInputs LadderInputsOf(bool infoOk, const OriginalSettings& original, const InfoSettings& info, int64_t now,
                            bool userCheck) {
  LadderInputs in;
  in.infoOk = infoOk;
  in.versionOriginal = original.versionOriginal;
  in.stampOriginal = original.stamp;
  in.stampInfo = info.stamp;
  in.now = now;
  in.reAskSecondsLast = original.reAskSecondsLast;
  in.reAskSecondsInterval = original.reAskSecondsInterval;
  in.userCheck = userCheck;
  in.versionNew = info.versionNew;
  in.rolloutPercent = info.rolloutPercent;
  in.validVersions = info.validVersions;
  return in;
}

SizeTarget UpdateSizeTarget(const InfoSettings& info, bool testMode, const std::string& testModeUrl) {
  SizeTarget t;
  // In test mode the file is looked up under testModeUrl as a folder, and no HTTP URL is set.
  const std::string url = testMode ? testModeUrl : info.downloadURL_UPDATE;
  t.expected = info.autoInform ? info.sizeOfInformFile : info.sizeOfUpdateFile;
  // autoInform picks the notice file's name and size instead of the update's; only the file-name
  // part of the .info's name is used.
  t.name = AgentFileNamePart(info.autoInform ? info.nameOfInformFile : info.nameOfUpdateFile);
  t.localPath = url + "\\" + t.name;
  if (!testMode) t.httpUrl = url + "/" + t.name;
  return t;
}

SizeCheck CheckUpdateSize(int64_t expected, int64_t actual, const std::string& triedPath) {
  SizeCheck c;
  // The distance of the two sizes as they are, without 32-bit wrapping: a
  // wrapped difference of 2^31 would pass as "small".
  const uint64_t distance = actual >= expected ? uint64_t(actual) - uint64_t(expected)
                                               : uint64_t(expected) - uint64_t(actual);
  // Sizes within 99 bytes of each other count as equal: with expected 1000, actual 1099 passes and
  // 1100 fails. The log lines are filled only on failure.
  c.ok = distance < 100;
  if (!c.ok)
    c.logLines = {"  InfoSize=" + IntToText(expected), "  HttpSize=" + IntToText(actual), "  URL=" + triedPath};
  return c;
}

// --- Scheduler ---------------------------------------------------------------------

ShotStatus ShotTimeStatus(const ShotTimeInputs& in) {
  if (!in.shotEnabled && !in.checkNow) return ShotStatus::None;
  // Test mode checks every 5 seconds, whatever the stored interval.
  const int64_t interval = in.testMode ? 5 : in.probeSecondsInterval;
  // A last check later than now means the clock was turned back (or the file
  // came from another machine); waiting for that moment could stop checks for
  // years, so it counts as due.
  const bool due = in.now >= SaturatingAdd(in.probeSecondsLast, interval) || in.probeSecondsLast > in.now;
  ShotStatus status = due ? ShotStatus::Due : ShotStatus::None;
  // Interval 0 turns a due shot into a single one, and PlanShot then disables further shots.
  // Interval -1 disables timed checks, and checkNow overrides both.
  if (in.probeSecondsInterval == 0 && status == ShotStatus::Due) status = ShotStatus::DueOnce;
  if (in.probeSecondsInterval == -1) status = ShotStatus::None;
  if (in.checkNow) status = ShotStatus::Due;
  return status;
}

void SetSleepTicks(AgentSchedule& s, int64_t n) {
  // Sleep is stored as a negative count that BeginTick raises by one per tick. With n = 3 the
  // count becomes -3, and the fourth tick is the first that reaches 1 and considers a shot. A
  // negative n is ignored.
  if (n >= 0) s.timerCount = -static_cast<int32_t>(std::min<int64_t>(n, std::numeric_limits<int32_t>::max()));
}

void CheckNowCommand(AgentSchedule& s, int32_t parameter) {
  s.checkNow = true;
  // Lifts any sleep so that the next tick considers a shot. Parameter 2 marks a user check, which
  // BeginTick turns into state 1.
  s.timerCount = std::max(s.timerCount, 1);
  if (parameter == 2) s.userCheckState = 2;
}

void SetQuitCountdown(AgentSchedule& s, int32_t ticks) { s.quitCountdown = ticks; }

TickStart BeginTick(AgentSchedule& s) {
  TickStart t;
  // A tick that arrives while another is still running does nothing, and run stays false.
  if (s.busy) return t;
  s.busy = true;
  t.run = true;
  // A pending .info-only download takes this whole tick; the countdown and the timer wait for the
  // next one.
  if (s.justDownloadInfo) {
    s.justDownloadInfo = false;
    t.justDownloadInfo = true;
    return t;
  }
  // userCheckState goes from 2 to 1 here and from 1 to 0 in EndTick, so a user check lasts one
  // tick. State 1 also resets timerCount to 0, which the increment below brings to 1.
  if (s.userCheckState == 2) s.userCheckState = 1;
  if (s.userCheckState == 1) s.timerCount = 0;
  // The countdown posts the quit when it is 0 and then moves to -1, where it stays, so the quit is
  // posted once.
  if (s.quitCountdown == 0) t.postQuit = true;
  if (s.quitCountdown >= 0) --s.quitCountdown;
  // Stops at the int32 maximum, so a long-running agent never wraps into a negative sleep count.
  if (s.timerCount < std::numeric_limits<int32_t>::max()) ++s.timerCount;
  // A quitting agent starts no shot: its message pumps would swallow the quit
  // message and keep the agent alive.
  t.considerShot = s.timerCount >= 1 && !t.postQuit;
  return t;
}

ShotStatus TakeShotTimeStatus(AgentSchedule& s, int64_t probeSecondsInterval, int64_t probeSecondsLast,
                              int64_t now, bool testMode) {
  const ShotStatus status =
      ShotTimeStatus({s.shotEnabled, s.checkNow, probeSecondsInterval, probeSecondsLast, now, testMode});
  // checkNow is cleared once read, so one check-now request gives one forced status.
  s.checkNow = false;
  return status;
}

ShotPlan PlanShot(AgentSchedule& s, ShotStatus status, const TransientOverrides& o) {
  ShotPlan p;
  if (status == ShotStatus::DueOnce) s.shotEnabled = false;
  p.fire = status != ShotStatus::None;
  p.userCheck = s.userCheckState == 1;
  // A firing shot asks first for a user check, or when override slot 0 holds 1.
  p.askFirst = p.fire && (p.userCheck || o.value[0] == 1);
  return p;
}

void EndTick(AgentSchedule& s) {
  if (s.userCheckState == 1) s.userCheckState = 0;
  s.busy = false;
}

// --- Test mode -------------------------------------------------------------------

bool TestModeHolds(const TestModeValues& v, double today) {
  const std::string day = DateToDMY(today);
  // Registry text typed by hand: blanks and the month's letter case do not matter.
  return v.testMode == "1" && !day.empty() && SameTextCI(Trim(v.testModeDate), day);
}

bool CheckTestMode(TestModeState& state, bool force, uint32_t nowTick, double today,
                   const std::function<TestModeValues()>& read) {
  // Unsigned difference: the tick count wraps after 49.7 days of uptime.
  if (force || nowTick - state.readTick > 30000u) {
    const TestModeValues v = read();
    state.on = TestModeHolds(v, today);
    state.url = v.testModeURL;
  }
  // readTick moves on every call, so the 30-second gap is measured from the previous call, not
  // from the previous read.
  state.readTick = nowTick;
  return state.on;
}

// --- Texts of the questions --------------------------------------------------------

const char* const kTestModeNote = "<P><P><T><B>PLEASE NOTE</B> - You are now running in <B>Test Mode</B>!";

std::string AskBeforeCheckText(const IniReader& original, const std::string& source, bool testMode,
                               const std::string& programName) {
  const auto t = AgentMessageTexts(original, {"s22", "s23", "s24"});
  // A source shorter than two characters, or one with a drive colon, counts as local and leaves
  // out s23.
  const bool localFolder = source.size() < 2 || source[1] == ':';
  const std::string text = t[0] + (localFolder ? "" : t[1]) + t[2] + (testMode ? kTestModeNote : "");
  return WithProgName(text, programName);
}

std::string DownloadQuestionText(const IniReader& original, const EffectiveSwitches& e,
                                 const std::string& programName) {
  const auto t = AgentMessageTexts(original, {"s11", "s12", "s13", "s18", "s19"});
  // t[1]..t[4] are s12 (plain), s13 (install requested), s18 (forced) and s19 (forced with install
  // requested).
  size_t second = e.requestInstall ? 2 : 1;
  if (e.downloadForce) second = e.requestInstall ? 4 : 3;
  return WithProgName(t[0] + t[second], programName);
}

std::string InstallQuestionText(const IniReader& original, const EffectiveSwitches& e,
                                const std::string& programName) {
  const auto t = AgentMessageTexts(original, {e.installForce ? "s20" : "s14"});
  return WithProgName(t[0], programName);
}

std::string CloseRequestText(const IniReader& original, const std::string& programPath) {
  return WithProgName(AgentMessageTexts(original, {"s15"})[0], ExtractFileName(programPath));
}

FinishTexts UpdateFinishTexts(const IniReader& original, const std::string& programName) {
  const auto t = AgentMessageTexts(original, {"s16", "s17"});
  // The second half is named too: a product's own s17 may use PROG_NAME.
  return {WithProgName(t[0], programName), WithProgName(t[1], programName)};
}

// --- Report of a check the user asked for ----------------------------------------

CheckReport UserCheckReport(const IniReader& original, const LadderResult& ladder, bool testMode,
                            const ConnectionCheck& checkConnection, const std::string& infoError,
                            bool developerMode) {
  CheckReport r;
  // A passed ladder shows nothing.
  if (ladder.ok()) return r;
  r.show = true;
  std::string reason;
  // A failed connection wins over an .info error, which wins over the general s21 text. Test mode
  // skips both network causes.
  if (!testMode && checkConnection && !checkConnection(reason)) {
    r.box = ReportBox::Error;
    r.text = AgentMessageTexts(original, {"s2"})[0];
    // The connection's own reason: the ladder's would only say that the .info did not come.
    if (!reason.empty()) r.text += "<P><P>" + reason;
  } else if (!testMode && !infoError.empty()) {
    r.box = ReportBox::Error;
    r.text = infoError;
  } else {
    r.box = ReportBox::Attention;
    r.text = AgentMessageTexts(original, {"s21"})[0];
    if (developerMode) r.text += "<P><P>(" + IntToText(ladder.stage) + " - " + ladder.reason + ")   ";
  }
  return r;
}

// --- Outcome of an agent download ------------------------------------------------

DownloadVerdict InfoDownloadVerdict(const std::string& transferError, const std::string& data,
                                    const std::function<std::string()>& errorPage) {
  DownloadVerdict v;
  v.error = transferError;
  // errorPage is asked only when the transfer succeeded with data; it may turn the received body
  // into an error.
  if (v.error.empty() && !data.empty() && errorPage) v.error = errorPage();
  v.result = v.error.empty() && !data.empty();
  // An error beginning with '3' is cleared after result is fixed. It leaves result false but
  // reports no error text.
  if (!v.error.empty() && v.error[0] == '3') v.error.clear();
  return v;
}

DownloadVerdict FileDownloadVerdict(const IniReader& original, const FileDownloadFacts& f,
                                    const std::function<bool()>& tokenMatches,
                                    const std::function<std::string()>& tokenMessage) {
  DownloadVerdict v;
  v.error = f.transferError;
  if (f.fetched && v.error.empty()) {
    // A pin counts only when the release has one. result also needs tokenMatches, so without a
    // token check the file fails.
    const bool pinFails = f.pinned && !f.pinMatches;
    v.result = !pinFails && tokenMatches && tokenMatches();
    if (!v.result) {
      // A pin failure is named first. Otherwise the product's token message is used, or the fixed
      // text when none is given.
      const std::string message = pinFails       ? HashMismatchText(f.source)
                                  : tokenMessage ? tokenMessage()
                                                 : std::string("Bad Secret Token!");
      // Any refusal of a fetched file asks the caller to delete it.
      v.deleteDestination = true;
      v.logLine = "ERROR: " + message;
      v.box = DownloadBox::Error;
      v.boxText = message;
    }
    return v;
  }
  // Not fetched at all, or the transfer failed: say so, and keep "Bad Secret
  // Token!" for a file that arrived with another product's token.
  // The run log always has it; a box only when the .info asks for interaction.
  if (f.source.size() > 2) {
    // Drive paths and UNC paths pick s4, and anything else picks s5. Sources of two characters or
    // fewer produce neither a log line nor a box.
    const bool local = f.source[1] == ':' || f.source.compare(0, 2, "\\\\") == 0;
    std::string message;
    if (f.aborted) message = AgentMessageTexts(original, {"s3"})[0];
    else message = f.source + "<P><P>" + AgentMessageTexts(original, {local ? "s4" : "s5"})[0];
    v.logLine = "ATTENTION: " + message;
    if (f.requestDownload) {
      v.box = DownloadBox::Attention;
      v.boxText = message;
    }
  }
  return v;
}

std::string HashMismatchText(const std::string& source) {
  return "The SHA-256 of " + source + " differs from its release's (" + kRefusedHashMismatch + ").";
}

// The announced size plus the 99 bytes that CheckUpdateSize tolerates; a zero or negative
// announcement counts as 0.
uint64_t AnnouncedFileLimit(int64_t announced) { return uint64_t(announced > 0 ? announced : 0) + 99; }

bool SameUpdateToken(const std::string& ownEncoded, const std::string& fileEncoded) {
  std::string own, theirs;
  // Both tokens must decode. Two undecodable tokens do not match, even when their encoded texts
  // are equal.
  return TryDecodeToken(ownEncoded, own) && TryDecodeToken(fileEncoded, theirs) && own == theirs;
}

// --- Commands from other programs -------------------------------------------------

int32_t RunAgentCommand(AgentState& state, const AgentFiles& files, int32_t command, int32_t value) {
  // Stored 64-bit times are returned as their low 32 bits: 2^32 + 5 gives 5.
  auto low32 = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
  switch (command) {
    case 4: return ReadInt32Key(files.original, OriginalKey::VersionOriginal);
    case 5: return ReadInt32Key(files.info, InfoKey::VersionNew);
    case 7: return state.activity;
    case 8: return low32(ReadInt64Key(files.original, OriginalKey::ProbeSecondsInterval));
    case 9: return low32(ReadInt64Key(files.original, OriginalKey::ReAskSecondsInterval));
    case 10: return low32(ReadInt64Key(files.original, OriginalKey::ProbeSecondsLast));
    case 11: return low32(ReadInt64Key(files.original, OriginalKey::ReAskSecondsLast));
    case 12: WriteProbeSecondsInterval(files.originalWriter, value); return 0;
    case 13: WriteReAskSecondsInterval(files.originalWriter, value); return 0;
    case 14: WriteProbeSecondsLast(files.originalWriter, value); return 0;
    case 15: WriteReAskSecondsLast(files.originalWriter, value); return 0;
    case 20: case 21: case 22: case 23: case 24: case 25:
      // Commands 20..25 set override slots 0..5.
      SetOverride(state.overrides, command - 20, value);
      return 0;
    case 30: SetQuitCountdown(state.schedule, value); return 0;
    case 31: CheckNowCommand(state.schedule, value); return 0;
    case 32: state.schedule.justDownloadInfo = true; return 0;
    // Unknown commands do nothing and, like all setters, return 0.
    default: return 0;
  }
}

// --- Starter and copy ------------------------------------------------------------------

std::string AgentCopySwitches(const std::string& transient, const std::string& delay) {
  std::string extra;
  if (!transient.empty()) extra += " /TRANSIENTx=" + transient;
  if (!delay.empty()) extra += " /SleepX=" + delay;
  return extra;
}

TransientOverrides StartupOverrides(const std::string& commandLineTail) {
  TransientOverrides o;
  const std::string list = GetSwitchIn(commandLineTail, "/TRANSIENTx=", "");
  if (!list.empty()) ParseTransientOverrides(o, list);
  return o;
}

std::string QuotedCommandLine(const std::string& program, const std::string& arguments) {
  return "\"" + program + "\"" + arguments;
}

std::string RestartArguments(const TransientOverrides& o) {
  return " /_ZZ=99 /WAIT=10 /TRANSIENT=" + TransientOverridesText(o);
}

std::vector<RelayedMessage> RelayedMessages(const std::string& commandLineTail, const std::string& copyPath,
                                            bool copyExists, bool copyWasRunning) {
  std::vector<RelayedMessage> out;
  // Nothing is relayed unless the copy exists.
  if (!copyExists) return out;
  const int64_t stop = GetSwitchIntIn(commandLineTail, "/STOP=", -1);
  // A missing /STOP= reads as -1 and sends nothing; /STOP=0 still sends message 1123.
  if (stop >= 0)
    out.push_back({1123, stop, 0, "PostProcessMessage(wm_ShutDown) to: " + copyPath});
  const std::string m = GetSwitchIn(commandLineTail, "/WM_MSG=", "");
  if (!m.empty()) {
    const std::string list = ":" + m + ":";
    // Items 0 and 1 of the ':'-wrapped value become the message's two parameters, with 0 as the
    // fallback passed to TextToInt64.
    out.push_back({1124, TextToInt64(SUB::GetItem(list, 0), 0), TextToInt64(SUB::GetItem(list, 1), 0),
                   "PostProcessMessage(wm_LocalMsg) to: " + copyPath + " - " + list});
  }
  const int64_t n = GetSwitchIntIn(commandLineTail, "/TEST=", -1);
  // /TEST=0 still sends command 31; only n > 0 adds the quit for a copy that was not already
  // running.
  if (n >= 0) {
    out.push_back({1125, 31, n,
                   "PostProcessMessage(wm_AgentMsg) to: " + copyPath + " - AU_PerformUpdateCycle (" + IntToText(n) +
                       ")"});
    // A copy started only for this test quits soon after it.
    if (!copyWasRunning && n > 0) out.push_back({1123, 2, 0, ""});
  }
  return out;
}

// --- Steps of the update run ---------------------------------------------------------

ShutDownMethod ShutDownMethodOf(const std::string& text) {
  if (text == "Issue a Message Box") return ShutDownMethod::MessageBox;
  if (text == "Using WM_CLOSE") return ShutDownMethod::Close;
  if (text == "Using WM_QUIT") return ShutDownMethod::Quit;
  if (text == "Using Terminate Process") return ShutDownMethod::Terminate;
  if (text == "Don't Shut Down") return ShutDownMethod::DontShutDown;
  // Matching is exact and case-sensitive; any other text, blank included, gives None.
  return ShutDownMethod::None;
}

// Every method except DontShutDown waits for the program to end, None included.
bool WaitsForProgramEnd(ShutDownMethod m) { return m != ShutDownMethod::DontShutDown; }

Interaction StepInteraction(bool ask, bool force, bool userCheck) {
  // A user check is never asked again, because the user just asked. force turns the question into
  // a notice.
  if (!ask || userCheck) return Interaction::None;
  return force ? Interaction::Tell : Interaction::Ask;
}

bool RestartWanted(bool restartProcess, bool wasRunning, bool runningNow) {
  // Only a program that ran before and has not come back by itself is restarted.
  return restartProcess && wasRunning && !runningNow;
}

FinishPlan UpdateFinishPlan(const FinishTexts& texts, bool result, bool informFinish, bool userCheck,
                            bool restartWanted) {
  FinishPlan p;
  p.restart = restartWanted;
  // No box after a failed run, or when neither informFinish nor a user check wants one; restart is
  // reported in any case.
  if (!result || !(informFinish || userCheck)) return p;
  // With a restart the box asks and shows both texts; without one it tells the first text only.
  if (restartWanted) {
    p.box = Interaction::Ask;
    p.text = texts.first + texts.second;
  } else {
    p.box = Interaction::Tell;
    p.text = texts.first;
  }
  return p;
}

std::string SafeNoticeLink(const std::string& link) {
  const std::string l = Trim(link);
  size_t host = 0;
  if (StartsWithCI(l, "http://")) host = 7;
  else if (StartsWithCI(l, "https://")) host = 8;
  else return std::string();
  if (l.size() == host || l[host] == '/' || l[host] == '\\') return std::string();
  // Blanks, quotes and control bytes have no place in a link the shell gets.
  for (unsigned char c : l)
    if (c <= ' ' || c == '"' || c == 0x7F) return std::string();
  return l;
}

// --- Notices ---------------------------------------------------------------------------

NoticeFile ParseNoticeFile(const std::string& content) {
  const std::string plain = ScrambleText(content, false, false);
  std::string parts[5];
  size_t start = 0;
  // Only the first four '|' split, so "a|b|c|d|e|f" gives part 4 "e|f". Fewer bars leave the later
  // parts empty.
  for (int i = 0; i < 5 && start != std::string::npos; ++i) {
    const size_t bar = i < 4 ? plain.find('|', start) : std::string::npos;
    parts[i] = plain.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    start = bar == std::string::npos ? std::string::npos : bar + 1;
  }
  // Only parts 1 and 4 are used.
  return {parts[1], parts[4]};
}

std::string NoticeTextFace(const std::string& fontName) {
  return fontName.empty() || fontName == "Tahoma" ? "Verdana" : fontName;
}

NoticeLayout NoticeLayoutFor(int clientWidth, int clientHeight, bool hasLink) {
  NoticeLayout l{};
  // With a link, the bottom 43 pixels hold the panel. The 160x25 button sits 33 pixels above the
  // bottom and is centred: a width of 400 puts it at x 120.
  l.text = {3, 0, clientWidth - 3, clientHeight - (hasLink ? 43 : 0)};
  l.hasButton = hasLink;
  l.button = {(clientWidth - 160) / 2, clientHeight - 33, 160, 25};
  l.panelTop = clientHeight - 43;
  return l;
}

NoticeRect NoticeWindowRect(int screenWidth, int screenHeight, const NoticeRect& workArea, int width, int height) {
  // 64-bit sums: the size comes from the .info and may be anything.
  auto place = [](int64_t screen, int64_t areaStart, int64_t areaSize, int64_t asked, int64_t least, int& at,
                  int& size) {
    // The size lies between least and the work area's size and is never negative. The window is
    // then centred on the screen but kept inside the work area.
    const int64_t s = std::max<int64_t>(0, std::min(std::max(asked, least), areaSize));
    const int64_t centred = (screen - s) / 2;
    // For example, with screen 800, area top 0, area height 760 and asked 900: s = 760, centred =
    // 20, and the limit 0 + 760 - 760 = 0 puts it at 0.
    at = static_cast<int>(std::max(areaStart, std::min(centred, areaStart + areaSize - s)));
    size = static_cast<int>(s);
  };
  NoticeRect r{};
  place(screenWidth, workArea.left, workArea.width, width, kNoticeMinWidth, r.left, r.width);
  place(screenHeight, workArea.top, workArea.height, height, kNoticeMinHeight, r.top, r.height);
  return r;
}
