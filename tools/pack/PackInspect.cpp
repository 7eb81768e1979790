/*
 * Inspects a built package, a spanned set or a web installer and reports on it. InspectPackage
 * runs InspectVolume on the given file, then follows the spanned chain volume by volume while each
 * trailer sets the follows flag; for a web installer it also inspects the package file beside it.
 * Every volume writes into one SetState, which gathers the report text, the faults and the
 * upper-cased record names, so a name repeated across volumes counts once when FileCount is
 * compared. ReadRecords walks the blocks from a start position up to the trailer, inflating
 * compressed ones piece by piece and splitting each record at its first NUL into header and data.
 */
#include "tools/pack/PackInspect.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>

#include "agent/ReleaseCheck.h"
#include "package/ByteSource.h"
#include "package/LeadBytes.h"
#include "package/PackTokens.h"
#include "package/PackX.h"
#include "package/SetupCommand.h"
#include "package/UnPack.h"
#include "tools/pack/PackBuild.h"
#include "tools/pack/Sha256.h"
#include "util/Hex.h"
#include "tools/pack/PackText.h"
#include "util/KSUB.h"
#include "util/Text.h"

namespace {

// Eight upper-case hex digits after 0x, so 255 gives "0x000000FF".
std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// An encoded token is shown with its decoded text when TryDecodeToken accepts it, and flagged when
// it does not.
std::string TokenText(const std::string& encoded) {
  std::string decoded;
  if (encoded.empty()) return "(none)";
  return TryDecodeToken(encoded, decoded) ? encoded + " -> \"" + decoded + "\"" : encoded + " (does not decode)";
}

std::string FlagNames(uint8_t f) {
  std::string s;
  // Set bits are named comma-separated in this table's order; a bit missing from the table is not
  // shown, and if no listed bit is set the result is "none".
  const std::pair<uint8_t, const char*> names[] = {{kFlagTellDrive, "tell-drive"},
                                                   {kFlagFollows, "follows"},
                                                   {kFlagSpanned, "spanned"},
                                                   {kFlagActivityBar, "activity-bar"},
                                                   {kFlagLog, "log"}};
  for (const auto& n : names)
    if (f & n.first) s += std::string(s.empty() ? "" : ", ") + n.second;
  return s.empty() ? "none" : s;
}

// The code page a language entry's texts are in, as the builder chose it.
unsigned CodePageOfEntry(const std::string& entry) {
  // An explicit Codepage is used only when IsAnsiCodePage accepts it; otherwise the Charset is
  // mapped, and a charset with no page (0) falls back to kDefaultCodePage.
  const unsigned explicitPage = unsigned(TextToInt64(SUB::GetValue(entry, "Codepage", "0", ""), 0));
  if (IsAnsiCodePage(explicitPage)) return explicitPage;
  const unsigned page = CodePageOfCharset(int(TextToInt64(SUB::GetValue(entry, "Charset", "0", ""), 0)));
  return page ? page : kDefaultCodePage;
}

TDigest FileSha256(const std::string& path) {
  const FileSource file(path);
  TSha256 hasher;
  // Reads in 1 MiB pieces; a read that returns nothing ends the loop, so a short file gives the
  // digest of the bytes that could be read.
  std::string buf(1 << 20, '\0');
  for (int64_t at = 0; at < file.Size();) {
    const size_t n = file.ReadAt(at, &buf[0], buf.size());
    if (n == 0) break;
    hasher.Add(buf.data(), n);
    at += int64_t(n);
  }
  return hasher.Digest();
}

struct SetState {
  unsigned codePage = kDefaultCodePage;  // of the record names
  // Upper-casing makes names differing only in ASCII case count as one entry.
  std::set<std::string> names;  // upper-cased
  std::string report, faults;
  void Fault(const std::string& where, const std::string& what) { faults += where + ": " + what + "\n"; }
};

// One file of a set; first tells whether it carries header strings. Returns
// the trailer read (zero when none).
TPackTrailer InspectVolume(const std::string& path, bool first, SetState& st) {
  TPackTrailer t = TrailerFromBytes("");
  const FileSource file(path);
  if (!file.IsOpen()) {
    st.Fault(path, "cannot be read");
    return t;
  }
  // The trailer fields are reported before the magic is tested, so even a file without a package
  // shows what its last bytes hold.
  ReadTrailer(file, t);
  const bool exe = IsExecutableImage(file);
  const int64_t end = PackageEnd(file);
  std::string& r = st.report;
  r += "file " + path + "\n";
  r += "  size " + std::to_string(file.Size()) +
       (exe ? ", executable image, end of package " + std::to_string(EndOfPackage(file)) : ", plain volume") + "\n";
  r += "  trailer: " + std::to_string(t.TrailerSize) + " bytes, magic " + Hex(t.Magic) + ", HeaderCount " +
       std::to_string(t.HeaderCount) + ", HeaderPos " + std::to_string(t.HeaderPos) + ", FileCount " +
       std::to_string(t.FileCount) + "\n";
  r += "  flags " + Hex(t.Flags) + " (" + FlagNames(t.Flags) + "), WebInstall " + std::to_string(t.WebInstall) +
       ", AskDownload " + std::to_string(t.AskDownload) + ", MakeAgent " + std::to_string(t.MakeAgent) +
       ", IsAgent " + std::to_string(t.IsAgent) + "\n";
  r += "  SpaceNeeded";
  for (int i = 0; i < kSpaceEntries; ++i) r += " " + std::to_string(t.SpaceNeeded[i]);
  r += "\n";
  if (t.Magic != kPackMagic) {
    st.Fault(path, "no package trailer");
    return t;
  }
  const uint32_t computed = PackageCheckSum(file, t.TrailerSize);
  const bool passes = CheckSumPasses(computed, t.CheckSum);
  // When either sum equals kCheckSumOff the result is reported as not tested; whether that still
  // passes is up to CheckSumPasses.
  r += "  checksum stored " + Hex(t.CheckSum) + ", computed " + Hex(computed) +
       (t.CheckSum == kCheckSumOff || computed == kCheckSumOff ? " (not tested)" : passes ? " (passes)" : " (FAILS)") +
       "\n";
  if (!passes) st.Fault(path, "checksum fails");

  // Records start at the trailer's HeaderPos, except in a file with header strings, where
  // TGFileInfo's parse gives the position after them.
  int64_t pos = t.HeaderPos;
  if (first) {
    const TGFileInfo d(file);
    // TGFileInfo's own trailer lacking the magic means the header strings could not be parsed, so
    // no records are read from this file.
    if (d.Trailer().Magic != kPackMagic) {
      st.Fault(path, "header strings do not fit the file");
      return t;
    }
    pos = d.Trailer().HeaderPos;
    const std::string& block = d.LanguageBlock();
    r += "  languages:";
    std::string texts;
    for (int32_t i = 0; i < SUB::Count(block); ++i) {
      const std::string entry = SUB::GetItem(block, i);
      const unsigned page = CodePageOfEntry(entry);
      // The first item of an entry is the language name, so the text count is the item count minus
      // one.
      r += " " + SUB::GetItem(entry, 0) + " (" + std::to_string(SUB::Count(entry) - 1) + " texts)";
      texts += "  language " + SUB::GetItem(entry, 0) + ", code page " + std::to_string(page) + "\n";
      for (int32_t k = 1; k < SUB::Count(entry); ++k) texts += "    " + CodePageToUtf8(SUB::GetItem(entry, k), page) + "\n";
    }
    r += SUB::Count(block) ? "\n" + texts : " none\n";
    const TKeyList keys = ParseKeyList(d.PublicKeysText());
    r += "  auto-update: URL \"" + d.UpdateURL() + "\", info file \"" + d.InfoFileName() + "\" (" +
         d.OriginalFileName() + "), agent \"" + d.AgentFileName() + "\", token " + TokenText(d.UpdateToken(false)) +
         ", silent " + (d.IsSilent() ? "yes" : "no") + ", " +
         (!keys.isSigned ? std::string("unsigned") : "release keys " + std::to_string(keys.keys.size())) + "\n";
    for (const TPublicKey& k : keys.keys) r += "    key " + HexText(k.data(), k.size()) + "\n";
    // A broken list makes an agent that refuses every release.
    if (!keys.error.empty()) st.Fault(path, "release key list is broken: " + keys.error);
    // A download record exists only when there are at least three header strings.
    if (t.HeaderCount >= 3) {
      const std::string pin = d.PackageSha256Text();
      r += "  download: URL \"" + d.DownloadURL() + "\", package \"" + d.PackageFileName() + "\", always " +
           (d.AlwaysDownload() ? "yes" : "no") + ", token " + TokenText(d.DownloadToken(false)) + ", size " +
           d.PackageSizeText() + ", SHA-256 " + (pin.empty() ? "not pinned" : pin) + "\n";
    }
  }

  std::vector<PackRecord> records;
  std::string fault;
  // Records end where the trailer begins. On a fault the records read before it stay in the list
  // and are still reported.
  if (!ReadRecords(file, pos, end - t.TrailerSize, records, fault, false)) st.Fault(path, fault);
  for (const PackRecord& rec : records) {
    const std::string item = SUB::GetItem(rec.header, 0);
    // An engine record's name is "name*args"; only the part before the "*" is a path.
    const std::string name = LeftOf(item, "*", item);
    r += "  record " + CodePageToUtf8(item, st.codePage) + "  " + std::to_string(rec.dataSize) + " bytes, date " +
         SUB::GetItem(rec.header, 1, "0") + (rec.compressed ? ", zlib " : ", stored ") +
         std::to_string(rec.blockSize) + "\n";
    // A record with an empty header is listed but neither path-checked nor counted.
    if (rec.header.empty()) continue;
    // The name is resolved against a sample folder; an empty result means it would land outside
    // any target folder.
    if (RecordTargetPath("C:\\Target", name, LeadBytesOfCodePage(st.codePage)).empty())
      st.Fault(path, "record name leaves the folder: " + CodePageToUtf8(name, st.codePage));
    st.names.insert(UpperCaseASCII(name));
  }
  r += "  " + std::to_string(records.size()) + " records\n";
  return t;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  // The trailing separator is kept, e.g. "out/setup.exe" gives "out/"; a bare file name gives "".
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

bool ReadRecords(const ByteSource& file, int64_t pos, int64_t limit, std::vector<PackRecord>& records,
                 std::string& fault, bool keepData) {
  // Input is read 64 KiB at a time and inflated into a 256 KiB buffer, so a large record never has
  // to be held whole unless keepData asks for it.
  constexpr uint32_t kReadPiece = 65536;
  constexpr size_t kOutPiece = 256 * 1024;
  records.clear();
  TInflater inflater;
  std::string in;
  std::unique_ptr<char[]> out(new char[kOutPiece]);
  while (pos < limit) {
    TBlockRef b;
    // The comma expression sets fault and returns false, the pattern every failure below uses.
    if (!ReadBlockAt(file, pos, limit, b)) return fault = "block at " + std::to_string(pos) + " reaches past the trailer", false;
    PackRecord rec;
    // A positive Length marks a zlib block; anything else is taken as stored and passed through
    // unchanged.
    rec.compressed = b.Length > 0;
    rec.blockSize = b.DataSize();
    bool inHeader = true;
    // Header up to the first NUL, the rest is data.
    auto take = [&](std::string_view piece) {
      if (inHeader) {
        const size_t nul = piece.find('\0');
        rec.header.append(piece.data(), nul == std::string_view::npos ? piece.size() : nul);
        // While no NUL has been seen the header keeps growing; once it passes kMaxRecordHeader
        // take returns false and the block is refused.
        if (nul == std::string_view::npos) return rec.header.size() <= kMaxRecordHeader;
        inHeader = false;
        piece.remove_prefix(nul + 1);
      }
      rec.dataSize += piece.size();
      if (keepData) rec.data.append(piece.data(), piece.size());
      return true;
    };
    // One inflater serves every block and is restarted for each compressed one.
    if (rec.compressed) inflater.Begin();
    // A stored block has no stream to finish, so it counts as ended from the start.
    bool ended = !rec.compressed;
    try {
      for (uint32_t done = 0; done < rec.blockSize;) {
        const uint32_t n = std::min(kReadPiece, rec.blockSize - done);
        in = file.Read(b.DataPos + done, n);
        if (in.size() != n) return fault = "block at " + std::to_string(pos) + " cannot be read", false;
        done += n;
        bool fits = true;
        if (!rec.compressed) fits = take(in);
        std::string_view rest(in);
        while (rec.compressed && fits && !ended && !rest.empty()) {
          const size_t before = rest.size();
          const size_t got = inflater.Next(rest, out.get(), kOutPiece, ended);
          if (!got && rest.size() == before) break;  // no progress: the stream cannot go on
          fits = take(std::string_view(out.get(), got));
        }
        // Drain what the stream still holds once its input is in.
        while (rec.compressed && fits && !ended && done == rec.blockSize) {
          const size_t got = inflater.Next(rest, out.get(), kOutPiece, ended);
          // A call that yields nothing and does not end the stream stops the drain; the check
          // after the loop then reports the stream as cut short.
          if (!got && !ended) break;
          fits = take(std::string_view(out.get(), got));
        }
        if (!fits) return fault = "block at " + std::to_string(pos) + " has a record header that is too long", false;
      }
    } catch (const EZLibError& e) {
      return fault = "block at " + std::to_string(pos) + " does not inflate: " + e.what(), false;
    }
    if (!ended) return fault = "block at " + std::to_string(pos) + " does not inflate: the stream is cut short", false;
    records.push_back(std::move(rec));
    // The next block starts where this one's data ends, as b.Next() gives it.
    pos = b.Next();
  }
  return true;
}

bool InspectPackage(const std::string& path, std::string& report, std::string& faults, unsigned codePage) {
  SetState st;
  st.codePage = codePage;
  const std::string base = VolumeBasePath(path);
  // The base differs from the path only when the path names a numbered volume, in which case it
  // already holds header strings and records.
  const bool volumeOne = base != path;
  TPackTrailer t = InspectVolume(path, true, st);
  // Kept now because t is overwritten by each later volume.
  const uint32_t fileCount = t.FileCount;
  const TGFileInfo desc(path);

  if (!volumeOne && (t.Flags & kFlagSpanned)) {
    // A launcher with the spanned bit should hold no records; any it has would also be counted
    // against FileCount.
    if (st.names.size()) st.Fault(path, "a span launcher carries records");
    t = InspectVolume(VolumePath(base, 1), true, st);
  }
  // The chain stops at the first volume without a trailer or without the follows flag, e.g. .001
  // and .002 with follows set, then .003 without it.
  for (int n = 2; t.Magic == kPackMagic && (t.Flags & kFlagFollows); ++n) t = InspectVolume(VolumePath(base, n), false, st);

  if (desc.IsWebInstall()) {
    const std::string package = FolderOf(path) + desc.PackageFileName();
    const TGFileInfo pd(package);
    if (pd.Trailer().Magic == kPackMagic) {
      SetState inner;
      inner.codePage = codePage;
      InspectVolume(package, true, inner);
      st.report += inner.report;
      st.faults += inner.faults;
      // The installer's own names give way to the package's, which are the files it actually
      // delivers.
      st.names = inner.names;
      const bool sameToken = desc.SameDownloadToken(pd);
      st.report += std::string("  download tokens ") + (sameToken ? "match" : "DIFFER") + "\n";
      if (!sameToken) st.Fault(package, "download token differs from the installer's");
      // The size text must equal the package file's size in decimal exactly.
      if (desc.PackageSizeText() != std::to_string(FileSource(package).Size()))
        st.Fault(path, "download record's size differs from the package file's");
      const std::string pin = desc.PackageSha256Text();
      // An empty pin means Pin=no was built, so no hash is computed.
      if (!pin.empty() && !DigestMatchesHex(FileSha256(package), pin))
        st.Fault(package, "SHA-256 differs from the installer's pin");
    } else {
      st.report += "package file " + package + " not beside the installer\n";
    }
  }
  // A web installer whose package is missing has no names, and the count check is skipped rather
  // than reported as zero files.
  if (!desc.IsWebInstall() || !st.names.empty())
    if (st.names.size() != fileCount)
      st.Fault(path, "FileCount " + std::to_string(fileCount) + " but " + std::to_string(st.names.size()) + " files");
  report += st.report;
  faults += st.faults;
  return st.faults.empty();
}
