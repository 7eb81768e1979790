#pragma once
// The system's crypto (bcrypt.dll, loaded from the system folder on first
// use): SHA-256 for pinned files, ECDSA P-256 verification for signed
// releases, and random bytes. The stub links no crypto library.
#include <windows.h>

#include <cstdint>

#include "util/Digest.h"

// One hash object, used again after every Reset. Any failure of the system
// (no bcrypt, no SHA-256) makes Final give false, so nothing relies on a
// digest that was not made.
class TCngSha256 : public TByteHasher {
 public:
  TCngSha256();
  ~TCngSha256() override;
  TCngSha256(const TCngSha256&) = delete;
  TCngSha256& operator=(const TCngSha256&) = delete;

  void Reset() override;
  void Update(const char* data, uint32_t size) override;
  bool Final(TDigest& digest) override;
  // The system can hash at all (so a caller can refuse before any download).
  bool Ready() const { return hash_ != nullptr && !failed_; }

 private:
  void Destroy();
  void* hash_ = nullptr;
  uint8_t* object_ = nullptr;
  uint32_t objectSize_ = 0;
  bool failed_ = false;
};

// pub: 0x04, X, Y (65 bytes); rawSig: r, s (32 bytes each) over digest.
// False for a bad key or signature and whenever the system cannot verify.
bool CngVerifyP256(const uint8_t pub[65], const TDigest& digest, const uint8_t rawSig[64]);

// n bytes from the system's random generator; false when it gave none.
bool CngRandom(void* out, uint32_t n);
