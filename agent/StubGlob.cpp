/*
 * Picks the drive with the most free space, tells whether it differs from the temp folder's drive,
 * and names candidate work folders.
 */
#include "agent/StubGlob.h"

#include <cctype>

char BestTempDrive(const std::vector<std::pair<char, double>>& freeByDrive) {
  char best = 0;
  double most = 0;
  for (const auto& [drive, free] : freeByDrive) {
    // Strict comparison keeps the earlier drive among equals, and a drive at 0 or -1 never beats
    // the starting 0.
    if (free > most) {
      best = drive;
      most = free;
    }
  }
  return best;
}

bool IsOtherDrive(char winner, const std::string& tempDir) {
  if (winner == 0) return false;
  // An empty temp path counts as drive 0, so any winner then differs.
  const int tempDrive = tempDir.empty() ? 0 : std::toupper(static_cast<unsigned char>(tempDir[0]));
  return std::toupper(static_cast<unsigned char>(winner)) != tempDrive;
}

std::string WorkFolderCandidate(const std::string& name, int attempt) {
  // For example, "w" with attempt 2 gives "w_2".
  return attempt <= 0 ? name : name + "_" + std::to_string(attempt);
}
