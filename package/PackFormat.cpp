/*
 * Reads and writes the package layout. A package ends with a trailer whose last four bytes give
 * the trailer's length, and it may sit inside an executable image that stores the package's end at
 * a fixed offset. Between them lie blocks, each a 32-bit length followed by its data. Readers take
 * a ByteSource, so a file and an in-memory string go through the same code. Writers build byte
 * strings with little-endian integers.
 */
#include "package/PackFormat.h"

#include <cstring>

#include "package/ByteSource.h"
#include "util/KSUB.h"

bool IsExecutableImage(const ByteSource& file) {
  // Only images with "MZ" at 0 and "PE" at offset 256 count, and only these have their stored
  // end-of-package field read.
  return file.Read(0, 2) == "MZ" && file.Read(256, 2) == "PE";
}

int64_t EndOfPackage(const ByteSource& file) {
  uint32_t high = 0, low = 0;
  if (!file.ReadU32(kEndOfPackageOffset, high) || !file.ReadU32(kEndOfPackageOffset + 4, low)) return 0;
  // Stored as two 32-bit halves, high first; a failed read gives 0, which PackageEnd treats as no
  // field.
  return int64_t(uint64_t(high) << 32 | low);
}

int64_t EndOfPackage(const std::string& content) {
  const MemorySource source(content);
  return EndOfPackage(source);
}

int64_t PackageEnd(const ByteSource& file) {
  if (IsExecutableImage(file)) {
    const int64_t end = EndOfPackage(file);
    if (end > 0) return end;
  }
  // A plain package file, or an image whose field is 0 or negative, ends at the file's size.
  return file.Size();
}

void ReadTrailer(const ByteSource& file, TPackTrailer& trailer) {
  std::memset(&trailer, 0, sizeof trailer);
  const int64_t size = file.Size();
  const int64_t end = PackageEnd(file);
  // A position that lies beyond the file, or a length that does not fit before
  // the end, would read outside the file: treat the file as holding no package.
  if (size < 4 || end < 4 || end > size) return;
  uint32_t length = 0;
  // Example: with end 1000 and length 64 the trailer starts at 936; a length below 4 cannot hold
  // itself, and one above end would start before the file.
  if (!file.ReadU32(end - 4, length) || length < 4 || length > uint64_t(end)) return;
  // A trailer longer than the struct is read only up to the struct's size; a shorter one leaves
  // the remaining fields zero from the memset.
  const uint32_t n = length < kTrailerSize ? length : kTrailerSize;
  const std::string bytes = file.Read(end - length, n - 4);
  std::memcpy(&trailer, bytes.data(), bytes.size());
  trailer.TrailerSize = n;
  // A trailer that stores no header count is taken to have two header strings.
  if (trailer.HeaderCount == 0) trailer.HeaderCount = 2;
}

void ReadTrailer(const std::string& path, TPackTrailer& trailer) {
  const FileSource file(path);
  ReadTrailer(file, trailer);
}

bool ReadBlockAt(const ByteSource& file, int64_t pos, int64_t limit, TBlockRef& block) {
  uint32_t raw = 0;
  // pos > limit - 4 refuses a length field that would cross the limit; with limit 100, pos may go
  // up to 96.
  if (pos < 0 || pos > limit - 4 || !file.ReadU32(pos, raw)) return false;
  block.Length = int32_t(raw);
  block.DataPos = pos + 4;
  // A block whose data would run past limit is refused, as is a negative pos.
  return block.DataSize() <= uint64_t(limit - block.DataPos);
}

void SplitRecord(const std::string& content, std::string& header, std::string& data) {
  const size_t nul = content.find('\0');
  header = content.substr(0, nul);
  // Without a NUL the whole content is the header and data is empty; "name\0abc" gives "name" and
  // "abc".
  data = nul == std::string::npos ? std::string() : content.substr(nul + 1);
}

std::string TrailerBytes(const TPackTrailer& trailer) {
  return std::string(reinterpret_cast<const char*>(&trailer), sizeof trailer);
}

TPackTrailer TrailerFromBytes(const std::string& bytes) {
  TPackTrailer t;
  std::memset(&t, 0, sizeof t);
  // Short input leaves the rest of the struct zero; longer input is cut to the struct's size.
  std::memcpy(&t, bytes.data(), bytes.size() < sizeof t ? bytes.size() : sizeof t);
  return t;
}

std::string Uint32Bytes(uint32_t v) {
  // Little-endian: 0x01020304 gives the bytes 04 03 02 01.
  const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  return std::string(b, 4);
}

void SetEndOfPackage(std::string& image, uint64_t position) {
  // An image too short to hold both halves of the field is left unchanged.
  if (image.size() < uint64_t(kEndOfPackageOffset) + 8) return;
  image.replace(kEndOfPackageOffset, 4, Uint32Bytes(uint32_t(position >> 32)));
  image.replace(kEndOfPackageOffset + 4, 4, Uint32Bytes(uint32_t(position)));
}

// Unlike RecordBlock, this stores the text raw under a positive length; TGFileInfo refuses header
// strings with negative lengths.
std::string HeaderStringBlock(const std::string& text) { return Uint32Bytes(uint32_t(text.size())) + text; }

std::string MakeList(const std::initializer_list<std::string>& items) {
  std::string list(1, '\0');
  for (const std::string& item : items) list += item + '\0';
  return SUB::ChooseSeparator(list);
}

std::string RecordContent(const std::string& name, uint32_t fatDate, const std::string& data) {
  // Item 1 is the FAT date in decimal, the form DateOfHeader accepts, and the NUL after the list
  // is where SplitRecord divides the header from the data.
  return MakeList({name, std::to_string(fatDate)}) + '\0' + data;
}

