#pragma once
// One transfer loop for every download and folder copy: it reads a body from a
// source in pieces, writes each piece into a sink (a part file or memory),
// feeds an optional hasher, steps the progress display with the rate text and
// stops on an abort request or a byte limit. The Windows side supplies the
// sources (an open URL, a file), the part files and the message serving; the
// decisions around the loop (part names, resume, limits, texts) live here.
#include <cstdint>
#include <string>

#include "util/Digest.h"

class TBytesRate;

// The URL handed to the internet library: "http://" is put in front only when
// the URL names no scheme, so https:// and other schemes pass unchanged.
std::string RequestURL(const std::string& url);
bool NamesScheme(const std::string& url);

// The last name of the URL, for progress and error texts (".../files/pack.bin" -> "pack.bin").
std::string TransferDisplayName(const std::string& url);

// A body of unknown length (no Content-Length).
constexpr int64_t kUnknownLength = -1;
// Bodies that arrive into memory (an .info file) never grow beyond this.
constexpr uint64_t kMemoryTransferCap = 1 << 20;

// Bytes per progress step: a tenth of the size, 1 .. 8,192 (8,192 when the
// length is unknown).
uint32_t TransferChunk(int64_t size);
// The bar runs from TransferBarStart to this maximum: one step per chunk and
// one to spare.
int32_t TransferBarMax(int64_t size);
// Where the bar starts when kept bytes are already there: one past the
// chunks they fill, rounded to the nearest.
int32_t TransferBarStart(uint64_t kept, int64_t size);

// The part file that takes the data until the transfer is complete; its name
// carries size + Last-Modified so that a changed file on the server gets a new one.
std::string PartFileName(const std::string& destination, uint32_t size, uint32_t lastModifiedFat);
// Whether a file in the destination's folder may be one of our own part files
// (or the destination itself): the destination's name, or that name + "." +
// a decimal number as PartFileName writes it. Compared without regard to
// case; anything else (Product.original, Product.1x, Product.123.exe) is
// someone else's file and stays.
bool IsOwnPartFile(const std::string& destinationName, const std::string& fileName);

// --- Resume ------------------------------------------------------------------

// Bytes of a part file worth continuing: its size when the server's file is
// identified (a known length and a Last-Modified) and the part holds some but
// not all of it; 0 means start from the beginning.
uint64_t ResumeOffset(int64_t length, bool hasLastModified, uint64_t partSize);
// The extra request headers that ask for the rest from offset, only if the
// file is still the one of lastModified.
std::string RangeRequestHeaders(uint64_t offset, const std::string& lastModified);
// A ranged answer continues the part file only when it is a 206 whose
// Content-Range ("bytes N-(total-1)/total") starts at the part's end and
// names the same total; anything else means starting over.
bool RangeContinues(uint32_t status, const std::string& contentRange, uint64_t offset, uint64_t total);

// --- The loop ------------------------------------------------------------------

// Where the body comes from. Read gives false when the read failed; a read of
// 0 bytes that succeeds is the end of the data.
class TTransferSource {
 public:
  virtual ~TTransferSource() = default;
  virtual bool Read(char* buffer, uint32_t capacity, uint32_t& got) = 0;
  // Why the last read failed, for the error text; set by a failing Read.
  std::string reason;
};

// Where the body goes. Write gives false when the bytes could not be kept.
class TByteSink {
 public:
  virtual ~TByteSink() = default;
  virtual bool Write(const char* data, uint32_t size) = 0;
};

class TMemorySink : public TByteSink {
 public:
  explicit TMemorySink(std::string& out) : out_(out) {}
  bool Write(const char* data, uint32_t size) override {
    out_.append(data, size);
    return true;
  }

 private:
  std::string& out_;
};

// What the loop reports to and asks: message serving (the implementation
// decides how often), bar steps with their text, and the abort request.
class TTransferHooks {
 public:
  virtual ~TTransferHooks() = default;
  virtual void Serve() {}
  virtual void Step(const std::string& text, int32_t steps) { (void)text, (void)steps; }
  virtual bool Aborted() = 0;
};

enum class TTransferEnd { DataEnded, ReadFailed, WriteFailed, Aborted, TooLarge };

struct TTransferOptions {
  // Bytes of the body already in the sink (a resumed part file): the counts,
  // the bar and the limit start there.
  uint64_t kept = 0;
  // The body may hold this many bytes at most (0: no limit); one byte more
  // ends the transfer as TooLarge and is not written.
  uint64_t limit = 0;
  // Sees every byte the sink kept, in order (the kept bytes are the caller's
  // to feed first).
  TByteHasher* hasher = nullptr;
};

struct TTransferResult {
  uint64_t bytes = 0;     // of the body in the sink, kept bytes included
  uint64_t received = 0;  // read by this transfer
  uint64_t limit = 0;     // the limit that was passed (TooLarge)
  TTransferEnd end = TTransferEnd::DataEnded;
};

// Pieces are 64 KiB for large bodies (one chunk each for small ones, so that a
// small file still steps about ten times); the bar steps once per chunk
// completed, several at once after a large piece. The abort request is read
// after every read, so a request that arrives during a read stops the loop
// after it; the bytes of that read are written first. size is the whole
// body's length, kUnknownLength when the server named none.
TTransferResult RunTransfer(TTransferSource& source, TByteSink& sink, int64_t size, TBytesRate& rate,
                            TTransferHooks& hooks, const TTransferOptions& options = {});

// The error text of a finished transfer ("" for success); reason is the
// system's text for a failed read or write. A body shorter than a known length
// is an error too: a cut connection must not look like success.
std::string TransferErrorText(const std::string& displayName, const TTransferResult& result, int64_t size,
                              const std::string& reason);
// The text of a body that is, or would be, larger than limit bytes.
std::string TooLargeText(const std::string& displayName, uint64_t limit);
// The text of an answer that is not the file and must not be saved as one
// (a proxy or server asking for credentials, a server failure); "" for the
// answers whose body the callers judge themselves (the file, a 404 page).
std::string StatusErrorText(const std::string& displayName, uint32_t status);
// The limit of a transfer: a file may not pass its announced length, and
// without one the caller's expected size (0: none); memory never takes more
// than kMemoryTransferCap.
uint64_t TransferLimit(bool intoMemory, int64_t length, uint64_t callerLimit);
// Content-Length as sent: decimal digits only; kUnknownLength for anything else.
int64_t ContentLengthOf(const std::string& text);

// What a caller of a download or a folder copy may ask beyond the defaults.
struct TDownloadOptions {
  // Continue a part file left by an earlier transfer of the same file (file
  // transfers only; what arrives into memory always comes whole).
  bool resume = false;
  // Bytes the caller expects at most, for a body whose length the source does
  // not name (0: no limit). A body with a length may never pass that length.
  uint64_t limit = 0;
  // Reset and then fed every byte of the file, those of a resumed part file
  // first; after a success its Final is the digest of the file in place.
  TByteHasher* hasher = nullptr;
};

#ifdef _WIN32
#include <windows.h>

class TProgBar;

// Copies a local or network file through the same loop as a download: into
// destination (through a part file that takes its name when complete) or,
// with an empty destination, into data (at most kMemoryTransferCap bytes).
// The source's size is its known length. Like a download it serves messages
// and stops on the abort request (cleared by the caller before). Success is
// an empty error text.
void CopyFile_Incremental(const std::string& source, const std::string& destination, std::string& data,
                          TProgBar* bar, std::string& error, const TDownloadOptions& options = {});

// Feeds the file's first bytes (all of it by default) to hasher in pieces;
// false when the file could not be read that far.
bool HashFile(const std::string& path, TByteHasher& hasher, uint64_t bytes = UINT64_MAX);

// --- Shared by the transfers of this folder ----------------------------------

// Deletes destination and the part files of earlier transfers to it (only
// names IsOwnPartFile accepts), except keep.
void DeleteOwnPartFiles(const std::string& destination, const std::string& keep);

// The body of a download or a folder copy, once its source is open and its
// part file chosen: earlier part files are deleted (but part when kept bytes
// continue it), the loop runs with the bar, the rate text, the limit and the
// hasher, and a complete part file takes the destination's place. An empty
// destination keeps the body in data. error is "" on success.
TTransferResult TransferBody(TTransferSource& source, const std::string& displayName, const std::string& destination,
                             const std::string& part, uint64_t kept, int64_t size, TProgBar* bar,
                             const TDownloadOptions& options, std::string& data, std::string& error);
#endif
