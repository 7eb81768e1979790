// The download client against the fault-injecting server on loopback: what
// reaches the destination, what stays in the part file, and the error texts.
#include "net/InetHTTP.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <vector>

#include "package/KProgBar.h"
#include "tests/win32/WebKit.h"
#include "util/Cng.h"
#include "util/Hex.h"
#include "util/Utils.h"

namespace {

struct BarRecord {
  int32_t startMax = -1, startPos = -1, steps = 0;
};
BarRecord g_bar;

void RecordingSink(int32_t kind, int32_t, int32_t max, int32_t pos, int32_t step, intptr_t) {
  if (kind == 0 && max != 0) g_bar.startMax = max, g_bar.startPos = pos;
  if (kind == 1) g_bar.steps += step > 1 ? step : 1;
}

// Puts body into the served folder as name and gives the file's path.
std::string Serve(const std::string& name, const std::string& body) {
  const std::string path = kit::WebRoot() + "\\" + name;
  kit::WriteAll(path, body);
  return path;
}

struct Download {
  std::string error, data;
};

Download Fetch(const std::string& url, const std::string& destination, TProgBar* bar = nullptr,
               const TDownloadOptions& options = {}) {
  Download d;
  SetDownloadAbort(false);
  HTTP_DownloadFile_Incremental(nullptr, url, destination, d.data, bar, d.error, options);
  return d;
}

TDownloadOptions Resuming(TByteHasher* hasher = nullptr) {
  TDownloadOptions o;
  o.resume = true;
  o.hasher = hasher;
  return o;
}

// Files of the folder other than the given ones.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA fd;
  const HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
  while (FindNextFileA(h, &fd));
  FindClose(h);
  return names;
}

std::string DigestHex(TCngSha256& h) {
  TDigest d{};
  return h.Final(d) ? HexText(d.data(), d.size()) : "failed";
}

}  // namespace

TEST(InetHTTP, FileDownloadsTakeTheirPlaceOnlyWhenComplete) {
  REQUIRE_WEB_SERVERS();
  const std::string body = kit::NoisyBytes(300000, 3) + std::string(10, '\0');
  Serve("t_body.bin", body);
  const std::string dest = kit::FreshFolder("inet_dest") + "\\t_body.bin";
  struct Row {
    const char* mode;
    bool complete;        // destination holds the body
    const char* error;    // start of the error text; "" for success
    size_t partBytes;     // bytes left in a part file (0: none left)
  } rows[] = {
      {"files", true, "", 0},
      {"nolength", true, "", 0},  // the end of the data ends the file
      {"chunked", true, "", 0},
      {"cut", false, "t_body.bin --- Error downloading file", body.size() / 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    kit::WriteAll(dest, "old");
    kit::WriteAll(dest + ".123", "earlier part");
    const Download d = Fetch(kit::TestServerURL(r.mode) + "/t_body.bin", dest);
    EXPECT_EQ(d.error.substr(0, std::string(r.error).size()), r.error) << d.error;
    EXPECT_EQ(d.error.empty(), r.complete) << d.error;
    EXPECT_TRUE(d.data.empty());
    EXPECT_EQ(kit::Exists(dest), r.complete);
    if (r.complete) {
      EXPECT_TRUE(kit::ReadAll(dest) == body);
    }
    EXPECT_FALSE(kit::Exists(dest + ".123"));  // earlier parts go before the transfer
    std::vector<std::string> parts;
    WIN32_FIND_DATAA fd;
    const HANDLE h = FindFirstFileA((dest + ".*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
      do parts.push_back(fd.cFileName);
      while (FindNextFileA(h, &fd));
      FindClose(h);
    }
    if (r.partBytes) {
      ASSERT_EQ(parts.size(), 1u);
      const std::string kept = kit::ReadAll(dest.substr(0, dest.rfind('\\') + 1) + parts[0]);
      EXPECT_EQ(kept.size(), r.partBytes);
      EXPECT_TRUE(kept == body.substr(0, kept.size()));
    } else {
      for (const std::string& p : parts) EXPECT_TRUE(SameTextCI(p, "t_body.bin")) << p;
    }
  }
}

TEST(InetHTTP, PartFileNameCarriesLengthAndDate) {
  REQUIRE_WEB_SERVERS();
  const std::string body = kit::NoisyBytes(100000, 5);
  const std::string served = Serve("t_part.bin", body);
  const std::string dest = kit::FreshFolder("inet_part") + "\\t_part.bin";
  Fetch(kit::TestServerURL("cut") + "/t_part.bin", dest);
  // The server sends Last-Modified in GMT from the file's time; packed as sent.
  WIN32_FILE_ATTRIBUTE_DATA a;
  ASSERT_TRUE(GetFileAttributesExA(served.c_str(), GetFileExInfoStandard, &a));
  SYSTEMTIME st;
  FileTimeToSystemTime(&a.ftLastWriteTime, &st);
  const uint32_t fat = uint32_t((st.wYear - 1980) << 9 | st.wMonth << 5 | st.wDay) << 16 |
                       uint32_t(st.wHour << 11 | st.wMinute << 5 | st.wSecond / 2);
  EXPECT_TRUE(kit::Exists(dest + "." + std::to_string(uint32_t(100000 + fat))));
}

TEST(InetHTTP, ServerAnswersThatAreNotTheFile) {
  REQUIRE_WEB_SERVERS();
  Serve("t_small.bin", "hello");
  const std::string dest = kit::FreshFolder("inet_answers") + "\\t_small.bin";
  // Content-Length 0: the URL as given, nothing deleted or created.
  kit::WriteAll(dest, "keep");
  const std::string zeroUrl = kit::TestServerURL("zero") + "/t_small.bin";
  EXPECT_EQ(Fetch(zeroUrl, dest).error, zeroUrl + " --- File Not Found !");
  EXPECT_EQ(kit::ReadAll(dest), "keep");
  // An HTML error page arrives like a file; telling it apart is the caller's work.
  for (const char* mode : {"missing", "page200"}) {
    const Download d = Fetch(kit::TestServerURL(mode) + "/t_small.bin", dest);
    EXPECT_EQ(d.error, "") << mode;
    EXPECT_GT(PosCI("<title>404", kit::ReadAll(dest)), 0) << mode;
  }
  // Nothing listens: the open fails with the URL as the caller gave it.
  const std::string closed = "127.0.0.1:9/t_small.bin";
  EXPECT_EQ(Fetch(closed, dest).error, "Unable to open Internet Connection: " + closed);
}

TEST(InetHTTP, MemoryTransfersAndSizes) {
  REQUIRE_WEB_SERVERS();
  const std::string body = std::string("a\0b\0c", 5) + kit::NoisyBytes(20000, 9);
  Serve("t_mem.bin", body);
  // No scheme: "http://" is put in front for the download.
  const std::string url = kit::TestServerURL("files").substr(7) + "/t_mem.bin";
  const Download d = Fetch(url, "");
  EXPECT_EQ(d.error, "");
  EXPECT_TRUE(d.data == body);
  EXPECT_EQ(HTTP_GetFileSize(kit::TestServerURL("files") + "/t_mem.bin"), int32_t(body.size()));
  EXPECT_EQ(HTTP_GetFileSize(kit::TestServerURL("nolength") + "/t_mem.bin"), -1);
  std::string reason = "x";
  EXPECT_TRUE(HTTP_CheckConnection(reason));
  EXPECT_EQ(reason, "");
  // After the library was let go, the next use loads it afresh.
  UnloadWinINet();
  EXPECT_TRUE(Fetch(url, "").data == body);
}

TEST(InetHTTP, BarGetsOneStepPerChunk) {
  REQUIRE_WEB_SERVERS();
  struct Row {
    size_t size;
    int32_t max, steps;
  } rows[] = {{5, 6, 5}, {300000, 38, 37}};
  for (const Row& r : rows) {
    Serve("t_bar.bin", kit::NoisyBytes(r.size, 1));
    g_bar = BarRecord{};
    TProgBar bar(RecordingSink);
    EXPECT_EQ(Fetch(kit::TestServerURL("files") + "/t_bar.bin", "", &bar).error, "");
    EXPECT_EQ(g_bar.startPos, 1) << r.size;
    EXPECT_EQ(g_bar.startMax, r.max) << r.size;
    EXPECT_EQ(g_bar.steps, r.steps) << r.size;
  }
}

namespace {
void CALLBACK AbortSoon(HWND, UINT, UINT_PTR, DWORD) { SetDownloadAbort(true); }
}  // namespace

TEST(InetHTTP, AbortFromAMessageKeepsThePartFile) {
  REQUIRE_WEB_SERVERS();
  const std::string body = kit::NoisyBytes(1 << 20, 4);
  Serve("t_slow.bin", body);
  const std::string dest = kit::FreshFolder("inet_abort") + "\\t_slow.bin";
  SetDownloadAbort(false);
  // The request arrives as a timer message, served between reads.
  const UINT_PTR timer = SetTimer(nullptr, 0, 700, AbortSoon);
  std::string data, error;
  HTTP_DownloadFile_Incremental(nullptr, kit::TestServerURL("slow") + "/t_slow.bin", dest, data, nullptr, error);
  KillTimer(nullptr, timer);
  SetDownloadAbort(false);
  EXPECT_EQ(error, "Download Aborted");
  EXPECT_FALSE(kit::Exists(dest));
  WIN32_FIND_DATAA fd;
  const HANDLE h = FindFirstFileA((dest + ".*").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FindClose(h);
  const std::string kept = kit::ReadAll(dest.substr(0, dest.rfind('\\') + 1) + fd.cFileName);
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), body.size());
  EXPECT_TRUE(kept == body.substr(0, kept.size()));
}

namespace {

// Trusts the TLS server's throwaway certificate in this Wine prefix's root
// store (the prefix lives only for the test run).
bool TrustCertificate(const std::string& derPath) {
  using OpenFn = HCERTSTORE(WINAPI*)(HCRYPTPROV_LEGACY, LPCSTR);
  using AddFn = BOOL(WINAPI*)(HCERTSTORE, DWORD, const BYTE*, DWORD, DWORD, PCCERT_CONTEXT*);
  using CloseFn = BOOL(WINAPI*)(HCERTSTORE, DWORD);
  const auto open = ProcAs<OpenFn>(GetLibraryProc("crypt32.dll", "CertOpenSystemStoreA"));
  const auto add = ProcAs<AddFn>(GetLibraryProc("crypt32.dll", "CertAddEncodedCertificateToStore"));
  const auto close = ProcAs<CloseFn>(GetLibraryProc("crypt32.dll", "CertCloseStore"));
  const std::string der = kit::ReadAll(derPath);
  if (!open || !add || !close || der.empty()) return false;
  const HCERTSTORE root = open(0, "ROOT");
  if (!root) return false;
  const BOOL added = add(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), DWORD(der.size()),
                         CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  close(root, 0);
  return added != FALSE;
}

}  // namespace

TEST(InetHTTP, HttpsReachesTheLibraryUnchanged) {
  REQUIRE_WEB_SERVERS();
  ASSERT_FALSE(kit::EnvText("KAVRIX_TLS_PORT").empty()) << "no TLS server (openssl missing?)";
  ASSERT_TRUE(TrustCertificate(testenv::EnvPath("KAVRIX_TLS_CERT")));
  const std::string body = kit::NoisyBytes(200000, 8);
  Serve("t_tls.bin", body);
  const std::string dest = kit::FreshFolder("inet_tls") + "\\t_tls.bin";
  const std::string url = "https://localhost:" + kit::EnvText("KAVRIX_TLS_PORT") + "/t_tls.bin";
  const Download d = Fetch(url, dest);
  EXPECT_EQ(d.error, "");
  EXPECT_TRUE(kit::ReadAll(dest) == body);
  // The HEAD goes through the request calls with the secure flag.
  EXPECT_EQ(HTTP_GetFileSize(url), int64_t(body.size()));
}

TEST(InetHTTP, OnlyOurOwnPartFilesAreDeleted) {
  REQUIRE_WEB_SERVERS();
  Serve("Product", kit::NoisyBytes(5000, 2));
  const std::string dir = kit::FreshFolder("inet_names");
  // The product's files beside a download named like them (a name from a
  // .info file), and one real part file of an earlier transfer.
  const char* theirs[] = {"Product.original", "Product.info", "Product.exe", "Product.1x", "Product.123.exe",
                          "Product 2.txt", "readme.txt"};
  for (const char* name : theirs) kit::WriteAll(dir + "\\" + name, name);
  kit::WriteAll(dir + "\\Product.4711", "earlier part");
  const Download d = Fetch(kit::TestServerURL("files") + "/Product", dir + "\\Product");
  EXPECT_EQ(d.error, "");
  for (const char* name : theirs) EXPECT_EQ(kit::ReadAll(dir + "\\" + name), name) << name;
  EXPECT_FALSE(kit::Exists(dir + "\\Product.4711"));
  EXPECT_TRUE(kit::ReadAll(dir + "\\Product") == kit::NoisyBytes(5000, 2));
  // A name that is a wildcard matches no file of ours: nothing is deleted.
  std::string data, error;
  SetDownloadAbort(false);
  HTTP_DownloadFile_Incremental(nullptr, kit::TestServerURL("files") + "/Product", dir + "\\*", data, nullptr,
                                error);
  EXPECT_NE(error, "");
  for (const char* name : theirs) EXPECT_TRUE(kit::Exists(dir + "\\" + name)) << name;
  EXPECT_TRUE(kit::Exists(dir + "\\Product"));
}

TEST(InetHTTP, ACutDownloadResumesWhereItStopped) {
  REQUIRE_WEB_SERVERS();
  const std::string body = kit::NoisyBytes(600000, 21);
  Serve("t_resume.bin", body);
  const std::string dest = kit::FreshFolder("inet_resume") + "\\t_resume.bin";
  const std::string url = kit::TestServerURL("cut") + "/t_resume.bin";
  const size_t before = kit::WebRequests().size();
  EXPECT_NE(Fetch(url, dest, nullptr, Resuming()).error, "");
  ASSERT_EQ(kit::WaitServed(before, "/t_resume.bin", 2).size(), 2u);  // HEAD, cut GET

  const size_t second = kit::WebRequests().size();
  g_bar = BarRecord{};
  TProgBar bar(RecordingSink);
  TCngSha256 hasher;
  const Download d = Fetch(url, dest, &bar, Resuming(&hasher));
  EXPECT_EQ(d.error, "");
  EXPECT_TRUE(kit::ReadAll(dest) == body);
  // The digest covers the kept bytes too: the whole file.
  EXPECT_EQ(DigestHex(hasher), kit::Sha256Hex(body));
  const std::vector<kit::Served> served = kit::WaitServed(second, "/t_resume.bin", 2);
  ASSERT_EQ(served.size(), 2u);
  EXPECT_EQ(served[0].method, "HEAD");
  EXPECT_EQ(served[0].bytes, 0u);
  EXPECT_EQ(served[1].range, "bytes=300000-");
  EXPECT_EQ(served[1].status, 206);
  EXPECT_EQ(served[1].bytes, 300000u);
  // The bar starts where the kept bytes end: half of its 74 steps.
  EXPECT_EQ(g_bar.startPos, 38);
  EXPECT_EQ(g_bar.startMax, 75);
  EXPECT_EQ(FilesIn(kit::TempFolder("inet_resume")).size(), 1u);
}

TEST(InetHTTP, AnswersThatDoNotContinueStartOver) {
  REQUIRE_WEB_SERVERS();
  const std::string body = kit::NoisyBytes(400000, 22);
  Serve("t_over.bin", body);
  const std::string dest = kit::FreshFolder("inet_over") + "\\t_over.bin";
  struct Row {
    const char* mode;
    int rangedStatus;  // the answer to the ranged request
    size_t gets;       // GET requests in all
  } rows[] = {
      {"norange", 200, 1},     // the whole file at once: taken from the start
      {"badrange", 206, 2},    // the wrong bytes: asked again
      {"othertotal", 206, 2},  // another file: asked again
      {"r416", 416, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    EXPECT_NE(Fetch(kit::TestServerURL("cut") + "/t_over.bin", dest, nullptr, Resuming()).error, "");
    const size_t before = kit::WebRequests().size();
    TCngSha256 hasher;
    const Download d = Fetch(kit::TestServerURL(r.mode) + "/t_over.bin", dest, nullptr, Resuming(&hasher));
    EXPECT_EQ(d.error, "");
    EXPECT_TRUE(kit::ReadAll(dest) == body);
    EXPECT_EQ(DigestHex(hasher), kit::Sha256Hex(body));
    const std::vector<kit::Served> served = kit::WaitServed(before, "/t_over.bin", 1 + r.gets);
    ASSERT_EQ(served.size(), 1 + r.gets);
    EXPECT_EQ(served[1].range, "bytes=200000-");
    EXPECT_EQ(served[1].status, r.rangedStatus);
    if (r.gets == 2) {
      EXPECT_EQ(served[2].range, "-");
      EXPECT_EQ(served[2].bytes, body.size());
    }
    EXPECT_EQ(FilesIn(kit::TempFolder("inet_over")).size(), 1u);
  }
}

TEST(InetHTTP, AChangedFileOrOneWithoutDateIsFetchedWhole) {
  REQUIRE_WEB_SERVERS();
  const std::string dest = kit::FreshFolder("inet_changed") + "\\t_changed.bin";
  const std::string served = Serve("t_changed.bin", kit::NoisyBytes(400000, 23));
  EXPECT_NE(Fetch(kit::TestServerURL("cut") + "/t_changed.bin", dest, nullptr, Resuming()).error, "");
  // The same size, other bytes and a new date: the part belongs to the old file.
  const std::string fresh = kit::NoisyBytes(400000, 24);
  kit::WriteAll(served, fresh);
  FILETIME now, later;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t;
  t.LowPart = now.dwLowDateTime, t.HighPart = now.dwHighDateTime;
  t.QuadPart += 36000000000ULL;  // an hour on
  later.dwLowDateTime = t.LowPart, later.dwHighDateTime = t.HighPart;
  const HANDLE h = CreateFileA(served.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  SetFileTime(h, nullptr, nullptr, &later);
  CloseHandle(h);
  size_t before = kit::WebRequests().size();
  EXPECT_EQ(Fetch(kit::TestServerURL("files") + "/t_changed.bin", dest, nullptr, Resuming()).error, "");
  EXPECT_TRUE(kit::ReadAll(dest) == fresh);
  std::vector<kit::Served> log = kit::WaitServed(before, "/t_changed.bin", 2);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].range, "-");
  EXPECT_EQ(FilesIn(kit::TempFolder("inet_changed")).size(), 1u);  // the old part is gone
  // From a server without Last-Modified nothing is ever resumed.
  Serve("t_nodate.bin", fresh);
  const std::string nodateDest = kit::TempFolder("inet_changed") + "\\t_nodate.bin";
  kit::WriteAll(PartFileName(nodateDest, uint32_t(fresh.size()), 0), fresh.substr(0, 1000));
  before = kit::WebRequests().size();
  EXPECT_EQ(Fetch(kit::TestServerURL("nodate") + "/t_nodate.bin", nodateDest, nullptr, Resuming()).error, "");
  EXPECT_TRUE(kit::ReadAll(nodateDest) == fresh);
  log = kit::WaitServed(before, "/t_nodate.bin", 2);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].range, "-");
  EXPECT_FALSE(kit::Exists(PartFileName(nodateDest, uint32_t(fresh.size()), 0)));
}

TEST(InetHTTP, TouchAndSizeSendNoBody) {
  REQUIRE_WEB_SERVERS();
  const std::string body = kit::NoisyBytes(250000, 25);
  Serve("t_head.bin", body);
  struct Row {
    const char* mode;
    int64_t size;
    uint64_t bodyBytes;  // sent for the size query, in all
  } rows[] = {
      {"files", 250000, 0},
      {"nohead", 250000, 2 * 250000},    // HEAD refused: GETs closed after the headers
      {"headnolength", 250000, 250000},  // HEAD without a length: the GET names it
      {"nolength", -1, 250000},          // no length anywhere
      {"missing", -1, 0},                // an error page has no size of the file
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    const size_t before = kit::WebRequests().size();
    EXPECT_EQ(HTTP_GetFileSize(kit::TestServerURL(r.mode) + "/t_head.bin"), r.size);
    const std::vector<kit::Served> log = kit::WaitServed(before, "/t_head.bin", 2);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].method, "HEAD");
    // What the server sent is at most the body of its refused HEADs' GETs.
    EXPECT_LE(kit::BodyBytes(log), r.bodyBytes);
  }
  // One download: a HEAD, and the body once.
  const size_t before = kit::WebRequests().size();
  EXPECT_EQ(Fetch(kit::TestServerURL("files") + "/t_head.bin", kit::FreshFolder("inet_head") + "\\t.bin").error, "");
  const std::vector<kit::Served> log = kit::WaitServed(before, "/t_head.bin", 2);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "HEAD");
  EXPECT_EQ(log[1].method, "GET");
  EXPECT_EQ(kit::BodyBytes(log), body.size());
}

TEST(InetHTTP, BodiesPastTheirLimitsStop) {
  REQUIRE_WEB_SERVERS();
  Serve("t_cap.bin", kit::NoisyBytes(300000, 26));
  Serve("t_big.info", kit::NoisyBytes((1 << 20) + 1, 27));
  const std::string dir = kit::FreshFolder("inet_cap");
  // An endless body into memory stops at 1 MiB and returns nothing.
  Download d = Fetch(kit::TestServerURL("endless") + "/t_cap.bin", "");
  EXPECT_EQ(d.error, "t_cap.bin --- File too large (more than 1048576 bytes)");
  EXPECT_TRUE(d.data.empty());
  // A length above 1 MiB is refused before the body is read.
  d = Fetch(kit::TestServerURL("files") + "/t_big.info", "");
  EXPECT_EQ(d.error, "t_big.info --- File too large (more than 1048576 bytes)");
  // Into a file without a length: the caller's size is the limit, and
  // nothing of the body stays.
  TDownloadOptions limited;
  limited.limit = 200000;
  d = Fetch(kit::TestServerURL("endless") + "/t_cap.bin", dir + "\\t_cap.bin", nullptr, limited);
  EXPECT_EQ(d.error, "t_cap.bin --- File too large (more than 200000 bytes)");
  EXPECT_TRUE(FilesIn(dir).empty());
  // A body that runs past its Content-Length: the library reads no further
  // than the length, so the file is the announced bytes.
  d = Fetch(kit::TestServerURL("long") + "/t_cap.bin", dir + "\\t_long.bin", nullptr, limited);
  EXPECT_EQ(d.error, "");
  EXPECT_TRUE(kit::ReadAll(dir + "\\t_long.bin") == kit::NoisyBytes(300000, 26));
}

TEST(InetHTTP, AnswersThatAreNoFileSaveNothing) {
  REQUIRE_WEB_SERVERS();
  const std::string dir = kit::FreshFolder("inet_status");
  struct Row {
    const char* mode;
    const char* error;
  } rows[] = {
      {"proxyauth", "t_st.bin --- Proxy authentication required (407)"},
      {"error500", "t_st.bin --- Server error (500)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    for (const std::string& dest : {dir + "\\t_st.bin", std::string()}) {
      const Download d = Fetch(kit::TestServerURL(r.mode) + "/t_st.bin", dest);
      EXPECT_EQ(d.error.substr(0, std::string(r.error).size()), r.error) << d.error;
      EXPECT_TRUE(d.data.empty());
      EXPECT_TRUE(FilesIn(dir).empty());
    }
  }
}

TEST(InetHTTP, FolderCopiesGoThroughTheSameLoop) {
  const std::string dir = kit::FreshFolder("copy_src");
  const std::string out = kit::FreshFolder("copy_dst");
  const std::string body = kit::NoisyBytes(300000, 28);
  kit::WriteAll(dir + "\\update.exe", body);
  kit::WriteAll(out + "\\update.exe.original", "theirs");
  // Into a file, with the digest of what arrived.
  TCngSha256 hasher;
  TDownloadOptions options;
  options.hasher = &hasher;
  std::string data, error;
  CopyFile_Incremental(dir + "\\update.exe", out + "\\update.exe", data, nullptr, error, options);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(kit::ReadAll(out + "\\update.exe") == body);
  EXPECT_EQ(DigestHex(hasher), kit::Sha256Hex(body));
  EXPECT_EQ(kit::ReadAll(out + "\\update.exe.original"), "theirs");
  // Resumed from a part file of the right name: the rest is appended.
  DeleteFileA((out + "\\update.exe").c_str());
  const std::string part = PartFileName(out + "\\update.exe", uint32_t(body.size()), FileFatDate(dir + "\\update.exe"));
  kit::WriteAll(part, body.substr(0, 100000));
  options.resume = true;
  CopyFile_Incremental(dir + "\\update.exe", out + "\\update.exe", data, nullptr, error, options);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(kit::ReadAll(out + "\\update.exe") == body);
  EXPECT_EQ(DigestHex(hasher), kit::Sha256Hex(body));
  EXPECT_FALSE(kit::Exists(part));
  // Into memory: small files whole, anything above 1 MiB refused unread (a
  // sparse 1.5 GiB file would end a 32-bit program read into one string).
  CopyFile_Incremental(dir + "\\update.exe", "", data, nullptr, error);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(data == body);
  const HANDLE big = CreateFileA((dir + "\\huge.exe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(big, INVALID_HANDLE_VALUE);
  LARGE_INTEGER end;
  end.QuadPart = int64_t(3) << 29;
  ASSERT_TRUE(SetFilePointerEx(big, end, nullptr, FILE_BEGIN) && SetEndOfFile(big));
  CloseHandle(big);
  CopyFile_Incremental(dir + "\\huge.exe", "", data, nullptr, error);
  EXPECT_EQ(error, "huge.exe --- File too large (more than 1048576 bytes)");
  EXPECT_TRUE(data.empty());
  DeleteFileA((dir + "\\huge.exe").c_str());
  // A source that is not there, or empty.
  CopyFile_Incremental(dir + "\\none.exe", out + "\\none.exe", data, nullptr, error);
  EXPECT_EQ(error, "Unable to open file: " + dir + "\\none.exe");
  kit::WriteAll(dir + "\\empty.exe", "");
  CopyFile_Incremental(dir + "\\empty.exe", out + "\\empty.exe", data, nullptr, error);
  EXPECT_EQ(error, dir + "\\empty.exe --- File Not Found !");
  EXPECT_FALSE(kit::Exists(out + "\\empty.exe"));
}
