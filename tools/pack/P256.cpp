#include "tools/pack/P256.h"

#include <cstring>

#include "tools/pack/Sha256.h"
#include "tools/pack/SystemRandom.h"

namespace {

// 256-bit numbers as eight 32-bit limbs, least significant first: plain
// 64-bit products, the same on the 32-bit Windows build and on hosts.
using Limbs = std::array<uint32_t, 8>;

Limbs FromBytes(const uint8_t* be) {
  Limbs r;
  for (int i = 0; i < 8; ++i)
    r[i] = uint32_t(be[31 - 4 * i]) | uint32_t(be[30 - 4 * i]) << 8 | uint32_t(be[29 - 4 * i]) << 16 |
           uint32_t(be[28 - 4 * i]) << 24;
  return r;
}

void ToBytes(const Limbs& a, uint8_t* be) {
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j) be[31 - 4 * i - j] = uint8_t(a[i] >> (8 * j));
}

Limbs FromHex(const char* hex) {
  uint8_t be[32];
  for (int i = 0; i < 32; ++i) {
    auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
    be[i] = uint8_t(digit(hex[2 * i]) << 4 | digit(hex[2 * i + 1]));
  }
  return FromBytes(be);
}

uint32_t AddRaw(Limbs& r, const Limbs& a, const Limbs& b) {
  uint64_t carry = 0;
  for (int i = 0; i < 8; ++i) {
    carry += uint64_t(a[i]) + b[i];
    r[i] = uint32_t(carry);
    carry >>= 32;
  }
  return uint32_t(carry);
}

uint32_t SubRaw(Limbs& r, const Limbs& a, const Limbs& b) {
  uint64_t borrow = 0;
  for (int i = 0; i < 8; ++i) {
    const uint64_t d = uint64_t(a[i]) - b[i] - borrow;
    r[i] = uint32_t(d);
    borrow = (d >> 32) & 1;
  }
  return uint32_t(borrow);
}

// r = take ? a : b, by masking instead of branching.
void Select(Limbs& r, uint32_t take, const Limbs& a, const Limbs& b) {
  const uint32_t mask = 0u - take;
  for (int i = 0; i < 8; ++i) r[i] = (a[i] & mask) | (b[i] & ~mask);
}

uint32_t IsZero(const Limbs& a) {
  uint32_t any = 0;
  for (uint32_t v : a) any |= v;
  return 1 ^ ((any | (0u - any)) >> 31);
}

bool Below(const Limbs& a, const Limbs& m) {
  Limbs t;
  return SubRaw(t, a, m);
}

// Arithmetic modulo an odd m in Montgomery form (a * 2^256 mod m); inputs
// and results are below m.
struct Modulus {
  Limbs m, one, rr;   // m, 2^256 mod m, 2^512 mod m
  uint32_t negInv;    // -1/m mod 2^32

  explicit Modulus(const char* hex) : m(FromHex(hex)) {
    uint32_t inv = 1;
    for (int i = 0; i < 5; ++i) inv *= 2 - m[0] * inv;  // Newton: each step doubles the correct bits
    negInv = 0u - inv;
    Limbs r{};
    r[0] = 1;
    for (int i = 0; i < 512; ++i) {
      Add(r, r, r);
      if (i == 255) one = r;
    }
    rr = r;
  }

  void Add(Limbs& r, const Limbs& a, const Limbs& b) const {
    Limbs sum, reduced;
    const uint32_t carry = AddRaw(sum, a, b);
    const uint32_t borrow = SubRaw(reduced, sum, m);
    Select(r, carry | (borrow ^ 1), reduced, sum);
  }

  void Sub(Limbs& r, const Limbs& a, const Limbs& b) const {
    Limbs diff, back;
    const uint32_t borrow = SubRaw(diff, a, b);
    Select(back, borrow, m, Limbs{});
    AddRaw(r, diff, back);
  }

  // a * b / 2^256 mod m (word-by-word Montgomery reduction).
  void Mul(Limbs& r, const Limbs& a, const Limbs& b) const {
    uint32_t t[10] = {};
    for (int i = 0; i < 8; ++i) {
      uint64_t carry = 0;
      for (int j = 0; j < 8; ++j) {
        const uint64_t s = uint64_t(t[j]) + uint64_t(a[j]) * b[i] + carry;
        t[j] = uint32_t(s);
        carry = s >> 32;
      }
      uint64_t s = uint64_t(t[8]) + carry;
      t[8] = uint32_t(s);
      t[9] = uint32_t(s >> 32);
      const uint32_t q = t[0] * negInv;
      carry = (uint64_t(t[0]) + uint64_t(q) * m[0]) >> 32;
      for (int j = 1; j < 8; ++j) {
        s = uint64_t(t[j]) + uint64_t(q) * m[j] + carry;
        t[j - 1] = uint32_t(s);
        carry = s >> 32;
      }
      s = uint64_t(t[8]) + carry;
      t[7] = uint32_t(s);
      t[8] = t[9] + uint32_t(s >> 32);
    }
    Limbs low, reduced;
    std::memcpy(low.data(), t, sizeof low);
    const uint32_t borrow = SubRaw(reduced, low, m);
    Select(r, t[8] | (borrow ^ 1), reduced, low);
  }

  Limbs ToMont(const Limbs& a) const {
    Limbs r;
    Mul(r, a, rr);
    return r;
  }
  Limbs FromMont(const Limbs& a) const {
    Limbs r, plain{};
    plain[0] = 1;
    Mul(r, a, plain);
    return r;
  }
  // a^(m - 2) = 1/a (0 for 0); the exponent is public, a is not.
  Limbs Inverse(const Limbs& a) const {
    Limbs e, two{};
    two[0] = 2;
    SubRaw(e, m, two);
    Limbs r = one;
    for (int i = 255; i >= 0; --i) {
      Mul(r, r, r);
      if ((e[i / 32] >> (i % 32)) & 1) Mul(r, r, a);
    }
    return r;
  }
};

const Modulus& Field() {
  static const Modulus p("FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF");
  return p;
}
const Modulus& Order() {
  static const Modulus n("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
  return n;
}
const Limbs& CurveB() {  // in Montgomery form
  static const Limbs b = Field().ToMont(FromHex("5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B"));
  return b;
}

// Projective point (X : Y : Z), coordinates in Montgomery form; Z = 0 is the
// point at infinity.
struct Point {
  Limbs x, y, z;
};

Point Infinity() { return {Limbs{}, Field().one, Limbs{}}; }

Point Generator() {
  const Modulus& f = Field();
  return {f.ToMont(FromHex("6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296")),
          f.ToMont(FromHex("4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5")), f.one};
}

// Complete addition for a = -3 (Renes, Costello and Batina, 2016, algorithm
// 4): correct for every pair of points, doubling and infinity included.
Point Add(const Point& p, const Point& q) {
  const Modulus& f = Field();
  const Limbs& b = CurveB();
  Limbs t0, t1, t2, t3, t4, x3, y3, z3;
  f.Mul(t0, p.x, q.x);
  f.Mul(t1, p.y, q.y);
  f.Mul(t2, p.z, q.z);
  f.Add(t3, p.x, p.y);
  f.Add(t4, q.x, q.y);
  f.Mul(t3, t3, t4);
  f.Add(t4, t0, t1);
  f.Sub(t3, t3, t4);
  f.Add(t4, p.y, p.z);
  f.Add(x3, q.y, q.z);
  f.Mul(t4, t4, x3);
  f.Add(x3, t1, t2);
  f.Sub(t4, t4, x3);
  f.Add(x3, p.x, p.z);
  f.Add(y3, q.x, q.z);
  f.Mul(x3, x3, y3);
  f.Add(y3, t0, t2);
  f.Sub(y3, x3, y3);
  f.Mul(z3, b, t2);
  f.Sub(x3, y3, z3);
  f.Add(z3, x3, x3);
  f.Add(x3, x3, z3);
  f.Sub(z3, t1, x3);
  f.Add(x3, t1, x3);
  f.Mul(y3, b, y3);
  f.Add(t1, t2, t2);
  f.Add(t2, t1, t2);
  f.Sub(y3, y3, t2);
  f.Sub(y3, y3, t0);
  f.Add(t1, y3, y3);
  f.Add(y3, t1, y3);
  f.Add(t1, t0, t0);
  f.Add(t0, t1, t0);
  f.Sub(t0, t0, t2);
  f.Mul(t1, t4, y3);
  f.Mul(t2, t0, y3);
  f.Mul(y3, x3, z3);
  f.Add(y3, y3, t2);
  f.Mul(x3, t3, x3);
  f.Sub(x3, x3, t1);
  f.Mul(z3, t4, z3);
  f.Mul(t1, t3, t0);
  f.Add(z3, z3, t1);
  return {x3, y3, z3};
}

// k * p over all 256 bits of k, adding at every step and keeping the sum only
// where k has a one.
Point Multiply(const Point& p, const Limbs& k) {
  Point r = Infinity();
  for (int i = 255; i >= 0; --i) {
    r = Add(r, r);
    const Point sum = Add(r, p);
    const uint32_t bit = (k[i / 32] >> (i % 32)) & 1;
    Select(r.x, bit, sum.x, r.x);
    Select(r.y, bit, sum.y, r.y);
    Select(r.z, bit, sum.z, r.z);
  }
  return r;
}

// Plain affine coordinates; false for the point at infinity.
bool ToAffine(const Point& p, Limbs& x, Limbs& y) {
  const Modulus& f = Field();
  if (IsZero(p.z)) return false;
  const Limbs zInv = f.Inverse(p.z);
  Limbs t;
  f.Mul(t, p.x, zInv);
  x = f.FromMont(t);
  f.Mul(t, p.y, zInv);
  y = f.FromMont(t);
  return true;
}

bool ImportPoint(const TPublicKey& pub, Point& point) {
  const Modulus& f = Field();
  if (pub[0] != 0x04) return false;
  const Limbs x = FromBytes(pub.data() + 1), y = FromBytes(pub.data() + 33);
  if (!Below(x, f.m) || !Below(y, f.m)) return false;
  // y^2 = x^3 - 3x + b
  const Limbs mx = f.ToMont(x), my = f.ToMont(y);
  Limbs lhs, rhs, t;
  f.Mul(lhs, my, my);
  f.Mul(rhs, mx, mx);
  f.Mul(rhs, rhs, mx);
  f.Add(t, mx, mx);
  f.Add(t, t, mx);
  f.Sub(rhs, rhs, t);
  f.Add(rhs, rhs, CurveB());
  if (lhs != rhs) return false;
  point = {mx, my, f.one};
  return true;
}

// A digest as a number below n (it is below 2^256 < 2n).
Limbs DigestScalar(const TDigest& digest) {
  const Limbs e = FromBytes(digest.data());
  Limbs reduced;
  const uint32_t borrow = SubRaw(reduced, e, Order().m);
  Limbs r;
  Select(r, borrow, e, reduced);
  return r;
}

bool InRange(const Limbs& k) { return !IsZero(k) && Below(k, Order().m); }

void Wipe(void* p, size_t n) {
  volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
  while (n--) *b++ = 0;
}

// The HMAC-SHA-256 generator of RFC 6979, section 3.2, for a 256-bit order.
class NonceStream {
 public:
  NonceStream(const TPrivateKey& d, const TDigest& digest) {
    uint8_t reduced[32];
    ToBytes(DigestScalar(digest), reduced);
    std::string seed(reinterpret_cast<const char*>(d.data()), d.size());
    seed.append(reinterpret_cast<const char*>(reduced), sizeof reduced);
    v_.fill(0x01);
    k_.fill(0x00);
    k_ = Hmac(k_, V() + '\x00' + seed);
    v_ = Hmac(k_, V());
    k_ = Hmac(k_, V() + '\x01' + seed);
    v_ = Hmac(k_, V());
    Wipe(&seed[0], seed.size());
  }
  ~NonceStream() {
    Wipe(k_.data(), k_.size());
    Wipe(v_.data(), v_.size());
  }

  // The next candidate in 1..n-1.
  Limbs Next() {
    for (;;) {
      if (drawn_) {
        k_ = Hmac(k_, V() + '\x00');
        v_ = Hmac(k_, V());
      }
      drawn_ = true;
      v_ = Hmac(k_, V());
      const Limbs k = FromBytes(v_.data());
      if (InRange(k)) return k;
    }
  }

 private:
  std::string V() const { return std::string(reinterpret_cast<const char*>(v_.data()), v_.size()); }
  static TDigest Hmac(const TDigest& key, const std::string& message) {
    return HmacSha256(key.data(), key.size(), message);
  }

  TDigest v_, k_;
  bool drawn_ = false;
};

}  // namespace

bool P256PublicKey(const TPrivateKey& d, TPublicKey& pub) {
  Limbs k = FromBytes(d.data()), x, y;
  const bool ok = InRange(k) && ToAffine(Multiply(Generator(), k), x, y);
  Wipe(k.data(), sizeof k);
  if (!ok) return false;
  pub[0] = 0x04;
  ToBytes(x, pub.data() + 1);
  ToBytes(y, pub.data() + 33);
  return true;
}

bool P256IsValidPublicKey(const TPublicKey& pub) {
  Point unused;
  return ImportPoint(pub, unused);
}

bool P256GenerateKey(TPrivateKey& d, TPublicKey& pub, std::string& error) {
  // A draw falls outside 1..n-1 with a chance of about 2^-32.
  for (int attempt = 0; attempt < 64; ++attempt) {
    if (!SystemRandom(d.data(), d.size())) {
      error = "the system's random generator failed";
      return false;
    }
    if (P256PublicKey(d, pub)) return true;
  }
  error = "the system's random generator gives no usable key";
  return false;
}

TPrivateKey P256Nonce(const TPrivateKey& d, const TDigest& digest) {
  NonceStream stream(d, digest);
  TPrivateKey k;
  ToBytes(stream.Next(), k.data());
  return k;
}

bool P256Sign(const TPrivateKey& d, const TDigest& digest, TRawSignature& sig) {
  const Modulus& n = Order();
  Limbs key = FromBytes(d.data());
  if (!InRange(key)) return false;
  const Limbs e = n.ToMont(DigestScalar(digest));
  Limbs keyMont = n.ToMont(key), r, s, x, y, k, t;
  NonceStream nonces(d, digest);
  for (;;) {
    k = nonces.Next();
    if (!ToAffine(Multiply(Generator(), k), x, y)) continue;  // cannot happen for 0 < k < n
    // r = x mod n; x < p < 2n
    const uint32_t borrow = SubRaw(t, x, n.m);
    Select(r, borrow, x, t);
    if (IsZero(r)) continue;
    // s = (e + r d) / k mod n
    n.Mul(t, n.ToMont(r), keyMont);
    n.Add(t, t, e);
    n.Mul(s, n.Inverse(n.ToMont(k)), t);
    s = n.FromMont(s);
    if (!IsZero(s)) break;
  }
  ToBytes(r, sig.data());
  ToBytes(s, sig.data() + 32);
  Wipe(key.data(), sizeof key);
  Wipe(keyMont.data(), sizeof keyMont);
  Wipe(k.data(), sizeof k);
  Wipe(t.data(), sizeof t);
  return true;
}

bool P256Verify(const TPublicKey& pub, const TDigest& digest, const TRawSignature& sig) {
  const Modulus& n = Order();
  Point q;
  const Limbs r = FromBytes(sig.data()), s = FromBytes(sig.data() + 32);
  if (!InRange(r) || !InRange(s) || !ImportPoint(pub, q)) return false;
  // u1 = e / s, u2 = r / s; the signature holds when x(u1 G + u2 Q) = r mod n.
  const Limbs w = n.Inverse(n.ToMont(s));
  Limbs u1, u2, x, y, t;
  n.Mul(u1, n.ToMont(DigestScalar(digest)), w);
  n.Mul(u2, n.ToMont(r), w);
  if (!ToAffine(Add(Multiply(Generator(), n.FromMont(u1)), Multiply(q, n.FromMont(u2))), x, y)) return false;
  const uint32_t borrow = SubRaw(t, x, n.m);
  Select(x, borrow, x, t);
  return x == r;
}
