#pragma once
// Working folders of the setup flow and the update run. Each is made on first
// use and kept until it is removed.
#include <string>
#include <utility>
#include <vector>

// Temp folder + "SETUP_" + the time-of-day half of the program's FAT date, or
// the first free name after it: a folder made by this call, never one that was
// there before (it may hold files or links of someone else). Kept until
// RemoveSetupTempFolder; empty when no folder could be made. No trailing backslash.
std::string SetupTempFolder();
// Deletes the setup temp folder, if one was made, and forgets it: the next run
// in this process gets a new one rather than a name someone may have taken.
void RemoveSetupTempFolder();
// True when a fixed drive other than the temporary folder's has more room;
// the probe is repeated on later calls until one is chosen.
bool ChooseAlternativeTempDrive();
// Base + "_" + a random number, made anew on first use (a name that exists is
// skipped); empty without a base or when no folder could be made.
std::string AlternativeTempFolder();
// Deletes the alternative folder, if one was made, and forgets it.
void RemoveAlternativeTempFolder();

// Portable part.
// Names tried for a work folder that must be new: the plain name first, then
// name_1, name_2 ... up to kWorkFolderAttempts names in all.
constexpr int kWorkFolderAttempts = 100;
std::string WorkFolderCandidate(const std::string& name, int attempt);
// The drive with strictly the most free space wins (the earlier
// letter among equals); nothing wins without positive space. 0 = none.
char BestTempDrive(const std::vector<std::pair<char, double>>& freeByDrive);
// Whether the winner differs from the drive of the temporary folder.
bool IsOtherDrive(char winner, const std::string& tempDir);
