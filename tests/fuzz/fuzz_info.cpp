// .info templates and the profile reader on arbitrary bytes. Whatever a
// template holds, once it is accepted, the values release writes into it are
// the values an agent's profile reader finds, and the result reads again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/pack/PackRelease.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

const struct {
  const char *section, *key, *value;
} kFilled[] = {
    {"NewSetup", "NameOfUpdateFile", "Product_v2.exe"},
    {"NewSetup", "SizeOfUpdateFile", "123456"},
    {"NewSetup", "SHA256OfUpdateFile", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
    {"General", "Expires", "2026-03-01"},
    {"NewSetup", "RolloutPercent", "30"},
    {"AutoInform", "NameOfInformFile", "notice.txt"},
};

// Random bytes rarely make a template that parses; this one is built line by
// line from the input: sections and keys of the filled names in odd spellings,
// other keys, comments and blank lines, with input bytes in their values.
std::string Generated(const std::string& in) {
  static const char* const kNames[] = {
      "NewSetup",       " newsetup ",       "GENERAL",          "General", "AutoInform",
      "Other",          "NameOfUpdateFile", "nameofupdatefile", "Expires", "SHA256OfUpdateFile",
      "RolloutPercent", "NameOfInformFile", "VersionNew",       "A"};
  std::string text;
  for (size_t i = 0; i + 1 < in.size(); i += 2) {
    const uint8_t kind = uint8_t(in[i]) % 6;
    const char* name = kNames[uint8_t(in[i + 1]) % (sizeof kNames / sizeof *kNames)];
    std::string value(1, in[i + 1]);
    if (value[0] == '\n' || value[0] == '\r' || value[0] == '\0') value = "\"q\"";
    if (kind == 0) text += std::string("[") + name + "]";
    if (kind == 1 || kind == 2) text += std::string(name) + "=" + value;
    if (kind == 3) text += std::string(" ") + name + " = =" + value + " ";
    if (kind == 4) text += "; " + value;
    text += i % 4 ? "\r\n" : "\n";
  }
  return text;
}

void Fill(const std::string& in) {
  InfoTemplate t;
  std::string error;
  if (!t.Parse(in, "t.info", error)) {
    Check(error.compare(0, 6, "t.info") == 0, "a refusal names the template");
    return;
  }
  for (const auto& f : kFilled) t.Set(f.section, f.key, f.value);
  const std::string text = t.Text();
  for (const auto& f : kFilled) {
    Check(t.Get(f.section, f.key) == f.value, "Get after Set");
    Check(ProfileValue(text, f.section, f.key) == f.value, "the profile reader finds what was filled in");
  }
  InfoTemplate again;
  Check(again.Parse(text, "t.info", error), "a filled template reads again");
  Check(again.Text() == text, "and comes out the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  for (const auto& f : kFilled) ProfileValue(in, f.section, f.key);
  Fill(in);
  Fill(Generated(in));
  return 0;
}
