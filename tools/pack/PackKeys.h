#pragma once
// Release key files, in the PEM forms the common command-line tools write and
// read, so that a vendor can make, inspect or convert keys with either:
//   private  "PRIVATE KEY" (PKCS#8 of an EC key on P-256, public key inside);
//            read also: "EC PRIVATE KEY" (SEC1), alone or after "EC PARAMETERS";
//   public   "PUBLIC KEY" (SubjectPublicKeyInfo, uncompressed point).
// Readers are strict: one named curve (P-256), minimal DER, no trailing
// bytes, no encrypted keys; a private key's embedded public key must match.
#include <string>

#include "agent/ReleaseCheck.h"
#include "tools/pack/P256.h"

std::string PrivateKeyPem(const TPrivateKey& d, const TPublicKey& pub);
std::string PublicKeyPem(const TPublicKey& pub);

// False with error (one line, no file name) for anything else.
bool ReadPrivateKeyPem(const std::string& text, TPrivateKey& d, TPublicKey& pub, std::string& error);
bool ReadPublicKeyPem(const std::string& text, TPublicKey& pub, std::string& error);

// der in base64 lines of 64 between BEGIN and END lines of label.
std::string PemText(const std::string& label, const std::string& der);

// The layers under the readers, for tests and fuzzing: they check structure
// only and never compute on the curve.
//   the DER of the first block labelled label (false: none, or not base64);
bool PemBlock(const std::string& text, const std::string& label, std::string& der, std::string& error);
//   the scalar and, when the key holds one (hasPublic), the public point of a
//   PKCS#8 (sec1 false) or SEC1 (sec1 true) private key;
bool ParsePrivateKeyDer(const std::string& der, bool sec1, TPrivateKey& d, TPublicKey& pub, bool& hasPublic,
                        std::string& error);
//   the point of a SubjectPublicKeyInfo.
bool ParsePublicKeyDer(const std::string& der, TPublicKey& pub, std::string& error);
