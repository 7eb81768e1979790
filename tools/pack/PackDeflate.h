#pragma once
// The compressor of file records. Every block it makes is a zlib stream (or a
// stored record) that the stub's zlib inflates; the bytes depend only on the
// content and the level, never on the thread that made them.
#include <string>

// A file record block as RecordBlock makes it: compressed at level (0..9) when
// that is smaller, else stored. Safe to call from several threads at once.
std::string CompressRecord(const std::string& content, int level);
