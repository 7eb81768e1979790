// Host conversions through the C library's iconv.
#include <errno.h>
#include <iconv.h>

#include "tools/pack/PackText.h"

namespace {

// Runs text through one iconv conversion. On a character the target cannot
// hold (or bad input) returns false with at: where it starts.
bool Convert(const std::string& from, const std::string& to, const std::string& text, std::string& out, size_t& at) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == iconv_t(-1)) return at = 0, false;
  out.assign(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* o = &out[0];
  size_t outLeft = out.size();
  const bool ok = iconv(cd, &in, &inLeft, &o, &outLeft) != size_t(-1) && iconv(cd, nullptr, nullptr, &o, &outLeft) != size_t(-1);
  at = size_t(in - text.data());
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return ok;
}

std::string Name(unsigned codePage) { return "CP" + std::to_string(codePage); }

}  // namespace

bool Utf8ToCodePage(const std::string& utf8, unsigned codePage, std::string& out, std::string& bad) {
  bad.clear();
  if (BadUtf8At(utf8) != std::string::npos) return bad = utf8.substr(BadUtf8At(utf8), 1), false;
  size_t at = 0;
  if (Convert("UTF-8", Name(codePage), utf8, out, at)) return true;
  // The character that failed: its lead byte and continuation bytes.
  size_t end = at + 1;
  while (end < utf8.size() && (utf8[end] & 0xC0) == 0x80) ++end;
  bad = utf8.substr(at, end - at);
  return false;
}

std::string CodePageToUtf8(const std::string& text, unsigned codePage) {
  std::string result, piece;
  for (size_t pos = 0; pos < text.size();) {
    size_t at = 0;
    if (Convert(Name(codePage), "UTF-8", text.substr(pos), piece, at)) return result + piece;
    result += piece;
    char hex[8];
    snprintf(hex, sizeof hex, "\\x%02X", (unsigned char)text[pos + at]);
    result += hex;
    pos += at + 1;
  }
  return result;
}

std::string FileSystemPath(const std::filesystem::path& path) { return path.string(); }
