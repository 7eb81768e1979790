// The download client behind a forward proxy (squid) and in front of a
// caching server, as users and vendors run them: the bytes really pass
// through the proxy and the cache, and the settings apply only while a test
// asks for them.
#include <gtest/gtest.h>
#include <windows.h>
#include <wininet.h>

#include <string>

#include "net/InetHTTP.h"
#include "tests/win32/ProxyKit.h"
#include "util/Utils.h"

namespace {

std::string Serve(const std::string& name, const std::string& body) {
  kit::WriteAll(kit::WebRoot() + "\\" + name, body);
  return body;
}

struct Download {
  std::string error, data;
};

// The client the installer and the agent use.
Download Fetch(const std::string& url) {
  Download d;
  SetDownloadAbort(false);
  HTTP_DownloadFile_Incremental(nullptr, url, "", d.data, nullptr, d.error);
  return d;
}

// A package is no answer for memory (capped at 1 MiB): it goes to a file.
Download FetchFile(const std::string& url) {
  Download d;
  const std::string file = kit::TempFile("proxy_fetch.bin");
  SetDownloadAbort(false);
  std::string unused;
  HTTP_DownloadFile_Incremental(nullptr, url, file, unused, nullptr, d.error);
  d.data = kit::ReadAll(file);
  DeleteFileA(file.c_str());
  return d;
}

size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// One request with WinINet's own calls, for what the client does not show:
// the status, a header, extra request headers. The library is let go after
// it, and with it the connection.
struct Answer {
  DWORD status = 0;
  std::string header, body;
};

Answer RawGet(const std::string& url, const std::string& requestHeaders = "", const std::string& header = "") {
  Answer a;
  const HMODULE wininet = LoadSystemLibrary("wininet.dll");
  if (!wininet) return a;
  const auto open = ProcAs<HINTERNET(WINAPI*)(LPCSTR, DWORD, LPCSTR, LPCSTR, DWORD)>(
      GetProcAddress(wininet, "InternetOpenA"));
  const auto openUrl = ProcAs<HINTERNET(WINAPI*)(HINTERNET, LPCSTR, LPCSTR, DWORD, DWORD, DWORD_PTR)>(
      GetProcAddress(wininet, "InternetOpenUrlA"));
  const auto query =
      ProcAs<BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, LPDWORD, LPDWORD)>(GetProcAddress(wininet, "HttpQueryInfoA"));
  const auto read = ProcAs<BOOL(WINAPI*)(HINTERNET, LPVOID, DWORD, LPDWORD)>(GetProcAddress(wininet, "InternetReadFile"));
  const auto close = ProcAs<BOOL(WINAPI*)(HINTERNET)>(GetProcAddress(wininet, "InternetCloseHandle"));
  const HINTERNET inet = open && openUrl && query && read && close
                             ? open("kavrix-test", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0)
                             : nullptr;
  const HINTERNET request =
      inet ? openUrl(inet, url.c_str(), requestHeaders.empty() ? nullptr : requestHeaders.c_str(), DWORD(-1),
                     INTERNET_FLAG_RELOAD, 0)
           : nullptr;
  if (request) {
    DWORD size = sizeof a.status;
    query(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &a.status, &size, nullptr);
    char buffer[4096] = {};
    if (!header.empty() && header.size() < sizeof buffer) {
      header.copy(buffer, header.size());
      size = sizeof buffer;
      if (query(request, HTTP_QUERY_CUSTOM, buffer, &size, nullptr)) a.header.assign(buffer, size);
    }
    DWORD got = 0;
    while (read(request, buffer, sizeof buffer, &got) && got) a.body.append(buffer, got);
    close(request);
  }
  if (inet) close(inet);
  FreeLibrary(wininet);
  return a;
}

}  // namespace

TEST(Proxy, DownloadsGoThroughSquidOverHttpAndHttpsWhileSet) {
  REQUIRE_PROXY_SERVERS();
  ASSERT_TRUE(kit::TrustTestCertificate());
  const std::string plain = Serve("p_plain.bin", kit::NoisyBytes(300000, 21));
  const std::string secure = Serve("p_tls.bin", kit::NoisyBytes(200000, 22));
  const std::string plainURL = kit::NginxURL() + "/p_plain.bin", tlsURL = kit::TlsURL() + "/p_tls.bin";
  const std::string viaHttp = "GET http://127.0.0.1:" + kit::EnvText("KAVRIX_NGINX_PORT") + "/p_plain.bin 200 ";
  const std::string viaHttps = "CONNECT localhost:" + kit::EnvText("KAVRIX_TLS_PORT") + " 200 ";
  const size_t httpBefore = Count(kit::ProxyLog(), viaHttp), httpsBefore = Count(kit::ProxyLog(), viaHttps);
  // A direct transfer first: its idle connection must not carry the next ones past the proxy.
  ASSERT_TRUE(Fetch(plainURL).data == plain);
  {
    kit::ProxySettings proxy(kit::ProxyAddress());
    ASSERT_TRUE(proxy.Ready());
    const Download overHttp = Fetch(plainURL), overHttps = Fetch(tlsURL);
    EXPECT_EQ(overHttp.error, "");
    EXPECT_TRUE(overHttp.data == plain);
    EXPECT_EQ(overHttps.error, "");
    EXPECT_TRUE(overHttps.data == secure);
  }
  // A tunnel is written to the log when it closes: here, when the settings are put back.
  EXPECT_TRUE(kit::WaitUntil([&] { return Count(kit::ProxyLog(), viaHttps) > httpsBefore; }, 60000)) << kit::ProxyLog();
  EXPECT_GT(Count(kit::ProxyLog(), viaHttp), httpBefore) << kit::ProxyLog();
  EXPECT_EQ(Count(kit::NginxLog(), "\"GET http://"), 0u) << "a request meant for the proxy reached nginx directly";

  // Settings put back: the next transfer goes straight to the server.
  const std::string after = Serve("p_after.bin", "after");
  const size_t afterBefore = Count(kit::NginxLog(), "\"GET /p_after.bin ");
  EXPECT_TRUE(Fetch(kit::NginxURL() + "/p_after.bin").data == after);
  EXPECT_EQ(Count(kit::ProxyLog(), "/p_after.bin "), 0u);
  EXPECT_GT(Count(kit::NginxLog(), "\"GET /p_after.bin "), afterBefore);
}

// What a program sees from a proxy that wants a password it was not given:
// the request opens, with the proxy's status and its page as the body, for
// http and for https (the answer to the CONNECT).
TEST(Proxy, AuthenticatingProxyAnswers407ToRequestsWithoutCredentials) {
  REQUIRE_PROXY_SERVERS();
  ASSERT_TRUE(kit::TrustTestCertificate());
  Serve("p_auth.bin", "secret");
  const size_t deniedBefore = Count(kit::AuthProxyLog(), " 407 ");
  {
    kit::ProxySettings proxy(kit::AuthProxyAddress());
    ASSERT_TRUE(proxy.Ready());
    for (const std::string& url : {kit::NginxURL() + "/p_auth.bin", kit::TlsURL() + "/p_auth.bin"}) {
      SCOPED_TRACE(url);
      const Answer a = RawGet(url);
      EXPECT_EQ(a.status, 407u);
      EXPECT_NE(a.body.find("<html"), std::string::npos) << a.body.substr(0, 200);
    }
  }
  EXPECT_TRUE(kit::WaitUntil([&] { return Count(kit::AuthProxyLog(), " 407 ") >= deniedBefore + 2; }, 60000))
      << kit::AuthProxyLog();
  EXPECT_EQ(Count(kit::NginxLog(), "/p_auth.bin "), 0u) << "nothing reached the server";
}

// The caching server keeps a package for the long lifetime the origin gives
// it and an .info for the short one: a release published at the origin
// reaches the client once the .info's lifetime is over.
TEST(Proxy, CachingServerKeepsFilesForTheLifetimeTheOriginGives) {
  REQUIRE_PROXY_SERVERS();
  const std::string package = Serve("c_pkg_v1.bin", kit::NoisyBytes(2500000, 31));
  const std::string url = kit::CdnURL() + "/c_pkg_v1.bin", atOrigin = "\"GET /c_pkg_v1.bin ";
  const Download first = FetchFile(url);
  EXPECT_EQ(first.error, "");
  EXPECT_TRUE(first.data == package);
  const size_t originRequests = Count(kit::NginxLog(), atOrigin);
  EXPECT_GT(originRequests, 0u);
  const Download second = FetchFile(url);
  EXPECT_EQ(second.error, "");
  EXPECT_TRUE(second.data == package);
  EXPECT_EQ(RawGet(url, "", "X-Cache-Status").header, "HIT");
  // Kept whole: the second transfer cost the origin nothing, and the first
  // one fetched slices, never the whole file.
  EXPECT_EQ(Count(kit::NginxLog(), atOrigin), originRequests) << kit::NginxLog();
  EXPECT_EQ(Count(kit::NginxLog(), "/c_pkg_v1.bin HTTP/1.1\" 200 "), 0u) << kit::NginxLog();

  // Kept for ten minutes: a change at the origin stays unseen.
  Serve("c_release.info", "VersionNew=1");
  EXPECT_EQ(Fetch(kit::CdnURL() + "/max-age/600/c_release.info").data, "VersionNew=1");
  Serve("c_release.info", "VersionNew=2");
  EXPECT_EQ(Fetch(kit::CdnURL() + "/max-age/600/c_release.info").data, "VersionNew=1");
  // Kept for the .info's own short lifetime: the new release comes through.
  Serve("c_next.info", "VersionNew=1");
  EXPECT_EQ(Fetch(kit::CdnURL() + "/c_next.info").data, "VersionNew=1");
  Serve("c_next.info", "VersionNew=2");
  EXPECT_TRUE(kit::WaitUntil([] { return Fetch(kit::CdnURL() + "/c_next.info").data == "VersionNew=2"; }, 60000));
}

// A resumed download through the cache: the rest of the file for a range
// whose If-Range still holds, the whole file once the file has changed; on a
// cold cache and on a warm one.
TEST(Proxy, CachingServerAnswersRangesAsTheOriginWould) {
  REQUIRE_PROXY_SERVERS();
  const std::string body = Serve("c_resume.bin", kit::NoisyBytes(3000000, 41));
  const std::string url = kit::CdnURL() + "/c_resume.bin";
  const std::string modified = RawGet(kit::NginxURL() + "/c_resume.bin", "", "Last-Modified").header;
  ASSERT_FALSE(modified.empty());
  const std::string whole = "/c_resume.bin HTTP/1.1\" 200 ";
  const size_t wholeBefore = Count(kit::NginxLog(), whole);
  const size_t from = 1700000;
  struct Row {
    const char* cache;
    std::string ifRange;
    DWORD status;
    const char* contentRange;
    std::string body;
  } rows[] = {
      {"cold", modified, 206, "bytes 1700000-2999999/3000000", body.substr(from)},
      {"warm", modified, 206, "bytes 1700000-2999999/3000000", body.substr(from)},
      {"warm", "Mon, 01 Jan 2001 00:00:00 GMT", 200, "", body},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.cache) + ", If-Range: " + r.ifRange);
    const Answer a =
        RawGet(url, "Range: bytes=" + std::to_string(from) + "-\r\nIf-Range: " + r.ifRange + "\r\n", "Content-Range");
    EXPECT_EQ(a.status, r.status);
    EXPECT_EQ(a.header, r.contentRange);
    EXPECT_EQ(a.body.size(), r.body.size());
    EXPECT_TRUE(a.body == r.body);
  }
  // The origin sent slices only (the first, which tells the size, and those
  // from the range on), never the whole file.
  EXPECT_EQ(Count(kit::NginxLog(), whole), wholeBefore) << kit::NginxLog();
}
