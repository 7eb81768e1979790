#include "tools/pack/PackKeys.h"

#include <cstring>

namespace {

const std::string kOidEcPublicKey("\x06\x07\x2A\x86\x48\xCE\x3D\x02\x01", 9);   // 1.2.840.10045.2.1
const std::string kOidP256("\x06\x08\x2A\x86\x48\xCE\x3D\x03\x01\x07", 10);     // 1.2.840.10045.3.1.7

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Definite lengths in their shortest form only; every read stays inside
// [at, end).
class DerReader {
 public:
  explicit DerReader(const std::string& der) : at_(der.data()), end_(der.data() + der.size()) {}

  bool AtEnd() const { return at_ == end_; }
  bool NextIs(uint8_t tag) const { return at_ != end_ && uint8_t(*at_) == tag; }

  // The content of the next element, which must carry tag.
  bool Next(uint8_t tag, std::string& content) {
    if (end_ - at_ < 2 || uint8_t(at_[0]) != tag) return false;
    const char* p = at_ + 1;
    size_t len = uint8_t(*p++);
    if (len & 0x80) {
      const size_t count = len & 0x7F;
      if (count == 0 || count > 2 || size_t(end_ - p) < count || *p == 0) return false;
      len = 0;
      for (size_t i = 0; i < count; ++i) len = len << 8 | uint8_t(*p++);
      if (len < 0x80) return false;
    }
    if (size_t(end_ - p) < len) return false;
    content.assign(p, len);
    at_ = p + len;
    return true;
  }

 private:
  const char* at_;
  const char* end_;
};

std::string Tlv(uint8_t tag, const std::string& content) {
  std::string out(1, char(tag));
  const size_t n = content.size();
  if (n < 0x80) out += char(n);
  else if (n < 0x100) out += "\x81", out += char(n);
  else out += "\x82", out += char(n >> 8), out += char(n);
  return out + content;
}

std::string PointBytes(const TPublicKey& pub) {
  return std::string(reinterpret_cast<const char*>(pub.data()), pub.size());
}

std::string Algorithm() { return Tlv(0x30, kOidEcPublicKey + kOidP256); }

bool ReadAlgorithm(DerReader& in, std::string& error) {
  std::string alg;
  if (!in.Next(0x30, alg)) return error = "no algorithm identifier", false;
  DerReader a(alg);
  std::string oid;
  if (!a.Next(0x06, oid) || Tlv(0x06, oid) != kOidEcPublicKey) return error = "not an elliptic-curve key", false;
  if (!a.Next(0x06, oid) || Tlv(0x06, oid) != kOidP256 || !a.AtEnd())
    return error = "the key is not on the P-256 curve", false;
  return true;
}

// BIT STRING content: no unused bits, then the uncompressed point.
bool ReadPoint(const std::string& bits, TPublicKey& pub, std::string& error) {
  if (bits.size() == 34 && bits[0] == 0 && (bits[1] == 2 || bits[1] == 3))
    return error = "compressed public keys are not supported", false;
  if (bits.size() != 66 || bits[0] != 0 || bits[1] != 4)
    return error = "the public key is not an uncompressed point", false;
  std::memcpy(pub.data(), bits.data() + 1, pub.size());
  return true;
}

bool Base64Decode(const std::string& text, std::string& out) {
  std::string digits;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') digits += c;
  if (digits.empty() || digits.size() % 4) return false;
  size_t pad = 0;
  while (pad < 2 && digits[digits.size() - 1 - pad] == '=') ++pad;
  out.clear();
  uint32_t n = 0;
  for (size_t i = 0; i < digits.size() - pad; ++i) {
    const char* at = std::strchr(kBase64, digits[i]);
    if (digits[i] == 0 || !at) return false;
    n = n << 6 | uint32_t(at - kBase64);
    if (i % 4 == 3) out += char(n >> 16), out += char(n >> 8), out += char(n), n = 0;
  }
  // The last group's bits beyond its bytes must be zero: one spelling per byte string.
  if (pad == 1) {
    if (n & 3) return false;
    out += char(n >> 10), out += char(n >> 2);
  } else if (pad == 2) {
    if (n & 15) return false;
    out += char(n >> 4);
  }
  return true;
}

size_t FindAtLineStart(const std::string& text, const std::string& what, size_t from) {
  for (size_t at = text.find(what, from); at != std::string::npos; at = text.find(what, at + 1))
    if (at == 0 || text[at - 1] == '\n') return at;
  return std::string::npos;
}

}  // namespace

std::string PemText(const std::string& label, const std::string& der) {
  std::string out = "-----BEGIN " + label + "-----\n", line;
  for (size_t i = 0; i < der.size(); i += 3) {
    const uint32_t n = uint32_t(uint8_t(der[i])) << 16 | (i + 1 < der.size() ? uint8_t(der[i + 1]) << 8 : 0) |
                       (i + 2 < der.size() ? uint8_t(der[i + 2]) : 0);
    line += kBase64[n >> 18];
    line += kBase64[(n >> 12) & 63];
    line += i + 1 < der.size() ? kBase64[(n >> 6) & 63] : '=';
    line += i + 2 < der.size() ? kBase64[n & 63] : '=';
    if (line.size() == 64 || i + 3 >= der.size()) out += line + "\n", line.clear();
  }
  return out + "-----END " + label + "-----\n";
}

bool PemBlock(const std::string& text, const std::string& label, std::string& der, std::string& error) {
  const std::string begin = "-----BEGIN " + label + "-----", end = "-----END " + label + "-----";
  size_t from = FindAtLineStart(text, begin, 0);
  if (from == std::string::npos) return error = "no " + label + " block", false;
  from += begin.size();
  const size_t to = FindAtLineStart(text, end, from);
  if (to == std::string::npos) return error = "the " + label + " block has no end line", false;
  const std::string body = text.substr(from, to - from);
  if (body.find(':') != std::string::npos) return error = "encrypted or annotated PEM blocks are not supported", false;
  if (!Base64Decode(body, der)) return error = "the " + label + " block is not base64", false;
  return true;
}

bool ParsePrivateKeyDer(const std::string& der, bool sec1, TPrivateKey& d, TPublicKey& pub, bool& hasPublic,
                        std::string& error) {
  // PKCS#8 wraps the SEC1 structure in an octet string after the algorithm.
  DerReader outer(der);
  std::string wrapper, ecKey, body, field;
  if (sec1) {
    if (!outer.Next(0x30, body) || !outer.AtEnd()) return error = "not a DER sequence", false;
  } else {
    if (!outer.Next(0x30, wrapper) || !outer.AtEnd()) return error = "not a DER sequence", false;
    DerReader in(wrapper);
    if (!in.Next(0x02, field) || field != std::string(1, '\0')) return error = "unknown key format version", false;
    if (!ReadAlgorithm(in, error)) return false;
    if (!in.Next(0x04, ecKey) || !in.AtEnd()) return error = "no EC private key inside", false;
    DerReader inner(ecKey);
    if (!inner.Next(0x30, body) || !inner.AtEnd()) return error = "no EC private key inside", false;
  }
  DerReader in(body);
  if (!in.Next(0x02, field) || field != "\x01") return error = "unknown EC key version", false;
  std::string scalar;
  if (!in.Next(0x04, scalar) || scalar.empty() || scalar.size() > d.size())
    return error = "the private key is not a 256-bit number", false;
  bool named = false;
  if (in.NextIs(0xA0)) {
    std::string params, oid;
    in.Next(0xA0, params);
    DerReader p(params);
    if (!p.Next(0x06, oid) || Tlv(0x06, oid) != kOidP256 || !p.AtEnd())
      return error = "the key is not on the P-256 curve", false;
    named = true;
  }
  if (sec1 && !named) return error = "the key does not name its curve", false;
  TPublicKey point{};
  const bool withPoint = in.NextIs(0xA1);
  if (withPoint) {
    std::string wrapped, bits;
    in.Next(0xA1, wrapped);
    DerReader w(wrapped);
    if (!w.Next(0x03, bits) || !w.AtEnd()) return error = "the embedded public key is not a bit string", false;
    if (!ReadPoint(bits, point, error)) return false;
  }
  if (!in.AtEnd()) return error = "unexpected data after the key", false;
  // Some writers drop leading zero bytes of the scalar.
  d.fill(0);
  std::memcpy(d.data() + d.size() - scalar.size(), scalar.data(), scalar.size());
  hasPublic = withPoint;
  if (withPoint) pub = point;
  return true;
}

bool ParsePublicKeyDer(const std::string& der, TPublicKey& pub, std::string& error) {
  DerReader outer(der);
  std::string body, bits;
  if (!outer.Next(0x30, body) || !outer.AtEnd()) return error = "not a DER sequence", false;
  DerReader in(body);
  if (!ReadAlgorithm(in, error)) return false;
  if (!in.Next(0x03, bits) || !in.AtEnd()) return error = "no public key bit string", false;
  return ReadPoint(bits, pub, error);
}

std::string PrivateKeyPem(const TPrivateKey& d, const TPublicKey& pub) {
  const std::string ecKey = Tlv(0x30, std::string("\x02\x01\x01", 3) +
                                    Tlv(0x04, std::string(reinterpret_cast<const char*>(d.data()), d.size())) +
                                    Tlv(0xA1, Tlv(0x03, std::string(1, '\0') + PointBytes(pub))));
  return PemText("PRIVATE KEY", Tlv(0x30, std::string("\x02\x01\x00", 3) + Algorithm() + Tlv(0x04, ecKey)));
}

std::string PublicKeyPem(const TPublicKey& pub) {
  return PemText("PUBLIC KEY", Tlv(0x30, Algorithm() + Tlv(0x03, std::string(1, '\0') + PointBytes(pub))));
}

bool ReadPrivateKeyPem(const std::string& text, TPrivateKey& d, TPublicKey& pub, std::string& error) {
  auto has = [&](const char* label) {
    return FindAtLineStart(text, "-----BEGIN " + std::string(label) + "-----", 0) != std::string::npos;
  };
  const bool sec1 = !has("PRIVATE KEY");
  if (sec1 && has("ENCRYPTED PRIVATE KEY")) return error = "encrypted private keys are not supported", false;
  if (sec1 && !has("EC PRIVATE KEY")) return error = "no private key in the file", false;
  std::string der;
  if (!PemBlock(text, sec1 ? "EC PRIVATE KEY" : "PRIVATE KEY", der, error)) return false;
  TPrivateKey scalar;
  TPublicKey stored, derived;
  bool hasPublic = false;
  if (!ParsePrivateKeyDer(der, sec1, scalar, stored, hasPublic, error)) return false;
  if (!P256PublicKey(scalar, derived)) return error = "the private key is out of range", false;
  if (hasPublic && stored != derived)
    return error = "the public key in the file does not belong to its private key", false;
  d = scalar;
  pub = derived;
  return true;
}

bool ReadPublicKeyPem(const std::string& text, TPublicKey& pub, std::string& error) {
  std::string der;
  TPublicKey point;
  if (!PemBlock(text, "PUBLIC KEY", der, error) || !ParsePublicKeyDer(der, point, error)) return false;
  if (!P256IsValidPublicKey(point)) return error = "the public key is not a point on the curve", false;
  pub = point;
  return true;
}
