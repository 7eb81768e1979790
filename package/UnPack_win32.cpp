#include <windows.h>

#include <cmath>

#include "package/ByteSource.h"
#include "package/PackFormat.h"
#include "package/PackTokens.h"
#include "package/SetupCommand.h"
#include "package/UnPack.h"
#include "ui/KDebug.h"
#include "ui/KMsgBox.h"
#include "util/Files.h"
#include "util/Paths.h"
#include "util/Text.h"
#include "util/Utils.h"

namespace {

// Only the first failed write of the process is shown; a later extraction in the
// same process (an agent's update) stays silent.
int saveErrorCount = 0;

// Each pass over the queue is a round trip to the window server (and a Sleep(0)
// that may hand the processor away); one pass every few milliseconds keeps the
// window just as responsive as one per block or per 64 KiB read.
constexpr int64_t kServeEveryMs = 10;

void YieldNow() {
  static int64_t next = 0;
  const int64_t now = NowMs();
  if (now < next) return;
  YieldX(0);
  next = now + kServeEveryMs;
}

std::string SaveDetails(const std::string& target, uint64_t dataSize, const std::string& error) {
  return error + "<P>" + "  Data Size: <T>" + IntToText(int64_t(dataSize)) + " Bytes<P>" +
         "  File Size:  <T>" + IntToText(FileSizeByName(target)) + " Bytes<P>" + "  Bytes Free: <T>" +
         IntToText(int64_t(std::llround(DiskFree(target)))) + " Bytes";
}

class TFileSink : public TExtractSink {
 public:
  TFileSink(ProgressSink progress, const std::string& buttons, int charset)
      : progress_(progress), buttons_(buttons), charset_(charset) {}
  ~TFileSink() { Close(); }

  bool ForceFolder(const std::string& folder) override { return ForceDirectories(folder); }

  bool BeginFile(const std::string& path, bool fresh) override {
    Close();
    path_ = path;
    written_ = 0;
    created_ = fresh;
    // Others may read while we write, not write.
    file_ = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, fresh ? CREATE_NEW : OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ != INVALID_HANDLE_VALUE) start_ = FileSeek64(file_, FILE_END, 0);
    if (file_ != INVALID_HANDLE_VALUE && start_ >= 0) return true;
    created_ = false;  // not ours to delete
    SaveFailed(0);
    return false;
  }

  bool AppendData(std::string_view data) override {
    for (size_t done = 0; done < data.size();) {
      DWORD n = 0;
      if (!WriteFile(file_, data.data() + done, DWORD(data.size() - done), &n, nullptr) || n == 0) {
        SaveFailed(written_ + data.size());
        return false;
      }
      done += n;
      written_ += n;
    }
    return true;
  }

  void EndFile(uint32_t fatDate) override {
    FILETIME local, utc;
    if (fatDate != 0 && DosDateTimeToFileTime(HIWORD(fatDate), LOWORD(fatDate), &local) &&
        LocalFileTimeToFileTime(&local, &utc))
      SetFileTime(file_, nullptr, nullptr, &utc);
    Close();
  }

  // A file cut short would look complete to the engine: it goes, or loses
  // the broken record's part when an earlier record began it.
  void AbandonFile() override {
    if (created_) {
      Close();
      DeleteFileA(path_.c_str());
      return;
    }
    FileSeek64(file_, FILE_BEGIN, start_);
    SetEndOfFile(file_);
    Close();
  }

  // Shown for the first failure of the process, only logged after that.
  void SaveFailed(uint64_t dataSize) {
    const std::string error = LastErrorText();
    Close();
    if (++saveErrorCount == 1)
      ErrorBox(0, path_ + "<P><P>Unable to save Extracted File!<P><P>" + SaveDetails(path_, dataSize, error), "",
               buttons_, charset_);
    else
      DebugPidLine(" Unable to save " + path_ + ": " + error);
  }
  void SaveFailed(const std::string& path, uint64_t dataSize) {
    Close();
    path_ = path;
    SaveFailed(dataSize);
  }

  std::string FullPath(const std::string& path) override {
    char buf[MAX_PATH * 2];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof buf, buf, nullptr);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
  }
  // Painting the bars costs more than writing a small file: steps that come
  // quicker than that are shown together.
  void FileStarted() override {
    ++pendingSteps_;
    if (NowMs() >= nextPaint_) ShowSteps();
  }
  void ShowSteps() {
    if (progress_ && pendingSteps_ > 0) progress_(1, 0, 0, 0, pendingSteps_, 0);
    pendingSteps_ = 0;
    nextPaint_ = NowMs() + kPaintEveryMs;
  }

 private:
  static constexpr int64_t kPaintEveryMs = 40;
  void Close() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }

  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::string path_;
  bool created_ = false;
  int64_t start_ = 0;     // length before this record
  uint64_t written_ = 0;  // by this record
  ProgressSink progress_;
  int32_t pendingSteps_ = 0;
  int64_t nextPaint_ = 0;
  std::string buttons_;
  int charset_;
};

// False when the agent file was due and could not be written (reported): the
// engine would take whatever file of that name is there.
bool WriteAgentFile(const FileSource& file, const std::string& path, const TExtractRun& run,
                    const std::string& agentName, TFileSink& files) {
  const std::string name = ExtractFileName(agentName);
  if (name.empty() || !SourceCarriesStub(path)) return true;
  const std::string target = run.Destination + "\\" + name;
  if (!WriteAgentFromPackage(file, run.DataStart, target, FileFatDate(path))) {
    files.SaveFailed(target, 0);
    return false;
  }
  DebugPidLine(" New AU-Agent: " + target);
  return true;
}

std::string DamageText(TVolumeOutcome outcome, const std::string& detail) {
  if (outcome == TVolumeOutcome::UnsafeName)
    return "The setup package is damaged: it names a file outside its folder.<P><P>" + detail;
  return "The setup package is damaged and cannot be unpacked.<P><P>" + detail;
}

}  // namespace

bool ExtractPackage(const std::string& source, const std::string& destination, const std::string& agentName,
                    bool& checksumOk, ProgressSink sink, const std::string& diskPrompt,
                    const std::string& caption, const std::string& buttonTexts, int charset, bool forcePrompt,
                    std::string& engine) {
  const int64_t start = NowMs();
  bool diskAnswer = true;
  const std::string base = VolumeBasePath(source);
  int volume = 1;
  TPackTrailer trailer{};
  engine.clear();
  checksumOk = false;
  if (sink) sink(0, 0, 0, 0, 1, 0);
  TExtractRun run;
  run.Destination = destination;
  run.Yield = YieldNow;
  TFileSink files(sink, buttonTexts, charset);
  bool sound = true;

  for (std::string path = source;;) {
    if (FileExists(path)) {
      ReadTrailer(path, trailer);
      if (volume == 1) {
        DebugLine("FileInfo.FilesCount=" + IntToText(trailer.FileCount));
        run.HeaderCount = trailer.HeaderCount;
      }
      checksumOk = CheckSumPasses(PackageCheckSum(path, trailer.TrailerSize), trailer.CheckSum);
      if (!checksumOk) break;
      const FileSource file(path);
      const int64_t end = PackageEnd(file);
      DebugLine("FileLen=" + IntToText(end));
      if (trailer.Magic == kPackMagic) {
        if (volume == 1) {
          if (sink) sink(0, 0, int32_t(trailer.FileCount), 0, 1, 0);
          // Every write would fail: one box says why, and the run ends.
          if (destination.empty() || !ForceDirectories(destination)) {
            ErrorBox(0, destination + "<P><P>Unable to create Directory!<P><P>" + LastErrorText());
            sound = false;
            break;
          }
        }
        std::string detail;
        const TVolumeOutcome outcome =
            ExtractBlocks(file, trailer.HeaderPos, end - int64_t(trailer.TrailerSize), run, files, detail);
        files.ShowSteps();
        if (outcome != TVolumeOutcome::Done) {
          DebugPidLine(" ExtractPackage stopped: " + detail);
          // A failed write has had its box already.
          if (outcome != TVolumeOutcome::WriteFailed) ErrorBox(0, DamageText(outcome, detail), "", buttonTexts, charset);
          sound = false;
          break;
        }
        if (volume == 1 && !WriteAgentFile(file, path, run, agentName, files)) {
          sound = false;
          break;
        }
      }
    }
    if (!(trailer.Flags & kFlagFollows)) break;
    SetCancelAutoPlay(true);
    path = VolumePath(base, ++volume);
    if (forcePrompt || !FileExists(path)) {
      EjectCD(path);
      do {
        diskAnswer = ConfirmOkCancel(0, DiskPromptText(diskPrompt, volume), caption, buttonTexts, charset);
        Delay(0, 500);
      } while (!FileExists(path) && diskAnswer);
    }
    if (sink) sink(1, 0, 0, 0, 1, 0);
    if (!diskAnswer) break;
  }
  if (diskAnswer && sound) engine = run.Engine;
  DebugLine("UnCompressTime: " + IntToText(NowMs() - start) + " MS");
  DebugLine("");
  Delay(0, 500);
  return sound;
}
