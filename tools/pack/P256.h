#pragma once
// ECDSA over P-256 with SHA-256, for the builder (release keys and
// signatures) and the tests. The stub verifies with the system's crypto and
// never links this.
//
// Secret scalars (private keys, nonces) go through arithmetic whose branches
// and memory addresses do not depend on their value: fixed-length Montgomery
// multiplication, complete point addition formulas (no special cases for
// doubling or the point at infinity) and a double-and-add-always ladder that
// picks each step's result by masking. Inverses use a fixed exponent.
//
// Typical use:
//   TPrivateKey d; TPublicKey pub; std::string error;
//   P256GenerateKey(d, pub, error);
//   TRawSignature sig; P256Sign(d, Sha256(infoBytes), sig);
//   std::string der = RawSignatureToDer(sig);          // the .sig file
//   P256Verify(pub, Sha256(infoBytes), sig);            // also a TVerifyFn
#include <array>
#include <cstdint>
#include <string>

#include "agent/ReleaseCheck.h"
#include "util/Digest.h"

using TPrivateKey = std::array<uint8_t, 32>;  // the scalar d, big-endian, 0 < d < n

// d * G as an uncompressed point; false when d is 0 or not below n.
bool P256PublicKey(const TPrivateKey& d, TPublicKey& pub);
// 0x04 and coordinates below p that satisfy the curve's equation.
bool P256IsValidPublicKey(const TPublicKey& pub);
// A fresh key pair from the system's random generator; out-of-range draws
// are drawn again. False, with error, when the generator failed.
bool P256GenerateKey(TPrivateKey& d, TPublicKey& pub, std::string& error);

// The signature of a SHA-256 digest with the nonce of RFC 6979 (HMAC-SHA-256
// over d and digest): the same inputs always give the same signature, and no
// weak random generator can leak d. False only for a d out of range.
bool P256Sign(const TPrivateKey& d, const TDigest& digest, TRawSignature& sig);
// The first nonce P256Sign tries for d and digest (known-answer tests).
TPrivateKey P256Nonce(const TPrivateKey& d, const TDigest& digest);
// True when sig (0 < r, s < n) is pub's signature of digest; false for an
// invalid key too.
bool P256Verify(const TPublicKey& pub, const TDigest& digest, const TRawSignature& sig);
