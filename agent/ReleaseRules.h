#pragma once
// What a fetched .info may name before the agent acts on it. The .info comes
// over plain HTTP and is written by hand: a file name it gives is joined to the
// agent folder, written, run and deleted there, and its program path is shut
// down and started again with the agent's rights. A release that names
// anything else is refused before anything of it is fetched, asked, shut down
// or deleted.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "util/Paths.h"

// The files an agent keeps beside itself.
struct AgentOwnFiles {
  std::string agentFile;     // the agent file of the package: Product_AU.exe
  std::string runningFile;   // the running program's own name (the copy runs as X_ + agentFile)
  std::string infoFile;      // Product.info
  std::string originalFile;  // Product.original
};
// The names those files take in the agent folder: the agent file and its X_
// copy, the running file, the .info and its .sig, the .original and the run log.
std::vector<std::string> AgentOwnFileNames(const AgentOwnFiles& f);

// CON, PRN, AUX, NUL, COM1..COM9, LPT1..LPT9, in any case, with or without an
// extension: the system opens the device whatever folder the name is joined to.
bool IsDeviceName(const std::string& name);

// Empty when the file-name part of name (the only part ever used) may be
// fetched into the agent folder; otherwise why not. A plain name has ASCII
// letters, digits, blanks, '.', '-' and '_' only, does not end in '.' or a
// blank, is no device and none of ownNames (compared without regard to case).
// An empty part passes: it means nothing to fetch.
std::string FileNameRefusal(const std::string& name, const std::vector<std::string>& ownNames,
                            LeadBytePredicate isLead = nullptr);

// A program path as the .info or a caller writes it: trimmed, and the double
// quotes around it removed. Every use of the path goes through this.
std::string UnquotedProgram(const std::string& text);

// RunningProcess after expansion: a full local path ("C:\..." naming a file),
// never a share (\\server\share\x.exe) or a \\?\ or \\.\ path, whose program the
// agent could otherwise shut down by its name and start from anywhere. '/'
// counts as '\'. An empty value names no program (nothing is shut down or
// restarted) and passes.
struct ProgramPath {
  std::string path;     // unquoted, expanded, with '\' separators
  std::string refusal;  // empty when the path may be used
};
using PathExpander = std::function<std::string(const std::string&)>;
ProgramPath CheckedProgramPath(const std::string& runningProcess, const PathExpander& expand,
                               LeadBytePredicate isLead = nullptr);

// The names of one release, as read from the .info.
struct ReleaseNames {
  std::string nameOfUpdateFile;
  std::string nameOfInformFile;
  ProgramPath program;  // RunningProcess as CheckedProgramPath gives it
};
// Empty when the release may go on; otherwise "Key=value - why" for the first
// key that fails. agentFolder (with its trailing backslash) tells whether the
// program lies beside the agent: then its file is one of the protected names too.
std::string ReleaseNamesRefusal(const ReleaseNames& names, const AgentOwnFiles& own, const std::string& agentFolder,
                                LeadBytePredicate isLead = nullptr);

// --- Staged rollout -------------------------------------------------------------
// A vendor offers a release to a share of installations first: [NewSetup]
// RolloutPercent of the .info against the bucket 1..100 that each installation
// draws once and keeps in its .original ([OriginalSetup] RolloutBucket).
constexpr char kRolloutHeldBack[] = "Not yet offered to this installation (rollout)";
// 1..100 as given; anything else (missing, 0, negative, more than 100) is 100,
// so a typo never holds a release back from everyone.
int32_t RolloutPercentOf(int64_t value);
bool IsRolloutBucket(int64_t value);
// The first of the random bytes below 200 gives the bucket (byte % 100 + 1),
// so that every bucket is equally likely; 0 when no byte qualifies.
int32_t RolloutBucketFrom(const uint8_t* randomBytes, size_t n);
// Offered to every installation at 100 and to a check the user asked for;
// otherwise when the installation's bucket (asked only then: it may have to be
// drawn) is at most percent. No bucket source offers nothing below 100.
bool RolloutOffers(int32_t percent, bool userCheck, const std::function<int32_t()>& bucket);
