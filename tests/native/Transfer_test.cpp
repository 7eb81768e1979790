// The transfer loop fed from memory: how a body is cut into reads and steps,
// how it ends (data end, failed read, failed write, abort, short body, a body
// too large), what a resumed transfer counts and hashes, and the URL,
// part-file, resume and status rules around it.
#include "net/Transfer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "net/BytesRate.h"
#include "package/WebDownload.h"
#include "util/Hex.h"

namespace {

// Shared by every test and never reset. Each tick read moves the clock 150 ahead, so the rate
// meter always sees time pass at a steady pace.
uint32_t g_now = 0;
uint32_t FakeTicks() { return g_now += 150; }

// Hands out the body in reads of at most the capacity; can fail at a byte
// offset (a cut connection) and counts its reads.
struct FakeSource : TTransferSource {
  std::string body;
  // npos means the source never fails. Any other value is the byte offset where a read first
  // returns false.
  size_t failAt = std::string::npos;
  size_t pos = 0;
  int reads = 0;
  uint32_t largestAsk = 0;
  // Traced example: with a 300000-byte body, failAt 200000 and reads of 65536, the fourth read is
  // cut to 3392 bytes so that pos lands exactly on 200000, and the fifth read fails. When the body
  // runs out, a read succeeds with got 0, which is a clean end.
  bool Read(char* buffer, uint32_t capacity, uint32_t& got) override {
    ++reads;
    // The tests compare the largest request with the piece size they expect the loop to read in.
    if (capacity > largestAsk) largestAsk = capacity;
    if (pos >= failAt) return false;
    size_t n = body.size() - pos;
    if (n > capacity) n = capacity;
    if (failAt != std::string::npos && pos + n > failAt) n = failAt - pos;
    body.copy(buffer, n, pos);
    pos += n;
    got = uint32_t(n);
    return true;
  }
};

// Records every step and its text and counts Serve calls. With abortAfterSteps at -1 it never asks
// for an abort.
struct Recorder : TTransferHooks {
  int abortAfterSteps = -1;
  int served = 0;
  std::vector<int32_t> steps;
  std::vector<std::string> texts;
  void Serve() override { ++served; }
  void Step(const std::string& text, int32_t n) override {
    steps.push_back(n);
    texts.push_back(text);
  }
  // Turns true once the given number of steps have been recorded. A value of 0 is true before the
  // first step.
  bool Aborted() override { return abortAfterSteps >= 0 && int(steps.size()) >= abortAfterSteps; }
  // The steps are summed so they can be compared with the bar's maximum.
  int32_t TotalSteps() const {
    int32_t t = 0;
    for (int32_t s : steps) t += s;
    return t;
  }
};

struct FailingSink : TByteSink {
  std::string kept;
  size_t room;
  explicit FailingSink(size_t r) : room(r) {}
  // A piece that would overflow the room is refused whole, so kept is always a prefix of the body.
  bool Write(const char* data, uint32_t size) override {
    if (kept.size() + size > room) return false;
    kept.append(data, size);
    return true;
  }
};

std::string Body(size_t n) {
  std::string s(n, '\0');
  // i*7 repeats every 256 bytes. Adding i>>9 shifts the pattern every 512 bytes, so a piece
  // written at the wrong offset would fail the comparison.
  for (size_t i = 0; i < n; ++i) s[i] = char(i * 7 + (i >> 9));
  return s;
}

TTransferResult Transfer(TTransferSource& src, TByteSink& sink, int64_t size, Recorder& hooks,
                         const TTransferOptions& options = {}) {
  // The two flags switch on above 102400 and 10485760 bytes. Those sizes line up with the Bytes,
  // KB and MB texts checked below.
  TBytesRate rate(size > 102400, size > 10485760, FakeTicks);
  return RunTransfer(src, sink, size, rate, hooks, options);
}

// Keeps every byte it is fed, so a test can compare them with the file.
struct RecordingHasher : TByteHasher {
  std::string seen;
  int resets = 0;
  void Reset() override {
    seen.clear();
    ++resets;
  }
  void Update(const char* data, uint32_t size) override { seen.append(data, size); }
  // Final always succeeds and leaves the digest untouched. Only the bytes seen matter here.
  bool Final(TDigest&) override { return true; }
};

// A body that never ends (a hostile server without Content-Length).
struct EndlessSource : TTransferSource {
  uint64_t handedOut = 0;
  // Each read fills the whole capacity with one letter, and the letter changes per capacity-sized
  // block. The body never ends, so only a limit stops the loop.
  bool Read(char* buffer, uint32_t capacity, uint32_t& got) override {
    std::memset(buffer, 'a' + int(handedOut / capacity % 26), capacity);
    handedOut += capacity;
    got = capacity;
    return true;
  }
};

}  // namespace

TEST(TransferURL, HttpIsAddedOnlyWhenNoSchemeIsNamed) {
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {
      {"example.com/pack.bin", "http://example.com/pack.bin"},
      {"127.0.0.1:8080/pack.bin", "http://127.0.0.1:8080/pack.bin"},  // a port is no scheme
      {"http://example.com/a", "http://example.com/a"},
      {"HTTP://example.com/a", "HTTP://example.com/a"},
      {"https://example.com/a", "https://example.com/a"},
      {"ftp://example.com/a", "ftp://example.com/a"},
      {"host/redirect?to=http://x/", "http://host/redirect?to=http://x/"},  // "http://" later is no scheme
      {"://host/a", "http://://host/a"},
      {"1http://host/a", "http://1http://host/a"},
      {"ht tp://host/a", "http://ht tp://host/a"},
      {"", "http://"},
  };
  for (const Row& r : rows) EXPECT_EQ(RequestURL(r.in), r.out) << r.in;
}

TEST(TransferRules, DisplayNameChunkBarAndPartName) {
  // The name is the text after the last '/' or ':', so "host:81" gives "81".
  EXPECT_EQ(TransferDisplayName("http://host/files/pack.bin"), "pack.bin");
  EXPECT_EQ(TransferDisplayName("host:81"), "81");
  EXPECT_EQ(TransferDisplayName("pack.bin"), "pack.bin");

  struct Row {
    int64_t size;
    uint32_t chunk;
    int32_t barMax;
  } rows[] = {{0, 1, 1},
              {5, 1, 6},
              {50000, 5000, 11},
              {81919, 8191, 12},
              {81920, 8192, 11},
              {100000, 8192, 14},
              {4294967295u, 8192, 524289},
              {kUnknownLength, 8192, 524289},
              {int64_t(1) << 46, 8192, INT32_MAX}};
  // The rows fit chunk = size/10, kept between 1 and 8192, and barMax = ceil(size/chunk) + 1,
  // capped at INT32_MAX. Worked example: 100000 gives a chunk of 8192, and 13 chunks give 14. An
  // unknown length is treated like 4294967295.
  for (const Row& r : rows) {
    EXPECT_EQ(TransferChunk(r.size), r.chunk) << r.size;
    EXPECT_EQ(TransferBarMax(r.size), r.barMax) << r.size;
  }
  // The decimal of size plus the second number is appended after a dot: 1000000 + 1000 gives
  // ".1001000".
  EXPECT_EQ(PartFileName("C:\\t\\pack.exe", 1000000, 1000), "C:\\t\\pack.exe.1001000");
  // Summed as unsigned 32-bit numbers, wrapping round.
  EXPECT_EQ(PartFileName("p", 4294967295u, 0x5A2B0000u), "p." + std::to_string(0x5A2B0000u - 1));
}

TEST(TransferLoop, BodyArrivesWholeWithOneStepPerChunk) {
  struct Row {
    size_t size;
    int32_t steps;
    uint32_t piece;
  } rows[] = {{5, 5, 1}, {50000, 10, 5000}, {81920, 10, 65536}, {100000, 13, 65536}, {1000000, 123, 65536}};
  // The steps equal ceil(size/chunk): 1000000/8192 gives 123. Small bodies are read in pieces of
  // the chunk size, and from a chunk of 8192 up the pieces are 65536.
  for (const Row& r : rows) {
    FakeSource src;
    src.body = Body(r.size);
    std::string data;
    TMemorySink sink(data);
    Recorder hooks;
    const TTransferResult res = Transfer(src, sink, uint32_t(r.size), hooks);
    EXPECT_EQ(res.end, TTransferEnd::DataEnded) << r.size;
    EXPECT_EQ(res.bytes, r.size);
    EXPECT_EQ(data, src.body) << r.size;
    EXPECT_EQ(hooks.TotalSteps(), r.steps) << r.size;
    EXPECT_EQ(src.largestAsk, r.piece) << r.size;
    // Serve runs at least once per read, so a read never passes without messages being handled.
    EXPECT_GE(hooks.served, src.reads);  // messages are served between reads
    EXPECT_EQ(TransferErrorText("p", res, int64_t(r.size), ""), "");
  }
}

TEST(TransferLoop, TextsShowBytesKilobytesAndMegabytes) {
  struct Row {
    size_t size;
    const char* last;
  } rows[] = {{50000, "50000/50000 Bytes"}, {200000, "195.3/195.3 KB"}, {11 << 20, "11.0/11.0 MB"}};
  // Bodies under 102400 bytes show raw bytes, and 200000/1024 gives 195.3 KB. A body of 11 MiB
  // shows MB.
  for (const Row& r : rows) {
    FakeSource src;
    src.body = Body(r.size);
    std::string data;
    TMemorySink sink(data);
    Recorder hooks;
    Transfer(src, sink, uint32_t(r.size), hooks);
    ASSERT_FALSE(hooks.texts.empty());
    EXPECT_EQ(hooks.texts.back().substr(0, std::string(r.last).size()), r.last);
    EXPECT_EQ(hooks.texts.front().find("KB/Sec"), std::string::npos);  // no rate before five reads
  }
}

// NUL bytes must reach a memory sink as well, so the data is never treated as a C string.
TEST(TransferLoop, ZeroBytesSurviveInMemory) {
  FakeSource src;
  src.body = std::string("a\0b\0\0c", 6);
  std::string data;
  TMemorySink sink(data);
  Recorder hooks;
  EXPECT_EQ(Transfer(src, sink, 6, hooks).bytes, 6u);
  EXPECT_EQ(data, src.body);
}

TEST(TransferLoop, EndingsAndTheirTexts) {
  // A cut with a known length: the bytes received are kept, and it is an error.
  {
    FakeSource src;
    src.body = Body(300000);
    // The body is cut at 200000 of 300000. The loop ends as ReadFailed, and only the optional
    // reason in parentheses changes the text.
    src.failAt = 200000;
    std::string data;
    TMemorySink sink(data);
    Recorder hooks;
    const TTransferResult res = Transfer(src, sink, 300000, hooks);
    EXPECT_EQ(res.end, TTransferEnd::ReadFailed);
    EXPECT_EQ(data, src.body.substr(0, 200000));
    EXPECT_EQ(TransferErrorText("pack.bin", res, 300000, "reset"), "pack.bin --- Error downloading file (reset)");
    EXPECT_EQ(TransferErrorText("pack.bin", res, 300000, ""), "pack.bin --- Error downloading file");
  }
  // Data that end early without a failed read (the server closed cleanly).
  {
    FakeSource src;
    src.body = Body(70000);
    std::string data;
    TMemorySink sink(data);
    Recorder hooks;
    // Only 70000 bytes arrive, yet the end is DataEnded. The short count is found by the error
    // text, which compares the bytes with the length.
    const TTransferResult res = Transfer(src, sink, 300000, hooks);
    EXPECT_EQ(res.end, TTransferEnd::DataEnded);
    EXPECT_EQ(TransferErrorText("pack.bin", res, 300000, ""),
              "pack.bin --- Error downloading file (70000 of 300000 bytes received)");
    // Without a length the end of the data is the end of the file.
    EXPECT_EQ(TransferErrorText("pack.bin", res, kUnknownLength, ""), "");
  }
  // A write that fails stops the transfer; the sink keeps what fitted.
  {
    FakeSource src;
    src.body = Body(300000);
    // The room of 150000 refuses the third 65536-byte piece, because 196608 is over 150000.
    FailingSink sink(150000);
    Recorder hooks;
    const TTransferResult res = Transfer(src, sink, 300000, hooks);
    EXPECT_EQ(res.end, TTransferEnd::WriteFailed);
    EXPECT_EQ(sink.kept, src.body.substr(0, sink.kept.size()));
    EXPECT_NE(TransferErrorText("pack.bin", res, 300000, "disk full"), "");
  }
}

TEST(TransferLoop, AbortStopsAfterTheReadInProgressAndKeepsItsBytes) {
  FakeSource src;
  src.body = Body(1000000);
  std::string data;
  TMemorySink sink(data);
  Recorder hooks;
  // The abort is checked after each step, so three full 65536-byte reads are written before the
  // stop.
  hooks.abortAfterSteps = 3;
  const TTransferResult res = Transfer(src, sink, 1000000, hooks);
  EXPECT_EQ(res.end, TTransferEnd::Aborted);
  EXPECT_EQ(src.reads, 3);
  EXPECT_EQ(data, src.body.substr(0, 3 * 65536));
  EXPECT_EQ(TransferErrorText("p", res, 1000000, ""), "Download Aborted");

  // Set before the transfer: one read, then the stop.
  FakeSource src2;
  src2.body = Body(1000);
  std::string data2;
  TMemorySink sink2(data2);
  Recorder already;
  // Even when the abort is already set, one read and its write take place first. The check comes
  // after a read, not before it.
  already.abortAfterSteps = 0;
  EXPECT_EQ(Transfer(src2, sink2, 1000, already).end, TTransferEnd::Aborted);
  EXPECT_EQ(src2.reads, 1);
}

TEST(TransferLoop, LyingLengthsNeitherOverrunNorPass) {
  // More data than announced: it does not count as the file. Without a limit
  // the loop reads on (the caller sets the limit to the length).
  FakeSource src;
  src.body = Body(5000);
  std::string data;
  TMemorySink sink(data);
  Recorder hooks;
  // All 5000 bytes reach the sink, because no limit was given. The overrun shows up only in the
  // error text.
  const TTransferResult res = Transfer(src, sink, 100, hooks);
  EXPECT_EQ(data, src.body);
  EXPECT_NE(TransferErrorText("p", res, 100, ""), "");
}

TEST(TransferLoop, ALimitKeepsWhatFitsAndEndsWithItsOwnText) {
  struct Row {
    const char* what;
    size_t body;    // bytes the source has; 0: it never ends
    uint64_t kept;  // already in the part file
    uint64_t limit;
    bool tooLarge;
  } rows[] = {
      {"exactly the limit", 1 << 20, 0, 1 << 20, false},
      {"one byte more", (1 << 20) + 1, 0, 1 << 20, true},
      {"endless body", 0, 0, 1 << 20, true},
      {"endless body, small limit", 0, 0, 5, true},
      {"resumed: the kept bytes count", 60000, 50000, 100000, true},
      {"resumed and within", 50000, 50000, 100000, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    FakeSource finite;
    finite.body = Body(r.body);
    EndlessSource endless;
    // A body size of 0 chooses the endless source.
    TTransferSource& src = r.body ? static_cast<TTransferSource&>(finite) : endless;
    std::string data;
    TMemorySink sink(data);
    RecordingHasher hasher;
    Recorder hooks;
    TTransferOptions options;
    options.kept = r.kept;
    options.limit = r.limit;
    options.hasher = &hasher;
    // Traced example for "resumed: the kept bytes count": 50000 kept plus 60000 arriving passes
    // the limit of 100000. Only 50000 new bytes are stored and hashed, and res.bytes stops at
    // 100000.
    const TTransferResult res = Transfer(src, sink, kUnknownLength, hooks, options);
    EXPECT_EQ(res.end == TTransferEnd::TooLarge, r.tooLarge);
    EXPECT_LE(res.bytes, r.limit);
    EXPECT_EQ(res.bytes, r.kept + data.size());
    EXPECT_EQ(hasher.seen, data);  // the hasher saw what was kept, and nothing past the limit
    if (r.tooLarge) {
      EXPECT_EQ(res.bytes, r.limit);
      EXPECT_EQ(TransferErrorText("pack.bin", res, kUnknownLength, ""),
                "pack.bin --- File too large (more than " + std::to_string(r.limit) + " bytes)");
    } else {
      EXPECT_EQ(TransferErrorText("pack.bin", res, kUnknownLength, ""), "");
    }
  }
}

// For files a known length is the limit, and otherwise the caller's value is used, where 0 stays
// 0. A memory transfer with an unknown length gets kMemoryTransferCap whatever the caller asks.
TEST(TransferLoop, LimitsOfFilesAndMemory) {
  struct Row {
    bool memory;
    int64_t length;
    uint64_t callerLimit, limit;
  } rows[] = {
      {false, 500, 0, 500},
      {false, 500, 100, 500},  // the length wins over the caller's size
      {false, kUnknownLength, 100, 100},
      {false, kUnknownLength, 0, 0},
      {true, 500, 0, 500},
      {true, kUnknownLength, 0, kMemoryTransferCap},
      {true, kUnknownLength, 5 << 20, kMemoryTransferCap},
      {true, 5 << 20, 0, kMemoryTransferCap},
  };
  for (const Row& r : rows)
    EXPECT_EQ(TransferLimit(r.memory, r.length, r.callerLimit), r.limit) << r.memory << " " << r.length;
}

TEST(TransferLoop, ResumedTransferCountsAndStepsFromTheKeptBytes) {
  const std::string body = Body(200000);
  // The kept values are chosen around chunk borders (8191, 8192) and near the end (199999), one
  // byte before the full file.
  for (uint64_t kept : {uint64_t(0), uint64_t(1), uint64_t(8191), uint64_t(8192), uint64_t(120000), uint64_t(199999)}) {
    SCOPED_TRACE(kept);
    FakeSource src;
    src.body = body.substr(kept);
    std::string rest;
    TMemorySink sink(rest);
    RecordingHasher hasher;
    // The hasher gets the kept bytes before the loop starts, so after the loop it must have seen
    // the whole body exactly once.
    hasher.Update(body.data(), uint32_t(kept));  // the caller hashes the part file first
    Recorder hooks;
    TTransferOptions options;
    options.kept = kept;
    options.hasher = &hasher;
    const TTransferResult res = Transfer(src, sink, 200000, hooks, options);
    EXPECT_EQ(res.bytes, 200000u);
    // bytes counts the whole file, while received counts only what this transfer read.
    EXPECT_EQ(res.received, 200000u - kept);
    EXPECT_EQ(TransferErrorText("p", res, 200000, ""), "");
    EXPECT_TRUE(hasher.seen == body);
    // The bar, started where the kept bytes end, reaches its maximum exactly.
    EXPECT_EQ(TransferBarStart(kept, 200000) + hooks.TotalSteps(), TransferBarMax(200000));
    ASSERT_FALSE(hooks.texts.empty());
    EXPECT_EQ(hooks.texts.back().substr(0, 14), "195.3/195.3 KB");
  }
  // The first text after a resume counts the kept bytes too.
  FakeSource src;
  // The first text counts the kept bytes plus the first read: 120000 + 65536 = 185536, and
  // 185536/1024 gives 181.2 KB.
  src.body = body.substr(120000);
  std::string rest;
  TMemorySink sink(rest);
  Recorder hooks;
  TTransferOptions options;
  options.kept = 120000;
  Transfer(src, sink, 200000, hooks, options);
  EXPECT_EQ(hooks.texts.front().substr(0, 14), "181.2/195.3 KB");
  // A cut after a resume reports the bytes of the whole file.
  FakeSource cut;
  // The source ends cleanly after 10000 bytes. The hooks, sink and options of the run above are
  // reused, so 120000 kept + 10000 gives 130000.
  cut.body = body.substr(120000, 10000);
  rest.clear();
  const TTransferResult res = Transfer(cut, sink, 200000, hooks, options);
  EXPECT_EQ(TransferErrorText("p", res, 200000, ""), "p --- Error downloading file (130000 of 200000 bytes received)");
}

TEST(TransferLoop, HasherSeesExactlyTheBytesTheSinkKept) {
  // A write that fails: the refused piece is not hashed.
  FakeSource src;
  src.body = Body(300000);
  FailingSink sink(150000);
  RecordingHasher hasher;
  Recorder hooks;
  TTransferOptions options;
  options.hasher = &hasher;
  Transfer(src, sink, 300000, hooks, options);
  // The refused 65536-byte piece never reaches the hasher, so the hash covers exactly the 131072
  // bytes stored.
  EXPECT_TRUE(hasher.seen == sink.kept);
  // An abort: the last read is kept and hashed.
  FakeSource src2;
  src2.body = Body(1000000);
  std::string data;
  TMemorySink sink2(data);
  RecordingHasher hasher2;
  Recorder aborting;
  aborting.abortAfterSteps = 2;
  options.hasher = &hasher2;
  EXPECT_EQ(Transfer(src2, sink2, 1000000, aborting, options).end, TTransferEnd::Aborted);
  EXPECT_TRUE(hasher2.seen == data);
  EXPECT_EQ(hasher2.resets, 0);  // resetting is the caller's decision
}

TEST(TransferLoop, WithoutALengthTheTextShowsTheBytesReceived) {
  // Past 2 GiB the counts stay positive: an endless body stopped by its limit.
  EndlessSource src;
  struct NullSink : TByteSink {
    bool Write(const char*, uint32_t) override { return true; }
  } sink;
  Recorder hooks;
  TTransferOptions options;
  options.limit = (uint64_t(5) << 30) / 2;  // 2.5 GiB
  const TTransferResult res = Transfer(src, sink, kUnknownLength, hooks, options);
  EXPECT_EQ(res.end, TTransferEnd::TooLarge);
  ASSERT_FALSE(hooks.texts.empty());
  // The first text shows the 65536 bytes of the first read. The last one reaches 2684354560 bytes,
  // which is 2560 MB with a thousands separator.
  EXPECT_EQ(hooks.texts.front().substr(0, 11), "65536 Bytes");
  EXPECT_EQ(hooks.texts.back().substr(0, 13), "2,560.0 MB   ");
  // Without a length no text may show "received/total" ahead of the " - " separator.
  for (const std::string& t : hooks.texts) ASSERT_EQ(t.substr(0, t.find(" - ")).find('/'), std::string::npos) << t;
}

TEST(TransferParts, OnlyOurOwnPartFilesAreOurs) {
  struct Row {
    const char* destination;
    const char* file;
    bool ours;
  } rows[] = {
      {"Product", "Product", true},
      {"Product", "product.123", true},  // names compare without case
      {"Product", "Product.0", true},
      {"Product", "Product.4294967295", true},
      {"pkg.exe", "PKG.EXE.1001000", true},
      // someone else's
      {"Product", "Product.original", false},
      {"Product", "Product.info", false},
      {"Product", "Product.exe", false},
      {"Product", "Product.1x", false},
      {"Product", "Product.", false},
      {"Product", "Product.123.exe", false},
      {"Product", "Product.0123", false},
      {"Product", "Product.4294967296", false},
      {"Product", "Product.-1", false},
      {"Product", "Product. 12", false},
      {"Product", "Product 2.123", false},
      {"Product", "ProductX", false},
      {"Product", "PRODUC~1.123", false},  // a short name matched by the pattern
      {"Product", "Produc", false},
      {"pkg.exe", "pkg.5", false},
      {"pkg.exe", "PKG~1.EXE", false},
      {"", "", false},
      {"", ".123", false},
  };
  // A file is ours if its name equals the destination, or is the destination plus a dot and a
  // decimal that fits in 32 bits. The decimal may not have leading zeros (except "0"), a sign or
  // blanks. Case is ignored.
  for (const Row& r : rows) EXPECT_EQ(IsOwnPartFile(r.destination, r.file), r.ours) << r.destination << " " << r.file;
}

TEST(TransferResume, WhenToContinueAPartFile) {
  struct Row {
    int64_t length;
    bool lastModified;
    uint64_t part, offset;
  } rows[] = {
      {1000, true, 500, 500},         {1000, true, 0, 0},    {1000, true, 1000, 0},  // a whole part starts over
      {1000, true, 4000, 0},          {1000, false, 500, 0},                         // no Last-Modified: never
      {kUnknownLength, true, 500, 0}, {0, true, 0, 0},
  };
  // The rows fit this rule: the part size is kept only if the length is known, Last-Modified was
  // sent, and 0 < part < length. In every other case the offset is 0.
  for (const Row& r : rows)
    EXPECT_EQ(ResumeOffset(r.length, r.lastModified, r.part), r.offset) << r.length << " " << r.part;

  // The offset opens a range with no end, and the If-Range line carries the date as given.
  EXPECT_EQ(RangeRequestHeaders(500, "Tue, 01 Oct 2024 10:00:00 GMT"),
            "Range: bytes=500-\r\nIf-Range: Tue, 01 Oct 2024 10:00:00 GMT\r\n");
}

TEST(TransferResume, OnlyTheRightRangeContinues) {
  struct Row {
    uint32_t status;
    const char* range;
    bool continues;
  } rows[] = {
      {206, "bytes 500-999/1000", true},
      {206, "BYTES 500-999/1000", true},
      {200, "bytes 500-999/1000", false},  // the whole file: start over
      {416, "bytes */1000", false},
      {206, "bytes 0-999/1000", false},     // from the start
      {206, "bytes 400-999/1000", false},   // overlaps
      {206, "bytes 500-1999/2000", false},  // another total: another file
      {206, "bytes 500-998/1000", false},   // short of the end
      {206, "bytes 500-999/*", false},
      {206, "bytes 500-999/1000 ", false},
      {206, "bytes 500-999/1000x", false},
      {206, "bytes  500-999/1000", false},
      {206, "bytes 0500-999/1000", false},
      {206, "bytes 500-999", false},
      {206, "bytes 500-/1000", false},
      {206, "items 500-999/1000", false},
      {206, "bytes 500-999/18446744073709551616", false},
      {206, "", false},
  };
  // Only a 206 carrying exactly "bytes offset-(length-1)/length" continues. "bytes" is matched
  // without case, while blanks, leading zeros, a missing total or a total too large for 64 bits
  // all fail.
  for (const Row& r : rows)
    EXPECT_EQ(RangeContinues(r.status, r.range, 500, 1000), r.continues) << r.status << " " << r.range;
}

TEST(TransferStatus, AnswersThatAreNoFile) {
  struct Row {
    uint32_t status;
    const char* text;  // "" for an answer whose body the caller judges
  } rows[] = {
      {200, ""},
      {206, ""},
      {404, ""},  // the page is saved; the token check names it
      {403, ""},
      {410, ""},
      {407, "pack.bin --- Proxy authentication required (407)"},
      {401, "pack.bin --- Authentication required (401)"},
      {500, "pack.bin --- Server error (500)"},
      {503, "pack.bin --- Server error (503)"},
  };
  for (const Row& r : rows) {
    // 2xx, 403, 404 and 410 give an empty text. 401 and 407 name the authentication, and 5xx codes
    // are server errors.
    const std::string text = StatusErrorText("pack.bin", r.status);
    EXPECT_EQ(text.substr(0, std::string(r.text).size()), r.text) << r.status;
    EXPECT_EQ(text.empty(), !*r.text) << r.status;
  }
}

TEST(TransferStatus, ContentLengthAsSent) {
  struct Row {
    const char* text;
    int64_t length;
  } rows[] = {
      {"123", 123},
      {"0", 0},
      {"00012", 12},
      {"4294967296", 4294967296LL},
      {"", kUnknownLength},
      {"abc", kUnknownLength},
      {"-5", kUnknownLength},
      {" 12", kUnknownLength},
      {"12 ", kUnknownLength},
      {"+12", kUnknownLength},
      {"99999999999999999999", kUnknownLength},
      {"9223372036854775808", kUnknownLength},
  };
  // Only plain decimal digits are taken, leading zeros included, and the value must fit in int64.
  // Signs, blanks, other text and overflow give kUnknownLength.
  for (const Row& r : rows) EXPECT_EQ(ContentLengthOf(r.text), r.length) << r.text;
}

TEST(WebQuestion, SizeIsShownInMegabytes) {
  // Every "<SIZE>" becomes the byte count divided by 1048576. Worked example: 98765432 gives
  // 94.19, shown as "94.2", and 5242880 gives "5.00", so larger values get fewer decimals. Text
  // that is not a number counts as 0.
  EXPECT_EQ(DownloadQuestion("Size: <SIZE> MB<SIZE>", "5242880"), "Size: 5.00 MB5.00");
  EXPECT_EQ(DownloadQuestion("<SIZE>", "98765432"), "94.2");
  EXPECT_EQ(DownloadQuestion("<SIZE>", "many"), "0.000");
  EXPECT_EQ(DownloadQuestion("<size>", "5242880"), "<size>");  // the placeholder is matched with case
}

TEST(WebStart, NoMeansNothingMoreIsShown) {
  struct Row {
    bool declined, connected;
    const char* reason;
    const char* error;
    int checks;  // times the connection was checked
  } rows[] = {
      {true, false, "offline", "!", 0},  // no s12 box after a No
      {true, true, "", "!", 0},
      {false, false, "offline", "No connection<P><P>offline", 1},
      {false, false, "", "No connection", 1},
      {false, true, "", "", 1},
  };
  // A No returns "!" without checking the connection. Otherwise the connection is checked once,
  // and a missing connection gives the message, plus "<P><P>" and the reason when there is one.
  for (const Row& r : rows) {
    int checks = 0;
    const std::string error = DownloadStartError(
        r.declined,
        [&](std::string& reason) {
          ++checks;
          reason = r.reason;
          return r.connected;
        },
        "No connection");
    EXPECT_EQ(error, r.error) << r.declined << r.connected;
    EXPECT_EQ(checks, r.checks) << r.declined << r.connected;
  }
}

TEST(WebPin, RefusesAnyPackageThatDoesNotMatch) {
  TDigest digest{};
  // Flipping one bit of byte 31 gives a digest that differs from the pin in one hex digit only.
  for (size_t i = 0; i < digest.size(); ++i) digest[i] = uint8_t(i * 9 + 1);
  const std::string hex = HexText(digest.data(), digest.size());
  std::string upper = hex;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  TDigest other = digest;
  other[31] ^= 1;
  struct Row {
    const char* what;
    std::string pin;
    bool hashed;
    TDigest digest;
    bool refused;
  } rows[] = {
      {"no pin: as before", "", false, digest, false},
      {"match", hex, true, digest, false},
      {"match, upper case", upper, true, digest, false},
      {"other content", hex, true, other, true},
      {"not hashed", hex, false, digest, true},
      {"63 digits", hex.substr(1), true, digest, true},
      {"65 digits", hex + "0", true, digest, true},
      {"not hex", "g" + hex.substr(1), true, digest, true},
      {"blanks", " " + hex.substr(1), true, digest, true},
      {"prefix", "0x" + hex.substr(2), true, digest, true},
  };
  for (const Row& r : rows) {
    // An empty pin accepts anything. Otherwise the package must be hashed and the pin must be
    // exactly 64 hex digits, in either case, naming the same digest. Every refusal names SHA-256
    // and the URL.
    const std::string error = PackagePinError(r.pin, r.hashed, r.digest, "http://h/p.exe");
    EXPECT_EQ(!error.empty(), r.refused) << r.what;
    if (r.refused) {
      EXPECT_NE(error.find("SHA-256"), std::string::npos) << r.what;
      EXPECT_NE(error.find("http://h/p.exe"), std::string::npos) << r.what;
    }
  }
  // Dropping two digits makes the pin too short, even though every character is hex.
  EXPECT_FALSE(IsWellFormedPin(hex.substr(2)));
  EXPECT_TRUE(IsWellFormedPin(upper));
}

TEST(WebPin, PackageLimitIsTheRecordsSize) {
  // A plain number becomes the limit. Empty, non-numeric and negative text all give 0.
  EXPECT_EQ(PackageByteLimit("5242880"), 5242880u);
  EXPECT_EQ(PackageByteLimit("0"), 0u);
  EXPECT_EQ(PackageByteLimit(""), 0u);
  EXPECT_EQ(PackageByteLimit("many"), 0u);
  EXPECT_EQ(PackageByteLimit("-5"), 0u);
}
