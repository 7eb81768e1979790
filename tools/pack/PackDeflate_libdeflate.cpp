// Hosts compress with libdeflate: several times zlib's speed at the same level,
// and output at least as small.
#include <libdeflate.h>

#include <cstdlib>
#include <memory>

#include "package/PackFormat.h"
#include "tools/pack/PackDeflate.h"

namespace {

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

std::string CompressRecord(const std::string& content, int level) {
  // The benchmark's baseline: the zlib the builder used before.
  static const bool zlibOnly = std::getenv("KAVRIX_PACK_ZLIB") != nullptr;
  if (level > 0 && !content.empty() && !zlibOnly) {
    // One compressor per thread and level; they are costly to set up.
    thread_local std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor;
    thread_local int compressorLevel = -1;
    if (compressorLevel != level) {
      compressor.reset(libdeflate_alloc_compressor(level));
      compressorLevel = compressor ? level : -1;
    }
    if (compressor) {
      // Only a result smaller than the content is of use.
      std::string block(4 + content.size() - 1, '\0');
      const size_t n = libdeflate_zlib_compress(compressor.get(), content.data(), content.size(), &block[4],
                                                content.size() - 1);
      if (n > 0) {
        block.replace(0, 4, Uint32Bytes(uint32_t(n)));
        block.resize(4 + n);
        return block;
      }
      return Uint32Bytes(0u - uint32_t(content.size())) + content;
    }
  }
  return RecordBlock(content, level);
}
