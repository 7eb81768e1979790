#pragma once
// A SHA-256 digest and the hasher that the transfer loop feeds with every
// byte it keeps. The stub hashes with the system's crypto; host tools and
// tests bring their own.
#include <array>
#include <cstdint>
#include <string>

using TDigest = std::array<uint8_t, 32>;

class TByteHasher {
 public:
  virtual ~TByteHasher() = default;
  // Starts again from no bytes (a download that has to begin anew).
  virtual void Reset() = 0;
  virtual void Update(const char* data, uint32_t size) = 0;
  // The digest of every byte since the last Reset; false when the hasher
  // failed at any point, and then nothing may rely on the result.
  virtual bool Final(TDigest& digest) = 0;
};

// A pinned hash as written in records and .info files: exactly 64 hex digits
// of either case that spell digest. Anything else (empty, short, blanks) does
// not match, so a mistyped pin refuses the file instead of waving it through.
bool DigestMatchesHex(const TDigest& digest, const std::string& hex);
