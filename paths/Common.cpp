/*
 * Expands angle-bracket path variables in a text. ExpandPathVariables replaces the first date
 * macro, then the user and machine names, then, when asked, runs the directory pass, cleans the
 * path if that pass changed anything, and last resolves relative steps. Every outside value comes
 * through a PathSources and is asked for only when its variable occurs. The three install folders
 * live in file-level strings, set by SetInstallFolders and read at each expansion, so they must be
 * set before texts that use them are expanded. ReplaceDirVariable decides for each variable
 * whether the caller's suffix follows its value.
 */
#include "paths/Common.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "util/Dates.h"
#include "util/KSUB.h"
#include "util/Text.h"

namespace {

// Written only by SetInstallFolders and empty until then, so their variables expand to the bare
// suffix.
std::string g_application, g_common, g_auxiliary;

// Zero-padded to width: Digits(7, 2) is "07" and Digits(2024, 4) is "2024"; a longer number is not
// cut.
std::string Digits(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

// Matches a parent step either way round, "a\..\b" or "..\b"; forward slashes are not looked for.
bool HasRelativeStep(const std::string& s) {
  return s.find("\\..") != std::string::npos || s.find("..\\") != std::string::npos;
}

// The directory pass: each variable's value is looked up only when the
// variable occurs, so a text without it costs no registry or shell call.
class DirPass {
 public:
  // All three members are references, so the pass must not outlive the text, suffix or sources it
  // was built on; text is edited in place.
  DirPass(std::string& text, const std::string& suffix, const PathSources& src)
      : text_(text), suffix_(suffix), src_(src) {}

  // A removal never adds the suffix, so "<AbsoluteDir>\x" leaves "\x".
  void Remove(const char* variable) { text_ = ReplaceDirVariable(text_, variable, "", ""); }
  template <class F>
  void Dir(const char* variable, F value) {
    // PosCI counts from 1 and gives 0 when absent, so value() runs only for a variable that
    // occurs.
    if (PosCI(variable, text_) > 0) text_ = ReplaceDirVariable(text_, variable, value(), suffix_);
  }
  template <class F>
  void Plain(const char* variable, F value) {
    // Like Dir, but the suffix is never appended.
    if (PosCI(variable, text_) > 0) text_ = ReplaceDirVariable(text_, variable, value(), "");
  }
  // Empty when no value source is injected, and the callers treat that as an unknown folder.
  std::string Get(PathValue v) const { return src_.value ? src_.value(v) : std::string(); }
  // An empty folder is never tested, so an unknown value cannot count as existing.
  bool Exists(const std::string& folder) const {
    return !folder.empty() && src_.folderExists && src_.folderExists(folder);
  }

 private:
  std::string& text_;
  const std::string& suffix_;
  const PathSources& src_;
};

// Cuts the last "32" out of the system folder ("C:\Windows\System32" gives "C:\Windows\System")
// and uses that when it exists. Otherwise it uses the Windows folder plus "\System" when that
// exists, and otherwise the system folder itself.
std::string System16Dir(const DirPass& p) {
  const std::string sys = p.Get(PathValue::SystemDir);
  const size_t at = sys.rfind("32");
  if (at != std::string::npos) {
    const std::string without = sys.substr(0, at) + sys.substr(at + 2);
    if (p.Exists(without)) return without;
  }
  const std::string winSystem = p.Get(PathValue::WindowsDir) + "\\System";
  return p.Exists(winSystem) ? winSystem : sys;
}

// The folder of the origin executable; when that yields no folder, the running executable's folder
// is used.
std::string OriginDir(const DirPass& p) {
  const std::string dir = ExtractFileDir(p.Get(PathValue::OriginExe));
  return dir.empty() ? p.Get(PathValue::ExeDir) : dir;
}

// before is the text on entry. The newer install names are dropped on any change made ahead of
// that step, including the removals and run-time folders, not only on the older folder names.
void RunDirPass(std::string& t, const std::string& before, const std::string& suffix, const PathSources& src) {
  DirPass p(t, suffix, src);
  // value(v) makes a thunk, so each folder is fetched only if DirPass finds its variable.
  auto value = [&p](PathValue v) { return [&p, v] { return p.Get(v); }; };
  // first(s, 3) turns "C:\Windows" into "C:\" and first(s, 2) into "C:"; a shorter value comes
  // back whole.
  auto first = [](const std::string& s, size_t n) { return s.substr(0, n); };

  p.Remove("<UnInstallExePath>");
  // Numbers 1 to 8 each get an empty value, still followed by the suffix wherever
  // ReplaceDirVariable keeps it.
  if (PosCI("<RunTimeDir_", t) > 0)
    for (int n = 1; n <= 8; ++n) t = ReplaceDirVariable(t, "<RunTimeDir_" + std::to_string(n) + ">", "", suffix);

  p.Dir("<Application Folder>", [] { return g_application; });
  p.Dir("<Common Folder>", [] { return g_common; });
  p.Dir("<Auxiliary Folder>", [] { return g_auxiliary; });
  p.Dir("<Windows Directory>", value(PathValue::WindowsDir));
  p.Dir("<System Directory>", value(PathValue::SystemDir));
  p.Dir("<System16 Directory>", [&p] { return System16Dir(p); });

  // A text written with the older names gives up the newer install folders.
  for (const char* v : {"<InstallDir>", "<InstallCommonDir>", "<InstallAuxDir>"})
    if (t != before) p.Remove(v);
  p.Remove("<AbsoluteDir>");

  // These take the same folders as the older names above; they still occur only when nothing
  // earlier changed the text.
  p.Dir("<InstallDir>", [] { return g_application; });
  p.Dir("<InstallCommonDir>", [] { return g_common; });
  p.Dir("<InstallAuxDir>", [] { return g_auxiliary; });
  // Removed a second time after the install folders are substituted, so one carried in by their
  // values goes too.
  p.Remove("<AbsoluteDir>");
  p.Dir("<WinDir>", value(PathValue::WindowsDir));
  p.Dir("<WinSysDir>", value(PathValue::SystemDir));
  p.Dir("<WinSys32Dir>", value(PathValue::SystemDir));
  p.Dir("<WinSys16Dir>", [&p] { return System16Dir(p); });
  // The drive and disk forms never take the suffix.
  p.Plain("<InstallDrive>", [&] { return first(g_application, 3); });
  p.Plain("<WinDrive>", [&] { return first(p.Get(PathValue::WindowsDir), 3); });
  p.Plain("<WinSysDrive>", [&] { return first(p.Get(PathValue::SystemDir), 3); });
  p.Plain("<OriginDrive>", [&] { return first(OriginDir(p), 3); });
  p.Plain("<InstallDisk>", [&] { return first(g_application, 2); });
  p.Plain("<WinDisk>", [&] { return first(p.Get(PathValue::WindowsDir), 2); });
  p.Plain("<WinSysDisk>", [&] { return first(p.Get(PathValue::SystemDir), 2); });
  p.Plain("<OriginDisk>", [&] { return first(OriginDir(p), 2); });
  p.Dir("<StartMenuDir>", value(PathValue::StartMenuRegistry));
  p.Dir("<ProgramFilesDir>", value(PathValue::ProgramFilesRegistry));
  p.Dir("<CommonFilesDir>", value(PathValue::CommonFilesRegistry));
  // The registry's fonts folder is used only when it exists; the Windows folder's "\Fonts" is used
  // without a test.
  p.Dir("<FontDir>", [&p] {
    const std::string fonts = p.Get(PathValue::FontsRegistry);
    return p.Exists(fonts) ? fonts : p.Get(PathValue::WindowsDir) + "\\Fonts";
  });
  // <SrcDir> and <ServiceDir> both name the running executable's folder.
  p.Dir("<SrcDir>", value(PathValue::ExeDir));
  p.Dir("<OriginDir>", [&p] { return OriginDir(p); });
  p.Dir("<TempDir>", value(PathValue::TempDir));
  p.Dir("<ServiceDir>", value(PathValue::ExeDir));
  p.Dir("<UserDir>", value(PathValue::UserDir));
  p.Dir("<UserAppDataDir>", value(PathValue::UserAppDataDir));
  p.Dir("<UserLocalAppDataDir>", value(PathValue::UserLocalAppDataDir));
  p.Dir("<MyDocumentsDir>", value(PathValue::MyDocumentsDir));
  p.Dir("<UserStartMenuDir>", value(PathValue::UserStartMenuDir));
  p.Dir("<UserStartProgramMenuDir>", value(PathValue::UserStartProgramMenuDir));
  p.Dir("<UserDesktopDir>", value(PathValue::UserDesktopDir));
  p.Dir("<DocumentsAndSettingsDir>", value(PathValue::DocumentsAndSettingsDir));
  p.Dir("<AllUsersDir>", value(PathValue::AllUsersDir));
  p.Dir("<AllUsersAppDataDir>", value(PathValue::AllUsersAppDataDir));
  p.Dir("<AllUsersDocumentsDir>", value(PathValue::AllUsersDocumentsDir));
  p.Dir("<AllUsersStartMenuDir>", value(PathValue::AllUsersStartMenuDir));
  p.Dir("<AllUsersStartProgramMenuDir>", value(PathValue::AllUsersStartProgramMenuDir));
  p.Dir("<AllUsersDesktopDir>", value(PathValue::AllUsersDesktopDir));
}

}  // namespace

void SetInstallFolders(const std::string& application, const std::string& common, const std::string& auxiliary) {
  g_application = application;
  g_common = common;
  g_auxiliary = auxiliary;
}

std::string ApplicationFolder() { return g_application; }
std::string CommonFolder() { return g_common; }
std::string AuxiliaryFolder() { return g_auxiliary; }

// pos counts from 1, and after is the index just past the first match. With suffix "\",
// "<WinDir>app.exe" becomes "C:\Windows\app.exe". In "|a|<WinDir>|" the '|' after the match is
// also the text's first and last character, so it counts as the list separator and the result is
// "|a|C:\Windows|".
std::string ReplaceDirVariable(const std::string& text, const std::string& variable, const std::string& value,
                               const std::string& suffix) {
  const int pos = PosCI(variable, text);
  if (pos == 0 || variable.empty()) return text;
  const size_t after = size_t(pos - 1) + variable.size();
  bool keep = after < text.size();
  if (keep) {
    const char c = text[after];
    // A letter, or a '<' that opens another variable, never counts as a separator even when it
    // opens and closes the text; the unsigned char cast keeps isalpha defined for bytes above 127.
    const bool listSeparator = c == text.front() && c == text.back() && c != '<' &&
                               !std::isalpha(static_cast<unsigned char>(c));
    keep = c != ' ' && !listSeparator;
  }
  return ReplaceTextCI(text, variable, value + (keep ? suffix : std::string()));
}

// Gives empty when DecodeDateTime rejects now. For day 5, month 3, year 2024, format '1' gives
// "05-03-24" and '6' gives "2024-03-05".
std::string DateMacroText(char format, double now, const PathSources& src) {
  DateTimeParts d;
  if (!DecodeDateTime(now, d)) return std::string();
  const std::string& ds = src.dateSeparator;
  const std::string& ts = src.timeSeparator;
  const std::string dd = Digits(d.day, 2), mm = Digits(d.month, 2), yy = Digits(d.year % 100, 2),
                    yyyy = Digits(d.year, 4);
  switch (format) {
    case '#':
      // Without a month-name source the month number is used: "05/03/2024" with the default "/".
      return dd + ds + (src.monthName ? src.monthName(d.month) : mm) + ds + yyyy;
    case '0':
      // trunc cuts toward zero: now 45356.5 leaves 8830.5 days and gives "8830".
      return IntToText(static_cast<int64_t>(std::trunc(now - 36526.0)));  // 36526: 1 January 2000
    case '1': return dd + "-" + mm + "-" + yy;
    case '2': return mm + "-" + dd + "-" + yy;
    case '3': return yy + "-" + mm + "-" + dd;
    case '4': return dd + "-" + mm + "-" + yyyy;
    case '5': return mm + "-" + dd + "-" + yyyy;
    case '6': return yyyy + "-" + mm + "-" + dd;
    case '7':
      // Formats '1' to '7' always put '-' between date parts; only '7' uses the locale's time
      // separator.
      return yyyy + "-" + mm + "-" + dd + " " + Digits(d.hour, 2) + ts + Digits(d.minute, 2) + ts +
             Digits(d.second, 2);
    default: return std::string();
  }
}

std::string ExpandDateMacro(const std::string& text, const PathSources& src) {
  // Only the first macro is handled; a second "<Date=...>" stays as written.
  const int pos = PosCI("<Date=", text);
  if (pos == 0) return text;
  const size_t at = size_t(pos - 1);
  if (text.find('>', at) == std::string::npos) return text;
  const char format = text[at + 6];  // exists: a '>' follows
  // A known format means at+6 is not the '>', so the '>' lies at at+7 or later and substr(at + 8)
  // stays in range.
  const bool known = format == '#' || (format >= '0' && format <= '7');
  if (!known) return text;
  // The format character and the one after it (normally the '>') go.
  const double now = src.now ? src.now() : 0.0;
  // Any '>' later in the text satisfies the check above, so "<Date=6 x>" becomes the date followed
  // by "x>".
  return text.substr(0, at) + DateMacroText(format, now, src) + text.substr(at + 8);
}

std::string ExpandRelativePaths(const std::string& text, const PathSources& src) {
  if (!HasRelativeStep(text) || !src.fullPath) return text;
  // text[0] is readable because a relative step was found. A leading ',' or '|' marks a list; only
  // items with a relative step are resolved, one by one, and the rest stay as they are.
  if ((text[0] == ',' || text[0] == '|') && SUB::Count(text) >= 1) {
    std::string list = text;
    const int32_t n = SUB::Count(text);
    for (int32_t i = 0; i < n; ++i) {
      const std::string item = SUB::GetItem(text, i);
      if (HasRelativeStep(item)) list = SUB::SetItem(list, i, src.fullPath(item));
    }
    return list;
  }
  return src.fullPath(text);
}

std::string ExpandPathVariables(const std::string& text, const std::string& suffix, bool expandRelative,
                                bool expandDirs, const PathSources& src) {
  std::string result = text;
  // Text without '<' skips all variable work and at most has its relative steps resolved.
  if (text.find('<') != std::string::npos) {
    std::string t = ExpandDateMacro(text, src);
    auto get = [&src](PathValue v) { return src.value ? src.value(v) : std::string(); };
    // These replace every occurrence with no suffix, and each value is fetched only when its
    // variable occurs.
    auto identity = [&t](const char* variable, auto value) {
      if (PosCI(variable, t) > 0) t = ReplaceTextCI(t, variable, value());
    };
    identity("<LoggedUserName>", [&] { return Trim(get(PathValue::LoggedUserName)); });
    identity("<UserName>", [&] {
      const std::string owner = Trim(get(PathValue::RegisteredOwner));
      // A blank registered owner falls back to the logged-on user's name.
      return owner.empty() ? Trim(get(PathValue::LoggedUserName)) : owner;
    });
    identity("<CompanyName>", [&] { return Trim(get(PathValue::RegisteredOrganization)); });
    identity("<ComputerName>", [&] { return Trim(get(PathValue::ComputerName)); });
    identity("<CurrentDomainName>", [&] { return get(PathValue::CurrentDomainName); });
    // These two always expand to "0".
    identity("<LastExecutableExitCode>", [] { return std::string("0"); });
    identity("<ReqFreeDiskSpaceMB>", [] { return std::string("0"); });
    // These names are removed, leaving nothing in their place.
    for (const char* removed : {"<EnteredUserName>", "<EnteredCompanyName>", "<EnteredStartProgramMenu>",
                                "<VendorCompanyName>", "<ProjectName>", "<ProgramDescriptiveName>",
                                "<ProgramVersion>", "<SelectedLanguage>"})
      t = ReplaceTextCI(t, removed, "");

    result = t;
    if (expandDirs) {
      const std::string before = t;
      RunDirPass(t, before, suffix, src);
      // CleanPath runs only when the directory pass changed the text; texts changed only by the
      // date and name replacements are returned uncleaned.
      if (t != before) result = CleanPath(t, false, src.isLead);
    }
  }
  // Relative steps are resolved last, on the expanded text, and also for text that held no
  // variables.
  return expandRelative ? ExpandRelativePaths(result, src) : result;
}
