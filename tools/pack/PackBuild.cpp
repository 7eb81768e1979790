/*
 * Builds installer packages from a project. ScanSources lists, sorts and renames the input files,
 * and Prepare reads the stub image and the shared trailer fields. PackRecords has ParallelBlocks
 * compress every planned piece on worker threads, then RecordPacker lays the blocks into volumes
 * in source order, recompressing only pieces that a volume boundary cut differently. Finish seals
 * each output with its trailer, end position and checksum, and BuildSetup, BuildSpanned and
 * BuildWeb combine these steps into their outputs.
 */
#include "tools/pack/PackBuild.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "package/ByteSource.h"
#include "package/LeadBytes.h"
#include "package/PackTokens.h"
#include "package/SetupCommand.h"
#include "package/UnPack.h"
#include "util/Dates.h"
#include "util/Scramble.h"
#include "tools/pack/PackDeflate.h"
#include "tools/pack/PackRelease.h"
#include "tools/pack/PackText.h"
#include "tools/pack/Sha256.h"
#include "util/Hex.h"
#include "util/Text.h"

namespace fs = std::filesystem;

namespace {

// Example: with 300 bytes of room left after a record header and over 512 bytes of the file still
// to go, the volume is closed instead of taking a 300-byte piece.
constexpr uint64_t kMinPiece = 512;  // a volume with less room than this is closed

// The file's modification time, in local time, as a FAT date; 0 when stat, localtime or the
// encoding fails.
uint32_t FileDateOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  const std::time_t t = st.st_mtime;
  const std::tm* tm = std::localtime(&t);
  if (!tm) return 0;
  DateTimeParts parts{tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec, 0};
  double value = 0;
  return EncodeDateTime(parts, value) ? DateTimeToFat(value) : 0;
}

std::string EngineName(const std::string& engine) { return LeftOf(engine, "*", engine); }

uint64_t RecordHeaderSize(const PackSource& src) { return RecordContent(src.name, src.date, "").size() + 4; }

// Room a volume must have for the first piece of a file.
uint64_t FirstPieceNeed(const PackSource& src) { return RecordHeaderSize(src) + std::min(kMinPiece, src.size); }

// Empty until SetPackProgress stores a callback; Run reports only when one is set.
PackProgressProc& ProgressProc() {
  static PackProgressProc proc;
  return proc;
}

// The blocks of every file cut at RecordSize, compressed on several threads.
// Each block depends on its bytes alone, so the result does not depend on the
// number of threads or on which thread made which block.
class ParallelBlocks {
 public:
  struct Piece {
    size_t source;
    uint64_t offset, size;
  };

  // Pieces are planned in source, then offset order, which Take relies on. Example: recordSize
  // 1000 and a 2500-byte file give pieces at 0, 1000 and 2000 of 1000, 1000 and 500 bytes; an
  // empty file still gets one piece of 0 bytes.
  ParallelBlocks(const PackProject& p, const std::vector<PackSource>& sources) : p_(p), sources_(sources) {
    for (size_t i = 0; i < sources.size(); ++i)
      for (uint64_t offset = 0;;) {
        const uint64_t n = std::min<uint64_t>(p.recordSize, sources[i].size - offset);
        pieces_.push_back({i, offset, n});
        offset += n;
        if (offset >= sources[i].size) break;
      }
  }

  // Waits until every worker has counted itself finished, waking at least every 250 ms to report
  // progress. Each block and failure mark is written only by the worker that claimed its index and
  // is read here after the joins; the first failed piece names the file in the error.
  bool Run(std::string& error) {
    blocks_.assign(pieces_.size(), std::string());
    failed_.assign(pieces_.size(), 0);
    left_.reset(new std::atomic<size_t>[sources_.size()]);
    for (size_t i = 0; i < sources_.size(); ++i) left_[i] = 0;
    for (const Piece& piece : pieces_) ++left_[piece.source];
    PackProgress progress;
    for (const PackSource& s : sources_) progress.totalBytes += s.size;
    progress.totalFiles = sources_.size();

    // threads 0 means one per hardware thread, at least one; for example, 8 cores and 3 pieces
    // give 3 threads.
    unsigned threads = p_.threads ? p_.threads : std::max(1u, std::thread::hardware_concurrency());
    threads = unsigned(std::min<size_t>(threads, std::max<size_t>(1, pieces_.size())));
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back([this] { Work(); });
    const PackProgressProc& report = ProgressProc();
    auto tell = [&] {
      progress.doneBytes = doneBytes_;
      progress.doneFiles = doneFiles_;
      progress.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      report(progress);
    };
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (finished_ < threads) {
        done_.wait_for(lock, std::chrono::milliseconds(250));
        if (report) tell();
      }
    }
    for (std::thread& w : workers) w.join();
    for (size_t i = 0; i < pieces_.size(); ++i)
      if (failed_[i]) return error = CannotRead("", sources_[pieces_[i].source].path), false;
    return true;
  }

  // The block of the piece of source at offset, when it is one of the planned
  // pieces; moved out, so each is taken once.
  bool Take(size_t source, uint64_t offset, std::string& block) {
    // Calls must come in nondecreasing (source, offset) order, since next_ never moves back;
    // skipped blocks are cleared to free memory. Example with pieces at 0, 1000 and 2000 after a
    // volume cut the first one at 600: Take(600) meets 1000 and fails, then Take(1600) clears
    // 1000, meets 2000 and fails, so RecordPacker compresses both pieces itself.
    while (next_ < pieces_.size() && (pieces_[next_].source < source ||
                                      (pieces_[next_].source == source && pieces_[next_].offset < offset)))
      blocks_[next_++].clear();
    if (next_ >= pieces_.size() || pieces_[next_].source != source || pieces_[next_].offset != offset) return false;
    block = std::move(blocks_[next_++]);
    return true;
  }

 private:
  // The atomic counter hands out each index once, whatever the thread count. An unreadable or
  // short piece is marked failed and skipped, so the worker still reaches the finish count.
  void Work() {
    std::string content;
    for (size_t i; (i = claimed_++) < pieces_.size();) {
      const Piece& piece = pieces_[i];
      const PackSource& src = sources_[piece.source];
      const FileSource file(src.path);
      const std::string data = file.IsOpen() ? file.Read(int64_t(piece.offset), size_t(piece.size)) : std::string();
      if (!file.IsOpen() || data.size() != piece.size) {
        failed_[i] = 1;
        continue;
      }
      blocks_[i] = CompressRecord(RecordContent(src.name, src.date, data), p_.level);
      doneBytes_ += piece.size;
      if (--left_[piece.source] == 0) ++doneFiles_;
    }
    // Counted under the mutex that Run waits with, so Run cannot miss the last notification
    // between checking finished_ and waiting.
    std::lock_guard<std::mutex> lock(mutex_);
    ++finished_;
    done_.notify_one();
  }

  const PackProject& p_;
  const std::vector<PackSource>& sources_;
  std::vector<Piece> pieces_;
  std::vector<std::string> blocks_;
  std::vector<char> failed_;
  std::unique_ptr<std::atomic<size_t>[]> left_;
  std::atomic<size_t> claimed_{0}, doneFiles_{0};
  std::atomic<uint64_t> doneBytes_{0};
  std::mutex mutex_;
  std::condition_variable done_;
  unsigned finished_ = 0;
  size_t next_ = 0;
};

// Files to records, in volumes of at most volumeSize bytes (0: one volume).
// prefixSize is what precedes the records in the first volume.
class RecordPacker {
 public:
  RecordPacker(const PackProject& p, uint64_t prefixSize, ParallelBlocks& blocks)
      : p_(p), used_(prefixSize), blocks_(blocks) {
    volumes_.emplace_back();
  }

  // When the planned block of a piece is bigger than the room, the piece is cut to room minus
  // header and compressed again here; later pieces of that file that no longer fall on planned
  // offsets miss Take and are made by Piece.
  bool Add(size_t index, const PackSource& src, std::string& error) {
    const uint64_t headerSize = RecordHeaderSize(src);
    for (uint64_t offset = 0;;) {
      const uint64_t rest = src.size - offset;
      const uint64_t room = Room();
      if (room < headerSize + std::min(kMinPiece, rest)) {
        // used_ is 0 only on a fresh volume or on a first volume without prefix: a piece that does
        // not fit there fits nowhere.
        if (used_ == 0) return error = "VolumeSize is too small for a record", false;
        volumes_.emplace_back();
        used_ = 0;
        continue;
      }
      uint64_t n = std::min<uint64_t>(p_.recordSize, rest);
      std::string block;
      if (!blocks_.Take(index, offset, block) && !Piece(src, offset, n, block, error)) return false;
      if (block.size() > room) {
        // A stored piece that fits bounds the block, whatever zlib makes of it.
        n = room - headerSize;
        if (!Piece(src, offset, n, block, error)) return false;
      }
      volumes_.back() += block;
      used_ += block.size();
      offset += n;
      if (offset >= src.size) break;
    }
    return true;
  }

  std::vector<std::string>& Volumes() { return volumes_; }

 private:
  uint64_t Room() const {
    // Example: volumeSize 10000 with 3000 bytes used leaves 7000 - kTrailerSize, since the trailer
    // is reserved at each volume's end; the result is 0 when even that does not fit.
    if (!p_.volumeSize) return UINT64_MAX;
    const uint64_t end = used_ + kTrailerSize;
    return p_.volumeSize > end ? p_.volumeSize - end : 0;
  }

  // A piece off the planned cuts (a volume ran out): made here, in order.
  bool Piece(const PackSource& src, uint64_t offset, uint64_t n, std::string& block, std::string& error) const {
    const FileSource file(src.path);
    const std::string data = file.IsOpen() ? file.Read(int64_t(offset), size_t(n)) : std::string();
    if (!file.IsOpen() || data.size() != n) return error = CannotRead("", src.path), false;
    block = CompressRecord(RecordContent(src.name, src.date, data), p_.level);
    return true;
  }

  const PackProject& p_;
  uint64_t used_;
  ParallelBlocks& blocks_;
  std::vector<std::string> volumes_;
};

// Every record of the sources, after prefixSize bytes in the first volume.
bool PackRecords(const PackProject& p, const std::vector<PackSource>& sources, uint64_t prefixSize,
                 std::vector<std::string>& volumes, std::string& error) {
  // Every block is compressed and held in memory before packing starts; sources are then packed in
  // index order, which is the order Take needs.
  ParallelBlocks blocks(p, sources);
  if (!blocks.Run(error)) return false;
  RecordPacker packer(p, prefixSize, blocks);
  for (size_t i = 0; i < sources.size(); ++i)
    if (!packer.Add(i, sources[i], error)) return false;
  volumes = std::move(packer.Volumes());
  return true;
}

// What every output of a project shares.
struct Common {
  std::string image;
  std::vector<PackSource> sources;
  TPackTrailer trailer;  // everything but positions, counts of headers and checksum
};

bool Prepare(const PackProject& p, Common& c, std::string& error) {
  bool ok = false;
  c.image = ReadWholeFile(p.stub, ok);
  if (!ok) return error = CannotRead("stub image", p.stub), false;
  if (!IsExecutableImage(MemorySource(c.image)))
    return error = "stub image lacks \"MZ\" at 0 and \"PE\" at 256: " + p.stub, false;
  if (!ScanSources(p, c.sources, error)) return false;
  c.trailer = TrailerFromBytes("");
  c.trailer.Reserved0 = 1;
  c.trailer.FileCount = uint32_t(c.sources.size());
  c.trailer.Magic = kPackMagic;
  c.trailer.Flags = p.flags;
  c.trailer.AskDownload = p.askDownload;
  c.trailer.MakeAgent = p.makeAgent;
  c.trailer.IsAgent = p.isAgent;
  c.trailer.TrailerSize = kTrailerSize;
  return true;
}

std::string HeaderStrings(const std::vector<std::string>& strings) {
  std::string out;
  for (const std::string& s : strings) out += HeaderStringBlock(s);
  return out;
}

// body + trailer, with the end-of-package position (executables) and checksum.
std::string Finish(std::string body, TPackTrailer t, bool checkSum) {
  // The checksum field is zeroed first, and the end-of-package position goes only into files that
  // IsExecutableImage accepts; then the checksum is taken from the file as it now stands and
  // patched into its place in the trailer.
  t.CheckSum = 0;
  std::string file = body + TrailerBytes(t);
  const MemorySource view(file);
  if (IsExecutableImage(view)) SetEndOfPackage(file, file.size());
  t.CheckSum = checkSum ? PackageCheckSum(MemorySource(file), kTrailerSize) : kCheckSumOff;
  file.replace(file.size() - kTrailerSize + offsetof(TPackTrailer, CheckSum), 4, Uint32Bytes(t.CheckSum));
  return file;
}

bool HeaderStringsOf(const PackProject& p, bool withDownload, const std::string& sizeText,
                     std::vector<std::string>& strings, std::string& error) {
  // LanguageBlockOf returns "" both for no languages and on a fault, so only error tells the two
  // apart; an empty language block is still kept as a header string.
  error.clear();  // the language block reports its fault only through error
  const std::string language = LanguageBlockOf(p.languages, error);
  if (!error.empty()) return false;
  strings = {language, AutoUpdateRecordOf(p)};
  if (withDownload) strings.push_back(DownloadRecordOf(p, sizeText));
  return true;
}

// The trailer every file of a build starts from: header strings right after the
// image, and the room the files (and the agent, when one is made) need.
TPackTrailer TrailerFor(const PackProject& p, const Common& c, const std::vector<std::string>& strings) {
  // agentSize is the size of this output without records (image, header strings, trailer); it
  // counts as one more file in the space needs when the project makes an agent.
  TPackTrailer t = c.trailer;
  t.HeaderCount = uint8_t(strings.size());
  t.HeaderPos = uint32_t(c.image.size());
  const uint64_t agentSize = c.image.size() + HeaderStrings(strings).size() + kTrailerSize;
  ComputeSpaceNeeded(c.sources, p.makeAgent ? agentSize : 0, t.SpaceNeeded);
  return t;
}

// A single-file package: image, header strings, every record, trailer.
bool SinglePackage(const PackProject& p, const Common& c, bool withDownload, std::string& file,
                   std::string& error) {
  std::vector<std::string> strings;
  if (!HeaderStringsOf(p, withDownload, "0", strings, error)) return false;
  PackProject one = p;
  one.volumeSize = 0;
  std::vector<std::string> volumes;
  if (!PackRecords(one, c.sources, 0, volumes, error)) return false;
  const std::string& records = volumes.front();

  TPackTrailer t = TrailerFor(p, c, strings);
  // The package's own download record names its size; a few rounds settle the
  // digits, since the size text is part of the file.
  std::string sizeText = "0";
  // Example: round 0 writes "0" and gives 12345 bytes; round 1 writes "12345", four digits longer,
  // giving 12349; round 2 writes "12349", the size holds and the loop stops.
  for (int round = 0; round < 4; ++round) {
    if (withDownload) strings.back() = DownloadRecordOf(p, sizeText);
    file = Finish(c.image + HeaderStrings(strings) + records, t, p.checkSum);
    if (!withDownload || std::to_string(file.size()) == sizeText) break;
    sizeText = std::to_string(file.size());
  }
  return true;
}

}  // namespace

// Any error returns at once and leaves sources partly filled; on success each source has a
// code-page name the stub accepts, a date, and its size from the file system.
bool ScanSources(const PackProject& p, std::vector<PackSource>& sources, std::string& error) {
  sources.clear();
  std::error_code ec;
  if (p.files.empty()) return error = "no Files folder given", false;
  if (p.engine.empty() && !p.noEngine)
    return error = "no Engine given; Engine=" + std::string(kNoEngine) + " makes a package that starts nothing", false;
  const fs::path root(p.files);
  // Names start as UTF-8 (u8string: also on Windows, whatever its code page).
  if (fs::is_regular_file(root, ec)) {
    sources.push_back({p.files, root.filename().u8string(), fs::file_size(root, ec), 0});
  } else if (fs::is_directory(root, ec)) {
    // An error in the walk ends it and fails the scan; anything that is not a regular file is
    // passed over, and names become relative paths with '\\', as in "bin\\app.dll".
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      std::string name = it->path().lexically_relative(root).generic_u8string();
      std::replace(name.begin(), name.end(), '/', '\\');
      sources.push_back({FileSystemPath(it->path()), name, it->file_size(ec), 0});
    }
    if (ec) return error = std::string(kIOFailure) + "list " + p.files + ": " + ec.message(), false;
  } else if (!fs::exists(root, ec)) {
    return error = std::string(kIOFailure) + "find Files " + p.files + ": no such file or folder", false;
  } else {
    return error = "Files is neither a file nor a folder: " + p.files, false;
  }
  if (sources.empty()) return error = "Files " + p.files + " holds no files: the package would install nothing", false;
  // Sorted by UTF-8 bytes before conversion, so the order does not depend on how the host lists a
  // folder.
  std::sort(sources.begin(), sources.end(), [](const PackSource& a, const PackSource& b) { return a.name < b.name; });
  const std::string codePage = std::to_string(p.codePage);
  for (PackSource& s : sources) {
    std::string name, bad;
    if (!Utf8ToCodePage(s.name, p.codePage, name, bad))
      return error = "file name " + s.name + ": code page " + codePage + " cannot hold \"" + bad +
                     "\"; choose the code page of the systems the package is for with [Package] Codepage=",
             false;
    // The stub refuses names that are not plain relative Windows paths.
    if (RecordTargetPath("C:\\Target", name, LeadBytesOfCodePage(p.codePage)).empty())
      return error = "file name the stub cannot write: " + s.name, false;
    s.name = name;
    s.date = p.datesFromFiles ? FileDateOf(s.path) : p.fixedDate;
  }

  // The engine text gains a '*' when it has none, and the file whose name matches the part before
  // the '*', ignoring case, takes the whole text as its name: Engine "setup.exe" renames
  // "SETUP.EXE" to "setup.exe*".
  if (!p.engine.empty()) {
    std::string engine, bad;
    if (!Utf8ToCodePage(p.engine.find('*') == std::string::npos ? p.engine + "*" : p.engine, p.codePage, engine, bad))
      return error = "Engine " + p.engine + ": code page " + codePage + " cannot hold \"" + bad + "\"", false;
    auto it = std::find_if(sources.begin(), sources.end(),
                           [&](const PackSource& s) { return SameTextCI(s.name, EngineName(engine)); });
    if (it == sources.end()) return error = "engine " + LeftOf(p.engine, "*", p.engine) + " is not among the files", false;
    it->name = engine;
  }
  return true;
}

// A fresh volume must hold the trailer and any source's first piece, and the first volume must
// also hold the prefix and the first source's first piece, so RecordPacker::Add meets no volume
// too small. Example: prefix 50000, a first source needing 600 and a largest need of 800 give
// kTrailerSize + 50600.
uint64_t MinimumVolumeSize(const std::vector<PackSource>& sources, uint64_t prefixSize) {
  uint64_t largest = 0;
  for (const PackSource& s : sources) largest = std::max(largest, FirstPieceNeed(s));
  const uint64_t first = prefixSize + (sources.empty() ? 0 : FirstPieceNeed(sources[0]));
  return kTrailerSize + std::max(first, largest);
}

// An empty function turns reporting off for later Run calls.
void SetPackProgress(PackProgressProc proc) { ProgressProc() = std::move(proc); }

// The block is 0x02, then per language 0x01, the name, 0x01, each kept line followed by 0x01, and
// a closing 0x02. Blank lines and lines starting with ';' or '#' are skipped; every other line
// needs '='. Example: ("en", "A=1\r\n;c\nB=2") gives "\x02\x01en\x01A=1\x01B=2\x01\x02".
std::string LanguageBlockOf(const std::vector<std::pair<std::string, std::string>>& languages, std::string& error) {
  if (languages.empty()) return "";
  std::string block = "\x02";
  for (const auto& lang : languages) {
    std::string entry = "\x01" + lang.first + "\x01";
    size_t start = 0;
    // <= reads a last line that has no '\n'; a text ending in '\n' yields one more empty line,
    // which is skipped.
    while (start <= lang.second.size()) {
      size_t end = lang.second.find('\n', start);
      if (end == std::string::npos) end = lang.second.size();
      std::string line = lang.second.substr(start, end - start);
      start = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (Trim(line).empty() || line[0] == ';' || line[0] == '#') continue;
      if (line.find('=') == std::string::npos) {
        error = lang.first + ": line without '=': " + line;
        return "";
      }
      entry += line + "\x01";
    }
    if (entry.find_first_of(std::string("\x02\0", 2), 1) != std::string::npos) {
      error = lang.first + ": texts must not hold the bytes 0 or 2";
      return "";
    }
    block += entry + "\x02";
  }
  return block;
}

// Records without the newer items keep their former bytes: readers that know
// five items see exactly what they always saw.
std::string AutoUpdateRecordOf(const PackProject& p) {
  // An empty token stays empty; download tokens use seed + 1, so the two tokens never share a
  // seed.
  const std::string token = p.updateToken.empty() ? "" : EncodeToken(p.updateToken, p.seed);
  const std::string silent = p.silent ? "1" : "0";
  if (p.publicKeys.empty()) return MakeList({p.updateURL, p.infoFile, p.agentName, token, silent});
  return MakeList({p.updateURL, p.infoFile, p.agentName, token, silent, PublicKeyListText(p.publicKeys)});
}

std::string DownloadRecordOf(const PackProject& p, const std::string& sizeText, const std::string& sha256) {
  const std::string token = p.downloadToken.empty() ? "" : EncodeToken(p.downloadToken, p.seed + 1);
  const std::string always = p.alwaysDownload ? "1" : "0";
  if (sha256.empty()) return MakeList({p.downloadURL, p.packageFile, always, token, sizeText});
  return MakeList({p.downloadURL, p.packageFile, always, token, sizeText, sha256});
}

// Entry 0 rounds to 4096-byte clusters and entry i > 0 to clusters of 256 << i bytes; the total is
// capped at 0xFFFFFFFF. Example: entry 1 with files of 1 and 513 bytes and no extra file gives 512
// + 1024 = 1536.
void ComputeSpaceNeeded(const std::vector<PackSource>& sources, uint64_t extraFile,
                        uint32_t (&space)[kSpaceEntries]) {
  for (int i = 0; i < kSpaceEntries; ++i) {
    const uint64_t cluster = i == 0 ? 4096 : uint64_t(256) << i;
    auto rounded = [cluster](uint64_t size) { return (size + cluster - 1) / cluster * cluster; };
    uint64_t total = rounded(extraFile);
    for (const PackSource& s : sources) total += rounded(s.size);
    space[i] = uint32_t(std::min<uint64_t>(total, 0xFFFFFFFFu));
  }
}

bool BuildSetup(const PackProject& p, std::vector<PackOutput>& outputs, std::string& error) {
  Common c;
  if (!Prepare(p, c, error)) return false;
  std::string file;
  // Any download setting adds a download record that names the package's own size.
  const bool withDownload = !p.downloadURL.empty() || !p.packageFile.empty() || !p.downloadToken.empty();
  if (!SinglePackage(p, c, withDownload, file, error)) return false;
  outputs = {{p.output, file}};
  return true;
}

// Outputs the launcher (prefix and a spanned trailer, no records) and volumes numbered from 1;
// volume 1 repeats the prefix, and each volume but the last is flagged as followed by another.
bool BuildSpanned(const PackProject& p, std::vector<PackOutput>& outputs, std::string& error) {
  if (p.volumeSize == 0) return error = "spanned sets need VolumeSize", false;
  Common c;
  if (!Prepare(p, c, error)) return false;
  std::vector<std::string> strings;
  if (!HeaderStringsOf(p, false, "", strings, error)) return false;
  const std::string prefix = c.image + HeaderStrings(strings);
  const uint64_t minimum = MinimumVolumeSize(c.sources, prefix.size());
  if (p.volumeSize < minimum)
    return error = "VolumeSize " + std::to_string(p.volumeSize) + " is too small: the first volume holds the stub (" +
                   std::to_string(c.image.size()) + " bytes) and needs at least " + std::to_string(minimum) + " bytes",
           false;

  std::vector<std::string> volumes;
  if (!PackRecords(p, c.sources, prefix.size(), volumes, error)) return false;

  const TPackTrailer t = TrailerFor(p, c, strings);

  outputs.clear();
  TPackTrailer launcher = t;
  launcher.Flags |= kFlagSpanned;
  outputs.push_back({p.output, Finish(prefix, launcher, p.checkSum)});
  for (size_t i = 0; i < volumes.size(); ++i) {
    TPackTrailer v = t;
    if (i > 0) v.HeaderPos = 0;  // only the first volume carries the header strings
    if (i + 1 < volumes.size()) v.Flags |= kFlagFollows;
    outputs.push_back({VolumePath(p.output, int(i + 1)), Finish((i == 0 ? prefix : "") + volumes[i], v, p.checkSum)});
  }
  return true;
}

// The full package is built first; the stub then holds only prefix and trailer, with its download
// record naming the package's final size and, with pinPackage, its SHA-256 in hex. The package is
// written into the stub's folder under packageFile.
bool BuildWeb(const PackProject& p, std::vector<PackOutput>& outputs, std::string& error) {
  if (p.packageFile.empty() || p.downloadToken.empty())
    return error = "web installers need [Download] PackageFile and Token", false;
  Common c;
  if (!Prepare(p, c, error)) return false;
  std::string package;
  if (!SinglePackage(p, c, true, package, error)) return false;

  std::vector<std::string> strings;
  if (!HeaderStringsOf(p, true, std::to_string(package.size()), strings, error)) return false;
  if (p.pinPackage) {
    const TDigest digest = Sha256(package);
    strings.back() = DownloadRecordOf(p, std::to_string(package.size()), HexText(digest.data(), digest.size()));
  }
  TPackTrailer t = TrailerFor(p, c, strings);
  t.WebInstall = 1;
  const std::string prefix = c.image + HeaderStrings(strings);

  const size_t slash = p.output.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "" : p.output.substr(0, slash + 1);
  outputs = {{p.output, Finish(prefix, t, p.checkSum)}, {folder + p.packageFile, package}};
  return true;
}

// The token is encoded with the seed given here, the same way as in the package records.
std::string NoticeFileText(const std::string& token, const std::string& text, uint32_t seed, bool scramble) {
  const std::string notice = "NOTICE|" + EncodeToken(token, seed) + "|||" + text;
  return scramble ? ScrambleText(notice, true, false) : notice;
}
