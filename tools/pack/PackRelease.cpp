/*
 * Publishes signed releases for agents and checks releases already published. MakeRelease reads a
 * P-256 private key and fills an .info template with the release file's name, size, SHA-256 and
 * expiry. It copies the file into the output folder while hashing it and scanning it for the key,
 * then signs the .info bytes. Before writing the .info and its .sig, it runs the verdict an agent
 * would reach. VerifyRelease goes the other way: it reads an .info, its .sig and the file beside
 * it, and returns problems, notes and warnings. Helpers read public keys from hex, PEM files or a
 * package's key list and make key pairs without overwriting, while InfoTemplate keeps every line
 * so Set changes only the keys it touches.
 */
#include "tools/pack/PackRelease.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "agent/ReleaseRules.h"
#include "agent/StubUtil.h"
#include "package/PackFormat.h"
#include "package/PackX.h"
#include "tools/pack/NewFile.h"
#include "tools/pack/P256.h"
#include "tools/pack/PackKeys.h"
#include "tools/pack/PackProject.h"
#include "tools/pack/PackText.h"
#include "tools/pack/Sha256.h"
#include "util/Hex.h"
#include "util/Text.h"

namespace fs = std::filesystem;

namespace {

// True for a leading '/' or '\' and for a drive form such as "C:..." whatever follows the colon;
// such an entry is used as given rather than joined to a base folder.
bool IsAbsolutePath(const std::string& path) {
  return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

// The text after the last '/' or '\': "out/app.exe" gives "app.exe", and a path ending in a
// separator gives an empty name, which MakeRelease refuses.
std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps the trailing separator so that FolderPart(info) + name is a path beside the .info:
// "rel/app.info" gives "rel/", a bare name gives "".
std::string FolderPart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Empty text is not hex, so an empty entry never parses as a key.
bool IsHexDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit((unsigned char)c); });
}

std::string HexOf(const TDigest& d) { return HexText(d.data(), d.size()); }

// Files of an agent that reads infoName, which no release may name: the
// .info, its .sig and the .original (the agent file's own name is not known here).
std::vector<std::string> AgentNamesBeside(const std::string& infoName) {
  return AgentOwnFileNames({"", "", infoName, OriginalFileNameFor(infoName)});
}

// The private-key marker is looked for before parsing, so a .key.pem handed over by mistake gets a
// message naming the .pub.pem instead of a parse error.
bool ReadPublicKeyText(const std::string& text, const std::string& path, TPublicKey& key, std::string& error) {
  if (text.find("PRIVATE KEY-----") != std::string::npos)
    return error = path + " is a private key; give the public key file (.pub.pem) made beside it", false;
  if (!ReadPublicKeyPem(text, key, error)) return error = path + ": " + error, false;
  return true;
}

// Finds any of a few byte strings in a stream fed piece by piece: a match
// that straddles two pieces counts too.
class SecretScanner {
 public:
  // Empty patterns are dropped because finding an empty string succeeds anywhere and would flag
  // every stream.
  void Add(const std::string& pattern) {
    if (pattern.empty()) return;
    patterns_.push_back(pattern);
    longest_ = std::max(longest_, pattern.size());
  }
  // After the search the window keeps only the last longest-1 bytes, enough for the head of any
  // pattern that the next piece may complete. With a longest pattern of 5 bytes, 4 are kept, so a
  // pattern split 4+1 over two pieces is found on the second Feed. Once found, later pieces are
  // ignored.
  void Feed(const char* data, size_t n) {
    if (found_) return;
    window_.append(data, n);
    for (const std::string& p : patterns_)
      if (window_.find(p) != std::string::npos) found_ = true;
    if (window_.size() >= longest_) window_.erase(0, window_.size() - (longest_ - 1));
  }
  bool Found() const { return found_; }

 private:
  std::vector<std::string> patterns_;
  // Starts at 1 so that, with no patterns, the window is cut to nothing instead of growing.
  size_t longest_ = 1;
  std::string window_;
  bool found_ = false;
};

// Every way the private key could land in an output byte for byte: the bare
// scalar, in hex, and the key file in either line ending.
void AddSecret(SecretScanner& scanner, const TPrivateKey& d, const TPublicKey& pub, const std::string& keyFileText) {
  // The raw scalar bytes, as they would appear if the key were copied into a binary.
  scanner.Add(std::string(reinterpret_cast<const char*>(d.data()), d.size()));
  const std::string hex = HexText(d.data(), d.size());
  scanner.Add(hex);
  scanner.Add(UpperCaseASCII(hex));
  // Both the key file as read and a fresh PEM encoding of the same key are covered, in case the
  // file was saved again with other line ends.
  for (const std::string& pem : {keyFileText, PrivateKeyPem(d, pub)}) {
    const std::string trimmed = Trim(pem);
    scanner.Add(trimmed);
    // Line ends are folded to LF before being expanded, so existing CRLF pairs do not become CR CR
    // LF; this gives the all-CRLF form and the next line the all-LF form.
    scanner.Add(ReplaceText(ReplaceText(trimmed, "\r\n", "\n"), "\n", "\r\n"));
    scanner.Add(ReplaceText(trimmed, "\r\n", "\n"));
  }
}

// Reads path in pieces: its SHA-256 and size; each piece also goes to the
// scanner and, when copy is open, into it.
bool HashFile(const std::string& path, TDigest& digest, uint64_t& size, SecretScanner* scanner, std::ofstream* copy,
              std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return error = CannotRead("", path), false;
  TSha256 hasher;
  // One mebibyte per piece; the scanner's window carries matches across piece boundaries.
  std::vector<char> buf(1 << 20);
  size = 0;
  while (in) {
    in.read(buf.data(), std::streamsize(buf.size()));
    // The last read is short and sets failbit with eofbit, so gcount, not the stream state, tells
    // how many bytes arrived; that piece is still hashed before the loop ends.
    const size_t n = size_t(in.gcount());
    if (n == 0) break;
    hasher.Add(buf.data(), n);
    if (scanner) scanner->Feed(buf.data(), n);
    // A failed write to the copy stops at once; the caller removes the partial copy.
    if (copy && !copy->write(buf.data(), std::streamsize(n))) return error = "cannot write the copy of " + path, false;
    size += n;
  }
  // Only badbit marks a read fault; eof and the failbit of the final short read are the normal
  // end.
  if (in.bad()) return error = CannotRead("", path), false;
  digest = hasher.Digest();
  return true;
}

}  // namespace

// --- Public keys ---------------------------------------------------------------

bool ReadPublicKeyEntry(const std::string& entry, const std::string& base, TPublicKey& key, std::string& error) {
  // Hex digits alone are meant as a key, never as a file name.
  if (IsHexDigits(entry)) {
    // The refusal is explained by length: a 130-digit entry must have a wrong prefix, so its first
    // two digits are shown, otherwise the digit count.
    if (!ParsePublicKey(entry, key))
      return error = "a key in hex is 130 digits starting with 04 (the uncompressed point), not " +
                     (entry.size() == 130 ? "starting with " + entry.substr(0, 2)
                                          : std::to_string(entry.size()) + " digits"),
             false;
    // A well-formed encoding may still lie off the curve; such a key could never verify a
    // signature, so it is refused here.
    if (!P256IsValidPublicKey(key))
      return error = "the key " + entry.substr(0, 16) + "... is not a point on the curve", false;
    return true;
  }
  // Relative file names count from base; an empty base or an absolute entry leaves the path as
  // given.
  const std::string path = base.empty() || IsAbsolutePath(entry) ? entry : base + "/" + entry;
  bool ok = false;
  const std::string text = ReadWholeFile(path, ok);
  if (!ok) return error = CannotRead("public key file", path), false;
  return ReadPublicKeyText(text, path, key, error);
}

bool ReadPublicKeyEntries(const std::string& list, const std::string& base, std::vector<TPublicKey>& keys,
                          std::string& error) {
  // Cleared first, so after a failure keys holds only the entries read before the faulty one.
  keys.clear();
  // A blank list is no error: it yields no keys, the unsigned case.
  if (Trim(list).empty()) return true;
  // Entries are split on commas and trimmed: "a, b" gives two entries, while "a,,b" or a trailing
  // comma yields an empty entry and is refused.
  for (size_t from = 0;;) {
    const size_t comma = list.find(',', from);
    const std::string entry = Trim(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (entry.empty()) return error = "an empty entry in the list", false;
    // Checked before each further entry is read, so the list fails at the first entry past
    // kMaxReleaseKeys.
    if (keys.size() == kMaxReleaseKeys)
      return error = "more than " + std::to_string(kMaxReleaseKeys) + " keys; an agent holds at most four", false;
    TPublicKey key;
    if (!ReadPublicKeyEntry(entry, base, key, error)) return false;
    keys.push_back(key);
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

// Comma-separated hex; every part is all hex digits, so ReadPublicKeyEntries reads this text back
// as the same keys.
std::string PublicKeyListText(const std::vector<TPublicKey>& keys) {
  std::string text;
  for (const TPublicKey& k : keys) text += (text.empty() ? "" : ",") + HexText(k.data(), k.size());
  return text;
}

bool MakeKeyPair(const std::string& name, TPublicKey& pub, std::string& error) {
  const std::string keyPath = name + ".key.pem", pubPath = name + ".pub.pem";
  // symlink_status is used so that a dangling link also counts as taken; any status other than
  // not_found refuses the name.
  std::error_code ec;
  // Both names are checked first, so that nothing is made when either exists.
  for (const std::string& path : {keyPath, pubPath})
    if (fs::symlink_status(path, ec).type() != fs::file_type::not_found)
      return error = path + " exists already; a key file is never overwritten: choose another NAME", false;
  TPrivateKey d;
  if (!P256GenerateKey(d, pub, error)) return false;
  // The private key file is made first; nothing has been written if key generation failed.
  if (!CreateNewFile(keyPath, PrivateKeyPem(d, pub), true, error)) return false;
  // The scalar is wiped once it is on disk; only the public half is needed afterwards.
  d.fill(0);
  if (!CreateNewFile(pubPath, PublicKeyPem(pub), false, error)) {
    // Removing the private key file leaves no half pair behind, so a later run with the same NAME
    // passes the existence check.
    std::remove(keyPath.c_str());
    return false;
  }
  return true;
}

// --- .info text ------------------------------------------------------------------

bool InfoTemplate::Parse(const std::string& bytes, const std::string& origin, std::string& error) {
  // Each line is kept with its untouched text, its section, its key and whether it is a header, so
  // Text reproduces comments and spacing and only lines passed to Set change.
  lines_.clear();
  // The profile reader would take a byte-order mark for part of the first line.
  const std::string text = WithoutBom(bytes);
  // NUL bytes mark a binary file; it is refused instead of being signed.
  if (text.find('\0') != std::string::npos) return error = origin + ": not a text file (it holds NUL bytes)", false;
  std::string section;
  std::vector<std::string> sections, keys;
  const std::vector<std::string> lines = TextLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string where = origin + ":" + std::to_string(i + 1) + ": ";
    const std::string line = Trim(lines[i]);
    // Checks run on the trimmed line, but the Line keeps the raw text so that it is written back
    // unchanged.
    Line out{lines[i], section, "", false};
    // Readers disagree on whether a lone CR ends a line.
    if (lines[i].find('\r') != std::string::npos) return error = where + "a CR without LF inside the line", false;
    // Blank lines and ';' or '#' comments are kept as they are, tagged with the current section.
    if (line.empty() || line[0] == ';' || line[0] == '#') {
    } else if (line[0] == '[') {
      if (line.back() != ']') return error = where + "a section line must end in ']': " + line, false;
      // The name between the brackets, trimmed: "[ General ]" gives "General".
      section = Trim(line.substr(1, line.size() - 2));
      if (section.empty()) return error = where + "a section without a name", false;
      // The profile reader ends the name at the first ']'.
      if (section.find_first_of("[]") != std::string::npos)
        return error = where + "a section name with '[' or ']': " + line, false;
      for (const std::string& s : sections)
        if (SameTextCI(s, section))
          return error = where + "[" + section + "] appears twice; the agent would read only the first", false;
      sections.push_back(section);
      // Key names only need to be unique within their own section.
      keys.clear();
      out.section = section;
      out.header = true;
    } else {
      const size_t eq = line.find('=');
      if (eq == std::string::npos) return error = where + "neither [Section] nor Key=Value: " + line, false;
      const std::string key = Trim(line.substr(0, eq));
      if (key.empty()) return error = where + "a value without a key: " + line, false;
      if (section.empty())
        return error = where + key + " comes before the first [Section]; the agent never reads it", false;
      for (const std::string& k : keys)
        if (SameTextCI(k, key))
          return error = where + key + " appears twice in [" + section + "]; the agent would read only the first",
                 false;
      keys.push_back(key);
      out.key = key;
    }
    lines_.push_back(out);
  }
  return true;
}

// The first key line of a matching section gives the trimmed text after its '='; a missing key and
// an empty value both give "". Unlike ProfileValue, quotes are kept.
std::string InfoTemplate::Get(const std::string& section, const std::string& key) const {
  for (const Line& l : lines_)
    if (!l.key.empty() && SameTextCI(l.section, section) && SameTextCI(l.key, key))
      return Trim(RightOf(l.text, "=", ""));
  return "";
}

// A key already present has its whole line rewritten as key=value, which drops any spacing around
// '='.
void InfoTemplate::Set(const std::string& section, const std::string& key, const std::string& value) {
  size_t after = lines_.size();
  bool haveSection = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    Line& l = lines_[i];
    if (!SameTextCI(l.section, section)) continue;
    if (!l.key.empty() && SameTextCI(l.key, key)) {
      l.text = l.key + "=" + value;
      return;
    }
    // The insertion point follows the section's header or last key line, not its trailing
    // comments: with "[General]", "A=1", "; note", a new B=2 goes between A=1 and the comment.
    if (l.header || !l.key.empty()) after = i + 1, haveSection = true;
  }
  // A missing section gets its header appended at the end, with the key right after it.
  if (!haveSection) {
    lines_.push_back({"[" + section + "]", section, "", true});
    after = lines_.size();
  }
  lines_.insert(lines_.begin() + long(after), Line{key + "=" + value, section, key, false});
}

// Every line ends in CRLF, including the last, whatever the template used; the signature covers
// exactly these bytes.
std::string InfoTemplate::Text() const {
  std::string text;
  for (const Line& l : lines_) text += l.text + "\r\n";
  return text;
}

std::string ProfileValue(const std::string& text, const std::string& section, const std::string& key,
                         const std::string& def) {
  // Reads one value straight from text without the checks of InfoTemplate::Parse; a section name
  // runs from '[' to the first ']' or the line end, trimmed and compared without case.
  bool inSection = false, sectionSeen = false;
  for (const std::string& raw : TextLines(WithoutBom(text))) {
    const std::string line = Trim(raw);
    if (!line.empty() && line[0] == '[') {
      const size_t close = line.find(']');
      const bool match =
          SameTextCI(Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)), section);
      // Only the first section of the name counts.
      if (inSection || (match && sectionSeen)) break;
      // Once the matching section has been entered, the next header ends the search, so a key in a
      // later section of the same name is never seen.
      inSection = match;
      sectionSeen = sectionSeen || match;
      continue;
    }
    if (!inSection || line.find('=') == std::string::npos || !SameTextCI(Trim(LeftOf(line, "=", "")), key)) continue;
    std::string value = Trim(RightOf(line, "=", ""));
    // One pair of matching quotes is stripped, so Name='a b' gives a b; an empty result falls back
    // to def.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    return value.empty() ? def : value;
  }
  return def;
}

// Whole days since the time_t epoch, by truncating division.
int64_t TodayUtcDays() { return int64_t(std::time(nullptr)) / 86400; }

// --- Publishing -------------------------------------------------------------------

bool MakeRelease(const ReleaseRequest& r, ReleaseResult& result, std::string& error) {
  // Reset first and filled only at the end, so a failed call leaves it empty.
  result = ReleaseResult();
  if (r.expiresDays < 1 || r.expiresDays > kMostExpiresDays)
    return error = "--expires must be a number of days from 1 to " + std::to_string(kMostExpiresDays), false;
  if (r.rolloutPercent < 0 || r.rolloutPercent > 100)
    return error = "--rollout must be a percentage from 1 to 100", false;

  bool ok = false;
  const std::string keyText = ReadWholeFile(r.keyFile, ok);
  if (!ok) return error = CannotRead("key file", r.keyFile), false;
  TPrivateKey d;
  TPublicKey pub;
  if (!ReadPrivateKeyPem(keyText, d, pub, error)) return error = r.keyFile + ": " + error, false;

  // A release folder is uploaded whole: the key must not lie in it.
  std::error_code ec;
  const fs::path out = fs::weakly_canonical(fs::absolute(r.outFolder, ec), ec);
  const fs::path keyFolder = fs::weakly_canonical(fs::absolute(r.keyFile, ec), ec).parent_path();
  const fs::path inside = keyFolder.lexically_relative(out);
  // The key's folder is taken relative to the canonical output folder. That gives "." when the two
  // are the same and "sub" when the key lies below, and both are refused. It gives "../keys" when
  // the key is outside, which passes. An empty result, as for paths on different roots, also
  // passes.
  if (!inside.empty() && *inside.begin() != "..")
    return error = "--out " + r.outFolder + " holds the key file " + r.keyFile +
                   ": everything there is published; give a folder away from the key",
           false;

  const std::string templateText = ReadWholeFile(r.infoTemplate, ok);
  if (!ok) return error = CannotRead(".info template", r.infoTemplate), false;
  InfoTemplate info;
  if (!info.Parse(templateText, r.infoTemplate, error)) return false;
  // The published .info takes the template's file name.
  const std::string infoName = FileNamePart(r.infoTemplate);
  // AutoInform=1 would turn a plain release into a notice, so it needs --notice; a value that does
  // not parse reads as 0.
  if (!r.notice && TextToInt64(info.Get("General", "AutoInform"), 0) == 1)
    return error =
               r.infoTemplate + ": [General] AutoInform=1 makes the release a notice; use --notice, or drop the key",
           false;

  const std::string name = FileNamePart(r.file);
  if (name.empty()) return error = "no file name in " + r.file, false;
  // The name is held to the agent's rules, including that it must not be one of the agent's own
  // files beside this .info.
  const std::string refusal = FileNameRefusal(name, AgentNamesBeside(infoName));
  if (!refusal.empty())
    return error = name + ": agents refuse this file name (" + refusal + "); rename the file", false;

  SecretScanner scanner;
  // The scanner gets every form of the key and sees the template before anything is written; the
  // release file's bytes are fed in later while being copied.
  AddSecret(scanner, d, pub, keyText);
  scanner.Feed(templateText.data(), templateText.size());
  if (scanner.Found()) return error = r.infoTemplate + " holds the private key; it would be published", false;

  uint64_t size = 0;
  // Read before copying so that an oversized file is refused with nothing written, and compared
  // after hashing to catch a file that changed meanwhile.
  const int64_t sourceSize = int64_t(fs::file_size(r.file, ec));
  if (ec) return error = std::string(kIOFailure) + "read " + r.file + ": " + ec.message(), false;
  if (sourceSize > kLargestReleaseFile)
    return error = r.file + " has " + std::to_string(sourceSize) + " bytes; the agent takes at most " +
                   std::to_string(kLargestReleaseFile),
           false;

  // Counted from todayUtc in whole days: with expiresDays 30 the date is 30 days after today.
  const TCivilDate expires = CivilFromDays(r.todayUtc + r.expiresDays);
  // A notice fills [AutoInform] with the Inform keys, a release fills [NewSetup] with the Update
  // keys; Expires goes to [General] either way.
  const char* section = r.notice ? "AutoInform" : "NewSetup";
  info.Set(section, r.notice ? "NameOfInformFile" : "NameOfUpdateFile", name);
  if (r.notice) info.Set("General", "AutoInform", "1");
  info.Set("General", "Expires", ReleaseDateText(expires));
  // A rollout of 0 passes the range check above and writes no RolloutPercent.
  if (r.rolloutPercent) info.Set("NewSetup", "RolloutPercent", std::to_string(r.rolloutPercent));

  if (!fs::is_directory(r.outFolder, ec) && !fs::create_directories(r.outFolder, ec))
    return error = std::string(kIOFailure) + "create folder " + r.outFolder + ": " + ec.message(), false;
  // Joined with the separator the folder is written with, for the messages.
  const bool backslashes = r.outFolder.find('/') == std::string::npos && r.outFolder.find('\\') != std::string::npos;
  const char separator = backslashes ? '\\' : '/';
  const bool ends = !r.outFolder.empty() && (r.outFolder.back() == '/' || r.outFolder.back() == '\\');
  const std::string folder = r.outFolder + (ends ? "" : std::string(1, separator));
  const std::string copyPath = folder + name, infoPath = folder + infoName, sigPath = infoPath + ".sig";

  // The copy is hashed as it is written, so the pin covers exactly its bytes.
  TDigest digest;
  // When the source already is the file at copyPath, it is hashed in place, because opening it
  // with trunc would empty it before it was read.
  if (fs::equivalent(r.file, copyPath, ec)) {
    if (!HashFile(r.file, digest, size, &scanner, nullptr, error)) return false;
  } else {
    std::ofstream copy(copyPath, std::ios::binary | std::ios::trunc);
    if (!copy) return error = std::string(kIOFailure) + "write " + copyPath + ": " + std::strerror(errno), false;
    // The flush result is checked so that a write error still held in the buffer is reported.
    ok = HashFile(r.file, digest, size, &scanner, &copy, error) &&
         (copy.flush() || (error = "cannot write " + copyPath, false));
    copy.close();
    // A copy that failed or holds the key is removed, so no such file stays in the output folder.
    if (!ok || scanner.Found()) std::remove(copyPath.c_str());
    if (!ok) return false;
  }
  if (scanner.Found()) return error = r.file + " holds the private key; it would be published", false;
  // A difference means the file changed between the size check and the hashing.
  if (int64_t(size) != sourceSize)
    return error = std::string(kIOFailure) + "read " + r.file + ": it changed while read", false;

  // Size and hash come from the bytes actually hashed, so the .info describes the copy.
  info.Set(section, r.notice ? "SizeOfInformFile" : "SizeOfUpdateFile", std::to_string(size));
  info.Set(section, r.notice ? "SHA256OfInformFile" : "SHA256OfUpdateFile", HexOf(digest));
  const std::string infoText = info.Text();

  TRawSignature raw;
  // Signed over the SHA-256 of the exact CRLF text that is written to infoPath.
  const TDigest infoDigest = Sha256(infoText);
  if (!P256Sign(d, infoDigest, raw)) return error = r.keyFile + ": the private key is out of range", false;
  d.fill(0);
  const std::string sig = RawSignatureToDer(raw);

  // What an agent with this key will decide; a refusal here is a fault of the builder.
  TSignedInfo check;
  // Filled with the fields VerifyRelease reads back from a published .info, with the signature
  // counted as fetched; the check runs with this key alone and today's date.
  check.infoDigest = infoDigest;
  check.signatureFetched = true;
  check.signature = sig;
  check.expires = ReleaseDateText(expires);
  check.autoInform = r.notice;
  (r.notice ? check.informHash : check.updateHash) = HexOf(digest);
  const TReleaseVerdict verdict = CheckSignedInfo({pub}, check, CivilFromDays(r.todayUtc), P256Verify);
  if (!verdict.ok) return error = "the release would be refused: " + verdict.reason, false;

  // The .info goes first; if its .sig cannot be written the .info is removed, while the copied
  // file stays.
  if (!WriteWholeFile(infoPath, infoText))
    return error = std::string(kIOFailure) + "write " + infoPath + ": " + std::strerror(errno), false;
  if (!WriteWholeFile(sigPath, sig)) {
    std::remove(infoPath.c_str());
    return error = std::string(kIOFailure) + "write " + sigPath + ": " + std::strerror(errno), false;
  }
  result.written = {copyPath, infoPath, sigPath};
  result.expires = ReleaseDateText(expires);
  return true;
}

// --- Checking ----------------------------------------------------------------------

bool ReadVerifyKeys(const std::string& arg, std::vector<TPublicKey>& keys, std::string& error) {
  // Keys are appended, not replaced, so several arguments can build one list.
  TPublicKey key;
  if (IsHexDigits(arg)) {
    if (!ReadPublicKeyEntry(arg, "", key, error)) return false;
    keys.push_back(key);
    return true;
  }
  bool ok = false;
  const std::string text = ReadWholeFile(arg, ok);
  if (!ok) return error = CannotRead("key", arg), false;
  if (text.find("-----BEGIN") != std::string::npos) {
    if (!ReadPublicKeyText(text, arg, key, error)) return false;
    keys.push_back(key);
    return true;
  }
  // Anything else is opened as a package, whose trailer magic must match before its key list is
  // read.
  const TGFileInfo package(arg);
  if (package.Trailer().Magic != kPackMagic)
    return error = arg + " is neither a public key file (.pub.pem) nor a package with an agent", false;
  const TKeyList list = ParseKeyList(package.PublicKeysText());
  // An empty list is reported before any parse error of the list.
  if (!list.isSigned) return error = arg + " lists no release keys: its agent checks no signature", false;
  if (!list.error.empty()) return error = arg + ": its key list is broken (" + list.error + ")", false;
  keys.insert(keys.end(), list.keys.begin(), list.keys.end());
  return true;
}

ReleaseReport VerifyRelease(const std::string& infoPath, const std::vector<TPublicKey>& keys, int64_t todayUtc) {
  ReleaseReport report;
  // Records the problem and returns a copy of the report, so notes gathered before the failure
  // come with it.
  auto fail = [&report](const std::string& problem) {
    report.problem = problem;
    return report;
  };
  bool ok = false;
  const std::string infoText = ReadWholeFile(infoPath, ok);
  if (!ok) {
    // Flagged apart so that callers can tell an unreadable .info from a refused release.
    report.unreadable = true;
    return fail(CannotRead("", infoPath));
  }
  const std::string infoName = FileNamePart(infoPath);
  TSignedInfo info;
  info.infoDigest = Sha256(infoText);
  // A missing .sig leaves signatureFetched false, which CheckSignedInfo reports as a missing
  // signature.
  info.signature = ReadWholeFile(infoPath + ".sig", info.signatureFetched);
  info.expires = ProfileValue(infoText, "General", "Expires");
  info.autoInform = TextToInt64(ProfileValue(infoText, "General", "AutoInform"), 0) == 1;
  info.updateHash = ProfileValue(infoText, "NewSetup", "SHA256OfUpdateFile");
  info.informHash = ProfileValue(infoText, "AutoInform", "SHA256OfInformFile");

  const TCivilDate today = CivilFromDays(todayUtc);
  const TReleaseVerdict verdict = CheckSignedInfo(keys, info, today, P256Verify);
  const std::string fileKey = info.autoInform ? "[AutoInform] SHA256OfInformFile" : "[NewSetup] SHA256OfUpdateFile";
  // The three refusals below get messages naming the file or key at fault; any other reason is
  // shown as given, with the Expires value beside it.
  if (!verdict.ok) {
    if (verdict.reason == kRefusedSignatureMissing)
      return fail(infoName + ": signature missing (no " + infoName + ".sig beside it)");
    if (verdict.reason == kRefusedSignatureInvalid)
      return fail(infoName + ": signature invalid: no listed key signed these bytes");
    if (verdict.reason == kRefusedHashMissing)
      return fail(infoName + ": hash missing: " + fileKey + " is not 64 hex digits");
    return fail(infoName + ": " + verdict.reason + " ([General] Expires=" + info.expires + ")");
  }
  // The verdict already accepted the signature; this loop only finds which key made it, counted
  // from 1 and shown by the 16 hex digits after the first two of its encoding.
  TRawSignature raw;
  DerSignatureToRaw(info.signature, raw);
  for (size_t i = 0; i < keys.size(); ++i)
    if (P256Verify(keys[i], info.infoDigest, raw)) {
      report.notes.push_back("signature: good, by key " + std::to_string(i + 1) + " (" +
                             HexText(keys[i].data(), keys[i].size()).substr(2, 16) + "...)");
      break;
    }
  if (info.expires.empty()) {
    report.warnings.push_back(infoName + " has no [General] Expires: an agent would accept it for ever");
  } else {
    TCivilDate last;
    ParseReleaseDate(info.expires, last);
    // The expiry's day number minus today's: a date 10 days ahead gives 10, and a warning when
    // that is at most kExpiryWarningDays.
    const int64_t left = DaysFromCivil(last) - todayUtc;
    report.notes.push_back("expires: " + info.expires + " (" + std::to_string(left) + " days left)");
    if (left <= kExpiryWarningDays)
      report.warnings.push_back(infoName + " expires on " + info.expires + ", in " + std::to_string(left) +
                                " days: publish it again with a later date");
  }

  const std::string nameKey = info.autoInform ? "[AutoInform] NameOfInformFile" : "[NewSetup] NameOfUpdateFile";
  const std::string name = info.autoInform ? ProfileValue(infoText, "AutoInform", "NameOfInformFile")
                                           : ProfileValue(infoText, "NewSetup", "NameOfUpdateFile");
  // A missing or unparsable size reads as 0, so a nonempty file then fails the size comparison.
  const int64_t announced = info.autoInform ? TextToInt64(ProfileValue(infoText, "AutoInform", "SizeOfInformFile"), 0)
                                            : TextToInt64(ProfileValue(infoText, "NewSetup", "SizeOfUpdateFile"), 0);
  // The agent fetches into its folder under the name's last part alone.
  const std::string part = AgentFileNamePart(name);
  if (part.empty()) return fail(infoName + ": " + nameKey + " names no file");
  // The full name meets the same refusal rules that MakeRelease applies.
  const std::string refusal = FileNameRefusal(name, AgentNamesBeside(infoName));
  if (!refusal.empty()) return fail(infoName + ": " + nameKey + "=" + name + " - " + refusal);
  // The file is looked for beside the .info, under the last part alone.
  const std::string filePath = FolderPart(infoPath) + part;
  TDigest digest;
  uint64_t size = 0;
  std::string error;
  if (!HashFile(filePath, digest, size, nullptr, nullptr, error)) return fail(error);
  // Size is compared before the hash so that a truncated or grown upload is reported with both
  // byte counts.
  if (int64_t(size) != announced)
    return fail(part + " has " + std::to_string(size) + " bytes; " + infoName + " announces " +
                std::to_string(announced));
  // The digest is compared with the pinned hash of the kind AutoInform chose.
  if (!CheckReleaseFile(info, digest).ok)
    return fail(part + ": hash mismatch: its SHA-256 is " + HexOf(digest) + ", " + infoName + " pins " +
                (info.autoInform ? info.informHash : info.updateHash));
  report.notes.push_back("file: " + part + ", " + std::to_string(size) + " bytes, SHA-256 matches");
  // Set only here, after every check has passed.
  report.sound = true;
  return report;
}
