#pragma once
// SHA-256 and HMAC-SHA-256 for the builder and the tests: release signatures,
// key files and file pins. The stub hashes with the system's crypto and never
// links this.
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/Digest.h"

class TSha256 : public TByteHasher {
 public:
  TSha256() { Reset(); }
  void Reset() override;
  void Update(const char* data, uint32_t size) override { Add(data, size); }
  void Add(const void* data, size_t size);
  // Leaves the state alone: more bytes may follow, and a later Final covers them too.
  bool Final(TDigest& digest) override;
  TDigest Digest() const;

 private:
  void Block(const uint8_t* block);

  uint32_t state_[8];
  uint8_t buffer_[64];
  uint64_t length_ = 0;  // bytes so far
};

TDigest Sha256(const void* data, size_t size);
inline TDigest Sha256(const std::string& bytes) { return Sha256(bytes.data(), bytes.size()); }
TDigest HmacSha256(const void* key, size_t keySize, const std::string& message);
