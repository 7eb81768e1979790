/*
 * Exercises the unpacking layer: zlib inflation through InflateBlock and a reusable TInflater, the
 * checks that turn a record name into a path under the destination, and ExtractBlocks, which walks
 * a volume of length-prefixed blocks and hands each record to a TExtractSink. Volumes are
 * assembled in memory from two header string blocks followed by record blocks whose content is
 * "|name|date|", a NUL, then file data. A positive length marks a zlib block and a negative one a
 * stored block. In-memory sources and sinks record every call, so tests can check the files
 * written, folders requested, dates, piece sizes and what is taken back after a failure.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <vector>

#include "package/ByteSource.h"
#include "package/PackFormat.h"
#include "package/UnPack.h"

namespace {

// Sizes the buffer with compressBound, the largest output zlib can produce for this input, then
// cuts it to the length compress2 reports in n.
std::string Deflate(const std::string& data, int level = 6) {
  uLongf n = compressBound(uLong(data.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(data.data()),
            uLong(data.size()), level);
  out.resize(n);
  return out;
}

// Writes the length as a 4-byte field before the bytes; a negative length goes through uint32_t as
// its two's complement, so -5 becomes 0xFFFFFFFB.
std::string Block(int32_t length, const std::string& bytes) { return Uint32Bytes(uint32_t(length)) + bytes; }
// A positive length tells the reader the block is a zlib stream of that many bytes.
std::string Zipped(const std::string& content) { return Block(int32_t(Deflate(content).size()), Deflate(content)); }
// A negative length marks stored bytes, with the count as its magnitude.
std::string Stored(const std::string& content) { return Block(-int32_t(content.size()), content); }

// Deterministic test data that alternates every 1000 bytes between a repeating a..g cycle, which
// compresses well, and the top bytes of a linear congruential sequence, which barely compress.
std::string Mixed(size_t n) {
  std::string s;
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245 + 12345;
    s += (i / 1000) % 2 ? char(x >> 24) : char('a' + i % 7);
  }
  return s;
}

// Reset by each test before the call it measures; CountYield is the callback InflateBlock runs
// before growing its buffer.
int yields = 0;
void CountYield() { ++yields; }

}  // namespace

// The four inputs cover an empty stream, one byte, partly compressible data and 5 MiB of one byte
// that must grow from a small start.
TEST(InflateBlock, RoundTripsAndYieldsBeforeEachGrowth) {
  for (const std::string& data : {std::string(), std::string("x"), Mixed(300000), std::string(5 << 20, 'z')}) {
    yields = 0;
    // Deflate shrinks at most about 1032 to 1, so 5 MiB of 'z' leaves roughly 5 KiB; starting near
    // 5120 bytes, the buffer needs about ten doublings to reach 5 MiB, and the check asks for at
    // least eight.
    EXPECT_EQ(InflateBlock(Deflate(data), CountYield), data);
    // Starts at the input size rounded up to 256 and doubles: zeros need many growths.
    if (data.size() > 1000000) EXPECT_GE(yields, 8);
  }
}

// Every broken stream must surface as EZLibError carrying the zlib code and its matching text,
// instead of returning partial output.
TEST(InflateBlock, BadStreamsThrowZLibTexts) {
  std::string good = Deflate(Mixed(10000));
  std::string badCheck = good;
  badCheck.back() ^= 1;  // Adler-32
  std::string badHeader = good;
  // Zeroing the first byte makes the zlib header invalid, so inflation fails before any data.
  badHeader[0] = 0x00;
  // Stream that asks for a preset dictionary.
  std::string dict;
  {
    // Value-initializing the stream leaves zalloc, zfree and opaque null, which deflateInit takes
    // as a request for zlib's default allocators.
    z_stream s{};
    deflateInit(&s, 6);
    // Setting a dictionary makes the stream header say one is needed; the test expects
    // InflateBlock, which supplies none, to report that case as a data error.
    deflateSetDictionary(&s, reinterpret_cast<const Bytef*>("abc"), 3);
    std::string in = "abcabcabc";
    // 100 bytes is ample for nine input bytes; the buffer is then cut to total_out.
    dict.resize(100);
    s.next_in = reinterpret_cast<Bytef*>(&in[0]);
    s.avail_in = uInt(in.size());
    s.next_out = reinterpret_cast<Bytef*>(&dict[0]);
    s.avail_out = uInt(dict.size());
    deflate(&s, Z_FINISH);
    dict.resize(s.total_out);
    deflateEnd(&s);
  }
  // A stream cut in half, or an empty one, runs out of input before its end, which zlib reports as
  // a buffer error.
  const struct {
    std::string in;
    int code;
    const char* text;
  } rows[] = {
      {badCheck, Z_DATA_ERROR, "data error"},
      {badHeader, Z_DATA_ERROR, "data error"},
      {good.substr(0, good.size() / 2), Z_BUF_ERROR, "buffer error"},
      {"", Z_BUF_ERROR, "buffer error"},
      {dict, Z_DATA_ERROR, "data error"},
  };
  for (const auto& r : rows) {
    try {
      InflateBlock(r.in);
      // ADD_FAILURE records the miss but lets the loop go on to the remaining rows.
      ADD_FAILURE() << "no error for input of " << r.in.size() << " bytes";
    } catch (const EZLibError& e) {
      EXPECT_EQ(e.Code(), r.code);
      EXPECT_STREQ(e.what(), r.text);
    }
  }
}

// A 1 MiB output bound must stop a stream that would inflate to 64 MiB, raising Z_MEM_ERROR
// instead of allocating on.
TEST(InflateBlock, StopsAtTheBoundInsteadOfGrowingOn) {
  const std::string bomb = Deflate(std::string(64 << 20, '\0'), 9);  // ~64 KiB in, 64 MiB out
  yields = 0;
  try {
    InflateBlock(bomb, CountYield, 1 << 20);
    FAIL() << "bomb inflated";
  } catch (const EZLibError& e) {
    EXPECT_EQ(e.Code(), Z_MEM_ERROR);
  }
  EXPECT_LE(yields, 5);  // 64 KiB doubled up to 1 MiB, no further
  // Output exactly at the bound still succeeds, so the bound is inclusive, and a null callback is
  // accepted.
  EXPECT_EQ(InflateBlock(Deflate(std::string(1 << 20, '\0')), nullptr, 1 << 20).size(), 1u << 20);
}

TEST(InflateBlock, OneInflaterServesStreamsOfAnySizeInTurn) {
  // The buffer is kept: a short stream after a long one must not show the
  // long one's tail, and a failed stream must not spoil the next.
  TInflater inflater;
  const std::string big = Mixed(400000), small = "tiny", zeros(3 << 20, '\0');
  EXPECT_EQ(inflater.Inflate(Deflate(big)), big);
  EXPECT_EQ(inflater.Inflate(Deflate(small)), small);
  std::string broken = Deflate(big);
  broken.back() ^= 1;
  EXPECT_THROW(inflater.Inflate(broken), EZLibError);
  EXPECT_EQ(inflater.Inflate(Deflate(zeros)), zeros);
  EXPECT_EQ(inflater.Inflate(Deflate("")), "");
}

// RecordTargetPath joins an accepted name to the destination with a backslash, turning forward
// slashes into backslashes. It returns an empty string for names that are absolute, drive-based,
// UNC or device-prefixed, name a stream, step through "." or "..", hold an empty component, end a
// component with a dot or space, use a reserved device name in any case or with any extension, or
// hold wildcard or control characters.
TEST(RecordTargetPath, AcceptsRelativeTreesRejectsEverythingElse) {
  // Near misses such as COM10, CONFIG.SYS and a..b show that only whole reserved names and whole
  // ".." components are refused.
  const std::string d = "C:\\T\\SETUP_1";
  const struct {
    const char* name;
    const char* target;  // empty: rejected
  } rows[] = {
      {"setup.exe", "C:\\T\\SETUP_1\\setup.exe"},
      {"sub\\dir\\file.txt", "C:\\T\\SETUP_1\\sub\\dir\\file.txt"},
      {"sub/file.txt", "C:\\T\\SETUP_1\\sub\\file.txt"},
      {".hidden", "C:\\T\\SETUP_1\\.hidden"},
      {"a..b", "C:\\T\\SETUP_1\\a..b"},
      {"CONFIG.SYS", "C:\\T\\SETUP_1\\CONFIG.SYS"},
      {"COM10", "C:\\T\\SETUP_1\\COM10"},
      {"\\Windows\\evil.dll", ""},
      {"/etc/evil", ""},
      {"\\\\server\\share\\x", ""},
      {"\\\\?\\C:\\x", ""},
      {"C:\\evil.exe", ""},
      {"C:evil.exe", ""},
      {"file.txt:stream", ""},
      {"..\\evil.exe", ""},
      {"sub\\..\\..\\evil.exe", ""},
      {"sub/../evil", ""},
      {"..", ""},
      {".\\x", ""},
      {"CON", ""},
      {"nul.txt", ""},
      {"sub\\Com1.log", ""},
      {"LPT9", ""},
      {"aux .txt", ""},
      {"prn", ""},
      {"file.", ""},
      {"file ", ""},
      {"dir.\\x", ""},
      {"a\\\\b", ""},
      {"dir\\", ""},
      {"", ""},
      {"a?b", ""},
      {"a\tb", ""},
      {"a<b>", ""},
  };
  // Streaming the name labels which row failed.
  for (const auto& r : rows) EXPECT_EQ(RecordTargetPath(d, r.name), r.target) << r.name;
}

// A '*' in the name field marks the engine, and the whole field, star and arguments included, is
// returned. With no star the result is empty, and a star outside the name field gives back the
// full header text.
TEST(EngineOfHeader, MarkInNameOrElsewhere) {
  EXPECT_EQ(EngineOfHeader("|Engine.exe*|0|"), "Engine.exe*");
  EXPECT_EQ(EngineOfHeader("|Engine.exe* /silent|123|"), "Engine.exe* /silent");
  EXPECT_EQ(EngineOfHeader("|a.txt|0|"), "");
  EXPECT_EQ(EngineOfHeader("|a.txt|1*|"), "|a.txt|1*|");
}

namespace {

// File names compare as the system compares them: without regard to case.
struct NameLess {
  // Casting to unsigned char keeps bytes above 0x7F from reaching toupper as negative values,
  // which it does not accept; with this order the maps below treat NEXT.TXT and next.txt as one
  // key.
  bool operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::toupper((unsigned char)x) < std::toupper((unsigned char)y);
    });
  }
};

// Files in memory; a path whose full form leaves the tree stays outside.
struct MemorySink : TExtractSink {
  std::map<std::string, std::string, NameLess> files;
  // Set only for records with a nonzero date, so a missing key means no date was passed.
  std::map<std::string, uint32_t, NameLess> dates;
  std::vector<std::string> folders;
  int steps = 0;
  // Largest single AppendData call, checked to prove output arrives in bounded pieces.
  size_t largestPiece = 0;
  std::string open;        // path of the open file
  size_t openedAt = 0;     // its length when opened
  bool openCreated = false;
  std::string failWrites;  // appends to this path fail
  std::vector<std::string> refused;  // opens that failed
  // Count of AbandonFile calls; a broken record must trigger exactly one.
  int abandoned = 0;
  bool ForceFolder(const std::string& f) override {
    folders.push_back(f);
    return true;
  }
  // As the system does: a fresh file cannot be made over one that is there,
  // and there is nothing to append to without one.
  bool BeginFile(const std::string& p, bool fresh) override {
    EXPECT_TRUE(open.empty()) << "two files open";
    // A fresh open needs the name absent and an append needs it present; either mismatch is
    // refused and logged in refused.
    if (fresh == (files.count(p) != 0)) {
      refused.push_back(p);
      return false;
    }
    openCreated = fresh;
    open = p;
    // For a fresh file operator[] inserts the empty entry, so openedAt is 0 and appends start from
    // nothing.
    openedAt = files[p].size();
    return true;
  }
  bool AppendData(std::string_view data) override {
    EXPECT_FALSE(open.empty());
    largestPiece = std::max(largestPiece, data.size());
    // A failing append closes the file itself, keeping what was written, so after the walk stops
    // no file is still open.
    if (open == failWrites) {
      open.clear();
      return false;
    }
    files[open] += data;
    return true;
  }
  void EndFile(uint32_t date) override {
    // A date of 0 records nothing, which lets the first test tell undated records apart.
    if (date) dates[open] = date;
    open.clear();
  }
  // Undoes the open file: one this open created is erased, and an appended one is cut back to its
  // length when opened.
  void AbandonFile() override {
    ++abandoned;
    if (openCreated)
      files.erase(open);
    else
      files[open].resize(openedAt);
    open.clear();
  }
  // Reports every path as its own full form, so only names the text checks refuse count as
  // escaping; Escaping overrides this.
  std::string FullPath(const std::string& p) override { return p; }
  // Called once per file begun, not per record: a second record appending to the same name does
  // not count again, as the first test's three steps show.
  void FileStarted() override { ++steps; }
};

// Builds the record header "|name|date|" with the date in decimal.
std::string Header(const std::string& name, uint32_t date) { return "|" + name + "|" + std::to_string(date) + "|"; }

// Reads the whole volume from offset 0 into destination D:\X, the prefix every expected path below
// carries.
TVolumeOutcome Walk(const std::string& volume, MemorySink& sink, TExtractRun& run, std::string& detail) {
  MemorySource src(volume);
  run.Destination = "D:\\X";
  return ExtractBlocks(src, 0, int64_t(volume.size()), run, sink, detail);
}

}  // namespace

TEST(ExtractBlocks, WritesRecordsOfAPackage) {
  const std::string big = Mixed(200000);
  // Besides the engine and a file split over a zlib and a stored record, the volume ends with an
  // empty zlib record, an empty block, a stored block without a NUL and one whose header is empty.
  const std::string vol = HeaderStringBlock("|lang|") + HeaderStringBlock("|||Agent.exe|||") +
                          Zipped(Header("Engine.exe* /silent", 0) + '\0' + "MZengine") +
                          Zipped(Header("sub\\deep\\a.txt", 0x5A2B3C4D) + '\0' + big.substr(0, 1000)) +
                          Stored(Header("sub\\deep\\a.txt", 0x5A2B3C4D) + '\0' + big.substr(1000)) +
                          Zipped(Header("sub\\b.txt", 7) + '\0') + Block(0, "") + Stored("no header") +
                          Stored(std::string("\0data", 5));
  MemorySink sink;
  TExtractRun run;
  std::string detail;
  ASSERT_EQ(Walk(vol, sink, run, detail), TVolumeOutcome::Done) << detail;
  // DataStart is the offset just past the two header string blocks, where the first record begins.
  EXPECT_EQ(run.DataStart, int64_t(HeaderStringBlock("|lang|").size() + HeaderStringBlock("|||Agent.exe|||").size()));
  // All nine blocks count, the two header string blocks and the empty or headerless ones included.
  EXPECT_EQ(run.BlockCounter, 9u);
  EXPECT_EQ(run.Engine, "Engine.exe* /silent");
  // The engine's file is written under its name with the star and the arguments dropped.
  EXPECT_EQ(sink.files["D:\\X\\Engine.exe"], "MZengine");
  // The two records of a.txt join into one file: the first 1000 bytes from the zlib block, the
  // rest appended from the stored one.
  EXPECT_EQ(sink.files["D:\\X\\sub\\deep\\a.txt"], big);
  EXPECT_EQ(sink.dates["D:\\X\\sub\\deep\\a.txt"], 0x5A2B3C4Du);
  EXPECT_EQ(sink.dates.count("D:\\X\\Engine.exe"), 0u);
  EXPECT_EQ(sink.files.count("D:\\X\\sub\\b.txt"), 1u);
  // A block with no NUL is no record and writes nothing, nor does the block with an empty header,
  // which leaves three files.
  EXPECT_EQ(sink.files.count("D:\\X\\no header"), 0u);
  EXPECT_EQ(sink.files.size(), 3u);
  EXPECT_EQ(sink.steps, 3);
  // One folder request per change of folder, none for the destination itself.
  EXPECT_EQ(sink.folders, (std::vector<std::string>{"D:\\X\\sub\\deep", "D:\\X\\sub"}));
}

// Each row follows a good first record with one bad block; the walk must stop with the row's
// outcome, explain it in detail, keep only the first file, leave nothing open and report no
// engine.
TEST(ExtractBlocks, DamagedOrHostileBlocksStopTheWalk) {
  const std::string headers = HeaderStringBlock("|l|") + HeaderStringBlock("|a|");
  const std::string first = Zipped(Header("first.txt", 0) + '\0' + "ok");
  std::string badZip = Deflate(Header("x.txt", 0) + '\0' + Mixed(5000));
  // Flipping bits in the middle corrupts the deflate data, so inflation fails partway.
  badZip[badZip.size() / 2] ^= 0x55;
  // Cutting this level 9 stream of 8 MiB of zeros in half leaves input that ends before the stream
  // does.
  const std::string zeros = Deflate(Header("zeros.bin", 0) + '\0' + std::string(8u << 20, '\0'), 9);
  // Lengths beyond the bytes left, INT32_MIN whose magnitude has no positive int32_t, and a length
  // field cut to two bytes all count as damage, as does a header with no NUL within
  // kMaxRecordHeader bytes, stored or inflated.
  const struct {
    const char* what;
    std::string tail;
    TVolumeOutcome outcome;
  } rows[] = {
      {"length beyond the volume", Block(1000, "short"), TVolumeOutcome::Damaged},
      {"negative length beyond", Block(-1000, "short"), TVolumeOutcome::Damaged},
      {"huge length", Block(int32_t(0x7FFFFFF0), ""), TVolumeOutcome::Damaged},
      {"header without end", Stored(std::string(kMaxRecordHeader + 1, 'x')), TVolumeOutcome::Damaged},
      {"header without end, inflated", Zipped(std::string(1 << 20, 'x')), TVolumeOutcome::Damaged},
      {"most negative length", Block(INT32_MIN, ""), TVolumeOutcome::Damaged},
      {"truncated length field", std::string("\x05\x00", 2), TVolumeOutcome::Damaged},
      {"corrupt stream", Block(int32_t(badZip.size()), badZip), TVolumeOutcome::Damaged},
      {"stream cut short", Block(int32_t(zeros.size() / 2), zeros.substr(0, zeros.size() / 2)), TVolumeOutcome::Damaged},
      {"absolute name", Zipped(Header("\\Windows\\x.dll", 0) + '\0' + "evil"), TVolumeOutcome::UnsafeName},
      {"parent name", Stored(Header("..\\x.dll", 0) + '\0' + "evil"), TVolumeOutcome::UnsafeName},
      {"device name", Stored(Header("con.txt*", 0) + '\0' + "evil"), TVolumeOutcome::UnsafeName},
      {"stream name", Stored(Header("a.txt:evil", 0) + '\0'), TVolumeOutcome::UnsafeName},
  };
  for (const auto& r : rows) {
    MemorySink sink;
    TExtractRun run;
    std::string detail;
    EXPECT_EQ(Walk(headers + first + r.tail, sink, run, detail), r.outcome) << r.what;
    EXPECT_FALSE(detail.empty()) << r.what;
    EXPECT_EQ(sink.files.size(), 1u) << r.what;  // only the record before it
    EXPECT_TRUE(sink.open.empty()) << r.what;
    EXPECT_TRUE(run.Engine.empty()) << r.what;
  }
}

// FullPath stands for the system's resolution of a path; a name that passes the text checks but
// resolves outside the destination must still be refused before anything is written.
TEST(ExtractBlocks, NameThatTheSystemResolvesOutsideIsRejected) {
  struct Escaping : MemorySink {
    std::string FullPath(const std::string& p) override { return p.find("link") != std::string::npos ? "E:\\elsewhere" : p; }
  } sink;
  TExtractRun run;
  std::string detail;
  const std::string vol = HeaderStringBlock("") + HeaderStringBlock("") + Stored(Header("link\\x", 0) + '\0' + "d");
  EXPECT_EQ(Walk(vol, sink, run, detail), TVolumeOutcome::UnsafeName);
  EXPECT_TRUE(sink.files.empty());
}

TEST(ExtractBlocks, LargeRecordsGoToTheirFilesInFixedPieces) {
  // 64 MiB from a block of some 64 KiB: memory must not follow the output.
  const std::string zeros = Deflate(Header("zeros.bin", 0) + '\0' + std::string(64u << 20, '\0'), 9);
  const std::string mixed = Mixed(3 << 20);
  // The zeros stream is already deflated, so it is wrapped with Block directly; Zipped would
  // deflate it a second time.
  const std::string vol = HeaderStringBlock("") + HeaderStringBlock("") + Block(int32_t(zeros.size()), zeros) +
                          Stored(Header("stored.bin", 0) + '\0' + mixed) +
                          Zipped(Header("zipped.bin", 0) + '\0' + mixed);
  MemorySink sink;
  TExtractRun run;
  std::string detail;
  ASSERT_EQ(Walk(vol, sink, run, detail), TVolumeOutcome::Done) << detail;
  const std::string& out = sink.files["D:\\X\\zeros.bin"];
  EXPECT_EQ(out.size(), 64u << 20);
  EXPECT_EQ(out.find_first_not_of('\0'), std::string::npos);
  // Comparing with == inside EXPECT_TRUE keeps gtest from printing the 3 MiB strings on failure.
  EXPECT_TRUE(sink.files["D:\\X\\stored.bin"] == mixed);
  EXPECT_TRUE(sink.files["D:\\X\\zipped.bin"] == mixed);
  // The cap holds for stored and zlib records alike, whatever the block or output size.
  EXPECT_LE(sink.largestPiece, 256u * 1024);
}

namespace {

// A volume whose reads stop short past a point, as when the file is cut
// while it is read.
struct ShortSource : MemorySource {
  ShortSource(const std::string& bytes, int64_t end) : MemorySource(bytes), end_(end) {}
  size_t ReadAt(int64_t offset, void* buffer, size_t count) const override {
    // Reads that end by end_ pass through; one crossing it returns only the bytes before end_, and
    // one at or past it returns 0. With end_ 100, a 20-byte read at 90 gives 10 bytes.
    if (offset + int64_t(count) <= end_) return MemorySource::ReadAt(offset, buffer, count);
    return offset < end_ ? MemorySource::ReadAt(offset, buffer, size_t(end_ - offset)) : 0;
  }
  int64_t end_;
};

}  // namespace

// Each row breaks a record after part of it has been written; the walk must report damage and call
// AbandonFile once, so a new a.bin disappears and an appended one returns to its first part.
TEST(ExtractBlocks, RecordBrokenPartWayIsTakenBackOut) {
  const std::string headers = HeaderStringBlock("") + HeaderStringBlock("");
  const std::string mixed = Mixed(3 << 20);
  std::string corrupt = Deflate(Header("a.bin", 0) + '\0' + mixed);
  // Flipping a byte two thirds in lets part of the data reach the sink before inflation fails.
  corrupt[corrupt.size() * 2 / 3] ^= 0x55;
  const std::string firstPart = Stored(Header("a.bin", 0) + '\0' + "first part");
  const std::string stored = Stored(Header("a.bin", 0) + '\0' + mixed);
  const std::string zipped = Zipped(Header("a.bin", 0) + '\0' + mixed);
  const struct {
    const char* what;
    std::string volume;
    int64_t readable;  // reads stop here
    const char* left;  // what a.bin holds after, null: no file
  } rows[] = {
      {"new file, stream breaks", headers + Block(int32_t(corrupt.size()), corrupt), -1, nullptr},
      {"appended part, stream breaks", headers + firstPart + Block(int32_t(corrupt.size()), corrupt), -1,
       "first part"},
      {"new file, stored read ends early", headers + stored, int64_t(headers.size() + stored.size() / 2), nullptr},
      {"new file, zlib read ends early", headers + zipped, int64_t(headers.size() + zipped.size() / 2), nullptr},
      {"appended part, read ends early", headers + firstPart + stored,
       int64_t(headers.size() + firstPart.size() + stored.size() / 2), "first part"},
  };
  for (const auto& r : rows) {
    MemorySink sink;
    TExtractRun run;
    run.Destination = "D:\\X";
    std::string detail;
    // A negative readable means the whole volume can be read and only the stream itself is broken.
    const ShortSource src(r.volume, r.readable < 0 ? int64_t(r.volume.size()) : r.readable);
    EXPECT_EQ(ExtractBlocks(src, 0, int64_t(r.volume.size()), run, sink, detail), TVolumeOutcome::Damaged) << r.what;
    EXPECT_EQ(sink.abandoned, 1) << r.what;
    if (r.left)
      EXPECT_EQ(sink.files["D:\\X\\a.bin"], r.left) << r.what;
    else
      EXPECT_EQ(sink.files.count("D:\\X\\a.bin"), 0u) << r.what;
  }
}

// A file that cannot be made or written ends the walk: the engine must not
// start with a file missing or short. So does a file this run did not make
// (left in the folder by someone else), while later records of a name the
// run made, in any case, go on appending to it.
TEST(ExtractBlocks, FailedWriteOrForeignFileEndsTheWalk) {
  const std::string headers = HeaderStringBlock("") + HeaderStringBlock("");
  const std::string engine = Stored(Header("Engine.exe*", 0) + '\0' + "MZ");
  const std::string full = Zipped(Header("full.bin", 0) + '\0' + Mixed(1 << 20));
  const std::string next = Stored(Header("next.txt", 0) + '\0' + "next");
  const struct {
    const char* what;
    std::string volume;
    std::string failWrites;  // appends to this path fail
    std::string planted;     // a file that was there before the run
    std::string stopsAt;     // the path the walk stopped at
  } rows[] = {
      {"write fails", headers + engine + full + next, "D:\\X\\full.bin", "", "D:\\X\\full.bin"},
      {"engine there before", headers + engine + next, "", "D:\\X\\Engine.exe", "D:\\X\\Engine.exe"},
      {"file there before, other case", headers + next + engine, "", "D:\\X\\NEXT.TXT", "D:\\X\\next.txt"},
  };
  for (const auto& r : rows) {
    MemorySink sink;
    sink.failWrites = r.failWrites;
    // Planted before the walk, so the fresh open is refused and the run must not append to it.
    if (!r.planted.empty()) sink.files[r.planted] = "planted";
    TExtractRun run;
    std::string detail;
    EXPECT_EQ(Walk(r.volume, sink, run, detail), TVolumeOutcome::WriteFailed) << r.what;
    // detail names the path in the record's own spelling, even when the planted file differs in
    // case.
    EXPECT_EQ(detail, r.stopsAt) << r.what;
    // next.txt comes after the stopping record, so it must not hold its data; operator[] yields an
    // empty string when it is absent.
    EXPECT_NE(sink.files["D:\\X\\next.txt"], "next") << r.what;  // nothing after it was written
    if (!r.planted.empty()) {
      EXPECT_EQ(sink.files[r.planted], "planted") << r.what;
    }
    EXPECT_TRUE(sink.open.empty()) << r.what;
  }

  // A second record of a name the run made, in another case, appends to it.
  MemorySink sink;
  TExtractRun run;
  std::string detail;
  // The second record spells the name in capitals; the run must recall the name it made regardless
  // of case and append rather than open it fresh.
  const std::string twice = headers + next + Stored(Header("NEXT.TXT", 0) + '\0' + "!") + engine;
  ASSERT_EQ(Walk(twice, sink, run, detail), TVolumeOutcome::Done) << detail;
  EXPECT_EQ(sink.files["D:\\X\\next.txt"], "next!");
  // Two files begun, next.txt and the engine; the appending record does not start another.
  EXPECT_EQ(sink.steps, 2);
  EXPECT_EQ(run.Engine, "Engine.exe*");
}

namespace {

// One stored block of the largest length the format allows, made up as it is
// read: "|big.bin|0|", NUL, then bytes that tell their own position.
struct LargestBlock : ByteSource {
  static constexpr uint32_t kLength = 0x7FFFFFFF;
  // Negated here, so the length field marks a stored block of kLength bytes, with the record
  // header at its start.
  const std::string head = Uint32Bytes(uint32_t(-int32_t(kLength))) + "|big.bin|0|" + std::string(1, '\0');
  // Every byte in a 64 KiB run has the same value, taken from bits 16 and up of its position, so
  // each piece can be checked at its ends.
  static char At(int64_t pos) { return char(pos >> 16); }
  // The 4-byte length field plus the block.
  int64_t Size() const override { return 4 + int64_t(kLength); }
  size_t ReadAt(int64_t offset, void* buffer, size_t count) const override {
    char* b = static_cast<char*>(buffer);
    // Clamps the request to the bytes left before Size.
    count = size_t(std::min<int64_t>(int64_t(count), Size() - offset));
    for (size_t i = 0; i < count;) {
      const int64_t pos = offset + int64_t(i);
      // Header bytes are copied one by one; everything after is filled a run at a time.
      if (pos < int64_t(head.size())) {
        b[i++] = head[size_t(pos)];
        continue;
      }
      // Fills at most to the next 64 KiB boundary, where At changes; at position 0x1FFF0 that is
      // 16 bytes of value 1.
      const size_t run = std::min<size_t>(count - i, size_t(65536 - (pos & 0xFFFF)));
      std::memset(b + i, At(pos), run);
      i += run;
    }
    return count;
  }
};

// Keeps no data, since the block holds about 2 GiB, and only checks each piece's first and last
// bytes against their positions in the volume.
struct CountingSink : MemorySink {
  int64_t pos = 0;  // in the volume
  bool right = true;
  bool AppendData(std::string_view data) override {
    // right stays false once any piece starts or ends on the wrong value, which catches dropped,
    // repeated or shifted bytes at piece edges.
    right = right && data.front() == LargestBlock::At(pos) && data.back() == LargestBlock::At(pos + int64_t(data.size()) - 1);
    pos += int64_t(data.size());
    return true;
  }
};

}  // namespace

TEST(ExtractBlocks, BlockOfTheLargestLengthIsUnpacked) {
  const LargestBlock src;
  CountingSink sink;
  // Data begins right after the length field and header.
  sink.pos = int64_t(src.head.size());
  TExtractRun run;
  run.Destination = "D:\\X";
  // No header string blocks precede, so the block at offset 0 is read as a record.
  run.HeaderCount = 0;
  std::string detail;
  ASSERT_EQ(ExtractBlocks(src, 0, src.Size(), run, sink, detail), TVolumeOutcome::Done) << detail;
  // Reaching Size means every data byte up to the end of the block was delivered.
  EXPECT_EQ(sink.pos, src.Size());
  EXPECT_TRUE(sink.right);
  EXPECT_EQ(sink.steps, 1);
}
