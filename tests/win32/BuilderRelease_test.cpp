// kavrix-pack.exe makes release keys and signed releases on Windows; the
// system's own crypto (bcrypt), which signed agents verify with, accepts them.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <bcrypt.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent/ReleaseCheck.h"
#include "package/PackX.h"
#include "tests/win32/ProcessKit.h"
#include "tests/win32/TempFolder.h"
#include "tests/win32/TestEnv.h"
#include "util/Files.h"
#include "util/Hex.h"
#include "util/Utils.h"

namespace {

long RunToEnd(const std::string& commandLine) {
  const kit::Child child(commandLine, SW_HIDE);
  const DWORD code = child.Started() ? child.Wait() : STILL_ACTIVE;
  return code == STILL_ACTIVE ? -1 : long(code);
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

std::string Pack() { return Quoted(testenv::BinDir() + "\\kavrix-pack.exe"); }

// Reads the whole file in 64 KiB pieces until ReadFile fails or reports zero bytes at end of file.
// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadAll(const std::string& path) {
  std::string bytes;
  const HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return bytes;
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n > 0) bytes.append(buf, n);
  CloseHandle(f);
  return bytes;
}

// The accounts the DACL of path grants anything to, as SID texts. Wine keeps
// file access in the Unix mode bits and reports SYSTEM beside the owner, and
// Everyone for a file others may read.
std::vector<std::string> Grantees(const std::string& path) {
  std::vector<std::string> sids;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  // On failure the result is one text that matches no SID. That makes the owner check on the key
  // fail instead of passing on an empty list.
  if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &sd) != ERROR_SUCCESS)
    return {"no security information"};
  // A null DACL yields no entries, so such a file lists no grantees.
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    char* text = nullptr;
    // Only access-allowed entries count; deny entries and other ACE types are skipped.
    if (GetAce(dacl, i, &ace) && static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE &&
        ConvertSidToStringSidA(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &text)) {
      sids.push_back(text);
      LocalFree(text);
    }
  }
  // The DACL points into the security descriptor, so freeing the descriptor releases both.
  LocalFree(sd);
  return sids;
}

// Gets the user SID of this process's token as text, or an empty string on any failure; the test
// asserts it is not empty.
std::string CurrentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  DWORD size = 0;
  // This first call only reports the buffer size the TokenUser data needs.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  // At least one byte, so data() is valid even if the size query returned zero.
  std::vector<char> user(size ? size : 1);
  std::string sid;
  char* text = nullptr;
  if (GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
      ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) {
    sid = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return sid;
}

// SHA-256 of bytes and ECDSA P-256 verification through bcrypt, loaded from
// the system folder as the stub loads it.
class SystemCrypto {
 public:
  // If bcrypt.dll does not load, every entry point stays null and Ready() is false. Sha256 and
  // Verify call the pointers unchecked, so callers must check Ready() first.
  SystemCrypto() {
    dll_ = LoadSystemLibrary("bcrypt.dll");
    if (!dll_) return;
    open_ = Get<decltype(&BCryptOpenAlgorithmProvider)>("BCryptOpenAlgorithmProvider");
    close_ = Get<decltype(&BCryptCloseAlgorithmProvider)>("BCryptCloseAlgorithmProvider");
    create_ = Get<decltype(&BCryptCreateHash)>("BCryptCreateHash");
    data_ = Get<decltype(&BCryptHashData)>("BCryptHashData");
    finish_ = Get<decltype(&BCryptFinishHash)>("BCryptFinishHash");
    destroyHash_ = Get<decltype(&BCryptDestroyHash)>("BCryptDestroyHash");
    import_ = Get<decltype(&BCryptImportKeyPair)>("BCryptImportKeyPair");
    verify_ = Get<decltype(&BCryptVerifySignature)>("BCryptVerifySignature");
    destroy_ = Get<decltype(&BCryptDestroyKey)>("BCryptDestroyKey");
  }
  ~SystemCrypto() {
    if (dll_) FreeLibrary(dll_);
  }
  bool Ready() const {
    return open_ && close_ && create_ && data_ && finish_ && destroyHash_ && import_ && verify_ && destroy_;
  }

  // Opens a SHA-256 provider for each call and hashes the whole string in one HashData call into
  // the 32-byte digest. Handles are released in reverse order of opening, and any nonzero status
  // gives false.
  bool Sha256(const std::string& bytes, TDigest& digest) const {
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (open_(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = create_(alg, &hash, nullptr, 0, nullptr, 0, 0) == 0;
    if (ok) {
      ok = data_(hash, (PUCHAR)bytes.data(), ULONG(bytes.size()), 0) == 0 && finish_(hash, digest.data(), 32, 0) == 0;
      destroyHash_(hash);
    }
    close_(alg, 0);
    return ok;
  }

  // Builds a P-256 public key blob: the header, then 64 bytes holding X and then Y. Only a zero
  // status from the verify call counts, so a failed import or open reads as "not verified".
  bool Verify(const TPublicKey& key, const TDigest& digest, const TRawSignature& sig) const {
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (open_(&alg, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0) != 0) return false;
    std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64);
    auto* header = reinterpret_cast<BCRYPT_ECCKEY_BLOB*>(blob.data());
    header->dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    // cbKey is the length of one coordinate, 32 bytes for P-256, not the blob size.
    header->cbKey = 32;
    // Drops the key's first byte (the point-form byte) and copies the 64 coordinate bytes after
    // the header.
    std::copy(key.begin() + 1, key.end(), blob.begin() + sizeof(BCRYPT_ECCKEY_BLOB));
    BCRYPT_KEY_HANDLE handle = nullptr;
    bool ok = import_(alg, nullptr, BCRYPT_ECCPUBLIC_BLOB, &handle, blob.data(), ULONG(blob.size()), 0) == 0;
    if (ok) {
      // The signature is raw r then s, 32 bytes each, over the 32-byte digest.
      ok = verify_(handle, nullptr, (PUCHAR)digest.data(), 32, (PUCHAR)sig.data(), 64, 0) == 0;
      destroy_(handle);
    }
    close_(alg, 0);
    return ok;
  }

 private:
  template <class F>
  F Get(const char* name) {
    // Goes through void* because a FARPROC cannot be cast straight to another function pointer
    // type.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll_, name)));
  }
  HMODULE dll_ = nullptr;
  decltype(&BCryptOpenAlgorithmProvider) open_ = nullptr;
  decltype(&BCryptCloseAlgorithmProvider) close_ = nullptr;
  decltype(&BCryptCreateHash) create_ = nullptr;
  decltype(&BCryptHashData) data_ = nullptr;
  decltype(&BCryptFinishHash) finish_ = nullptr;
  decltype(&BCryptDestroyHash) destroyHash_ = nullptr;
  decltype(&BCryptImportKeyPair) import_ = nullptr;
  decltype(&BCryptVerifySignature) verify_ = nullptr;
  decltype(&BCryptDestroyKey) destroy_ = nullptr;
};

std::string IniValue(const std::string& file, const char* section, const char* key) {
  // The empty default makes a missing section or key read as "".
  return ReadIniString(file, section, key, "");
}

}  // namespace

TEST(BuilderRelease, WindowsBuildSignsWhatTheSystemsCryptoAccepts) {
  const SystemCrypto crypto;
  ASSERT_TRUE(crypto.Ready()) << "bcrypt.dll lacks the calls signed agents use";
  TempFolder dir;
  const std::string key = dir / "vendor.key.pem";
  // keygen with the prefix dir/vendor writes vendor.key.pem and vendor.pub.pem beside each other.
  ASSERT_EQ(RunToEnd(Pack() + " keygen " + Quoted(dir / "vendor")), 0);
  // Nobody but the owner (and the system itself) may read the key; the public
  // key file beside it shows that others would be listed.
  const std::string user = CurrentUserSid(), system = "S-1-5-18", everyone = "S-1-1-0";
  ASSERT_FALSE(user.empty());
  const std::vector<std::string> keyGrantees = Grantees(key), pubGrantees = Grantees(dir / "vendor.pub.pem");
  EXPECT_NE(std::find(keyGrantees.begin(), keyGrantees.end(), user), keyGrantees.end());
  // Every grantee of the private key must be the user or SYSTEM; any other SID fails and is
  // printed.
  for (const std::string& sid : keyGrantees) EXPECT_TRUE(sid == user || sid == system) << sid;
  EXPECT_NE(std::find(pubGrantees.begin(), pubGrantees.end(), everyone), pubGrantees.end());
  const std::string keyBytes = ReadAll(key);
  // A second keygen on the same prefix must exit with 2, and the key bytes read before must be
  // unchanged.
  EXPECT_EQ(RunToEnd(Pack() + " keygen " + Quoted(dir / "vendor")), 2) << "never overwritten";
  EXPECT_EQ(ReadAll(key), keyBytes);

  // An agent with the public key, to take the key from as an agent does.
  ForceDirectories(dir / "payload");
  ASSERT_TRUE(WriteFileData(dir / "payload\\Setup.exe", "engine", 0, false));
  // Builds an auto-update agent with the public key embedded, so the key can later be taken from
  // the built exe.
  ASSERT_EQ(RunToEnd(Pack() + " build " + Quoted("Stub=" + testenv::BinDir() + "\\kavrix-stub.exe") + " " +
                     Quoted("Files=" + (dir / "payload")) + " Engine=Setup.exe IsAgent=1 " +
                     Quoted("Output=" + (dir / "Product_AU.exe")) +
                     " AutoUpdate.URL=http://127.0.0.1/p AutoUpdate.Token=tok " +
                     Quoted("AutoUpdate.PublicKeys=" + (dir / "vendor.pub.pem"))),
            0);
  // Reads the embedded key text back from the exe and parses it; exactly one key must come out.
  const TKeyList keys = ParseKeyList(TGFileInfo(dir / "Product_AU.exe").PublicKeysText());
  ASSERT_EQ(keys.keys.size(), 1u) << keys.error;

  ASSERT_TRUE(WriteFileData(dir / "Product.info", "[NewSetup]\nVersionNew=2\nStamp=2\n", 0, false));
  std::string update;
  // 40000 bytes cycling through letters by steps of 7: i=0 gives 'a', i=1 'h', i=4 gives 28%26=2,
  // 'c'. The size later appears as SizeOfUpdateFile.
  for (int i = 0; i < 40000; ++i) update += char('a' + i * 7 % 26);
  ASSERT_TRUE(WriteFileData(dir / "Product_v2.exe", update, 0, false));
  ASSERT_EQ(RunToEnd(Pack() + " release --key " + Quoted(key) + " --info " + Quoted(dir / "Product.info") +
                     " --update " + Quoted(dir / "Product_v2.exe") + " --out " + Quoted(dir / "out")),
            0);

  const std::string info = ReadAll(dir / "out\\Product.info");
  TDigest infoDigest{}, fileDigest{};
  ASSERT_TRUE(crypto.Sha256(info, infoDigest));
  ASSERT_TRUE(crypto.Sha256(ReadAll(dir / "out\\Product_v2.exe"), fileDigest));
  TRawSignature raw{};
  // The .sig file is DER; the system's verify takes the raw 64-byte r and s form.
  ASSERT_TRUE(DerSignatureToRaw(ReadAll(dir / "out\\Product.info.sig"), raw));
  EXPECT_TRUE(crypto.Verify(keys.keys[0], infoDigest, raw));
  TDigest other = infoDigest;
  // Flipping the lowest bit of the first digest byte must make the same signature fail. This shows
  // Verify does not pass everything.
  other[0] ^= 1;
  EXPECT_FALSE(crypto.Verify(keys.keys[0], other, raw)) << "the system really checks";
  // The system's profile reader finds the filled-in lines.
  const std::string infoPath = dir / "out\\Product.info";
  EXPECT_EQ(IniValue(infoPath, "NewSetup", "NameOfUpdateFile"), "Product_v2.exe");
  EXPECT_EQ(IniValue(infoPath, "NewSetup", "SizeOfUpdateFile"), std::to_string(update.size()));
  EXPECT_TRUE(DigestMatchesHex(fileDigest, IniValue(infoPath, "NewSetup", "SHA256OfUpdateFile")));
  EXPECT_EQ(IniValue(infoPath, "NewSetup", "VersionNew"), "2");
  // Only the length of Expires is checked, 10 characters.
  EXPECT_EQ(IniValue(infoPath, "General", "Expires").size(), 10u);

  // verify-release takes the key from the built agent, as an agent does, and must exit 0 on the
  // untouched info.
  EXPECT_EQ(RunToEnd(Pack() + " verify-release " + Quoted(infoPath) + " --key " + Quoted(dir / "Product_AU.exe")), 0);
  // Appending CRLF changes the signed bytes, so the same check must now exit with 1.
  ASSERT_TRUE(WriteFileData(infoPath, info + "\r\n", 0, false));
  EXPECT_EQ(RunToEnd(Pack() + " verify-release " + Quoted(infoPath) + " --key " + Quoted(dir / "Product_AU.exe")), 1);
}
