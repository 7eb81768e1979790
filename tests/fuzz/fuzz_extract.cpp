// Volumes of arbitrary bytes through the block walk: no read outside the
// input, no unbounded allocation, and every written path inside the folder.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "package/ByteSource.h"
#include "package/UnPack.h"

namespace {

struct CheckingSink : TExtractSink {
  bool ForceFolder(const std::string& f) override { return Inside(f); }
  bool BeginFile(const std::string& p, bool) override { return Inside(p); }
  bool AppendData(std::string_view) override { return true; }
  void EndFile(uint32_t) override {}
  void AbandonFile() override {}
  std::string FullPath(const std::string& p) override { return p; }
  void FileStarted() override {}
  static bool Inside(const std::string& p) {
    if (p.compare(0, 5, "D:\\X\\") != 0 || p.find("\\..") != std::string::npos || p.find(':', 2) != std::string::npos)
      std::abort();
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MemorySource src(data, size);
  TExtractRun run;
  run.Destination = "D:\\X";
  run.HeaderCount = size > 0 ? data[0] % 4 : 2;
  CheckingSink sink;
  std::string detail;
  ExtractBlocks(src, 1, int64_t(size), run, sink, detail);
  return 0;
}
