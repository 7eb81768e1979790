#include "util/FileRules.h"

#include <cctype>

#include "util/Text.h"

std::string DriveRootOf(const std::string& path) {
  const unsigned char first = path.empty() ? 0 : static_cast<unsigned char>(path[0]);
  return std::string(1, static_cast<char>(std::toupper(first))) + ":\\";
}

std::string DiskFreeQueryDir(const std::string& path, bool extendedQuery) {
  const std::string dir = ReplaceChar(path, '/', '\\');
  if (!extendedQuery || dir.size() < 3) return DriveRootOf(dir);
  const size_t cut = dir.find('\\', 3);
  return cut == std::string::npos ? dir : dir.substr(0, cut);
}

namespace {

// The system's attribute bits, spelt out so that the decision stays portable.
constexpr uint32_t kHidden = 0x2, kSystem = 0x4, kDirectory = 0x10, kReparsePoint = 0x400;

}  // namespace

bool IsFolderLink(uint32_t attributes) {
  return (attributes & kDirectory) && (attributes & kReparsePoint);
}

TreeEntry TreeEntryAction(uint32_t attributes, const std::string& name) {
  if (!(attributes & kDirectory) || name == "." || name == "..") return TreeEntry::Skip;
  // Hidden and system folders are left alone, and so is their parent.
  if (attributes & (kHidden | kSystem)) return TreeEntry::Skip;
  // Descending would empty the folder the link points at, wherever that is.
  if (attributes & kReparsePoint) return TreeEntry::RemoveLink;
  return TreeEntry::Descend;
}
