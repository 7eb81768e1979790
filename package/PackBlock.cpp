#include <zlib.h>

#include "package/PackFormat.h"

// Kept apart from the readers: an object that calls the compressor brings all
// of zlib's deflate into every program that links it, the stub included.
std::string RecordBlock(const std::string& content, int level) {
  uLongf packedSize = compressBound(uLong(content.size()));
  std::string packed(packedSize, '\0');
  if (level > 0 &&
      compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedSize,
                reinterpret_cast<const Bytef*>(content.data()), uLong(content.size()), level) == Z_OK &&
      packedSize < content.size()) {
    packed.resize(packedSize);
    return Uint32Bytes(uint32_t(packedSize)) + packed;
  }
  return Uint32Bytes(0u - uint32_t(content.size())) + content;
}
