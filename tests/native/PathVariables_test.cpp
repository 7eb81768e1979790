/*
 * Tests for path-variable expansion, run against a fixed machine built in the fixture: every
 * value, folder check, path resolution, clock and month name comes from PathSources callbacks over
 * maps the test can change, while the install folders are set through SetInstallFolders. Each test
 * calls Expand, which passes backslash as the separator and two switches, one for resolving
 * relative steps and one for directory variables. The cases cover the suffix rule for directory
 * values, fallbacks for derived folders, the Date macro, identity values and relative items inside
 * separator-enclosed lists. A last test calls ReplaceDirVariable on its own, with no fixture.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "paths/Common.h"
#include "util/Dates.h"
#include "util/KSUB.h"

namespace {

// A machine with fixed folders and names, a fixed clock and a current folder.
class PathVariables : public ::testing::Test {
 protected:
  // The blanks around the user, owner and computer names let the identity test check that values
  // are trimmed.
  void SetUp() override {
    SetInstallFolders("C:\\App", "C:\\Common", "C:\\Aux");
    values = {
        {PathValue::WindowsDir, "C:\\Windows"},
        {PathValue::SystemDir, "C:\\Windows\\system32"},
        {PathValue::TempDir, "C:\\Users\\bob\\Temp"},
        {PathValue::ExeDir, "C:\\Agent"},
        {PathValue::OriginExe, "D:\\Setup\\setup.exe"},
        {PathValue::LoggedUserName, " bob "},
        {PathValue::RegisteredOwner, "  Owner  "},
        {PathValue::ComputerName, "PC1 "},
        {PathValue::CurrentDomainName, "HOME"},
        {PathValue::ProgramFilesRegistry, "C:\\Program Files"},
        {PathValue::FontsRegistry, "C:\\Fonts"},
        {PathValue::UserDesktopDir, "C:\\Users\\bob\\Desktop"},
    };
    // Only these two folders exist, so FontDir and WinSys16Dir take them until a test empties this
    // set.
    existing = {"C:\\Fonts", "C:\\Windows\\system"};
    cwd = "C:\\Cur";
    ASSERT_TRUE(EncodeDateTime({2024, 3, 5, 14, 7, 9, 0}, now));
    // Each call is counted in lookups before the search, so a test can see how often a value was
    // asked for; an absent value gives an empty string.
    src.value = [this](PathValue v) {
      ++lookups[v];
      auto it = values.find(v);
      return it == values.end() ? std::string() : it->second;
    };
    src.folderExists = [this](const std::string& f) { return existing.count(f) > 0; };
    src.fullPath = [this](const std::string& p) { return Resolve(p); };
    src.now = [this] { return now; };
    src.monthName = [](int m) { return std::string(m == 3 ? "March" : "Month"); };
  }
  // Install folders are not part of src, so they are cleared here and do not carry into later
  // tests.
  void TearDown() override { SetInstallFolders("", "", ""); }

  // The current folder joined and its ".." steps walked, as the system does.
  std::string Resolve(const std::string& path) const {
    // A second character ':' marks a drive path; anything else is joined to cwd. For "..\\a.exe"
    // with cwd "C:\\Cur" this gives "C:\\Cur\\..\\a.exe", which the loop walks to "C:\\a.exe".
    const std::string full = path.size() > 1 && path[1] == ':' ? path : cwd + "\\" + path;
    std::vector<std::string> parts;
    std::string part;
    // The loop runs one step past the end so the last part is handled as if a backslash followed
    // it.
    for (size_t i = 0; i <= full.size(); ++i) {
      if (i < full.size() && full[i] != '\\') {
        part += full[i];
        continue;
      }
      if (part == "..") {
        // The first part, the drive, is never popped, so extra ".." steps stop at the drive root.
        if (parts.size() > 1) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      part.clear();
    }
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "\\") + p;
    // A lone drive gets its backslash back, so "C:" comes out as "C:\\".
    return parts.size() == 1 ? out + "\\" : out;
  }

  std::string Expand(const std::string& text, bool relative = true, bool dirs = true) {
    return ExpandPathVariables(text, "\\", relative, dirs, src);
  }

  std::map<PathValue, std::string> values;
  std::map<PathValue, int> lookups;
  std::set<std::string> existing;
  std::string cwd;
  double now = 0;
  PathSources src;
};

TEST_F(PathVariables, DirectoryVariablesAndTheSuffixRule) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"<InstallDir>app.exe", "C:\\App\\app.exe"},
      {"<InstallDir>\\app.exe", "C:\\App\\app.exe"},  // the doubled backslash is cleaned up
      {"<installdir>app.exe", "C:\\App\\app.exe"},
      {"<InstallDir>", "C:\\App"},
      {"<InstallDir> /x", "C:\\App /x"},
      {"|<InstallDir>|<WinDir>a.exe|", "|C:\\App|C:\\Windows\\a.exe|"},
      {",<InstallCommonDir>,<InstallAuxDir>,", ",C:\\Common,C:\\Aux,"},
      {"<WinDir>a <WinDir>", "C:\\Windows\\a C:\\Windows\\"},  // the first occurrence decides
      {"<Application Folder>a.exe;<InstallDir>b.exe", "C:\\App\\a.exe;b.exe"},
      {"<RunTimeDir_1>app.exe", "\\app.exe"},
      {"<RunTimeDir_8>", ""},
      {"<RunTimeDir_9>", "<RunTimeDir_9>"},
      {"<InstallDrive>a.exe", "C:\\a.exe"},  // drives and disks take no suffix
      {"<InstallDisk>\\a.exe", "C:\\a.exe"},
      {"<WinDrive>\\x", "C:\\x"},
      {"<OriginDir>x.ini", "D:\\Setup\\x.ini"},
      {"<OriginDisk>", "D:"},
      {"<SrcDir>a", "C:\\Agent\\a"},
      {"<ServiceDir>", "C:\\Agent"},
      {"<WinSys16Dir>", "C:\\Windows\\system"},
      {"<FontDir>a.ttf", "C:\\Fonts\\a.ttf"},
      {"<ProgramFilesDir>P\\p.exe", "C:\\Program Files\\P\\p.exe"},
      {"<CommonFilesDir>x", "\\x"},  // missing registry value
      {"<UserDesktopDir>a.lnk", "C:\\Users\\bob\\Desktop\\a.lnk"},
      {"<AbsoluteDir>C:\\a.exe", "C:\\a.exe"},
      {"<UnInstallExePath>", ""},
      {"<Install<InstallDir>Dir>", "<InstallC:\\App\\Dir>"},  // no nesting
      {"<NoSuchVar>\\\\x", "<NoSuchVar>\\\\x"},  // unchanged text is not cleaned
      {"<", "<"},
      {"", ""},
  };
  // A directory value gets a backslash before a letter but none at the end, before a blank or
  // before a list separator. Unknown names stay as written.
  for (const auto& c : cases) EXPECT_EQ(Expand(c.text), c.want) << c.text;
}

TEST_F(PathVariables, DerivedFoldersFallBack) {
  existing.clear();
  values[PathValue::OriginExe] = "";
  // With neither derived folder present, WinSys16Dir falls back to the system folder and FontDir
  // to Fonts under the Windows folder. An empty origin program sends OriginDir to the agent's
  // folder.
  EXPECT_EQ(Expand("<WinSys16Dir>"), "C:\\Windows\\system32");
  EXPECT_EQ(Expand("<FontDir>"), "C:\\Windows\\Fonts");
  EXPECT_EQ(Expand("<OriginDir>"), "C:\\Agent");
  existing = {"C:\\Windows\\System"};
  EXPECT_EQ(Expand("<WinSys16Dir>"), "C:\\Windows\\System");

  SetInstallFolders("", "", "");
  // With no install folder, the drive variables expand to nothing and add no separator.
  EXPECT_EQ(Expand("<InstallDrive>x"), "x");
  EXPECT_EQ(Expand("<InstallDisk>x"), "x");
  SetInstallFolders("\\\\server\\apps", "", "");
  EXPECT_EQ(Expand("<InstallDir>\\a.exe"), "\\\\server\\apps\\a.exe");  // a network path keeps its pair
}

TEST_F(PathVariables, ValuesAreLookedUpOnlyWhenUsed) {
  Expand("<InstallDir>a.exe");
  // InstallDir comes from the install folders, so the value callback is never asked.
  EXPECT_TRUE(lookups.empty());
  Expand("<WinDir>a <WinDir>b");
  // Two uses of WinDir cost one lookup.
  EXPECT_EQ(lookups[PathValue::WindowsDir], 1);
}

TEST_F(PathVariables, DateMacro) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"<Date=6>", "2024-03-05"},
      {"<date=4>", "05-03-2024"},
      {"<Date=1>", "05-03-24"},
      {"<Date=2>", "03-05-24"},
      {"<Date=3>", "24-03-05"},
      {"<Date=5>", "03-05-2024"},
      {"<Date=7>", "2024-03-05 14:07:09"},
      {"<Date=#>", "05/March/2024"},
      {"<Date=0>", "8830"},  // days since 1 January 2000
      {"log<Date=6>.txt", "log2024-03-05.txt"},
      {"<Date=6x>", "2024-03-05>"},  // the character after the format goes, the '>' stays
      {"<Date=6><Date=1>", "2024-03-05<Date=1>"},  // only the first
      {"<Date=9>", "<Date=9>"},
      {"<Date=8>", "<Date=8>"},
      {"<Date=>", "<Date=>"},
      {"<Date=6", "<Date=6"},
      {"<Date=", "<Date="},
      {"<Date=9><Date=6>", "<Date=9><Date=6>"},  // the first decides for the text
  };
  // Both switches are off, so only the Date macro is expanded.
  for (const auto& c : cases) EXPECT_EQ(Expand(c.text, false, false), c.want) << c.text;
  // The source's separators replace the '/' of format '#' and the ':' of format 7, while the '-'
  // of format 7 stays.
  src.dateSeparator = ".";
  src.timeSeparator = ".";
  EXPECT_EQ(Expand("<Date=#>", false, false), "05.March.2024");
  EXPECT_EQ(Expand("<Date=7>", false, false), "2024-03-05 14.07.09");
  now = 1e300;  // a clock that gives no date: the macro goes, nothing takes its place
  EXPECT_EQ(Expand("a<Date=6>b", false, false), "ab");
}

TEST_F(PathVariables, IdentityAndRemovedValues) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"<LoggedUserName>", "bob"},
      {"<UserName>", "Owner"},
      {"<CompanyName>|", "|"},
      {"<ComputerName>", "PC1"},
      {"<CurrentDomainName>", "HOME"},
      {"<LastExecutableExitCode>", "0"},
      {"<ReqFreeDiskSpaceMB>", "0"},
      {"a<EnteredUserName><EnteredCompanyName><EnteredStartProgramMenu><VendorCompanyName>b", "ab"},
      {"<ProjectName><ProgramDescriptiveName><ProgramVersion><SelectedLanguage>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Expand(c.text), c.want) << c.text;
  values[PathValue::RegisteredOwner] = "  ";
  // A blank registered owner makes UserName fall back to the logged user.
  EXPECT_EQ(Expand("<USERNAME>"), "bob");
}

TEST_F(PathVariables, SwitchesOfTheExpansion) {
  // With directory variables off, WinDir stays, but the Date macro is still expanded.
  EXPECT_EQ(Expand("<WinDir>\\a.exe", true, false), "<WinDir>\\a.exe");
  EXPECT_EQ(Expand("<Date=6>\\<WinDir>", true, false), "2024-03-05\\<WinDir>");
  EXPECT_EQ(Expand("..\\a.exe", false), "..\\a.exe");
  EXPECT_EQ(Expand("..\\a.exe"), "C:\\a.exe");
  EXPECT_EQ(Expand("C:\\x\\..\\y\\a.exe"), "C:\\y\\a.exe");  // no '<': only the relative step
  EXPECT_EQ(Expand("<InstallDir>..\\Other\\a.exe"), "C:\\Other\\a.exe");
  // Two dots inside a name are not a step, so the text is left alone.
  EXPECT_EQ(Expand("a..b.exe"), "a..b.exe");
}

TEST_F(PathVariables, RelativeItemsOfAList) {
  // A text opened and closed by the same separator is a list, and each item is resolved on its
  // own. An item without a ".." step, like b.exe, is left unchanged.
  EXPECT_EQ(Expand("|..\\a.exe|b.exe|sub\\..\\c.exe|"), "|C:\\a.exe|b.exe|C:\\Cur\\c.exe|");
  EXPECT_EQ(Expand(",..\\a.exe,"), ",C:\\a.exe,");
  // Not a list (no closing separator): the whole text is one path.
  EXPECT_EQ(Expand("|..\\a.exe"), "C:\\Cur\\|..\\a.exe");
  // A resolved item holding the separator does not split into two items.
  cwd = "C:\\a,b";
  const std::string list = Expand(",x\\..\\y.exe,z.exe,");
  // Reading the list back with the same item functions still finds two items, even though the
  // first now holds a comma.
  ASSERT_EQ(SUB::Count(list), 2) << list;
  EXPECT_EQ(SUB::GetItem(list, 0), "C:\\a,b\\y.exe");
  EXPECT_EQ(SUB::GetItem(list, 1), "z.exe");
}

TEST(PathVariablesAlone, ReplaceDirVariable) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"<V>a", "X\\a"},   {"<V>", "X"},         {"<V> a", "X a"},       {"|<V>|", "|X|"},
      {"|<V>|a", "|X\\|a"},  // not enclosed by '|': no list
      {"<<V><", "<X\\<"},    {"a<V>b<v>", "aX\\bX\\"}, {"x", "x"}, {"*<V>*", "*X*"},
      {"a<V>a", "aX\\a"},  // a letter never separates
  };
  // The match ignores case, as "<v>" shows, and a backslash is added before a letter or '<' but
  // not before a blank, '*' or the end.
  for (const auto& c : cases) EXPECT_EQ(ReplaceDirVariable(c.text, "<V>", "X", "\\"), c.want) << c.text;
}

}  // namespace
