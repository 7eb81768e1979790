// The download client against the fault-injecting server on loopback: what
// reaches the destination, what stays in the part file, and the error texts.
#include "net/InetHTTP.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <vector>

#include "package/KProgBar.h"
#include "tests/win32/WebKit.h"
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

Download Fetch(const std::string& url, const std::string& destination, TProgBar* bar = nullptr) {
  Download d;
  SetDownloadAbort(false);
  HTTP_DownloadFile_Incremental(nullptr, url, destination, d.data, bar, d.error);
  return d;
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
  const Download d = Fetch("https://localhost:" + kit::EnvText("KAVRIX_TLS_PORT") + "/t_tls.bin", dest);
  EXPECT_EQ(d.error, "");
  EXPECT_TRUE(kit::ReadAll(dest) == body);
}
