// The Windows builder compresses with the zlib it links statically.
#include "package/PackFormat.h"
#include "tools/pack/PackDeflate.h"

std::string CompressRecord(const std::string& content, int level) { return RecordBlock(content, level); }
