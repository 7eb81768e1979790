#pragma once
// The builder's project: what goes into a package and how it is packed. Read
// from an INI-style file in UTF-8; "Section.Key=Value" arguments override its
// keys. Every key is known (ProjectKeys) and checked: a project that would make
// a package the stub cannot use is refused with the file and line at fault.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "agent/ReleaseCheck.h"

// Sections of key=value lines; section and key names ignore case. Each key
// remembers where it was set ("file:line" or "command line").
class IniText {
 public:
  // False with "origin:line: ..." at a line that is neither a section nor key=value.
  bool Parse(const std::string& text, const std::string& origin, std::string& error);
  void Set(const std::string& section, const std::string& key, const std::string& value,
           const std::string& where = "");
  std::string Get(const std::string& section, const std::string& key, const std::string& def = "") const;
  // Where the key was set, or empty.
  std::string Where(const std::string& section, const std::string& key) const;
  // The keys of a section in file order, with their values.
  std::vector<std::pair<std::string, std::string>> Section(const std::string& section) const;

  struct Item {
    std::string key, value, where;
  };
  struct Part {
    std::string name, where;  // where the section was opened
    std::vector<Item> items;
  };
  const std::vector<Part>& Parts() const { return sections_; }

 private:
  Part* Find(const std::string& section);
  const Part* Find(const std::string& section) const;
  std::vector<Part> sections_;
};

// One key of the project file, for the checks and for the help text.
enum class KeyKind { Text, Path, YesNo, Number, CodePage, FileDate };
struct ProjectKey {
  const char* section;
  const char* key;
  KeyKind kind;
  const char* def;  // as the help shows it; "" when there is none
  const char* meaning;
  int64_t min = 0, max = 0;  // numbers
};
const std::vector<ProjectKey>& ProjectKeys();
// Every section and key with its meaning and default.
std::string ProjectKeysHelp();

// The value of Engine= for a package that deliberately starts nothing; "<" and
// ">" cannot occur in a file name, so no payload file can be meant.
constexpr const char* kNoEngine = "<none>";

struct PackProject {
  std::string stub;       // stub image
  std::string files;      // folder whose tree becomes file records
  std::string engine;     // "name*arguments": the record the stub starts (UTF-8)
  bool noEngine = false;  // Engine=<none>
  std::string output;
  int level = 6;
  uint32_t recordSize = 16u << 20;  // largest file piece per record
  uint64_t volumeSize = 0;         // spanned sets
  bool datesFromFiles = true;      // else fixedDate for every record
  uint32_t fixedDate = 0;
  bool checkSum = true;
  uint32_t seed = 1;  // token padding
  uint8_t flags = 0;  // tell-drive, activity bar, log
  bool makeAgent = false, isAgent = false, askDownload = false;
  unsigned codePage = 1252;  // of the file names in the package
  unsigned threads = 0;      // compressing threads, 0: one per core

  // name, key=value text already in the language's code page
  std::vector<std::pair<std::string, std::string>> languages;

  std::string updateURL, infoFile, agentName, updateToken;
  bool silent = false;
  // The agent acts only on releases signed by one of these; none: an unsigned
  // agent, which the project must ask for (Unsigned=yes).
  std::vector<TPublicKey> publicKeys;

  std::string downloadURL, packageFile, downloadToken;
  bool alwaysDownload = false;
  bool pinPackage = true;  // web: the installer carries the package's SHA-256
};

// Reads the project file (may be empty: options only) and applies overrides.
// Relative paths in the file count from its folder, those of overrides from the
// current folder. False with a reason naming the file and line at fault.
bool LoadProject(const std::string& path, const std::vector<std::string>& overrides, PackProject& project,
                 std::string& error);

// A language file (UTF-8, with or without byte-order mark) in the ANSI code page
// its Codepage= or Charset= line names (1252 without either). False with
// "origin:line: ..." when a text does not fit that code page.
bool LanguageTextToCodePage(const std::string& utf8, const std::string& origin, std::string& out,
                            std::string& error);

// Failures to read or write files begin with this, so that callers can tell them
// from faults of the project.
constexpr const char* kIOFailure = "cannot ";
std::string ReadWholeFile(const std::string& path, bool& ok);
// The lines of a text file, without their line ends ("\n" or "\r\n").
std::vector<std::string> TextLines(const std::string& text);
bool WriteWholeFile(const std::string& path, const std::string& bytes);
// "cannot read PATH: reason" with the system's reason.
std::string CannotRead(const std::string& what, const std::string& path);
