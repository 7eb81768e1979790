#include "package/UnPack.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "package/ByteSource.h"
#include "package/PackFormat.h"
#include "util/KSUB.h"
#include "util/Paths.h"
#include "util/Text.h"

namespace {

const char* ZLibText(int code) {
  switch (code) {
    case Z_ERRNO: return "file error";
    case Z_STREAM_ERROR: return "stream error";
    case Z_DATA_ERROR: return "data error";
    case Z_MEM_ERROR: return "insufficient memory";
    case Z_BUF_ERROR: return "buffer error";
    case Z_VERSION_ERROR: return "incompatible version";
    default: return "data error";
  }
}

[[noreturn]] void Fail(int code) { throw EZLibError(code, ZLibText(code)); }

bool IsReservedDevice(const std::string& component) {
  // Windows maps these names to devices whatever the extension and trailing blanks.
  std::string base = UpperCaseASCII(LeftOf(component, ".", component));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* d : kDevices)
    if (base == d) return true;
  if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0)) {
    const unsigned char n = base[3];
    // Digits 1..9 and the superscripts 1, 2, 3 of the Latin code pages.
    return (n >= '1' && n <= '9') || n == 0xB9 || n == 0xB2 || n == 0xB3;
  }
  return false;
}

bool IsPlainComponent(const std::string& c) {
  if (c.empty() || c.back() == '.' || c.back() == ' ') return false;
  for (unsigned char ch : c)
    if (ch < 32 || std::string("<>:\"|?*").find(char(ch)) != std::string::npos) return false;
  return !IsReservedDevice(c);
}

uint32_t DateOfHeader(const std::string& header) {
  int64_t v = 0;
  const std::string text = SUB::GetItem(header, 1, "");
  const bool decimal = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  return decimal && ReadInt64(text, v) && v <= 0xFFFFFFFFll ? uint32_t(v) : 0;
}

}  // namespace

TInflater::TInflater() : stream_(new z_stream{}) {
  if (int r = inflateInit(stream_); r != Z_OK) {
    delete stream_;
    throw EZLibError(r, ZLibText(r));
  }
}

TInflater::~TInflater() {
  inflateEnd(stream_);
  delete stream_;
}

std::string_view TInflater::Inflate(std::string_view compressed, YieldProc yield, size_t limit) {
  z_stream& s = *stream_;
  inflateReset(&s);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  s.avail_in = uInt(compressed.size());
  try {
    const size_t first = std::min(limit, std::max<size_t>(256, (compressed.size() + 255) / 256 * 256));
    if (capacity_ < first) {
      buffer_.reset(new char[first]);
      capacity_ = first;
    }
    for (;;) {
      s.next_out = reinterpret_cast<Bytef*>(buffer_.get() + s.total_out);
      s.avail_out = uInt(capacity_ - s.total_out);
      const int r = inflate(&s, Z_NO_FLUSH);
      if (r == Z_STREAM_END) break;
      if (r == Z_NEED_DICT) Fail(Z_DATA_ERROR);  // packages carry no dictionaries
      if (r < 0) Fail(r);
      if (s.avail_out > 0) continue;  // input ran out first; the next call says so
      if (capacity_ >= limit) Fail(Z_MEM_ERROR);
      if (yield) yield();
      // Doubling keeps the copies few; fixed steps cost far more on large blocks.
      const size_t grown = std::min(limit, capacity_ * 2);
      std::unique_ptr<char[]> bigger(new char[grown]);
      std::memcpy(bigger.get(), buffer_.get(), s.total_out);
      buffer_.swap(bigger);
      capacity_ = grown;
    }
  } catch (const std::bad_alloc&) {
    Fail(Z_MEM_ERROR);
  }
  return std::string_view(buffer_.get(), s.total_out);
}

void TInflater::Begin() { inflateReset(stream_); }

size_t TInflater::Next(std::string_view& in, char* out, size_t room, bool& ended) {
  z_stream& s = *stream_;
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  s.avail_in = uInt(in.size());
  s.next_out = reinterpret_cast<Bytef*>(out);
  s.avail_out = uInt(room);
  const int r = inflate(&s, Z_NO_FLUSH);
  in.remove_prefix(in.size() - s.avail_in);
  ended = r == Z_STREAM_END;
  if (r == Z_NEED_DICT) Fail(Z_DATA_ERROR);  // packages carry no dictionaries
  // No progress for want of input is the caller's to judge.
  if (r < 0 && r != Z_BUF_ERROR) Fail(r);
  return room - s.avail_out;
}

std::string InflateBlock(const std::string& compressed, YieldProc yield, size_t limit) {
  TInflater inflater;
  return std::string(inflater.Inflate(compressed, yield, limit));
}

std::string RecordTargetPath(const std::string& destination, const std::string& name, LeadBytePredicate isLead) {
  // The checks read a copy in which every double-byte character is "__": its
  // second byte may be a backslash or a "|" and is neither.
  std::string shape = name;
  for (size_t i = 0; isLead && i < shape.size(); ++i) {
    if (!isLead((unsigned char)shape[i])) continue;
    if (i + 1 >= shape.size() || shape[i + 1] == '\0') return "";  // a character cut in half
    shape[i] = shape[i + 1] = '_';
    ++i;
  }
  std::string path = destination;
  size_t start = 0;
  for (;;) {
    const size_t sep = shape.find_first_of("\\/", start);
    const size_t n = sep == std::string::npos ? std::string::npos : sep - start;
    if (!IsPlainComponent(shape.substr(start, n))) return "";
    path += "\\" + name.substr(start, n);
    if (sep == std::string::npos) return path;
    start = sep + 1;
  }
}

std::string EngineOfHeader(const std::string& header) {
  if (header.find('*') == std::string::npos) return "";
  const std::string name = SUB::GetItem(header, 0, "");
  return name.find('*') != std::string::npos ? name : header;
}

namespace {

constexpr uint32_t kReadPiece = 65536;     // read from the volume at a time
constexpr size_t kOutPiece = 256 * 1024;   // inflated at a time

// One record as its content arrives: the header up to the first NUL, then the
// data straight into its file.
class TRecordOutput {
 public:
  TRecordOutput(TExtractRun& run, TExtractSink& sink, const std::string& home) : run_(run), sink_(sink), home_(home) {}

  // False: the walk stops with outcome and detail.
  bool Take(std::string_view piece) {
    if (state_ == kHeader) {
      const size_t nul = piece.find('\0');
      const size_t n = nul == std::string_view::npos ? piece.size() : nul;
      if (header_.size() + n > kMaxRecordHeader) return Stop(TVolumeOutcome::Damaged, "record header is too long");
      header_.append(piece.data(), n);
      if (nul == std::string_view::npos) return true;
      piece.remove_prefix(nul + 1);
      if (!Open()) return false;
    }
    if (state_ == kData && !piece.empty() && !sink_.AppendData(piece)) {
      state_ = kIgnore;  // the sink has closed the file
      return Stop(TVolumeOutcome::WriteFailed, target_);
    }
    return true;
  }
  // The content ended. Without a NUL there was no header: nothing was written.
  void Finish() {
    if (state_ == kData) sink_.EndFile(date_);
    state_ = kIgnore;
  }
  // The content broke off part-way.
  void Abandon() {
    if (state_ == kData) sink_.AbandonFile();
    state_ = kIgnore;
  }

  TVolumeOutcome outcome = TVolumeOutcome::Done;
  std::string detail;

 private:
  enum State { kHeader, kData, kIgnore };

  bool Stop(TVolumeOutcome o, const std::string& text) {
    outcome = o;
    detail = text;
    return false;
  }

  bool Open() {
    state_ = kIgnore;
    if (header_.empty()) return true;  // no header: nothing to write
    const std::string engine = EngineOfHeader(header_);
    std::string name = SUB::GetItem(header_, 0, "");
    name = LeftOf(name, "*", name);
    const std::string target = RecordTargetPath(run_.Destination, name);
    if (target.empty() || !StartsWithCI(sink_.FullPath(target), home_)) return Stop(TVolumeOutcome::UnsafeName, name);
    if (!engine.empty()) run_.Engine = engine;
    date_ = DateOfHeader(header_);

    const std::string folder = ExtractFileDir(target);
    if (folder.size() > run_.Destination.size() && folder != run_.LastFolder) {
      sink_.ForceFolder(folder);
      run_.LastFolder = folder;
    }
    // A file this run did not make is someone else's: the run must not go on
    // to start an engine from a folder whose files it cannot vouch for.
    target_ = target;
    const bool fresh = run_.Made.insert(UpperCaseASCII(target)).second;
    if (!sink_.BeginFile(target, fresh)) return Stop(TVolumeOutcome::WriteFailed, target);
    if (fresh) sink_.FileStarted();
    state_ = kData;
    return true;
  }

  TExtractRun& run_;
  TExtractSink& sink_;
  const std::string& home_;
  State state_ = kHeader;
  std::string header_;
  std::string target_;
  uint32_t date_ = 0;
};

// Reads the next piece of the block into buf; false when the volume ends early.
bool ReadPiece(const ByteSource& file, const TBlockRef& block, uint32_t& done, char* buf, std::string_view& piece,
               YieldProc yield) {
  const uint32_t n = std::min(kReadPiece, block.DataSize() - done);
  if (file.ReadAt(block.DataPos + done, buf, n) != n) return false;
  done += n;
  piece = std::string_view(buf, n);
  if (yield) yield();
  return true;
}

}  // namespace

TVolumeOutcome ExtractBlocks(const ByteSource& file, int64_t pos, int64_t limit, TExtractRun& run,
                             TExtractSink& sink, std::string& detail) {
  const std::string home = SetTrailingBackslash(sink.FullPath(run.Destination), true);
  // Fixed for the whole walk: memory does not follow the blocks.
  std::unique_ptr<char[]> in(new char[kReadPiece]);
  std::unique_ptr<char[]> out(new char[kOutPiece]);
  while (pos < limit) {
    if (run.Yield) run.Yield();
    TBlockRef block;
    // The format's lengths are signed 32-bit: the most negative one has no size.
    if (!ReadBlockAt(file, pos, limit, block) || block.Length == INT32_MIN) {
      detail = "block at " + IntToText(pos) + " reaches beyond the end of the volume";
      return TVolumeOutcome::Damaged;
    }
    const int64_t blockPos = pos;
    pos = block.Next();
    ++run.BlockCounter;
    if (run.BlockCounter == run.HeaderCount) run.DataStart = pos;
    if (run.BlockCounter <= run.HeaderCount) continue;  // header strings

    TRecordOutput record(run, sink, home);
    uint32_t done = 0;
    std::string_view piece;
    bool broken = false;
    std::string why;  // a damaged block's fault
    try {
      if (block.Length <= 0) {
        while (!broken && done < block.DataSize()) {
          if (!ReadPiece(file, block, done, in.get(), piece, run.Yield)) why = "cannot be read";
          broken = !why.empty() || !record.Take(piece);
        }
      } else {
        run.Inflater.Begin();
        for (bool ended = false; !broken && !ended;) {
          if (piece.empty() && done < block.DataSize() && !ReadPiece(file, block, done, in.get(), piece, run.Yield)) {
            why = "cannot be read";
            broken = true;
            break;
          }
          const size_t n = run.Inflater.Next(piece, out.get(), kOutPiece, ended);
          if (n > 0 && !record.Take(std::string_view(out.get(), n))) broken = true;
          // The stream wants more than the block holds.
          if (!broken && !ended && n == 0 && piece.empty() && done == block.DataSize()) Fail(Z_BUF_ERROR);
        }
      }
    } catch (const EZLibError& e) {
      why = e.what();
      broken = true;
    }
    if (!broken) {
      record.Finish();
      continue;
    }
    record.Abandon();
    if (record.outcome == TVolumeOutcome::UnsafeName || record.outcome == TVolumeOutcome::WriteFailed) {
      detail = record.detail;
      return record.outcome;
    }
    detail = "block at " + IntToText(blockPos) + ": " + (why.empty() ? record.detail : why);
    return TVolumeOutcome::Damaged;
  }
  return TVolumeOutcome::Done;
}
