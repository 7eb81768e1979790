// The web installer and the update agent as their own processes, behind a
// forward proxy (squid, plain and asking for a password) and behind a caching
// server, the way users and vendors run them. The servers' own logs show
// where the bytes went.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/win32/AgentKit.h"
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

// --- The update agent ----------------------------------------------------------

namespace {

using kit::AgentProduct;

const kit::ReleaseKey& Key() {
  static const kit::ReleaseKey k(0x5A);
  return k;
}

// A served folder of its own for each test, so that a cache never answers
// with what an earlier test published under the same name.
std::string ServedFolder(const std::string& name) {
  const std::string folder = kit::WebRoot() + "\\" + name;
  DeleteTree(folder, true);
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

// Version 6 of the product at url, signed and pinned, that leaves the product running.
std::string ReleaseInfo(const std::string& url, const std::string& package, int32_t version = 6) {
  return kit::InfoText(version, 2, url, "Product_v6.exe", int64_t(package.size())) +
         "ProgramName=Product\r\nShutDownMethod=Don't Shut Down\r\nSHA256OfUpdateFile=" + kit::Sha256Hex(package) +
         "\r\n[General]\r\nExpires=" + kit::UtcDate(30) + "\r\n";
}

// An update package whose engine installs into target, with noise bytes
// beside the engine when the transfer must take a while.
std::string BigUpdatePackage(const std::string& target, size_t noise) {
  kit::SetupLayout s;
  s.image = kit::StubImage();
  s.autoUpdate = "|u|Product.info|Product_AU.exe|" + EncodeToken(kit::kAgentToken, 9) + "||";
  s.blocks = kit::EngineRecord(target) + kit::FileRecord("noise.bin", kit::NoisyBytes(noise, 5));
  s.fileCount = 2;
  return kit::Assemble(s);
}

// Answers boxes until the run log holds count lines with needle.
bool AnswerUntil(const AgentProduct& p, const std::string& needle, size_t count, DWORD timeoutMs = kWait) {
  kit::Outcome out;
  return kit::WaitUntil([&] {
    kit::AnswerOpenBox(kit::FirstButton, out);
    return p.LogCount(needle) >= count;
  }, timeoutMs);
}

void EndCopyByForce() {
  const DWORD pid = kit::CopyPid();
  if (const HANDLE h = pid ? OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid) : nullptr) {
    TerminateProcess(h, 99);
    WaitForSingleObject(h, 20000);
    CloseHandle(h);
  }
}

class NetworksAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PROXY_SERVERS();
    AgentProduct::StopCopy();
    ASSERT_EQ(AgentProduct::CopyWindow(), nullptr) << "an agent copy of an earlier test still runs";
    kit::ClearTestMode();
  }
  void TearDown() override { AgentProduct::StopCopy(); }
};

}  // namespace

// A signed agent updates through squid, over http and through a CONNECT
// tunnel over https. The proxy logs the requests; the origin sees them come
// from the proxy and sends the .info, its .sig and the package's bytes in
// exactly one transfer.
TEST_F(NetworksAgent, AnUpdateThroughAProxy) {
  ASSERT_TRUE(kit::TrustTestCertificate());
  for (const Origin& o : Origins()) {
    SCOPED_TRACE(o.scheme);
    const std::string sub = std::string("agent_proxy_") + o.scheme, url = o.base + "/" + sub;
    const std::string folder = ServedFolder(sub);
    const std::string target = kit::FreshFolder("kvx net target");
    const std::string package = kit::UpdatePackage(kit::kAgentToken, target, "");
    kit::WriteAll(folder + "\\Product_v6.exe", package);
    kit::PublishInfo(ReleaseInfo(url, package), &Key(), folder);
    AgentProduct p(url, "", Key().Hex());
    kit::WriteAll(p.dir + "\\Product.original", kit::OriginalFor(p));
    const size_t originBefore = o.log().size(), proxyBefore = kit::ProxyLog().size();
    {
      kit::ProxySettings proxy(kit::ProxyAddress());
      ASSERT_TRUE(proxy.Ready());
      ASSERT_EQ(p.Start(), 0u);
      ASSERT_NE(kit::WaitWindow(AgentProduct::CopyClass()), nullptr);
      const DWORD oldPid = kit::CopyPid();
      kit::RunShot(p, kit::FirstButton);
      ASSERT_EQ(p.LogCount("PerformAutoUpdate() - END    Result=TRUE"), 1u) << p.Log();
      EXPECT_TRUE(kit::ReadEngineReport(target).ran);
      EXPECT_EQ(kit::VersionOf(p), "6");
      // The copy that fetched ends here, and with it its connections.
      EXPECT_TRUE(kit::WaitForNewCopy(oldPid));
      AgentProduct::StopCopy();
    }

    std::string proxied;
    EXPECT_TRUE(kit::WaitUntil([&] {
      proxied.clear();
      for (const char* name : {"Product.info", "Product.info.sig", "Product_v6.exe"}) {
        const std::string needle = std::string(o.scheme) == "http" ? ProxyRequest(o, sub + "/" + name)
                                                                    : ProxyRequest(o, name);
        if (kit::ProxyLines(kit::ProxyLog(), proxyBefore, needle).empty()) return false;
        proxied += needle + "\n";
      }
      return true;
    }, 60000)) << kit::ProxyLog();

    const std::vector<kit::Logged> info = WaitOrigin(o, originBefore, sub + "/Product.info", 1);
    const std::vector<kit::Logged> sig = WaitOrigin(o, originBefore, sub + "/Product.info.sig", 1);
    const std::vector<kit::Logged> update = WaitOrigin(o, originBefore, sub + "/Product_v6.exe", 1);
    EXPECT_EQ(kit::Transfers(info), 1u) << o.log();
    EXPECT_EQ(kit::Transfers(sig), 1u) << o.log();
    EXPECT_EQ(kit::Transfers(update), 1u) << o.log();
    EXPECT_EQ(kit::BodyBytes(update), package.size()) << o.log();
    for (const kit::Logged& l : update) EXPECT_TRUE(l.method == "HEAD" || l.method == "GET") << l.method;
    if (std::string(o.scheme) == "http") {
      for (const auto* requests : {&info, &sig, &update})
        for (const kit::Logged& l : *requests) EXPECT_NE(l.via.find("squid"), std::string::npos) << l.path;
    }
  }
}

// A proxy that wants a password it was not given: the agent's run log names
// it for the .info, over http and over https, and nothing reaches the server.
TEST_F(NetworksAgent, TheRunLogNamesAProxyAskingForAPassword) {
  ASSERT_TRUE(kit::TrustTestCertificate());
  for (const Origin& o : Origins()) {
    SCOPED_TRACE(o.scheme);
    const std::string sub = std::string("agent_auth_") + o.scheme, url = o.base + "/" + sub;
    const std::string folder = ServedFolder(sub);
    kit::PublishInfo(ReleaseInfo(url, "x"), &Key(), folder);
    AgentProduct p(url, "", Key().Hex());
    kit::WriteAll(p.dir + "\\Product.original", kit::OriginalFor(p));
    const size_t proxyBefore = kit::AuthProxyLog().size();
    {
      kit::ProxySettings proxy(kit::AuthProxyAddress());
      ASSERT_TRUE(proxy.Ready());
      ASSERT_EQ(p.Start(), 0u);
      ASSERT_NE(kit::WaitWindow(AgentProduct::CopyClass()), nullptr);
      kit::RunShot(p, kit::FirstButton, "GetOkToPerformAU = ");
      AgentProduct::StopCopy();
    }
    EXPECT_EQ(p.LogCount("GetOkToPerformAU = 0 - Error downloading .INFO file"), 1u) << p.Log();
    EXPECT_EQ(p.LogCount("Download error: Product.info --- Proxy authentication required (407)"), 1u) << p.Log();
    const std::string needle = std::string(o.scheme) == "http" ? ProxyRequest(o, sub + "/Product.info")
                                                                : ProxyRequest(o, "");
    EXPECT_TRUE(kit::WaitUntil([&] {
      return !kit::ProxyLines(kit::AuthProxyLog(), proxyBefore, needle + "407 ").empty();
    }, 60000)) << kit::AuthProxyLog();
    EXPECT_TRUE(kit::NginxRequests(o.log(), 0, "/" + sub + "/Product.info").empty()) << o.log();
  }
}

// Through the caching server, paced so that it can be stopped halfway: the
// agent is ended by force at about half of the package; started again, it
// asks the cache for the rest only, and the whole file matches its pin and
// installs.
TEST_F(NetworksAgent, AnUpdateCutAtHalfResumesThroughACache) {
  const std::string sub = "agent_cdn_resume", url = kit::CdnURL() + "/paced/" + sub;
  const std::string folder = ServedFolder(sub);
  const std::string target = kit::FreshFolder("kvx net target");
  // About 4.5 MB after compression: seconds at the paced rate, so that a
  // loaded machine still ends the agent before the transfer does.
  const std::string package = BigUpdatePackage(target, 6000000);
  kit::WriteAll(folder + "\\Product_v6.exe", package);
  kit::PublishInfo(ReleaseInfo(url, package), &Key(), folder);
  AgentProduct p(url, "", Key().Hex());
  kit::WriteAll(p.dir + "\\Product.original", kit::OriginalFor(p));
  ASSERT_EQ(p.Start(), 0u);
  ASSERT_NE(kit::WaitWindow(AgentProduct::CopyClass()), nullptr);

  // The most bytes on disk, the finished file included: a transfer that ended counts whole.
  const auto partSize = [&] {
    std::vector<std::string> files = kit::PartFiles("Product_v6.exe", p.dir);
    files.push_back(p.dir + "\\Product_v6.exe");
    uint64_t most = 0;
    for (const std::string& file : files)
      most = std::max<uint64_t>(most, uint64_t(FileSizeByName(file)));
    return most;
  };
  kit::CheckNow();
  kit::Outcome out;
  ASSERT_TRUE(kit::WaitUntil([&] {
    kit::AnswerOpenBox(kit::FirstButton, out);
    return partSize() >= package.size() / 2;
  }, kWait)) << p.Log();
  EndCopyByForce();
  const uint64_t kept = partSize();
  ASSERT_LT(kept, package.size()) << "the transfer ended before it was cut";
  EXPECT_FALSE(kit::ReadEngineReport(target).ran);
  // The cache logs the cut transfer once it notices the client is gone.
  const std::string path = "/paced/" + sub + "/Product_v6.exe";
  ASSERT_TRUE(kit::WaitUntil([&] {
    for (const kit::Logged& l : kit::NginxRequests(kit::CdnLog(), 0, path))
      if (l.method == "GET") return true;
    return false;
  }, 60000)) << kit::CdnLog();

  const size_t mark = kit::CdnLog().size();
  // The cut check wrote its time; this one must be due again.
  kit::WriteAll(p.dir + "\\Product.original", kit::OriginalFor(p));
  ASSERT_EQ(p.Start(), 0u);
  ASSERT_NE(kit::WaitWindow(AgentProduct::CopyClass()), nullptr);
  const DWORD pid = kit::CopyPid();
  kit::CheckNow();
  ASSERT_TRUE(AnswerUntil(p, "PerformAutoUpdate() - END", 1)) << p.Log();
  ASSERT_EQ(p.LogCount("PerformAutoUpdate() - END    Result=TRUE"), 1u) << p.Log();
  EXPECT_TRUE(kit::ReadEngineReport(target).ran);
  EXPECT_EQ(kit::VersionOf(p), "6");
  EXPECT_TRUE(kit::WaitForNewCopy(pid));

  std::vector<kit::Logged> gets;
  kit::WaitUntil([&] {
    gets.clear();
    for (const kit::Logged& l : kit::NginxRequests(kit::CdnLog(), mark, path))
      if (l.method == "GET") gets.push_back(l);
    return !gets.empty();
  }, 20000);
  ASSERT_EQ(gets.size(), 1u) << kit::CdnLog();
  EXPECT_EQ(gets[0].range, "bytes=" + IntToText(int64_t(kept)) + "-") << kit::CdnLog();
  EXPECT_EQ(gets[0].status, 206);
  EXPECT_EQ(gets[0].body, package.size() - kept);
}

// A release published at the origin (a new .info and .sig) reaches an agent
// that reads through the caching server once the cached .info's max-age has
// run out: checks before may still see the old release, none is stuck on it.
TEST_F(NetworksAgent, ANewReleaseReachesTheAgentThroughACache) {
  const std::string sub = "agent_cdn_release", url = kit::CdnURL() + "/" + sub;
  const std::string folder = ServedFolder(sub);
  const std::string target = kit::FreshFolder("kvx net target");
  const std::string package = kit::UpdatePackage(kit::kAgentToken, target, "");
  kit::WriteAll(folder + "\\Product_v6.exe", package);
  kit::PublishInfo(ReleaseInfo(url, package, 5), &Key(), folder);
  AgentProduct p(url, "", Key().Hex());
  kit::WriteAll(p.dir + "\\Product.original", kit::OriginalFor(p));
  ASSERT_EQ(p.Start(), 0u);
  ASSERT_NE(kit::WaitWindow(AgentProduct::CopyClass()), nullptr);
  kit::RunShot(p, kit::FirstButton, "GetOkToPerformAU = ");
  ASSERT_EQ(p.LogCount("GetOkToPerformAU = 3 - "), 1u) << p.Log();

  kit::PublishInfo(ReleaseInfo(url, package), &Key(), folder);
  const DWORD pid = kit::CopyPid();
  // A check may also meet a fresh .info beside a .sig still cached, and refuse it.
  for (const DWORD start = GetTickCount(); p.LogCount("GetOkToPerformAU = 6 - OK") == 0;) {
    ASSERT_LT(GetTickCount() - start, kWait) << "the new release never arrived\n" << p.Log();
    kit::RunShot(p, kit::FirstButton, "GetOkToPerformAU = ");
  }
  ASSERT_TRUE(AnswerUntil(p, "PerformAutoUpdate() - END", 1)) << p.Log();
  EXPECT_EQ(p.LogCount("PerformAutoUpdate() - END    Result=TRUE"), 1u) << p.Log();
  EXPECT_TRUE(kit::ReadEngineReport(target).ran);
  EXPECT_EQ(kit::VersionOf(p), "6");
  EXPECT_TRUE(kit::WaitForNewCopy(pid));
  EXPECT_FALSE(kit::NginxRequests(kit::CdnLog(), 0, "/" + sub + "/Product.info").empty()) << kit::CdnLog();
}
