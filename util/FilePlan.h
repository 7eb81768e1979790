#pragma once
// Decisions of file writing and of the self-delete batch, apart from the file system.
#include <cstdint>
#include <string>

// Writes with a progress sink, or of more than 1 MiB, go in chunks.
bool WritesInChunks(uint64_t size, bool hasSink);
// A tenth of the size, at most 1 MiB; when a tenth is 1024 bytes or less,
// 1024 bytes or the whole size if that is smaller.
uint64_t ChunkSize(uint64_t size);

// Text of the batch that deletes the program's file once it has ended, then
// (if asked) its folder when empty, then itself. It tries about once a second
// and gives up after kSelfDeleteTries tries, so a file that stays in use
// cannot keep it running. Lines end with CR LF.
constexpr int kSelfDeleteTries = 60;
std::string SelfDeleteBatchText(const std::string& exePath, const std::string& exeDirNoBackslash,
                                const std::string& batchPath, bool removeFolder);
// File name of the batch for a number; a name that exists is never reused.
std::string SelfDeleteBatchName(uint32_t number);
// Command line that runs the batch named batchName in the current folder with
// the command processor at cmdPath: no AutoRun commands, no search of PATH.
std::string SelfDeleteCommandLine(const std::string& cmdPath, const std::string& batchName);
