#include "agent/ReleaseRules.h"

#include "agent/StubUtil.h"
#include "util/Text.h"

namespace {

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Non-ASCII bytes are left out on purpose: in a double-byte code page a
// trail byte can be '\', which would lead the name out of its folder.
bool IsPlainNameByte(unsigned char c) {
  return IsAsciiLetter(c) || IsDigit(c) || c == ' ' || c == '.' || c == '-' || c == '_';
}

// Bytes no file path may hold; the system would read them as wildcards,
// redirections or a stream name.
bool IsBadPathByte(unsigned char c) {
  return c < ' ' || c == '"' || c == '<' || c == '>' || c == '|' || c == '*' || c == '?' || c == ':';
}

std::string Refusal(const char* key, const std::string& value, const std::string& why) {
  return std::string(key) + "=" + value + " - " + why;
}

}  // namespace

std::vector<std::string> AgentOwnFileNames(const AgentOwnFiles& f) {
  std::vector<std::string> names;
  auto add = [&names](const std::string& n) {
    if (!n.empty()) names.push_back(n);
  };
  for (const std::string& program : {f.agentFile, f.runningFile}) {
    if (program.empty()) continue;
    const bool copy = StartsWithCI(program, "X_");
    add(program);
    if (!copy) add("X_" + program);
    // The run log, as the log writer names it.
    add((copy ? "" : "X_") + FileBaseName(program, false) + ".log");
  }
  add(f.infoFile);
  if (!f.infoFile.empty()) add(f.infoFile + ".sig");
  add(f.originalFile);
  return names;
}

bool IsDeviceName(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  // The system drops blanks before the extension: "CON .txt" is the console.
  while (!base.empty() && base.back() == ' ') base.pop_back();
  base = UpperCaseASCII(base);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '1' &&
         base[3] <= '9';
}

std::string FileNameRefusal(const std::string& name, const std::vector<std::string>& ownNames, LeadBytePredicate isLead) {
  const std::string part = AgentFileNamePart(name, isLead);
  if (part.empty()) return std::string();
  for (unsigned char c : part)
    if (!IsPlainNameByte(c)) return "not a plain file name";
  if (part.back() == '.' || part.back() == ' ') return "ends in '.' or a blank";
  if (IsDeviceName(part)) return "a device name";
  for (const std::string& own : ownNames)
    if (SameTextCI(part, own)) return "one of the agent's own files";
  return std::string();
}

std::string UnquotedProgram(const std::string& text) {
  std::string s = Trim(text);
  size_t first = 0, last = s.size();
  while (first < last && s[first] == '"') ++first;
  while (last > first && s[last - 1] == '"') --last;
  return Trim(s.substr(first, last - first));
}

ProgramPath CheckedProgramPath(const std::string& runningProcess, const PathExpander& expand, LeadBytePredicate isLead) {
  ProgramPath p;
  const std::string raw = UnquotedProgram(runningProcess);
  if (raw.empty()) return p;
  // Quotes go before the expansion too: a relative step inside quotes would
  // be resolved against the current folder as part of a file name.
  std::string path = UnquotedProgram(expand ? expand(raw) : raw);
  for (size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (isLead && isLead(c) && i + 1 < path.size()) {
      ++i;  // a trail byte may be any byte but NUL
      continue;
    }
    if (c == '/') path[i] = '\\';
  }
  p.path = path;
  const bool drive = path.size() > 3 && IsAsciiLetter(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                     path[2] == '\\';
  bool clean = drive;
  for (size_t i = 2; clean && i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (isLead && isLead(c) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (IsBadPathByte(c)) clean = false;
  }
  if (!clean || ExtractFileName(path, isLead).empty())
    p.refusal = Refusal("RunningProcess", runningProcess, "not a full local path (" + path + ")");
  return p;
}

std::string ReleaseNamesRefusal(const ReleaseNames& names, const AgentOwnFiles& own, const std::string& agentFolder,
                                LeadBytePredicate isLead) {
  const ProgramPath& program = names.program;
  if (!program.refusal.empty()) return program.refusal;
  std::vector<std::string> protectedNames = AgentOwnFileNames(own);
  // The product's program beside the agent would be replaced by the download
  // and deleted after the update run.
  if (!program.path.empty() && !agentFolder.empty() &&
      SameTextCI(SetTrailingBackslash(ExtractFileDir(program.path, isLead), true, isLead), agentFolder))
    protectedNames.push_back(ExtractFileName(program.path, isLead));
  const struct {
    const char* key;
    const std::string& value;
  } files[] = {{"NameOfUpdateFile", names.nameOfUpdateFile}, {"NameOfInformFile", names.nameOfInformFile}};
  for (const auto& f : files) {
    const std::string why = FileNameRefusal(f.value, protectedNames, isLead);
    if (!why.empty()) return Refusal(f.key, f.value, why);
  }
  return std::string();
}

// --- Staged rollout -------------------------------------------------------------

bool IsRolloutBucket(int64_t value) { return value >= 1 && value <= 100; }

int32_t RolloutPercentOf(int64_t value) { return IsRolloutBucket(value) ? int32_t(value) : 100; }

int32_t RolloutBucketFrom(const uint8_t* randomBytes, size_t n) {
  // 200 is the largest multiple of 100 a byte reaches; bytes above it would
  // favour the low buckets.
  for (size_t i = 0; i < n; ++i)
    if (randomBytes[i] < 200) return randomBytes[i] % 100 + 1;
  return 0;
}

bool RolloutOffers(int32_t percent, bool userCheck, const std::function<int32_t()>& bucket) {
  if (userCheck || percent >= 100) return true;
  return bucket && bucket() <= percent;
}
