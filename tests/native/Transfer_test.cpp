// The transfer loop fed from memory: how a body is cut into reads and steps,
// how it ends (data end, failed read, failed write, abort, short body), and
// the URL and part-file rules around it.
#include "net/Transfer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/BytesRate.h"
#include "package/WebDownload.h"

namespace {

uint32_t g_now = 0;
uint32_t FakeTicks() { return g_now += 150; }

// Hands out the body in reads of at most the capacity; can fail at a byte
// offset (a cut connection) and counts its reads.
struct FakeSource : TTransferSource {
  std::string body;
  size_t failAt = std::string::npos;
  size_t pos = 0;
  int reads = 0;
  uint32_t largestAsk = 0;
  bool Read(char* buffer, uint32_t capacity, uint32_t& got) override {
    ++reads;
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
  bool Aborted() override { return abortAfterSteps >= 0 && int(steps.size()) >= abortAfterSteps; }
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
  bool Write(const char* data, uint32_t size) override {
    if (kept.size() + size > room) return false;
    kept.append(data, size);
    return true;
  }
};

std::string Body(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char(i * 7 + (i >> 9));
  return s;
}

TTransferResult Transfer(FakeSource& src, TByteSink& sink, uint32_t size, Recorder& hooks) {
  TBytesRate rate(size > 102400, size > 10485760, FakeTicks);
  return RunTransfer(src, sink, size, rate, hooks);
}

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
  EXPECT_EQ(TransferDisplayName("http://host/files/pack.bin"), "pack.bin");
  EXPECT_EQ(TransferDisplayName("host:81"), "81");
  EXPECT_EQ(TransferDisplayName("pack.bin"), "pack.bin");

  struct Row {
    uint32_t size, chunk;
    int32_t barMax;
  } rows[] = {{0, 1, 1}, {5, 1, 6}, {50000, 5000, 11}, {81919, 8191, 12}, {81920, 8192, 11},
              {100000, 8192, 14}, {4294967295u, 8192, 524289}};
  for (const Row& r : rows) {
    EXPECT_EQ(TransferChunk(r.size), r.chunk) << r.size;
    EXPECT_EQ(TransferBarMax(r.size), r.barMax) << r.size;
  }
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
    EXPECT_GE(hooks.served, src.reads);  // messages are served between reads
    EXPECT_EQ(TransferErrorText("p", res, true, uint32_t(r.size), ""), "");
  }
}

TEST(TransferLoop, TextsShowBytesKilobytesAndMegabytes) {
  struct Row {
    size_t size;
    const char* last;
  } rows[] = {{50000, "50000/50000 Bytes"}, {200000, "195.3/195.3 KB"}, {11 << 20, "11.0/11.0 MB"}};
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
    src.failAt = 200000;
    std::string data;
    TMemorySink sink(data);
    Recorder hooks;
    const TTransferResult res = Transfer(src, sink, 300000, hooks);
    EXPECT_EQ(res.end, TTransferEnd::ReadFailed);
    EXPECT_EQ(data, src.body.substr(0, 200000));
    EXPECT_EQ(TransferErrorText("pack.bin", res, true, 300000, "reset"), "pack.bin --- Error downloading file (reset)");
    EXPECT_EQ(TransferErrorText("pack.bin", res, true, 300000, ""), "pack.bin --- Error downloading file");
  }
  // Data that end early without a failed read (the server closed cleanly).
  {
    FakeSource src;
    src.body = Body(70000);
    std::string data;
    TMemorySink sink(data);
    Recorder hooks;
    const TTransferResult res = Transfer(src, sink, 300000, hooks);
    EXPECT_EQ(res.end, TTransferEnd::DataEnded);
    EXPECT_EQ(TransferErrorText("pack.bin", res, true, 300000, ""),
              "pack.bin --- Error downloading file (70000 of 300000 bytes received)");
    // Without a length the end of the data is the end of the file.
    EXPECT_EQ(TransferErrorText("pack.bin", res, false, 4294967295u, ""), "");
  }
  // A write that fails stops the transfer; the sink keeps what fitted.
  {
    FakeSource src;
    src.body = Body(300000);
    FailingSink sink(150000);
    Recorder hooks;
    const TTransferResult res = Transfer(src, sink, 300000, hooks);
    EXPECT_EQ(res.end, TTransferEnd::WriteFailed);
    EXPECT_EQ(sink.kept, src.body.substr(0, sink.kept.size()));
    EXPECT_NE(TransferErrorText("pack.bin", res, true, 300000, "disk full"), "");
  }
}

TEST(TransferLoop, AbortStopsAfterTheReadInProgressAndKeepsItsBytes) {
  FakeSource src;
  src.body = Body(1000000);
  std::string data;
  TMemorySink sink(data);
  Recorder hooks;
  hooks.abortAfterSteps = 3;
  const TTransferResult res = Transfer(src, sink, 1000000, hooks);
  EXPECT_EQ(res.end, TTransferEnd::Aborted);
  EXPECT_EQ(src.reads, 3);
  EXPECT_EQ(data, src.body.substr(0, 3 * 65536));
  EXPECT_EQ(TransferErrorText("p", res, true, 1000000, ""), "Download Aborted");

  // Set before the transfer: one read, then the stop.
  FakeSource src2;
  src2.body = Body(1000);
  std::string data2;
  TMemorySink sink2(data2);
  Recorder already;
  already.abortAfterSteps = 0;
  EXPECT_EQ(Transfer(src2, sink2, 1000, already).end, TTransferEnd::Aborted);
  EXPECT_EQ(src2.reads, 1);
}

TEST(TransferLoop, LyingLengthsNeitherOverrunNorPass) {
  // More data than announced: everything is read, and it does not count as the file.
  FakeSource src;
  src.body = Body(5000);
  std::string data;
  TMemorySink sink(data);
  Recorder hooks;
  const TTransferResult res = Transfer(src, sink, 100, hooks);
  EXPECT_EQ(data, src.body);
  EXPECT_NE(TransferErrorText("p", res, true, 100, ""), "");
}

TEST(WebQuestion, SizeIsShownInMegabytes) {
  EXPECT_EQ(DownloadQuestion("Size: <SIZE> MB<SIZE>", "5242880"), "Size: 5.00 MB5.00");
  EXPECT_EQ(DownloadQuestion("<SIZE>", "98765432"), "94.2");
  EXPECT_EQ(DownloadQuestion("<SIZE>", "many"), "0.000");
  EXPECT_EQ(DownloadQuestion("<size>", "5242880"), "<size>");  // the placeholder is matched with case
}
