/*
 * Checks the download progress text: unit choice by size, thousands separators, and the rate
 * suffix averaged over recent chunks and timed by an injected tick source. Each TBytesRate is
 * built with two unit flags and FakeTicks, so the tests set the shared g_now before each call to
 * control elapsed time. It also checks MegabytesText's decimal places and the recognition of HTML
 * error pages, both from data and from a saved file.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "net/BytesRate.h"

namespace {

// Shared clock read by every TBytesRate in this file; each test sets it before calling
// ProgressText or RateText.
uint32_t g_now = 0;
uint32_t FakeTicks() { return g_now; }

}  // namespace

TEST(TBytesRate, PlainBytesWithoutSeparators) {
  g_now = 1000;
  TBytesRate rate(false, false, FakeTicks);
  // With both flags off, the counts stay in bytes, so 12000 prints without a separator.
  EXPECT_EQ(rate.ProgressText(50000, 12000, 12000), "12000/50000 Bytes");
}

TEST(TBytesRate, KilobyteAndMegabyteTexts) {
  g_now = 1000;
  TBytesRate kb(true, false, FakeTicks);
  // 1536000 / 1024 gives 1,500.0 and 200000 / 1024 gives 195.3, so the received count may exceed
  // the total without error.
  EXPECT_EQ(kb.ProgressText(200000, 1536000, 0), "1,500.0/195.3 KB");
  TBytesRate mb(true, true, FakeTicks);  // MB wins over KB
  EXPECT_EQ(mb.ProgressText(20971520, 5242880, 0), "5.0/20.0 MB");
}

TEST(TBytesRate, CountsPast2GiBAndWithoutATotal) {
  g_now = 1000;
  TBytesRate mb(true, true, FakeTicks);
  // Five and three GiB do not fit in 32 bits, so the 64-bit counts must reach the unit math whole:
  // 3 << 30 bytes is 3,072.0 MB.
  EXPECT_EQ(mb.ProgressText(int64_t(5) << 30, int64_t(3) << 30, 0), "3,072.0/5,120.0 MB");
  // No length: the bytes received alone, in the unit their own count calls for.
  const struct {
    int64_t done;
    const char* text;
  } rows[] = {{0, "0 Bytes"},           {102400, "102400 Bytes"},          {102401, "100.0 KB"},
              {10485760, "10,240.0 KB"}, {10485761, "10.0 MB"},           {int64_t(3) << 30, "3,072.0 MB"}};
  for (const auto& r : rows) {
    TBytesRate unknown(true, true, FakeTicks);
    // A total of -1 means no length; 102400 bytes (exactly 100 KB) still prints as bytes, and
    // 10485760 (10,240 KB) still prints as KB.
    EXPECT_EQ(unknown.ProgressText(-1, r.done, 0), r.text) << r.done;
  }
}

TEST(TBytesRate, RateAppearsWithTheFifthChunkAndAveragesFourChunks) {
  TBytesRate rate(true, true, FakeTicks);
  std::string text;
  for (int i = 0; i < 5; ++i) {
    // Five chunks at 250 ms steps span ticks 1000 to 2000.
    g_now = 1000 + 250 * i;
    text = rate.ProgressText(20971520, 5242880, 131136);
    if (i < 4) {
      EXPECT_EQ(text, "5.0/20.0 MB") << i;
    }
  }
  // 4 x 131,136 bytes in 1,000 ms.
  EXPECT_EQ(text, "5.0/20.0 MB   -   512.25 KB/Sec");

  g_now += 100;  // within 500 ms of the last rate: unchanged despite a new chunk size
  // The ticks are now 100 ms past the last rate, and a chunk size of 1 would give a very different
  // rate if it were recomputed.
  EXPECT_EQ(rate.RateText(1), "512.25");
  g_now += 100;
  EXPECT_EQ(rate.RateText(1), "512.25");
  g_now += 400;
  // Now 600 ms have passed, so the rate is recomputed from the new chunk.
  EXPECT_NE(rate.RateText(1), "512.25");

  rate.Reset();
  // Reset drops the chunk history, so no rate text is shown until chunks build up again.
  EXPECT_EQ(rate.RateText(1), "");
}

TEST(TBytesRate, NoRateWhenAllChunksShareOneTick) {
  g_now = 5000;
  TBytesRate rate(false, false, FakeTicks);
  // All chunks arrive at tick 5000, so the elapsed time stays zero and no rate is ever shown, even
  // past the fifth chunk.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(rate.RateText(100), "") << i;
}

TEST(MegabytesText, DecimalsBySize) {
  const struct {
    double bytes;
    const char* text;
  } rows[] = {{98765432, "94.2"}, {5000000, "4.77"}, {5242880, "5.00"}, {0, "0.000"},
              {-5, "0.000"},      {524288, "0.500"}, {10485760, "10.00"}};
  // 98765432 bytes is about 94.19 MB and prints with one decimal; 5000000 is about 4.768 and
  // prints with two; values under 1 MB, zero and negatives print with three.
  for (const auto& r : rows) EXPECT_EQ(MegabytesText(r.bytes), r.text) << r.bytes;
}

TEST(ErrorPage, RecognisesHtmlErrorPages) {
  const std::string notFound = "<html><head><title>Not Found</title></head><body>gone</body></html>";
  const struct {
    const char* what;
    std::string data;
    bool page;
  } rows[] = {
      {"lower-case html, head, title", notFound, true},
      {"title holding 404", "<!DOCTYPE x><TITLE>Error 404</TITLE>", true},
      {"404 after the title", "<title>x</title> 404", false},
      {"title past byte 1,000", std::string(1000, ' ') + "<title>404</title>", false},
      {"package bytes", std::string("MZ\0\0PE", 6) + std::string(2000, '\x01'), false},
      {"empty", "", false},
  };
  // An empty path means no saved file, so the verdict comes from the data alone.
  for (const auto& r : rows) EXPECT_EQ(IsErrorPage("", r.data), r.page) << r.what;

  // For a detected page, the text names the URL; otherwise the fourth argument is returned as it
  // stands.
  EXPECT_EQ(ErrorPageText("", notFound, "http://h/p.exe", "Bad Secret Token!"),
            "<B>404 File Not Found...</B><P><P>URL:  http://h/p.exe.<P><P>Please make sure the file is available "
            "and access is allowed to this file.");
  EXPECT_EQ(ErrorPageText("", "MZ", "http://h/p.exe", "Bad Secret Token!"), "Bad Secret Token!");
}

TEST(ErrorPage, ASavedFileWinsOverTheData) {
  const std::string path = ::testing::TempDir() + "error_page.html";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fputs("<HTML><HEAD><TITLE>Not Found</TITLE></HEAD></HTML>", f);
  std::fclose(f);
  EXPECT_TRUE(IsErrorPage(path, "plain"));
  // When the saved file is missing, the data decides, and plain text is not an error page.
  EXPECT_FALSE(IsErrorPage(path + ".missing", "plain"));
  std::remove(path.c_str());
}
