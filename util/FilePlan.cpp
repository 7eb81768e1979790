#include "util/FilePlan.h"

#include <algorithm>

#include "util/Text.h"

namespace {

const uint64_t kMiB = 1048576;

// Quoted for the batch; '%' is doubled so that the command processor does
// not expand a name such as "100%x%" into another path.
std::string BatchQuoted(const std::string& path) { return "\"" + ReplaceText(path, "%", "%%") + "\""; }

}  // namespace

bool WritesInChunks(uint64_t size, bool hasSink) { return hasSink || size > kMiB; }

uint64_t ChunkSize(uint64_t size) {
  const uint64_t tenth = size / 10;
  if (tenth <= 1024) return std::min<uint64_t>(1024, size);
  return std::min(tenth, kMiB);
}

std::string SelfDeleteBatchText(const std::string& exePath, const std::string& exeDirNoBackslash,
                                const std::string& batchPath, bool removeFolder) {
  const std::string exe = BatchQuoted(exePath);
  // One wait of about a second per try; PING is there on every system.
  std::string text = "SET TRIES=0\r\n:START\r\nDEL " + exe + "\r\nIF NOT exist " + exe +
                     " GOTO DONE\r\nSET /A TRIES+=1\r\nIF %TRIES% GEQ " + std::to_string(kSelfDeleteTries) +
                     " GOTO DONE\r\nPING -n 2 127.0.0.1 >NUL\r\nGOTO START\r\n:DONE\r\n";
  if (removeFolder) text += "RD " + BatchQuoted(exeDirNoBackslash) + "\r\n";
  return text + "DEL " + BatchQuoted(batchPath) + "\r\n";
}

std::string SelfDeleteBatchName(uint32_t number) { return "_DEL_ME_" + std::to_string(number) + ".BAT"; }

std::string SelfDeleteCommandLine(const std::string& cmdPath, const std::string& batchName) {
  // ".\" keeps the command processor from looking for the name along PATH.
  return "\"" + cmdPath + "\" /D /C .\\" + batchName;
}
