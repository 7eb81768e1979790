/*
 * Tests for the names and paths a fetched release may hold, checked against the agent's own file
 * names. AgentOwnFileNames turns the kOwn fields into a list, FileNameRefusal tests one name
 * against that list, and CheckedProgramPath expands and checks the RunningProcess text.
 * ReleaseNamesRefusal joins these checks and reports the first refusal together with its key.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent/ReleaseRules.h"

namespace {

// Lead-byte ranges of Shift JIS. With this, the checks step over a trail byte instead of reading
// it as a separator.
bool ShiftJisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

const AgentOwnFiles kOwn{"Product_AU.exe", "X_Product_AU.exe", "Product.info", "Product.original"};

TEST(ReleaseRules, TheAgentsOwnFiles) {
  // The list keeps its duplicates, and the .info brings its .sig with it.
  EXPECT_EQ(AgentOwnFileNames(kOwn),
            (std::vector<std::string>{"Product_AU.exe", "X_Product_AU.exe", "X_Product_AU.log", "X_Product_AU.exe",
                                      "X_Product_AU.log", "Product.info", "Product.info.sig", "Product.original"}));
  // Run under another name, the agent keeps that name's copy and log too.
  const std::vector<std::string> other = AgentOwnFileNames({"Product_AU.exe", "Other.exe", "Product.info", ""});
  for (const char* name : {"Other.exe", "X_Other.exe", "X_Other.log"})
    EXPECT_NE(std::find(other.begin(), other.end(), name), other.end()) << name;
}

TEST(ReleaseRules, NamesFromTheInfoAreThoseOfPlainFiles) {
  const std::vector<std::string> own = AgentOwnFileNames(kOwn);
  const struct {
    const char* name;
    const char* refusal;  // "" : accepted
  } rows[] = {
      {"Product_v6.exe", ""},
      {"update 2-final_b.zip", ""},
      {"CONSOLE.exe", ""},  // a device only by its whole first part
      {"COM10.txt", ""},
      {"", ""},  // nothing to fetch
      {"..", ""},
      {"C:\\builds\\Product_v6.exe", ""},  // only the file-name part is ever used
      // The download deletes and replaces what it is given.
      {"*", "not a plain file name"},
      {"*.*", "not a plain file name"},
      {"Product?.exe", "not a plain file name"},
      {"sub/*", "not a plain file name"},
      {"a%2e.exe", "not a plain file name"},
      {"na|me.exe", "not a plain file name"},
      {"\xc3\xa9t\xc3\xa9.exe", "not a plain file name"},
      {"Product.exe.", "ends in '.' or a blank"},
      {"Product.exe ", "ends in '.' or a blank"},
      {"CON", "a device name"},
      {"con.txt", "a device name"},
      {"Nul.tar.gz", "a device name"},
      {"AUX .txt", "a device name"},
      {"prn", "a device name"},
      {"COM1", "a device name"},
      {"lpt9.exe", "a device name"},
      {"Product.original", "one of the agent's own files"},
      {"PRODUCT.ORIGINAL", "one of the agent's own files"},
      {"..\\..\\product.info", "one of the agent's own files"},
      {"Product.info.sig", "one of the agent's own files"},
      {"product_au.EXE", "one of the agent's own files"},
      {"x_product_au.exe", "one of the agent's own files"},
      {"X_Product_AU.log", "one of the agent's own files"},
  };
  // Names are compared without regard to case and by their file-name part only, as the
  // "..\\..\\product.info" row shows.
  for (const auto& r : rows) EXPECT_EQ(FileNameRefusal(r.name, own), r.refusal) << r.name;
  // A double-byte character whose second byte is '\' stays part of the name.
  EXPECT_EQ(FileNameRefusal("\x83\x5c.exe", own, ShiftJisLead), "not a plain file name");
}

// Replaces the first <InstallDir> and turns "<Nothing>" into an empty string. Any other variable
// stays as written, so it fails the path check.
std::string Expand(const std::string& text) {
  std::string out = text;
  const std::string var = "<InstallDir>";
  const size_t at = out.find(var);
  if (at != std::string::npos) out.replace(at, var.size(), "C:\\Prog\\");
  if (out == "<Nothing>") out.clear();
  return out;
}

TEST(ReleaseRules, RunningProcessIsAFullLocalPath) {
  const struct {
    const char* text;
    const char* path;  // nullptr: refused
  } rows[] = {
      {"", ""},  // no program: nothing is shut down or restarted
      {"\"\"", ""},
      {"<InstallDir>Product.exe", "C:\\Prog\\Product.exe"},
      {"\"<InstallDir>Product.exe\"", "C:\\Prog\\Product.exe"},
      {"  \"C:\\A B\\app.exe\"  ", "C:\\A B\\app.exe"},
      {"C:/A/app.exe", "C:\\A\\app.exe"},
      {"d:\\x\\..\\app.exe", "d:\\x\\..\\app.exe"},
      {"\\\\server\\share\\Product.exe", nullptr},
      {"//server/share/Product.exe", nullptr},
      {"\\\\?\\C:\\Prog\\Product.exe", nullptr},
      {"\\\\.\\C:\\Prog\\Product.exe", nullptr},
      {"Product.exe", nullptr},
      {"C:Product.exe", nullptr},
      {"C:\\", nullptr},
      {"C:\\Prog\\", nullptr},
      {"C:\\Prog\\Product.exe:evil", nullptr},
      {"C:\\Prog\\*.exe", nullptr},
      {"C:\\Prog\\a\"b.exe", nullptr},
      {"<Unknown>Product.exe", nullptr},
      {"<Nothing>", nullptr},  // named a program, but it comes to nothing
      {"1:\\Product.exe", nullptr},
  };
  for (const auto& r : rows) {
    const ProgramPath p = CheckedProgramPath(r.text, Expand);
    if (r.path) {
      EXPECT_EQ(p.refusal, "") << r.text;
      EXPECT_EQ(p.path, r.path) << r.text;
    } else {
      // The refusal quotes the RunningProcess text as written, before expansion.
      EXPECT_NE(p.refusal.find("RunningProcess=" + std::string(r.text) + " - not a full local path"),
                std::string::npos)
          << r.text << ": " << p.refusal;
    }
  }
  // A double-byte folder name may hold '|' as a trail byte.
  const std::string japanese = "C:\\\x83\x7c\\app.exe";
  // No expander is given. Only the lead-byte test keeps 0x7c from being read as '|'.
  EXPECT_EQ(CheckedProgramPath(japanese, nullptr, ShiftJisLead).refusal, "");
  EXPECT_NE(CheckedProgramPath(japanese, nullptr, nullptr).refusal, "");
}

TEST(ReleaseRules, AReleaseIsRefusedForItsFirstBadKey) {
  const struct {
    const char* update;
    const char* inform;
    const char* running;
    const char* refusal;
  } rows[] = {
      {"Product_v6.exe", "notice.txt", "<InstallDir>Product.exe", ""},
      {"", "", "", ""},
      {"*", "", "", "NameOfUpdateFile=* - not a plain file name"},
      {"Product_v6.exe", "Product.original", "", "NameOfInformFile=Product.original - one of the agent's own files"},
      {"Product_v6.exe", "", "\\\\srv\\s\\Product.exe",
       "RunningProcess=\\\\srv\\s\\Product.exe - not a full local path (\\\\srv\\s\\Product.exe)"},
      // The product's program beside the agent would be replaced and then deleted.
      {"product.EXE", "", "<InstallDir>Product.exe", "NameOfUpdateFile=product.EXE - one of the agent's own files"},
      {"Product.exe", "", "C:\\Elsewhere\\Product.exe", ""},
  };
  // Checks run in the order update name, inform name, then running program. The running program's
  // own name counts as an agent file only when it sits in the install folder given here,
  // "C:\\Prog\\".
  for (const auto& r : rows)
    EXPECT_EQ(ReleaseNamesRefusal({r.update, r.inform, CheckedProgramPath(r.running, Expand)}, kOwn, "C:\\Prog\\"),
              r.refusal)
        << r.update << " " << r.inform << " " << r.running;
}

}  // namespace
