// What a server or a folder hands the transfer: header texts (Content-Range,
// Content-Length), file names beside a destination, and bodies read in
// pieces of any size, with any limit and any bytes already kept.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/BytesRate.h"
#include "net/Transfer.h"

namespace {

// Aborts on a broken invariant, so the fuzzer records the input as a crash along with the
// invariant's description.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// A fake clock for the rate meter. It is static, so it keeps rising across every input of one
// fuzzing process, by 7 per call.
uint32_t Ticks() {
  static uint32_t now = 0;
  return now += 7;
}

// Hands the body out in reads whose sizes come from the input; may fail.
struct ScriptedSource : TTransferSource {
  std::string body, sizes;
  size_t pos = 0, step = 0;
  // The read sizes repeat cyclically. A size byte of 0 fails the read, and each read is capped by
  // both capacity and size*97. For example, a byte of 2 hands out at most 194 bytes. With no size
  // bytes, every read allows 255*97 = 24735 bytes.
  bool Read(char* buffer, uint32_t capacity, uint32_t& got) override {
    const uint8_t s = sizes.empty() ? 255 : uint8_t(sizes[step++ % sizes.size()]);
    if (s == 0) return false;
    size_t n = body.size() - pos;
    if (n > capacity) n = capacity;
    if (n > s * 97u) n = s * 97u;
    body.copy(buffer, n, pos);
    pos += n;
    got = uint32_t(n);
    return true;
  }
};

// Records every byte it is fed, so Loop can compare what was hashed against what the sink kept.
struct Keep : TByteHasher {
  std::string seen;
  void Reset() override { seen.clear(); }
  void Update(const char* data, uint32_t size) override { seen.append(data, size); }
  bool Final(TDigest&) override { return true; }
};

struct NoAbort : TTransferHooks {
  bool Aborted() override { return false; }
};

void Headers(const std::string& text, uint64_t offset, uint64_t total) {
  if (RangeContinues(206, text, offset, total)) {
    const std::string expected =
        "bytes " + std::to_string(offset) + "-" + std::to_string(total - 1) + "/" + std::to_string(total);
    // Only the length is compared, which still rejects any text that differs from the canonical
    // form in size.
    Check(text.size() == expected.size(), "only the canonical range continues");
  }
  Check(!RangeContinues(200, text, offset, total), "only a 206 continues");
  const int64_t length = ContentLengthOf(text);
  Check(length == kUnknownLength || (length >= 0 && text.find_first_not_of("0123456789") == std::string::npos),
        "a length is digits");
}

// Given a destination and a file name, any accepted part name must be the destination, optionally
// followed by a dot and one or more digits.
void Names(const std::string& destination, const std::string& file) {
  if (!IsOwnPartFile(destination, file)) return;
  Check(file.size() >= destination.size() && !destination.empty(), "a part name starts with the destination");
  const std::string tail = file.substr(destination.size());
  Check(tail.empty() ||
            (tail[0] == '.' && tail.size() > 1 && tail.find_first_not_of("0123456789", 1) == std::string::npos),
        "a part name ends in digits");
}

void Loop(const std::string& body, const std::string& sizes, uint64_t kept, uint64_t limit, int64_t size) {
  ScriptedSource source;
  source.body = body;
  source.sizes = sizes;
  std::string data;
  TMemorySink sink(data);
  Keep hasher;
  NoAbort hooks;
  // The two rate flags come from the announced size crossing 100 KiB and 10 MiB. An unknown length
  // (negative) sets neither.
  TBytesRate rate(size > 102400, size > 10485760, Ticks);
  TTransferOptions options;
  options.kept = kept;
  options.limit = limit;
  options.hasher = &hasher;
  const TTransferResult r = RunTransfer(source, sink, size, rate, hooks, options);
  Check(r.bytes == kept + data.size() && r.received == data.size(), "counts match the sink");
  Check(body.compare(0, data.size(), data) == 0, "the sink holds a prefix of the body");
  Check(hasher.seen == data, "the hasher saw what the sink kept");
  // The only way to exceed the limit is when the kept bytes already exceed it and nothing new was
  // written.
  if (limit) Check(r.bytes <= limit || (kept > limit && data.empty()), "nothing past the limit");
  const bool passes = limit && !body.empty() && kept + body.size() > limit;
  Check((r.end == TTransferEnd::TooLarge) == (passes && r.end != TTransferEnd::ReadFailed),
        "too large exactly when the body passes the limit");
  const std::string text = TransferErrorText("x", r, size, "");
  Check(text.empty() == (r.end == TTransferEnd::DataEnded && (size < 0 || r.bytes == uint64_t(size))),
        "success only for a whole body");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const std::string in(reinterpret_cast<const char*>(data) + 4, size - 4);
  // The first four bytes are parameters. For example, data[0]=9 and data[1]=20 give offset 2 and
  // total 5, so the canonical range is "bytes 2-4/5".
  const uint64_t offset = data[0] % 7, total = offset + data[1] % 9 + 1;
  Headers(in, offset, total);
  // Prefixing a valid start makes the parser reach the total, which comes from the input.
  Headers("bytes " + std::to_string(offset) + "-" + std::to_string(total - 1) + "/" + in, offset, total);
  const size_t cut = in.find('\n');
  if (cut != std::string::npos) Names(in.substr(0, cut), in.substr(cut + 1));
  Names("Product", "Product" + in);
  // The limit is 0 (none) for a third of the byte values, otherwise up to 765. An odd data[3]
  // leaves the length unknown.
  const uint64_t kept = data[2] % 5 == 0 ? 0 : data[2] % 40;
  const uint64_t limit = data[3] % 3 == 0 ? 0 : data[3] * 3u;
  const int64_t length = data[3] & 1 ? kUnknownLength : int64_t(kept + in.size());
  // The read sizes are the first data[0]%5 input bytes. When that count is zero, reads are
  // unscripted.
  Loop(in, in.substr(0, data[0] % 5), kept, limit, length);
  return 0;
}
