/*
 * Parses the pin into a zeroed digest, then compares all 32 bytes.
 */
#include "util/Digest.h"

#include "util/Hex.h"

bool DigestMatchesHex(const TDigest& digest, const std::string& hex) {
  TDigest pinned{};
  return ParseHexBytes(hex, pinned.data(), pinned.size()) && pinned == digest;
}
