// kavrix-pack: builds setup files, spanned sets and web installers for the
// stub, and reads them back.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
// The Microsoft C runtime spells these with a leading underscore; the rest of the file uses the
// POSIX names.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "package/PackTokens.h"
#include "tools/pack/PackBuild.h"
#include "tools/pack/PackInspect.h"
#include "tools/pack/PackProject.h"
#include "tools/pack/PackRelease.h"
#include "tools/pack/PackText.h"
#include "util/Hex.h"
#include "util/Scramble.h"
#include "util/Text.h"

namespace {

// Exit codes; scripts tell the cases apart by them.
enum Exit { kSuccess = 0, kDamaged = 1, kProjectError = 2, kIOError = 3 };

// Printed by help with no command and, on stderr, when the command line names no known command or
// gives token or scramble the wrong arguments.
const char kUsage[] =
    "usage: kavrix-pack COMMAND ...\n"
    "  build   [PROJECT.ini] [Section.Key=Value ...]   setup file with every record\n"
    "  spanned [PROJECT.ini] VolumeSize=BYTES [...]    setup file and volumes .001, .002 ...\n"
    "  web     [PROJECT.ini] [...]                     web installer and its package file\n"
    "  inspect FILE [Codepage=N]                       describe a package and its set\n"
    "  verify  FILE                                    exit code 0 only for a sound package\n"
    "  token   TEXT [SEED]                             encoded token\n"
    "  scramble IN OUT                                 scrambled copy of a text file\n"
    "  notice  OUT Token=TEXT (Text=TEXT | TextFile=PATH) [Scramble=1] [Seed=N]\n"
    "  keygen  NAME                                    release key pair NAME.key.pem, NAME.pub.pem\n"
    "  release --key K --info T (--update F | --notice F) [--expires DAYS] [--rollout P] --out DIR\n"
    "                                                  signed .info, its .sig and the file, for upload\n"
    "  verify-release DIR/Product.info --key KEY       exit code 0 only for a sound signed release\n"
    "  help    [COMMAND]                               this text, or one command's\n"
    "Options of build, spanned and web: -q (no progress display).\n"
    "Exit codes: 0 success, 1 verify or verify-release found damage, 2 error in the\n"
    "project or the command line, 3 a file could not be read or written.\n";

// Precedes the project key list from ProjectKeysHelp, both in the full help and in the help of
// build, spanned and web.
const char kProjectHelp[] =
    "Keys without a section belong to [Package]. Relative paths in the project file\n"
    "count from its folder, those on the command line from the current folder.\n"
    "Project and language files are UTF-8 (a byte-order mark is allowed).\n"
    "Yes/no keys take yes, no, 1, 0, true, false, on or off.\n"
    "Project keys (KEY=default  meaning):\n";

// Looked up by exact, case-sensitive name; each entry holds one command's full help text.
const struct {
  const char* command;
  const char* text;
} kCommandHelp[] = {
    {"build",
     "kavrix-pack build [PROJECT.ini] [-q] [Section.Key=Value ...]\n"
     "Writes Output: the stub image followed by the package of every file under Files.\n"
     "Records are compressed on every core; the bytes do not depend on their number.\n"},
    {"spanned",
     "kavrix-pack spanned [PROJECT.ini] [-q] VolumeSize=BYTES [...]\n"
     "Writes Output (the launcher, no records) and the volumes Output.001, .002 ...,\n"
     "none larger than VolumeSize. The first volume holds the stub as well, so\n"
     "VolumeSize must exceed the stub's size; the error names the minimum.\n"},
    {"web",
     "kavrix-pack web [PROJECT.ini] [-q] [...]\n"
     "Writes the web installer Output (no records) and [Download] PackageFile beside\n"
     "it, both carrying the download token. Needs [Download] PackageFile and Token.\n"
     "The installer also carries the package file's SHA-256 and runs no other\n"
     "package; [Download] Pin=no leaves that out (a package rebuilt later still runs).\n"},
    {"inspect",
     "kavrix-pack inspect FILE [Codepage=N]\n"
     "Describes the package, its volumes or web package: trailer, header strings,\n"
     "languages with their texts, records. Names and texts are shown in UTF-8; file\n"
     "names are read in code page N (default 1252), texts in their language's.\n"
     "Exit code 1 when something is wrong, as verify.\n"},
    {"verify",
     "kavrix-pack verify FILE\n"
     "Exit code 0 when the package is sound: trailer and header strings read,\n"
     "checksums pass, every block lies inside its volume and inflates, names are\n"
     "safe and the file count matches; 1 otherwise, with the faults on stderr.\n"},
    {"token", "kavrix-pack token TEXT [SEED]\nPrints TEXT encoded as the package stores tokens.\n"},
    {"scramble", "kavrix-pack scramble IN OUT\nWrites a scrambled copy of the text file IN.\n"},
    {"notice",
     "kavrix-pack notice OUT Token=TEXT (Text=TEXT | TextFile=PATH) [Scramble=1] [Seed=N]\n"
     "Writes a notice file: the encoded token, then the text.\n"},
    {"keygen",
     "kavrix-pack keygen NAME\n"
     "Makes a release key pair: NAME.key.pem, the private key (PKCS#8 PEM, readable by\n"
     "its owner only; an existing file is never overwritten), and NAME.pub.pem, the\n"
     "public key, which [AutoUpdate] PublicKeys= names. Prints the public key as 130\n"
     "hex digits. Keep NAME.key.pem off the server and out of every package: whoever\n"
     "holds it can publish releases that agents run.\n"},
    {"release",
     "kavrix-pack release --key NAME.key.pem --info TEMPLATE.info\n"
     "                    (--update FILE | --notice FILE) [--expires DAYS] [--rollout P] --out DIR\n"
     "Publishes one release into DIR: a copy of FILE; the .info (the name of TEMPLATE)\n"
     "with the file's name, size and SHA-256 filled in ([NewSetup] NameOfUpdateFile,\n"
     "SizeOfUpdateFile, SHA256OfUpdateFile; for a notice [AutoInform] NameOfInformFile,\n"
     "SizeOfInformFile, SHA256OfInformFile and [General] AutoInform=1), [General]\n"
     "Expires (today, UTC, + DAYS; default 90; agents refuse the .info after that\n"
     "day) and with --rollout [NewSetup] RolloutPercent=P (1..100: the share of\n"
     "installations offered the release); then the .info's signature, .info.sig.\n"
     "Every other line of the template is kept; lines end in CR LF. Upload FILE\n"
     "first and the .info and .sig last. Refused (exit code 2): a template that is\n"
     "not plain INI, a file name an agent would refuse, a DIR that holds the key.\n"},
    {"verify-release",
     "kavrix-pack verify-release DIR/Product.info --key KEY [--key KEY ...]\n"
     "Checks a release as a signed agent would: the .info's .sig beside it verifies\n"
     "with one of the keys, [General] Expires has not passed (a warning within 14\n"
     "days), and the file the .info names lies beside it with its size and SHA-256.\n"
     "KEY is a .pub.pem file, 130 hex digits, or an agent file or installer, whose\n"
     "listed keys count. Exit code 0 when sound; 1 naming the first problem.\n"},
};

// Every error goes to stderr with the tool's prefix; the code is handed back so callers can write
// return Fail(...).
int Fail(const std::string& why, int code) {
  std::fprintf(stderr, "kavrix-pack: %s\n", why.c_str());
  return code;
}

// Project faults and file faults end differently.
int FailBuild(const std::string& why) {
  // An error text that starts with kIOFailure exits 3, any other exits 2; the message is printed
  // whole, prefix included.
  return Fail(why, why.compare(0, std::strlen(kIOFailure), kIOFailure) == 0 ? kIOError : kProjectError);
}

// An empty command prints the usage and the project key list and succeeds; an unknown one fails
// with exit code 2.
int Help(const std::string& command) {
  if (command.empty()) {
    std::fputs(kUsage, stdout);
    std::printf("\n%s%s", kProjectHelp, ProjectKeysHelp().c_str());
    return kSuccess;
  }
  for (const auto& h : kCommandHelp)
    if (command == h.command) {
      std::fputs(h.text, stdout);
      // Only the project-building commands add the key list, since only they load a project file.
      if (command == "build" || command == "spanned" || command == "web")
        std::printf("\n%s%s", kProjectHelp, ProjectKeysHelp().c_str());
      return kSuccess;
    }
  return Fail("no command " + command + "; kavrix-pack help lists them", kProjectError);
}

std::string Clock(double seconds) {
  // Rounds to whole seconds and prints minutes:seconds with no hours field; 125.4 becomes 125,
  // shown as 2:05, and 3725 shows as 62:05.
  const long s = long(seconds + 0.5);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

// One status line, rewritten in place; only on a terminal.
void ShowProgress(const PackProgress& p) {
  // Rate is MB per elapsed second and the estimate is the remaining MB at that rate; 50 of 150 MB
  // after 10 s gives 5.0 MB/s and 0:20 left. Before any time has passed both are 0.
  const double mb = 1048576.0, rate = p.seconds > 0 ? p.doneBytes / mb / p.seconds : 0;
  const double left = rate > 0 ? (p.totalBytes - p.doneBytes) / mb / rate : 0;
  std::fprintf(stderr, "\r%zu/%zu files, %.1f/%.1f MB, %.1f MB/s, %s left   ", p.doneFiles, p.totalFiles,
               p.doneBytes / mb, p.totalBytes / mb, rate, Clock(left).c_str());
  // A newline only once everything is done, so the final status stays on screen and later output
  // starts on a fresh line.
  if (p.doneBytes == p.totalBytes && p.doneFiles == p.totalFiles) std::fputs("\n", stderr);
  std::fflush(stderr);
}

bool WriteOutput(const PackOutput& o, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = fs::path(o.path).parent_path();
  // A bare file name has an empty parent and needs no folder; an existing folder is not created
  // again.
  if (!folder.empty() && !fs::is_directory(folder, ec) && !fs::create_directories(folder, ec))
    return error = std::string(kIOFailure) + "create folder " + folder.string() + ": " + ec.message(), false;
  // Both failures start with kIOFailure, so FailBuild maps them to exit code 3.
  if (WriteWholeFile(o.path, o.bytes)) return true;
  return error = std::string(kIOFailure) + "write " + o.path + ": " + std::strerror(errno), false;
}

// Arguments: -q anywhere, the first one without '=' as the project file, and everything else,
// later plain words included, as overrides handed to LoadProject.
int Build(const std::string& command, const std::vector<std::string>& args) {
  std::string project;
  std::vector<std::string> overrides;
  bool quiet = false;
  for (const std::string& a : args) {
    if (a == "-q")
      quiet = true;
    else if (a.find('=') == std::string::npos && project.empty())
      project = a;
    else
      overrides.push_back(a);
  }
  PackProject p;
  std::string error;
  if (!LoadProject(project, overrides, p, error)) return FailBuild(error);
  // Progress is drawn only when not quiet and stderr is a terminal, so redirected logs get no
  // carriage-return lines.
  if (!quiet && isatty(fileno(stderr))) SetPackProgress(ShowProgress);
  std::vector<PackOutput> outputs;
  const bool ok = command == "build"     ? BuildSetup(p, outputs, error)
                  : command == "spanned" ? BuildSpanned(p, outputs, error)
                                         : BuildWeb(p, outputs, error);
  // Cleared before the result is checked, so the callback is unset on failure as well.
  SetPackProgress(nullptr);
  if (!ok) return FailBuild(error);
  // Outputs are written in order and the first failure stops the loop; files already written stay
  // on disk.
  for (const PackOutput& o : outputs) {
    if (!WriteOutput(o, error)) return FailBuild(error);
    std::printf("wrote %s (%zu bytes)\n", o.path.c_str(), o.bytes.size());
  }
  return kSuccess;
}

int Notice(const std::vector<std::string>& args) {
  // args[0] is the output file; the rest are Key=Value words collected into an IniText under the
  // unnamed section.
  if (args.empty()) return Fail("notice needs an output file", kProjectError);
  IniText opts;
  for (size_t i = 1; i < args.size(); ++i) opts.Set("", LeftOf(args[i], "=", args[i]), RightOf(args[i], "=", ""));
  std::string text = opts.Get("", "Text");
  // TextFile, when given, replaces Text, and a read failure exits 3.
  if (!opts.Get("", "TextFile").empty()) {
    bool ok = false;
    text = ReadWholeFile(opts.Get("", "TextFile"), ok);
    if (!ok) return Fail(CannotRead("", opts.Get("", "TextFile")), kIOError);
  }
  const std::string token = opts.Get("", "Token");
  if (token.empty()) return Fail("notice needs Token=", kProjectError);
  // Seed is cut to 32 bits after TextToInt64; a Scramble that reads as nonzero turns scrambling
  // on, and absent ones fall back to 1 and 0.
  const std::string notice = NoticeFileText(token, text, uint32_t(TextToInt64(opts.Get("", "Seed", "1"), 1)),
                                            TextToInt64(opts.Get("", "Scramble", "0"), 0) != 0);
  if (!WriteWholeFile(args[0], notice)) return Fail("cannot write " + args[0], kIOError);
  return kSuccess;
}

int Keygen(const std::vector<std::string>& args) {
  // A name starting with '-' is refused so an option typed by mistake never becomes a key file
  // name.
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-')
    return Fail("keygen needs one NAME; kavrix-pack help keygen", kProjectError);
  TPublicKey pub;
  std::string error;
  if (!MakeKeyPair(args[0], pub, error)) return FailBuild(error);
  // The notice goes to stderr and only the hex digits to stdout, so a script can capture the
  // public key alone.
  std::fprintf(stderr, "wrote %s.key.pem (private: keep it off the server) and %s.pub.pem\n", args[0].c_str(),
               args[0].c_str());
  std::printf("%s\n", HexText(pub.data(), pub.size()).c_str());
  return kSuccess;
}

// "--name value" or "--name=value" options; false with error for anything else.
bool ReadOptions(const std::vector<std::string>& args, const std::vector<std::string>& known, bool repeat,
                 std::vector<std::pair<std::string, std::string>>& options, std::vector<std::string>& plain,
                 std::string& error) {
  // Example: {"--key", "a.pem", "--out=dir", "x"} gives options (--key, a.pem) and (--out, dir)
  // and plain x. A value is taken from the next argument even when it starts with "--".
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.compare(0, 2, "--") != 0) {
      plain.push_back(a);
      continue;
    }
    const std::string name = LeftOf(a, "=", a);
    // The name is checked before any value is read, so "--bogus=1" fails as an unknown option.
    if (std::find(known.begin(), known.end(), name) == known.end()) return error = "unknown option " + name, false;
    std::string value;
    if (a.find('=') != std::string::npos)
      value = RightOf(a, "=", "");
    else if (i + 1 < args.size())
      value = args[++i];
    else
      return error = name + " needs a value", false;
    // With repeat false a second use of a name is an error; with repeat true the values pile up in
    // order.
    for (const auto& o : options)
      if (o.first == name && !repeat) return error = name + " given twice", false;
    options.emplace_back(name, value);
  }
  return true;
}

int Release(const std::vector<std::string>& args) {
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> plain;
  std::string error;
  const char* usage = "; kavrix-pack help release";
  if (!ReadOptions(args, {"--key", "--info", "--update", "--notice", "--expires", "--rollout", "--out"}, false,
                   options, plain, error))
    return Fail(error + usage, kProjectError);
  // Release takes options only; any plain word is refused by name.
  if (!plain.empty()) return Fail("unexpected argument " + plain[0] + usage, kProjectError);
  ReleaseRequest r;
  // Today's UTC day is read once here and carried in the request, so MakeRelease works on one
  // fixed date.
  r.todayUtc = TodayUtcDays();
  bool update = false;
  for (const auto& [name, value] : options) {
    int64_t n = 0;
    if (name == "--key") r.keyFile = value;
    if (name == "--info") r.infoTemplate = value;
    if (name == "--out") r.outFolder = value;
    // --update and --notice share r.file, so giving one of each fails here; either one twice was
    // already refused by ReadOptions.
    if (name == "--update" || name == "--notice") {
      if (!r.file.empty()) return Fail("one of --update and --notice" + std::string(usage), kProjectError);
      r.file = value;
      r.notice = name == "--notice";
      update = !r.notice;
    }
    if (name == "--expires") {
      // Days run from 1 to kMostExpiresDays; without --expires the request keeps
      // kDefaultExpiresDays.
      if (!ReadInt64(value, n) || n < 1 || n > kMostExpiresDays)
        return Fail("--expires must be a number of days from 1 to " + std::to_string(kMostExpiresDays) + ", not \"" +
                        value + "\"",
                    kProjectError);
      r.expiresDays = n;
    }
    if (name == "--rollout") {
      if (!ReadInt64(value, n) || n < 1 || n > 100)
        return Fail("--rollout must be a percentage from 1 to 100, not \"" + value + "\"", kProjectError);
      // Without --rollout this stays 0, which tells MakeRelease to keep the template's value.
      r.rolloutPercent = int(n);
    }
  }
  // update and notice record which file option was seen; with neither, no file was named.
  if (r.keyFile.empty() || r.infoTemplate.empty() || r.outFolder.empty() || (!update && !r.notice))
    return Fail("release needs --key, --info, --update or --notice, and --out" + std::string(usage), kProjectError);
  ReleaseResult result;
  if (!MakeRelease(r, result, error)) return FailBuild(error);
  for (const std::string& path : result.written) std::printf("wrote %s\n", path.c_str());
  // MakeRelease writes the file copy first, so front() is the file to upload ahead of the .info
  // and .sig.
  std::printf("expires %s; upload %s first, the .info and its .sig last\n", result.expires.c_str(),
              result.written.front().c_str());
  return kSuccess;
}

int VerifyReleaseCommand(const std::vector<std::string>& args) {
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> plain;
  std::string error;
  const char* usage = "; kavrix-pack help verify-release";
  // repeat is true here: each --key adds its keys to one list, and a release passes when any of
  // them verifies it.
  if (!ReadOptions(args, {"--key"}, true, options, plain, error)) return Fail(error + usage, kProjectError);
  // Exactly one plain argument, the .info path, and at least one --key are required.
  if (plain.size() != 1 || options.empty())
    return Fail("verify-release needs one .info file and --key" + std::string(usage), kProjectError);
  std::vector<TPublicKey> keys;
  for (const auto& o : options)
    if (!ReadVerifyKeys(o.second, keys, error)) return FailBuild(error);
  const ReleaseReport report = VerifyRelease(plain[0], keys, TodayUtcDays());
  // Warnings, such as an expiry within kExpiryWarningDays, are printed even when the release then
  // fails.
  for (const std::string& w : report.warnings) std::fprintf(stderr, "kavrix-pack: warning: %s\n", w.c_str());
  // An unreadable .info is a file fault, exit 3; any other problem counts as damage, exit 1; notes
  // are printed only on success.
  if (report.unreadable) return Fail(report.problem, kIOError);
  if (!report.sound) return Fail(report.problem, kDamaged);
  for (const std::string& n : report.notes) std::printf("%s\n", n.c_str());
  std::printf("sound\n");
  return kSuccess;
}

int Inspect(const std::string& command, const std::vector<std::string>& args) {
  unsigned codePage = kDefaultCodePage;
  std::string file;
  for (const std::string& a : args) {
    int64_t n = 0;
    // The prefix matches in any case; substr(9) is the text after "Codepage=", and a value off the
    // ANSI list exits 2.
    if (StartsWithCI(a, "Codepage=")) {
      if (!ReadInt64(a.substr(9), n) || !IsAnsiCodePage(unsigned(n)))
        return Fail("Codepage must be a Windows ANSI code page, not \"" + a.substr(9) + "\"", kProjectError);
      codePage = unsigned(n);
    } else if (file.empty()) {
      file = a;
    } else {
      return Fail("one package file at a time; kavrix-pack help " + command, kProjectError);
    }
  }
  if (file.empty()) return Fail(command + " needs a package file; kavrix-pack help " + command, kProjectError);
  std::string report, faults;
  // verify shares this path: it prints only the faults and the verdict, while inspect also prints
  // the full report; both exit 1 when not sound.
  const bool sound = InspectPackage(file, report, faults, codePage);
  if (command == "inspect") std::fputs(report.c_str(), stdout);
  std::fputs(faults.c_str(), stderr);
  std::printf("%s\n", sound ? "sound" : "NOT SOUND");
  return sound ? kSuccess : kDamaged;
}

}  // namespace

int main(int argc, char** argv) {
  // With no command the usage goes to stderr and the exit code is 2.
  if (argc < 2) return std::fputs(kUsage, stderr), kProjectError;
  const std::string command = argv[1];
  // args holds everything after the command; argv[0] and argv[1] are left out.
  const std::vector<std::string> args(argv + 2, argv + argc);

  if (command == "help" || command == "--help" || command == "-h" || command == "/?")
    return Help(args.empty() ? "" : args[0]);
  // "COMMAND --help" or "-h" shows that command's help only when it is the sole argument;
  // otherwise these words pass on to the command as ordinary arguments.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) return Help(command);
  if (command == "build" || command == "spanned" || command == "web") return Build(command, args);
  // token needs TEXT and a missing seed means 1; with no TEXT, like scramble with other than two
  // arguments, it falls through to the usage and exit 2.
  if (command == "token" && !args.empty()) {
    const uint32_t seed = args.size() > 1 ? uint32_t(TextToInt64(args[1], 1)) : 1;
    std::printf("%s\n", EncodeToken(args[0], seed).c_str());
    return kSuccess;
  }
  if (command == "scramble" && args.size() == 2) {
    bool ok = false;
    const std::string text = ReadWholeFile(args[0], ok);
    if (!ok) return Fail(CannotRead("", args[0]), kIOError);
    return WriteWholeFile(args[1], ScrambleText(text, true, false)) ? kSuccess : Fail("cannot write " + args[1], kIOError);
  }
  if (command == "notice") return Notice(args);
  if (command == "keygen") return Keygen(args);
  if (command == "release") return Release(args);
  if (command == "verify-release") return VerifyReleaseCommand(args);
  if (command == "inspect" || command == "verify") return Inspect(command, args);
  // Reached for unknown commands and for token or scramble with the wrong arguments.
  std::fputs(kUsage, stderr);
  return kProjectError;
}
