#include "tools/pack/PackProject.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "package/PackFormat.h"
#include "package/UnPack.h"
#include "tools/pack/PackRelease.h"
#include "tools/pack/PackText.h"
#include "util/Text.h"

namespace {

const char kCommandLine[] = "command line";

bool IsAbsolute(const std::string& path) {
  return path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':');
}

std::string Resolve(const std::string& base, const std::string& path) {
  if (path.empty() || base.empty() || IsAbsolute(path)) return path;
  return base + "/" + path;
}

bool ReadYesNo(const std::string& text, bool& value) {
  for (const char* yes : {"1", "yes", "true", "on"})
    if (SameTextCI(text, yes)) return value = true, true;
  for (const char* no : {"0", "no", "false", "off"})
    if (SameTextCI(text, no)) return value = false, true;
  return false;
}

bool Flag(const IniText& ini, const char* key, bool def) {
  bool value = def;
  ReadYesNo(ini.Get("Package", key, def ? "1" : "0"), value);
  return value;
}

bool SectionFlag(const IniText& ini, const char* section, const char* key) {
  bool value = false;
  ReadYesNo(ini.Get(section, key, "0"), value);
  return value;
}

size_t Distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const bool same = toupper((unsigned char)a[i - 1]) == toupper((unsigned char)b[j - 1]);
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The candidate nearest to word, when it is near enough to be a slip.
std::string Nearest(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  size_t bestDistance = SIZE_MAX;
  for (const std::string& c : candidates) {
    // A key cut short (Agent for AgentName) is as likely a slip as a typing error.
    const bool cut = word.size() >= 3 && StartsWithCI(c, word);
    const size_t d = cut ? 1 : Distance(word, c);
    if (d < bestDistance) bestDistance = d, best = c;
  }
  return bestDistance <= std::max<size_t>(2, word.size() / 3) ? best : "";
}

const char* const kSections[] = {"Package", "Languages", "AutoUpdate", "Download"};

const ProjectKey* FindKey(const std::string& section, const std::string& key) {
  for (const ProjectKey& k : ProjectKeys())
    if (SameTextCI(k.section, section) && SameTextCI(k.key, key)) return &k;
  return nullptr;
}

std::string Prefix(const std::string& where) { return where.empty() ? "" : where + ": "; }

// Unknown sections and keys, and values that do not read as their kind.
bool CheckKeys(const IniText& ini, std::string& error) {
  for (const IniText::Part& part : ini.Parts()) {
    std::string section;
    for (const char* s : kSections)
      if (SameTextCI(part.name, s)) section = s;
    if (section.empty()) {
      const std::string near = Nearest(part.name, {std::begin(kSections), std::end(kSections)});
      error = Prefix(part.where) + "unknown section [" + part.name + "]; " +
              (near.empty() ? "the sections are [Package], [Languages], [AutoUpdate] and [Download]"
                            : "did you mean [" + near + "]?");
      return false;
    }
    if (section == "Languages") continue;  // any language name
    for (const IniText::Item& item : part.items) {
      const ProjectKey* k = FindKey(section, item.key);
      if (!k) {
        std::vector<std::string> same, other;
        for (const ProjectKey& c : ProjectKeys()) (c.section == section ? same : other).push_back(c.key);
        std::string near = Nearest(item.key, same);
        if (near.empty()) {
          near = Nearest(item.key, other);
          for (const ProjectKey& c : ProjectKeys())
            if (!near.empty() && near == c.key) near = std::string("[") + c.section + "] " + c.key;
        }
        error = Prefix(item.where) + "unknown key " + item.key + " in [" + section + "]; " +
                (near.empty() ? "kavrix-pack help lists the keys" : "did you mean " + near + "?");
        return false;
      }
      const std::string at = Prefix(item.where) + k->key;
      const std::string& v = item.value;
      int64_t n = 0;
      bool yes = false;
      switch (k->kind) {
        case KeyKind::YesNo:
          if (!ReadYesNo(v, yes)) return error = at + " must be yes or no (1 or 0), not \"" + v + "\"", false;
          break;
        case KeyKind::Number:
          if (!ReadInt64(v, n) || n < k->min || n > k->max)
            return error = at + " must be a number from " + IntToText(k->min) + " to " + IntToText(k->max) +
                           ", not \"" + v + "\"",
                   false;
          break;
        case KeyKind::CodePage:
          if (!ReadInt64(v, n) || !IsAnsiCodePage(unsigned(n)))
            return error = at + " must be a Windows ANSI code page (874, 932, 936, 949, 950, 1250 to 1258), not \"" +
                           v + "\"",
                   false;
          break;
        case KeyKind::FileDate:
          if (!SameTextCI(v, "file") && (!ReadInt64(v, n) || n < 0 || n > 0xFFFFFFFFll))
            return error = at + " must be 'file' or a packed FAT date, not \"" + v + "\"", false;
          break;
        default:
          break;
      }
    }
  }
  return true;
}

// A path key: from the project file's folder when set there, else as given.
std::string PathOf(const IniText& ini, const std::string& base, const char* section, const char* key,
                   const char* def = "") {
  const std::string value = ini.Get(section, key, def);
  return ini.Where(section, key) == kCommandLine ? value : Resolve(base, value);
}

// PublicKeys into the project; an agent that checks no signature only when the
// project asks for one in so many words.
bool LoadReleaseKeys(const IniText& ini, const std::string& base, PackProject& p, std::string& error) {
  const std::string where = ini.Where("AutoUpdate", "PublicKeys");
  if (!ReadPublicKeyEntries(ini.Get("AutoUpdate", "PublicKeys"), where == kCommandLine ? "" : base, p.publicKeys,
                            error)) {
    error = error.compare(0, std::strlen(kIOFailure), kIOFailure) == 0 ? error + " (PublicKeys, " + where + ")"
                                                                       : Prefix(where) + "PublicKeys: " + error;
    return false;
  }
  const bool unsignedAgent = SectionFlag(ini, "AutoUpdate", "Unsigned");
  if (unsignedAgent && !p.publicKeys.empty())
    return error = Prefix(ini.Where("AutoUpdate", "Unsigned")) +
                   "Unsigned=yes, but PublicKeys lists keys: write one or the other",
           false;
  bool updates = false;
  for (const auto& kv : ini.Section("AutoUpdate"))
    if (!SameTextCI(kv.first, "PublicKeys") && !SameTextCI(kv.first, "Unsigned") && !Trim(kv.second).empty())
      updates = true;
  if (!updates || unsignedAgent || !p.publicKeys.empty()) return true;
  std::string at;
  for (const IniText::Part& part : ini.Parts())
    if (SameTextCI(part.name, "AutoUpdate")) at = part.where;
  return error = Prefix(at) +
                 "[AutoUpdate] lists no PublicKeys, so its agent would run any package that carries the token. "
                 "Make a key pair with kavrix-pack keygen NAME and write PublicKeys=NAME.pub.pem; or write "
                 "Unsigned=yes for an agent that checks tokens only",
         false;
}

std::string FolderOfProject(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

const std::vector<ProjectKey>& ProjectKeys() {
  using K = KeyKind;
  static const std::vector<ProjectKey> keys = {
      {"Package", "Stub", K::Path, "", "stub image the package is appended to (\"MZ\" at 0, \"PE\" at 256)"},
      {"Package", "Files", K::Path, "", "folder (or one file) whose tree becomes the package; sub-folders keep their names"},
      {"Package", "Engine", K::Text, "",
       "file the stub starts after unpacking, then \"*\" and its arguments (Setup.exe*/S); "
       "<none> for a package that deliberately starts nothing"},
      {"Package", "Output", K::Path, "setup.exe", "file to write; its folder is created; spanned sets add .001, .002 ..."},
      {"Package", "Level", K::Number, "6", "zlib level 0..9; a record is stored when compressing does not shrink it", 0, 9},
      {"Package", "RecordSize", K::Number, "16777216", "largest piece of a file per record", 1024, INT64_MAX},
      {"Package", "VolumeSize", K::Number, "0",
       "bytes per volume file of a spanned set; the first volume also holds the stub", 0, INT64_MAX},
      {"Package", "FileDate", K::FileDate, "file", "\"file\": each file's modification time; or a packed FAT value (0: none)"},
      {"Package", "CheckSum", K::YesNo, "yes", "no stores 1234: the stub does not test the package"},
      {"Package", "Seed", K::Number, "1", "padding of encoded tokens", 0, 0xFFFFFFFFll},
      {"Package", "TellDrive", K::YesNo, "no", "ask before unpacking, naming the drive and the space needed"},
      {"Package", "ActivityBar", K::YesNo, "no", "show the activity bar while unpacking"},
      {"Package", "Log", K::YesNo, "no", "the stub writes a run log"},
      {"Package", "MakeAgent", K::YesNo, "no", "leave an auto-update agent behind"},
      {"Package", "IsAgent", K::YesNo, "no", "the file is an auto-update agent"},
      {"Package", "AskDownload", K::YesNo, "no", "web installers ask before downloading"},
      {"Package", "Codepage", K::CodePage, "1252",
       "Windows ANSI code page of the file names (932 Japanese, 1251 Cyrillic ...); "
       "use the one of the systems the package is for"},
      {"Package", "Threads", K::Number, "0", "compressing threads; 0: one per core (the output is the same)", 0, 256},
      {"Languages", "NAME", K::Path, "",
       "language file of key=value lines (s0=..., BtnText=..., Charset=...) in UTF-8; its texts are "
       "stored in the code page of its Codepage= line, else of its Charset (1252 without either)"},
      {"AutoUpdate", "URL", K::Text, "", "where the agent looks for updates"},
      {"AutoUpdate", "InfoFile", K::Text, "", "name of the .info file there"},
      {"AutoUpdate", "AgentName", K::Text, "", "file name of the agent"},
      {"AutoUpdate", "Token", K::Text, "", "update token, stored encoded"},
      {"AutoUpdate", "Silent", K::YesNo, "no", "updates without questions"},
      {"AutoUpdate", "PublicKeys", K::Text, "",
       "release keys: the agent acts only on a .info signed by one of them. Up to four, separated by \",\", "
       "each a .pub.pem file (kavrix-pack keygen NAME makes one) or 130 hex digits"},
      {"AutoUpdate", "Unsigned", K::YesNo, "no",
       "yes builds an agent without PublicKeys, which trusts any .info and any package that carries its token"},
      {"Download", "URL", K::Text, "", "web installers: where the package file lies; any key here adds the download record"},
      {"Download", "PackageFile", K::Text, "", "file name of the package on the server"},
      {"Download", "Always", K::YesNo, "no", "download even when the package is beside the installer"},
      {"Download", "Token", K::Text, "", "download token, stored encoded"},
      {"Download", "Pin", K::YesNo, "yes",
       "web: the installer carries the package file's SHA-256 and runs no other package, even one with its token"},
  };
  return keys;
}

std::string ProjectKeysHelp() {
  std::string out, section;
  for (const ProjectKey& k : ProjectKeys()) {
    if (section != k.section) {
      section = k.section;
      out += "\n[" + section + "]\n";
    }
    std::string line = "  " + std::string(k.key) + "=" + (*k.def ? k.def : "");
    line.resize(std::max<size_t>(line.size() + 1, 24), ' ');
    // The meaning wrapped at 80 columns, under itself.
    std::istringstream words(k.meaning);
    bool first = true;
    for (std::string word; words >> word; first = false) {
      if (!first && line.size() + 1 + word.size() > 80) {
        out += line + "\n";
        line = std::string(24, ' ');
      } else if (!first) {
        line += " ";
      }
      line += word;
    }
    out += line + "\n";
  }
  return out;
}

bool IniText::Parse(const std::string& text, const std::string& origin, std::string& error) {
  std::string section = "Package";  // keys before any section
  const std::vector<std::string> lines = TextLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string where = origin + ":" + std::to_string(i + 1);
    const std::string line = Trim(lines[i]);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[' && line.back() == ']') {
      section = Trim(line.substr(1, line.size() - 2));
      if (!Find(section)) sections_.push_back({section, where, {}});
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
      return error = where + ": neither [Section] nor Key=Value: " + line, false;
    Set(section, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), where);
  }
  return true;
}

IniText::Part* IniText::Find(const std::string& section) {
  for (Part& s : sections_)
    if (SameTextCI(s.name, section)) return &s;
  return nullptr;
}

const IniText::Part* IniText::Find(const std::string& section) const {
  for (const Part& s : sections_)
    if (SameTextCI(s.name, section)) return &s;
  return nullptr;
}

void IniText::Set(const std::string& section, const std::string& key, const std::string& value,
                  const std::string& where) {
  Part* s = Find(section);
  if (!s) {
    sections_.push_back({section, where, {}});
    s = &sections_.back();
  }
  for (Item& kv : s->items)
    if (SameTextCI(kv.key, key)) {
      kv.value = value;
      kv.where = where;
      return;
    }
  s->items.push_back({key, value, where});
}

std::string IniText::Get(const std::string& section, const std::string& key, const std::string& def) const {
  if (const Part* s = Find(section))
    for (const Item& kv : s->items)
      if (SameTextCI(kv.key, key)) return kv.value;
  return def;
}

std::string IniText::Where(const std::string& section, const std::string& key) const {
  if (const Part* s = Find(section))
    for (const Item& kv : s->items)
      if (SameTextCI(kv.key, key)) return kv.where;
  return "";
}

std::vector<std::pair<std::string, std::string>> IniText::Section(const std::string& section) const {
  std::vector<std::pair<std::string, std::string>> out;
  if (const Part* s = Find(section))
    for (const Item& kv : s->items) out.emplace_back(kv.key, kv.value);
  return out;
}

std::string ReadWholeFile(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = bool(in);
  return ok ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out.flush());
}

std::string CannotRead(const std::string& what, const std::string& path) {
  const int e = errno;
  return std::string(kIOFailure) + "read " + what + (what.empty() ? "" : " ") + path + ": " +
         (e ? std::strerror(e) : "read error");
}

bool LanguageTextToCodePage(const std::string& utf8, const std::string& origin, std::string& out, std::string& error) {
  const std::string text = WithoutBom(utf8);
  const std::vector<std::string> lines = TextLines(text);
  unsigned codePage = kDefaultCodePage;
  std::string chosenBy;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string key = Trim(LeftOf(lines[i], "=", "")), value = Trim(RightOf(lines[i], "=", ""));
    const std::string where = origin + ":" + std::to_string(i + 1) + ": ";
    int64_t n = 0;
    if (SameTextCI(key, "Codepage")) {
      if (!ReadInt64(value, n) || !IsAnsiCodePage(unsigned(n)))
        return error = where + "Codepage must be a Windows ANSI code page, not \"" + value + "\"", false;
      codePage = unsigned(n);
      chosenBy = "Codepage";
    } else if (SameTextCI(key, "Charset") && chosenBy != "Codepage") {
      if (!ReadInt64(value, n) || CodePageOfCharset(int(n)) == 0)
        return error = where + "Charset " + value + " has no ANSI code page; add a Codepage= line", false;
      codePage = CodePageOfCharset(int(n));
      chosenBy = "Charset";
    }
  }
  out.clear();
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line, bad;
    if (!Utf8ToCodePage(lines[i], codePage, line, bad)) {
      const std::string where = origin + ":" + std::to_string(i + 1) + ": ";
      if (BadUtf8At(lines[i]) != std::string::npos) return error = where + "not UTF-8 text", false;
      return error = where + "code page " + std::to_string(codePage) + " cannot hold \"" + bad + "\" in " +
                     Trim(LeftOf(lines[i], "=", lines[i])) + (chosenBy.empty() ? "; add a Charset= or Codepage= line" : ""),
             false;
    }
    out += line + "\n";
  }
  return true;
}

bool LoadProject(const std::string& path, const std::vector<std::string>& overrides, PackProject& p,
                 std::string& error) {
  IniText ini;
  std::string base;
  if (!path.empty()) {
    bool ok = false;
    const std::string text = WithoutBom(ReadWholeFile(path, ok));
    if (!ok) return error = CannotRead("project file", path), false;
    const size_t bad = BadUtf8At(text);
    if (bad != std::string::npos)
      return error = path + ":" + std::to_string(1 + std::count(text.begin(), text.begin() + long(bad), '\n')) +
                     ": not UTF-8 text",
             false;
    if (!ini.Parse(text, path, error)) return false;
    base = FolderOfProject(path);
  }
  for (const std::string& o : overrides) {
    const size_t eq = o.find('='), dot = o.find('.');
    if (eq == std::string::npos) return error = "option without '=': " + o, false;
    const bool sectioned = dot != std::string::npos && dot < eq;
    ini.Set(sectioned ? o.substr(0, dot) : "Package", o.substr(sectioned ? dot + 1 : 0, eq - (sectioned ? dot + 1 : 0)),
            o.substr(eq + 1), kCommandLine);
  }
  if (!CheckKeys(ini, error)) return false;

  p.stub = PathOf(ini, base, "Package", "Stub");
  p.files = PathOf(ini, base, "Package", "Files");
  p.engine = ini.Get("Package", "Engine");
  p.output = PathOf(ini, base, "Package", "Output", "setup.exe");
  p.level = int(TextToInt32(ini.Get("Package", "Level", "6"), -1));
  if (p.level < 0 || p.level > 9) return error = "Level must be 0 to 9", false;
  // A block's length is a signed 32-bit number and holds the record's header
  // too: leave the header room below it.
  const int64_t largest = int64_t(INT32_MAX) - int64_t(kMaxRecordHeader);
  // 16 MiB measured best: the smallest packages, the same extraction time and
  // memory as smaller records, and the builder's memory still modest.
  const int64_t record = TextToInt64(ini.Get("Package", "RecordSize", "16777216"), 0);
  if (record < 1024 || record > largest)
    return error = "RecordSize must be 1024 to " + IntToText(largest), false;
  p.recordSize = uint32_t(record);
  p.volumeSize = uint64_t(TextToInt64(ini.Get("Package", "VolumeSize", "0"), 0));
  const std::string date = ini.Get("Package", "FileDate", "file");
  p.datesFromFiles = SameTextCI(date, "file");
  if (!p.datesFromFiles) {
    int64_t fixed = 0;
    if (!ReadInt64(date, fixed) || fixed < 0 || fixed > 0xFFFFFFFFll)
      return error = "FileDate must be 'file' or a packed FAT date", false;
    p.fixedDate = uint32_t(fixed);
  }
  p.checkSum = Flag(ini, "CheckSum", true);
  p.seed = uint32_t(TextToInt64(ini.Get("Package", "Seed", "1"), 1));
  p.flags = uint8_t((Flag(ini, "TellDrive", false) ? kFlagTellDrive : 0) |
                    (Flag(ini, "ActivityBar", false) ? kFlagActivityBar : 0) | (Flag(ini, "Log", false) ? kFlagLog : 0));
  p.makeAgent = Flag(ini, "MakeAgent", false);
  p.isAgent = Flag(ini, "IsAgent", false);
  p.askDownload = Flag(ini, "AskDownload", false);
  p.codePage = unsigned(TextToInt64(ini.Get("Package", "Codepage", "1252"), kDefaultCodePage));
  p.threads = unsigned(TextToInt64(ini.Get("Package", "Threads", "0"), 0));

  p.languages.clear();
  for (const auto& kv : ini.Section("Languages")) {
    bool ok = false;
    const std::string file = ini.Where("Languages", kv.first) == kCommandLine ? kv.second : Resolve(base, kv.second);
    const std::string text = ReadWholeFile(file, ok);
    if (!ok) return error = CannotRead("language file", file), false;
    std::string converted;
    if (!LanguageTextToCodePage(text, file, converted, error)) return false;
    p.languages.emplace_back(kv.first, converted);
  }

  p.updateURL = ini.Get("AutoUpdate", "URL");
  p.infoFile = ini.Get("AutoUpdate", "InfoFile");
  p.agentName = ini.Get("AutoUpdate", "AgentName");
  p.updateToken = ini.Get("AutoUpdate", "Token");
  p.silent = SectionFlag(ini, "AutoUpdate", "Silent");
  if (!LoadReleaseKeys(ini, base, p, error)) return false;

  p.downloadURL = ini.Get("Download", "URL");
  p.packageFile = ini.Get("Download", "PackageFile");
  p.downloadToken = ini.Get("Download", "Token");
  p.alwaysDownload = SectionFlag(ini, "Download", "Always");
  bool pin = true;
  ReadYesNo(ini.Get("Download", "Pin", "yes"), pin);
  p.pinPackage = pin;

  // What the stub needs to do anything at all.
  const std::string hint = path.empty() ? " (give a project file or Key=Value arguments; kavrix-pack help build)" : "";
  if (p.stub.empty()) return error = "no Stub= given: the stub image the package is appended to" + hint, false;
  if (p.files.empty()) return error = "no Files= given: the folder whose files the package holds" + hint, false;
  p.noEngine = SameTextCI(p.engine, kNoEngine);
  if (p.engine.empty())
    return error = "no Engine= given: the file the stub starts after unpacking; write Engine=" +
                   std::string(kNoEngine) + " for a package that starts nothing" + hint,
           false;
  if (p.noEngine) p.engine.clear();
  return true;
}

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}
