// Agent decisions and path variables on arbitrary bytes: settings texts,
// override lists, names and program paths from the .info, the notice's size and
// texts with variables.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/ReleaseRules.h"
#include "agent/StubAU.h"
#include "agent/StubUtil.h"
#include "paths/Common.h"
#include "util/Text.h"

namespace {

// Aborting makes the fuzzer record the input as a crash, and stderr names the broken invariant.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// Reads up to 8 bytes from at, with the first byte most significant. A short input gives fewer
// bytes: "\x01\x02" at 0 gives 0x0102. An at past the end gives 0.
int64_t Bits(const std::string& in, size_t at) {
  uint64_t v = 0;
  for (size_t i = at; i < at + 8 && i < in.size(); ++i) v = v << 8 | uint8_t(in[i]);
  return int64_t(v);
}

void Agent(const std::string& text, const std::string& in) {
  TransientOverrides o;
  ParseTransientOverrides(o, text);
  TransientOverrides again;
  // Parsing the printed overrides must print the same text again, so the text form is a fixed
  // point after one round.
  ParseTransientOverrides(again, TransientOverridesText(o));
  Check(TransientOverridesText(again) == TransientOverridesText(o), "overrides round trip");

  const std::string name = AgentFileNamePart(text);
  Check(name.find_first_of("\\/:") == std::string::npos && name != "." && name != "..", "name stays in its folder");

  static const std::vector<std::string> own =
      AgentOwnFileNames({"Product_AU.exe", "X_Product_AU.exe", "Product.info", "Product.original"});
  // Only names that FileNameRefusal accepts are held to the plain-name rules below.
  if (FileNameRefusal(text, own).empty() && !name.empty()) {
    const bool plain = name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-_") ==
                       std::string::npos;
    Check(plain && name.back() != '.' && name.back() != ' ' && !IsDeviceName(name), "only plain names pass");
    for (const std::string& n : own) Check(!SameTextCI(n, name), "the agent's own files are kept");
  }
  // The identity lambda leaves the text as given, so any accepted path is checked against the raw
  // input.
  const ProgramPath program = CheckedProgramPath(text, [](const std::string& t) { return t; });
  if (program.refusal.empty() && !program.path.empty())
    Check(program.path.size() > 3 && program.path[1] == ':' && program.path[2] == '\\' &&
              program.path.find_first_of("/\"*?<>|", 2) == std::string::npos,
          "only full local paths pass");

  // The three keys get the fuzz text; every other key gets its default.
  IniReader ini = [&](const std::string&, const std::string& key, const std::string& def) {
    return key == "VersionNew" || key == "ValidVersions" || key == "s2" ? text : def;
  };
  const InfoSettings info = ReadInfoSettings(ini);
  // Unchecked results here and below only exercise the code; a crash or sanitizer report is the
  // finding.
  VersionIsValid(text, int32_t(Bits(in, 0)));

  const int64_t a = Bits(in, 0), b = Bits(in, 8), c = Bits(in, 16);
  Check(CheckUpdateSize(a, b, "").ok == CheckUpdateSize(b, a, "").ok, "size distance is symmetric");
  const uint64_t limit = AnnouncedFileLimit(a);
  // The size test is checked only for a non-negative a and a limit that fits in int64_t; the limit
  // itself must be at least 99.
  Check(limit >= 99 && (a < 0 || limit > uint64_t(INT64_MAX) || CheckUpdateSize(a, int64_t(limit), "").ok),
        "a body within the limit passes the size test");
  const int32_t percent = RolloutPercentOf(b);
  Check(percent >= 1 && percent <= 100, "rollout percent in range");
  // The bucket comes from at most the first four bytes.
  const int32_t bucket = RolloutBucketFrom(reinterpret_cast<const uint8_t*>(in.data()), in.size() < 4 ? in.size() : 4);
  Check(bucket >= 0 && bucket <= 100, "rollout bucket in range");
  // A zero bucket reaches the callback as 100. With percent 30 and bucket 0 the callback gives
  // 100, and the expected result is false.
  Check(RolloutOffers(percent, false, [&] { return bucket ? bucket : 100; }) ==
            (percent == 100 || (bucket && bucket <= percent)),
        "rollout offers by bucket");
  ReAskDue(a, b, c);
  ShotTimeStatus({bool(a & 1), bool(a & 2), b, c, a, bool(a & 4)});
  LadderInputs li = LadderInputsOf(a & 1, ReadOriginalSettings(ini), info, a, b & 1);
  li.rolloutPercent = percent;
  const LadderResult r = GetOkToPerformAU(li, [&] { return bool(c & 1); }, [&] { return bucket; });
  Check(r.stage >= 0 && r.stage <= 6 && !r.reason.empty(), "ladder stage and reason");
  AgentState state;
  AgentFiles files{ini, [](const std::string&, const std::string&, const std::string&) { return true; }, ini};
  RunAgentCommand(state, files, int32_t(a), int32_t(b));

  // The work area is fixed at 1024 by 768; the notice must fit wholly inside it with a positive
  // size.
  const NoticeRect at = NoticeWindowRect(int32_t(a), int32_t(b), {0, 0, 1024, 768}, int32_t(c), int32_t(a >> 32));
  Check(at.left >= 0 && at.top >= 0 && at.left + at.width <= 1024 && at.top + at.height <= 768 && at.width > 0 &&
            at.height > 0,
        "the notice lies on the work area");

  const std::string link = SafeNoticeLink(text);
  Check(link.empty() || ((StartsWithCI(link, "http://") || StartsWithCI(link, "https://")) &&
                         link.find_first_of(" \t\r\n\"") == std::string::npos),
        "only plain web links");
  const NoticeFile n = ParseNoticeFile(text);
  // Texts beginning "Scrambled=01" are exempt from the length bound.
  Check(n.text.size() <= text.size() || text.compare(0, 12, "Scrambled=01") == 0, "notice text from the file");
  RelayedMessages(text, "C:\\X_A.exe", a & 1, a & 2);
  StartupOverrides(text);
}

void Paths(const std::string& text, uint8_t selector) {
  // Selector bit 1 sets the application folder, bit 2 the "\" suffix, bit 4 relative expansion and
  // bit 8 the directory pass.
  SetInstallFolders(selector & 1 ? "C:\\App" : "", "\\\\srv\\c", text.substr(0, 4));
  PathSources src;
  // Every value except the Windows folder is the text's first three bytes, so fuzz input reaches
  // the folder logic.
  src.value = [&](PathValue v) { return v == PathValue::WindowsDir ? std::string("C:\\Windows") : text.substr(0, 3); };
  // Folders of even length exist, so both branches of each existence test are reached.
  src.folderExists = [](const std::string& f) { return f.size() % 2 == 0; };
  src.fullPath = [](const std::string& p) { return "C:\\Cur\\" + p; };
  src.now = [] { return 45356.5; };
  src.monthName = [](int) { return std::string("March"); };
  const std::string out = ExpandPathVariables(text, selector & 2 ? "\\" : "", selector & 4, selector & 8, src);
  // Text without '<' may change only through relative expansion, which this check leaves out.
  if (text.find('<') == std::string::npos && !(selector & 4)) Check(out == text, "plain text unchanged");
  ReplaceDirVariable(text, "<V>", "X", "\\");
  ExpandDateMacro(text, src);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte selects the path options and the rest is the text; an empty input is skipped.
  const std::string in(reinterpret_cast<const char*>(data + 1), size - 1);
  Agent(in, in);
  Paths(in, data[0]);
  return 0;
}
