#pragma once
// Unpacking the blocks of a package volume. The walk, the inflating and the
// checks on every record name are portable; the platform supplies file access
// (TExtractSink) and the volume/disk handling around it.
#include <cstdint>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "package/LeadBytes.h"

class ByteSource;
struct z_stream_s;
using z_stream = z_stream_s;

// A zlib failure; the message is zlib's short text for the code.
// Holds its text itself rather than deriving from the library's runtime_error,
// whose text type would bring a second string implementation into the stub.
class EZLibError : public std::exception {
 public:
  EZLibError(int code, const std::string& text) : text_(text), code_(code) {}
  const char* what() const noexcept override { return text_.c_str(); }
  int Code() const { return code_; }

 private:
  std::string text_;
  int code_;
};


// Serves the window messages of the thread during long work; may be null.
using YieldProc = void (*)();

// InflateBlock's bound on what it holds in memory. The extraction itself
// streams and has no such bound.
constexpr uint32_t kMaxBlockBytes = 64u << 20;

// A record's header ("|name|date|" up to the first NUL) longer than this marks
// a damaged package: names are bounded by the system's path length.
constexpr size_t kMaxRecordHeader = 32768;

// Inflates zlib streams, either whole into one output buffer kept from stream
// to stream (Inflate), or piece by piece into the caller's fixed buffer
// (Begin/Next), so that memory does not follow the stream's size.
class TInflater {
 public:
  TInflater();
  ~TInflater();
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;

  // The content of one zlib stream, valid until the next call. The buffer
  // doubles as needed, yield runs before each growth, and growth past limit
  // throws like a zlib memory failure. Throws EZLibError.
  std::string_view Inflate(std::string_view compressed, YieldProc yield = nullptr, size_t limit = kMaxBlockBytes);

  // Starts a new stream for Next.
  void Begin();
  // Inflates what it can of in (which it advances) into out[0, room) and
  // returns the count; ended once the stream is complete. No output with
  // in empty means more input is needed. Throws EZLibError.
  size_t Next(std::string_view& in, char* out, size_t room, bool& ended);

 private:
  z_stream* stream_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
};

// The content of one zlib stream, as TInflater gives it.
std::string InflateBlock(const std::string& compressed, YieldProc yield = nullptr,
                         size_t limit = kMaxBlockBytes);

// destination + "\" + name with "/" read as "\", or empty when the name is not
// a plain relative path: absolute, UNC, drive or stream (":"), an empty, "." or
// ".." component, a component ending in a dot or blank, a reserved device name
// (CON, NUL, COM1, LPT1... also with an extension), or bytes no file name holds.
// isLead tells the lead bytes of the code page the name is in (the system's by
// default): the byte after a lead byte belongs to its character, whatever it is.
std::string RecordTargetPath(const std::string& destination, const std::string& name,
                             LeadBytePredicate isLead = SystemLeadByte);

// The engine entry of a record header, or empty: the name when it carries the
// mark "*", the whole header when only another item does.
std::string EngineOfHeader(const std::string& header);

// File access for the block walk; the platform's implementation also reports
// its own write failures to the user. One file is open at a time.
class TExtractSink {
 public:
  virtual bool ForceFolder(const std::string& folder) = 0;
  // Opens the file for a record's data. fresh: the first record of this name
  // in the run, which makes the file and fails when one is there already (it
  // is not ours); otherwise the data is appended to what earlier records of
  // the name wrote. False once the failure was reported.
  virtual bool BeginFile(const std::string& path, bool fresh) = 0;
  // Appends to the open file. On failure the sink reports it, closes the file
  // (keeping what was written) and returns false.
  virtual bool AppendData(std::string_view data) = 0;
  // Closes the open file and dates it; fatDate 0 leaves the date.
  virtual void EndFile(uint32_t fatDate) = 0;
  // Closes the open file and takes the record's data back out: a file the
  // record created is removed, an earlier record's file is cut back to the
  // length it had.
  virtual void AbandonFile() = 0;
  // The system's canonical form of a path, compared against the destination's.
  virtual std::string FullPath(const std::string& path) = 0;
  virtual void FileStarted() = 0;  // one progress step per new file

 protected:
  ~TExtractSink() = default;
};

// State of one extraction across its volumes.
struct TExtractRun {
  std::string Destination;  // without trailing backslash
  uint32_t HeaderCount = 2;
  uint32_t BlockCounter = 0;
  int64_t DataStart = 0;    // first file record of volume 1
  std::string Engine;
  YieldProc Yield = nullptr;
  std::string LastFolder;   // made for the previous record; saves a look-up per file
  std::set<std::string> Made;  // target paths written in this run, upper-cased
  TInflater Inflater;
};

enum class TVolumeOutcome { Done, Damaged, UnsafeName, WriteFailed };

// Walks the blocks from pos up to limit (where the trailer starts). Each block
// is read in pieces and its content goes to the file as it comes, so memory
// stays the same whatever the size of a block. Damaged: a block that does not
// fit the volume, does not inflate, ends early or has an overlong header;
// detail says which, and the record it broke was taken back out (AbandonFile).
// UnsafeName: a record name that fails RecordTargetPath or lands outside the
// destination; detail holds it, and nothing of it was written. WriteFailed: a
// record's file could not be made or written (the sink has reported it);
// detail holds its path.
TVolumeOutcome ExtractBlocks(const ByteSource& file, int64_t pos, int64_t limit, TExtractRun& run,
                             TExtractSink& sink, std::string& detail);

#include "package/ProgressSink.h"

// Unpacks source (a package file or the first volume of a set) into destination,
// asking for further volumes with diskPrompt. checksumOk reports the last
// volume's checksum test; engine is the marked entry, empty when there is none
// or the user gave up. A damaged package (a block that does not fit or does
// not inflate), a record name that would write outside the destination, a
// destination that cannot be made, or a file that cannot be written (also the
// agent file) ends the extraction with one error box and no engine; the result
// is then false. Only the first failed write of the process is shown: a later
// one ends its extraction without a box.
bool ExtractPackage(const std::string& source, const std::string& destination, const std::string& agentName,
                    bool& checksumOk, ProgressSink sink, const std::string& diskPrompt,
                    const std::string& caption, const std::string& buttonTexts, int charset, bool forcePrompt,
                    std::string& engine);
