#pragma once
// One transfer loop for every download: it reads a body from a source in
// pieces, writes each piece into a sink (a part file or memory), steps the
// progress display with the rate text and stops on an abort request. The
// Windows side supplies the source (an open URL) and the message serving.
#include <cstdint>
#include <string>

class TBytesRate;

// The URL handed to the internet library: "http://" is put in front only when
// the URL names no scheme, so https:// and other schemes pass unchanged.
std::string RequestURL(const std::string& url);
bool NamesScheme(const std::string& url);

// The last name of the URL, for progress and error texts (".../files/pack.bin" -> "pack.bin").
std::string TransferDisplayName(const std::string& url);

// Bytes per progress step: a tenth of the size, 1 .. 8,192.
uint32_t TransferChunk(uint32_t size);
// The bar runs from 1 to this maximum: one step per chunk and one to spare.
int32_t TransferBarMax(uint32_t size);
// The part file that takes the data until the transfer is complete; its name
// carries size + Last-Modified so that a changed file on the server gets a new one.
std::string PartFileName(const std::string& destination, uint32_t size, uint32_t lastModifiedFat);

// Where the body comes from. Read gives false when the read failed; a read of
// 0 bytes that succeeds is the end of the data.
class TTransferSource {
 public:
  virtual ~TTransferSource() = default;
  virtual bool Read(char* buffer, uint32_t capacity, uint32_t& got) = 0;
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

enum class TTransferEnd { DataEnded, ReadFailed, WriteFailed, Aborted };

struct TTransferResult {
  uint64_t bytes = 0;
  TTransferEnd end = TTransferEnd::DataEnded;
};

// Pieces are 64 KiB for large bodies (one chunk each for small ones, so that a
// small file still steps about ten times); the bar steps once per chunk
// completed, several at once after a large piece. The abort request is read
// after every read, so a request that arrives during a read stops the loop
// after it; the bytes of that read are written first.
TTransferResult RunTransfer(TTransferSource& source, TByteSink& sink, uint32_t size, TBytesRate& rate,
                            TTransferHooks& hooks);

// The error text of a finished transfer ("" for success); reason is the
// system's text for a failed read or write. A body shorter than a known length
// is an error too: a cut connection must not look like success.
std::string TransferErrorText(const std::string& displayName, const TTransferResult& result, bool lengthKnown,
                              uint32_t size, const std::string& reason);
