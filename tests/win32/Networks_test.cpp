// The web installer and the update agent as their own processes, behind a
// forward proxy (squid, plain and asking for a password) and behind a caching
// server, the way users and vendors run them. The servers' own logs show
// where the bytes went.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/win32/ProxyKit.h"

namespace {

const DWORD kWait = 120000;

// The origin of a URL base as the tests serve it: plain nginx or nginx over TLS.
struct Origin {
  const char* scheme;
  std::string base;
  std::string (*log)();
};

std::vector<Origin> Origins() { return {{"http", kit::NginxURL(), kit::NginxLog}, {"https", kit::TlsURL(), kit::TlsLog}}; }

// What the proxy logs for a request to base + "/" + name: the URL itself for
// http, the tunnel to the server's address for https.
std::string ProxyRequest(const Origin& o, const std::string& name) {
  return std::string(o.scheme) == "http" ? " " + o.base + "/" + name + " "
                                         : " CONNECT localhost:" + kit::EnvText("KAVRIX_TLS_PORT") + " ";
}

// Waits until the origin has logged at least count requests for name.
std::vector<kit::Logged> WaitOrigin(const Origin& o, size_t offset, const std::string& name, size_t count) {
  std::vector<kit::Logged> found;
  kit::WaitUntil([&] { return (found = kit::NginxRequests(o.log(), offset, "/" + name)).size() >= count; }, 20000);
  return found;
}

}  // namespace

// A builder-made, pinned web installer started as its own process: it reads
// the prefix's proxy settings and fetches its package through squid, over
// http and through a CONNECT tunnel over https; the origin sends the package
// once.
TEST(Networks, WebInstallerThroughAProxy) {
  REQUIRE_PROXY_SERVERS();
  ASSERT_TRUE(kit::TrustTestCertificate());
  for (const Origin& o : Origins()) {
    SCOPED_TRACE(o.scheme);
    const std::string name = std::string("np_") + o.scheme + ".exe";
    const kit::WebInstaller w = kit::MakeWebInstaller(kit::FreshFolder(std::string("net_proxy_") + o.scheme), o.base,
                                                      name, "proxy-secret", "", 300000);
    ASSERT_FALSE(w.exe.empty());
    const uint64_t size = kit::ReadAll(w.package).size();
    ASSERT_TRUE(kit::Publish(w, name));
    for (const std::string& p : kit::PartFiles(name)) DeleteFileA(p.c_str());
    const size_t originBefore = o.log().size(), proxyBefore = kit::ProxyLog().size();
    kit::Outcome run;
    {
      kit::ProxySettings proxy(kit::ProxyAddress());
      ASSERT_TRUE(proxy.Ready());
      run = kit::RunSetup("\"" + w.exe + "\"", w.exe);
    }
    EXPECT_EQ(run.exitCode, 7u);
    EXPECT_TRUE(run.boxes.empty()) << run.boxes[0];
    EXPECT_TRUE(kit::ReadEngineReport(w.target).ran);
    EXPECT_TRUE(kit::ReadAll(w.target + "\\data.bin") == kit::NoisyBytes(300000, 11));

    // A tunnel is logged when it closes, and the installer has ended.
    std::vector<std::string> proxied;
    EXPECT_TRUE(kit::WaitUntil([&] { return !(proxied = kit::ProxyLines(kit::ProxyLog(), proxyBefore,
                                                                         ProxyRequest(o, name))).empty(); }, 60000))
        << kit::ProxyLog();
    uint64_t throughProxy = 0;
    for (const std::string& line : proxied) throughProxy += kit::ProxyBytes(line);
    EXPECT_GE(throughProxy, size) << kit::ProxyLog();

    // The origin: a HEAD and one GET, each from the proxy when it can tell
    // (a tunnel carries no Via), and the package's bytes once.
    const std::vector<kit::Logged> origin = WaitOrigin(o, originBefore, name, 2);
    ASSERT_EQ(origin.size(), 2u) << o.log();
    EXPECT_EQ(origin[0].method, "HEAD");
    EXPECT_EQ(origin[1].method, "GET");
    EXPECT_EQ(kit::BodyBytes(origin), size);
    if (std::string(o.scheme) == "http") {
      for (const kit::Logged& l : origin) EXPECT_NE(l.via.find("squid"), std::string::npos) << l.method << " " << l.via;
    }
  }
}

// A proxy that wants a password it was not given: the installer's box says
// so, over http and over https, and nothing reaches the server.
TEST(Networks, WebInstallerNamesAProxyAskingForAPassword) {
  REQUIRE_PROXY_SERVERS();
  ASSERT_TRUE(kit::TrustTestCertificate());
  for (const Origin& o : Origins()) {
    SCOPED_TRACE(o.scheme);
    const std::string name = std::string("na_") + o.scheme + ".exe";
    const kit::WebInstaller w =
        kit::MakeWebInstaller(kit::FreshFolder(std::string("net_auth_") + o.scheme), o.base, name, "auth-secret");
    ASSERT_FALSE(w.exe.empty());
    ASSERT_TRUE(kit::Publish(w, name));
    const size_t proxyBefore = kit::AuthProxyLog().size();
    kit::Outcome run;
    {
      kit::ProxySettings proxy(kit::AuthProxyAddress());
      ASSERT_TRUE(proxy.Ready());
      run = kit::RunSetup("\"" + w.exe + "\"", w.exe);
    }
    EXPECT_EQ(run.exitCode, 0u);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_GT(PosCI(name + " --- Proxy authentication required (407)", run.boxes[0]), 0) << run.boxes[0];
    EXPECT_FALSE(kit::ReadEngineReport(w.target).ran);
    EXPECT_FALSE(kit::Exists(kit::TempFile(name)));
    EXPECT_TRUE(kit::PartFiles(name).empty());
    EXPECT_TRUE(kit::WaitUntil([&] {
      return !kit::ProxyLines(kit::AuthProxyLog(), proxyBefore, ProxyRequest(o, name) + "407 ").empty();
    }, 60000)) << kit::AuthProxyLog();
    EXPECT_TRUE(kit::NginxRequests(o.log(), 0, "/" + name).empty()) << o.log();
  }
}
