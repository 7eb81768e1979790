/*
 * Computes SHA-256, verifies P-256 ECDSA signatures and draws random bytes through bcrypt.dll,
 * whose entry points are looked up at run time. Api() fills one shared table of function pointers
 * on its first call. Each provider function opens its algorithm handle on first use and keeps it
 * for the process. TCngSha256 is driven as Reset, then Update calls, then Final; an error in
 * Update marks it failed, and that mark is cleared only by a later successful Reset.
 */
#include "util/Cng.h"

#include <bcrypt.h>

#include <cstring>
#include <type_traits>

#include "util/Utils.h"

namespace {

using OpenAlgFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
using GetPropertyFn = NTSTATUS(WINAPI*)(BCRYPT_HANDLE, LPCWSTR, PUCHAR, ULONG, ULONG*, ULONG);
using CreateHashFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);
using HashDataFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using FinishHashFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using DestroyHashFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE);
using ImportKeyPairFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_KEY_HANDLE, LPCWSTR, BCRYPT_KEY_HANDLE*, PUCHAR,
                                          ULONG, ULONG);
using VerifyFn = NTSTATUS(WINAPI*)(BCRYPT_KEY_HANDLE, VOID*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);
using DestroyKeyFn = NTSTATUS(WINAPI*)(BCRYPT_KEY_HANDLE);
using GenRandomFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);

// bcrypt and its entry points, looked up once on first use; a missing one
// makes only the operations that need it fail.
struct TBcrypt {
  OpenAlgFn openAlg = nullptr;
  GetPropertyFn getProperty = nullptr;
  CreateHashFn createHash = nullptr;
  HashDataFn hashData = nullptr;
  FinishHashFn finishHash = nullptr;
  DestroyHashFn destroyHash = nullptr;
  ImportKeyPairFn importKeyPair = nullptr;
  VerifyFn verify = nullptr;
  DestroyKeyFn destroyKey = nullptr;
  GenRandomFn genRandom = nullptr;
};

// The loaded flag is set before the lookup, so a missing library or entry point is tried only once
// and then stays null; every caller checks the pointer it needs before calling it.
const TBcrypt& Api() {
  static TBcrypt api;
  static bool loaded = false;
  if (!loaded) {
    loaded = true;
    if (const HMODULE lib = LoadSystemLibrary("bcrypt.dll")) {
      // ProcAs is given each slot's own type, taken from the member through decltype, so an entry
      // point is always stored under the signature of the slot it fills.
      auto entry = [lib](auto& slot, const char* name) {
        slot = ProcAs<std::remove_reference_t<decltype(slot)>>(GetProcAddress(lib, name));
      };
      entry(api.openAlg, "BCryptOpenAlgorithmProvider");
      entry(api.getProperty, "BCryptGetProperty");
      entry(api.createHash, "BCryptCreateHash");
      entry(api.hashData, "BCryptHashData");
      entry(api.finishHash, "BCryptFinishHash");
      entry(api.destroyHash, "BCryptDestroyHash");
      entry(api.importKeyPair, "BCryptImportKeyPair");
      entry(api.verify, "BCryptVerifySignature");
      entry(api.destroyKey, "BCryptDestroyKey");
      entry(api.genRandom, "BCryptGenRandom");
    }
  }
  return api;
}

// Algorithm providers are opened once and kept for the process: opening one
// is the expensive part, and the stub hashes at most a few files.
BCRYPT_ALG_HANDLE Provider(const wchar_t* algorithm, BCRYPT_ALG_HANDLE& slot, bool& tried) {
  // tried caches a failure as well: a provider that could not be opened stays null and is not
  // opened again.
  if (!tried) {
    tried = true;
    const TBcrypt& api = Api();
    // Any nonzero status counts as failure, and the slot is cleared so that a half-set handle is
    // never returned.
    if (!api.openAlg || api.openAlg(&slot, algorithm, nullptr, 0) != 0) slot = nullptr;
  }
  return slot;
}

BCRYPT_ALG_HANDLE Sha256Provider() {
  static BCRYPT_ALG_HANDLE handle = nullptr;
  static bool tried = false;
  return Provider(BCRYPT_SHA256_ALGORITHM, handle, tried);
}

BCRYPT_ALG_HANDLE EcdsaP256Provider() {
  static BCRYPT_ALG_HANDLE handle = nullptr;
  static bool tried = false;
  return Provider(BCRYPT_ECDSA_P256_ALGORITHM, handle, tried);
}

BCRYPT_ALG_HANDLE RngProvider() {
  static BCRYPT_ALG_HANDLE handle = nullptr;
  static bool tried = false;
  return Provider(BCRYPT_RNG_ALGORITHM, handle, tried);
}

}  // namespace

TCngSha256::TCngSha256() { Reset(); }

// The hash is destroyed before object_ is freed, because the hash object lives in that buffer.
TCngSha256::~TCngSha256() {
  Destroy();
  delete[] object_;
}

void TCngSha256::Destroy() {
  if (!hash_) return;
  if (Api().destroyHash) Api().destroyHash(hash_);
  hash_ = nullptr;
}

void TCngSha256::Reset() {
  Destroy();
  failed_ = true;
  const TBcrypt& api = Api();
  const BCRYPT_ALG_HANDLE alg = Sha256Provider();
  if (!alg || !api.createHash) return;
  // The buffer is sized once from the provider's object length and reused by every later Reset; a
  // length of zero or over 1 MiB is refused and leaves the hasher failed.
  if (!object_) {
    DWORD size = 0;
    ULONG got = 0;
    if (!api.getProperty ||
        api.getProperty(alg, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&size), sizeof size, &got, 0) != 0 ||
        size == 0 || size > (1u << 20))
      return;
    object_ = new uint8_t[size];
    objectSize_ = size;
  }
  BCRYPT_HASH_HANDLE h = nullptr;
  if (api.createHash(alg, &h, object_, objectSize_, nullptr, 0, 0) != 0) return;
  hash_ = h;
  failed_ = false;
}

void TCngSha256::Update(const char* data, uint32_t size) {
  if (!Ready() || size == 0) return;
  const TBcrypt& api = Api();
  if (!api.hashData || api.hashData(hash_, reinterpret_cast<PUCHAR>(const_cast<char*>(data)), ULONG(size), 0) != 0)
    failed_ = true;
}

bool TCngSha256::Final(TDigest& digest) {
  const TBcrypt& api = Api();
  // Any nonzero status from finishing makes the result false; digest.size() is 32, the SHA-256
  // length.
  const bool ok = Ready() && api.finishHash && api.finishHash(hash_, digest.data(), ULONG(digest.size()), 0) == 0;
  // A finished hash takes no more data until the next Reset.
  Destroy();
  failed_ = true;
  return ok;
}

bool CngVerifyP256(const uint8_t pub[65], const TDigest& digest, const uint8_t rawSig[64]) {
  // pub is an uncompressed point: a 0x04 byte, then X and Y of 32 bytes each. Any other form is
  // refused.
  if (pub[0] != 0x04) return false;
  const TBcrypt& api = Api();
  const BCRYPT_ALG_HANDLE alg = EcdsaP256Provider();
  if (!alg || !api.importKeyPair || !api.verify || !api.destroyKey) return false;
  // The key blob is a BCRYPT_ECCKEY_BLOB header, carrying the P-256 public magic and a key length
  // of 32, followed by X and Y: 64 bytes after the header.
  uint8_t blob[sizeof(BCRYPT_ECCKEY_BLOB) + 64];
  const BCRYPT_ECCKEY_BLOB head{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(blob, &head, sizeof head);
  std::memcpy(blob + sizeof head, pub + 1, 64);
  BCRYPT_KEY_HANDLE key = nullptr;
  if (api.importKeyPair(alg, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, blob, sizeof blob, 0) != 0) return false;
  // Digest and signature are copied into local buffers because the entry point takes non-const
  // pointers; the signature is r followed by s, 32 bytes each.
  uint8_t hash[32], sig[64];
  std::memcpy(hash, digest.data(), sizeof hash);
  std::memcpy(sig, rawSig, sizeof sig);
  // A signature that does not match and an error both give a nonzero status, so both return false;
  // the key is destroyed either way.
  const bool ok = api.verify(key, nullptr, hash, sizeof hash, sig, sizeof sig, 0) == 0;
  api.destroyKey(key);
  return ok;
}

bool CngRandom(void* out, uint32_t n) {
  if (n == 0) return true;
  const auto random = Api().genRandom;
  if (!random) return false;
  const PUCHAR bytes = static_cast<PUCHAR>(out);
  // A null algorithm handle with the system-preferred flag needs no provider to be opened.
  if (random(nullptr, bytes, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0) return true;
  // Older systems know only the algorithm handle.
  const BCRYPT_ALG_HANDLE alg = RngProvider();
  return alg && random(alg, bytes, n, 0) == 0;
}
