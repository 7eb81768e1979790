/*
 * Checks the general helpers against Windows itself: system library loading, standard folders, INI
 * and registry reading, version resources, the message-serving delay, locale-aware date text,
 * system facts and random ranges. Each test builds its own inputs, such as a temporary folder, a
 * per-process registry key or a message-only window. It then compares each helper's answer with
 * what the system API reports directly.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app/StubVersion.h"
#include "tests/win32/DebugCapture.h"
#include "tests/win32/TempFolder.h"
#include "tests/win32/TestEnv.h"
#include "util/Dates.h"
#include "util/Files.h"
#include "util/Paths.h"
#include "util/Text.h"
#include "util/Utils.h"

TEST(Utils, SystemLibrariesComeFromTheSystemFolder) {
  // LoadSystemLibrary must resolve the name in the system folder. The module path read back shows
  // where the library came from, and it is compared without case, as Windows paths are.
  HMODULE version = LoadSystemLibrary("version.dll");
  ASSERT_NE(version, nullptr);
  char path[MAX_PATH] = {};
  GetModuleFileNameA(version, path, MAX_PATH);
  EXPECT_TRUE(SameTextCI(ExtractFileDir(path), SystemDir(false))) << path;
  EXPECT_EQ(LoadSystemLibrary("no-such-library.dll"), nullptr);

  HMODULE kernel = nullptr;
  // GetLibraryProc hands back the loaded module through the optional third argument. The
  // two-argument form returns only the address, and an unknown export gives null.
  EXPECT_NE(GetLibraryProc("kernel32.dll", "GetTickCount", &kernel), nullptr);
  EXPECT_NE(kernel, nullptr);
  EXPECT_EQ(GetLibraryProc("kernel32.dll", "NoSuchFunction"), nullptr);
}

TEST(Utils, FoldersWithAndWithoutBackslash) {
  // Each folder helper takes one flag: true gives a trailing backslash, false leaves it off. The
  // size check rules out a bare drive such as "C:" before back() is read.
  for (auto folder : {WindowsDir, SystemDir, TempDir, ExeDir}) {
    const std::string with = folder(true), without = folder(false);
    ASSERT_GE(without.size(), 3u);
    EXPECT_EQ(with, without + "\\");
    EXPECT_NE(without.back(), '\\');
    EXPECT_TRUE(DirectoryExists(without)) << without;
  }
  EXPECT_TRUE(FileExists(ExePath()));
  EXPECT_TRUE(SameTextCI(ExtractFileName(ExePath()), "kavrix-win-tests.exe"));
}

TEST(Utils, IniValues) {
  TempFolder dir;
  const std::string ini = dir / "a.ini";
  ASSERT_TRUE(WriteIniString(ini, "S", "Text", "  hello  "));
  ASSERT_TRUE(WriteIniString(ini, "S", "Empty", ""));
  ASSERT_TRUE(WriteIniString(ini, "S", "Hex", "0x1F"));
  ASSERT_TRUE(WriteIniString(ini, "S", "Bad", "12abc"));
  // -9000000000 lies outside the 32-bit range, so it only comes back intact if both INI integer
  // helpers keep 64 bits.
  ASSERT_TRUE(WriteIniInt(ini, "S", "Big", -9000000000LL));

  EXPECT_EQ(ReadIniString(ini, "s", "text", "d"), "hello");  // the system trims and ignores case
  // An empty value counts as missing and yields the default, and so does an empty section name.
  EXPECT_EQ(ReadIniString(ini, "S", "Empty", "d"), "d");
  EXPECT_EQ(ReadIniString(ini, "S", "Missing", "d"), "d");
  EXPECT_EQ(ReadIniString(ini, "", "Text", "d"), "d");
  EXPECT_EQ(ReadIniString(dir / "none.ini", "S", "Text", "d"), "d");
  // Hex text is accepted, so 0x1F reads as 31. Trailing junk such as "12abc" rejects the whole
  // value rather than yielding 12.
  EXPECT_EQ(ReadIniInt(ini, "S", "Hex", 7), 31);
  EXPECT_EQ(ReadIniInt(ini, "S", "Bad", 7), 7);
  EXPECT_EQ(ReadIniInt(ini, "S", "Big", 7), -9000000000LL);
  EXPECT_EQ(ReadIniInt(ini, "S", "Missing", -1), -1);
}

TEST(Utils, RegistryValuesAsText) {
  // The key path includes the process id, so concurrent test runs write to separate keys.
  const std::string sub = "Software\\KavrixTest\\" + std::to_string(GetCurrentProcessId());
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD big = 4294967295u;
  RegSetValueExA(key, "Dword", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&big), sizeof big);
  // The five bytes are "a", NUL, "b", NUL and the literal's own closing NUL. The reader joins the
  // strings with <0>.
  RegSetValueExA(key, "Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>("a\0b\0"), 5);
  RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>("hello"), 6);
  RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>("default"), 8);
  RegCloseKey(key);

  // A REG_DWORD comes back as unsigned decimal text, so the largest DWORD must not turn negative.
  EXPECT_EQ(ReadRegString("HKCU\\" + sub, "Dword", "d"), "4294967295");
  EXPECT_EQ(ReadRegString("HKEY_CURRENT_USER\\" + sub, "Multi", "d"), "a<0>b");
  // A path with no root prefix means HKEY_CURRENT_USER. Root names match without case, and an
  // empty value name reads the key's default value.
  EXPECT_EQ(ReadRegString(sub, "Text", "d"), "hello");
  EXPECT_EQ(ReadRegString("hkcu\\" + sub, "", "d"), "default");
  EXPECT_EQ(ReadRegString("HKCU\\" + sub, "Missing", "d"), "d");
  // The same path under HKLM does not exist, so the default comes back.
  EXPECT_EQ(ReadRegString("HKLM\\" + sub, "Text", "d"), "d");

  RegDeleteKeyA(HKEY_CURRENT_USER, sub.c_str());
}

TEST(Utils, ExeVersion) {
  EXPECT_EQ(GetExeVersion(testenv::BinDir() + "\\kavrix-stub.exe"), KAVRIX_VERSION_TEXT);

  TempFolder dir;
  ASSERT_TRUE(WriteFileData(dir / "plain.txt", "no resources here", 0, false));
  DebugCapture capture;
  ASSERT_TRUE(capture.Ready()) << capture.Problem();
  EXPECT_EQ(GetExeVersion(dir / "plain.txt"), "");
  // rfind with position 0 can only match at the start, so the captured debug output must begin
  // with this heading.
  EXPECT_EQ(capture.Text().rfind(" --- Utils.GetExeVersion()() --- ", 0), 0u) << capture.Text();
}

namespace {

int g_served = 0;
LRESULT CALLBACK CountingProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_APP + 1) {
    ++g_served;
    return 0;
  }
  return DefWindowProcA(wnd, msg, wp, lp);
}

}  // namespace

TEST(Utils, DelayServesMessagesAndWaitsItsDuration) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = CountingProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "KavrixDelayTest";
  RegisterClassA(&wc);
  // HWND_MESSAGE makes a message-only window, which receives posted messages without ever
  // appearing.
  HWND wnd = CreateWindowA("KavrixDelayTest", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(wnd, nullptr);

  g_served = 0;
  PostMessageA(wnd, WM_APP + 1, 0, 0);
  // Even a zero-length Delay pumps the queue, so the message posted above is handled before it
  // returns.
  Delay(0, 0);
  EXPECT_EQ(g_served, 1);

  // Delay promises at least its duration on the clock it waits by (NowMs), and
  // no upper bound: a loaded machine may hand the processor back late.
  PostMessageA(wnd, WM_APP + 1, 0, 0);
  const int64_t start = NowMs();
  Delay(0, 120);
  EXPECT_GE(NowMs() - start, 120);
  EXPECT_EQ(g_served, 2);
  DestroyWindow(wnd);
}

TEST(Utils, DatesUseTheUsersSeparators) {
  char dateSep[8] = {}, timeSep[8] = {};
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDATE, dateSep, sizeof dateSep);
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIME, timeSep, sizeof timeSep);
  double value = 0;
  // The expected texts below show the field order: year, month, day, hour, minute, second.
  ASSERT_TRUE(EncodeDateTime({2024, 1, 5, 13, 45, 9, 0}, value));
  const std::string d = dateSep, t = timeSep;
  // Day comes before month, and the separators come from the user's locale as read above. true
  // gives a four-digit year and false gives two digits.
  EXPECT_EQ(DateTimeShort(true, value), "05" + d + "01" + d + "2024 13" + t + "45" + t + "09");
  EXPECT_EQ(DateTimeShort(false, value), "05" + d + "01" + d + "24 13" + t + "45" + t + "09");
  // The stamp form uses '-' in the date and an upper-case month abbreviation, yet still uses the
  // locale's time separator.
  EXPECT_EQ(DateTimeStamp(value), "05-JAN-2024 13" + t + "45" + t + "09");

  SYSTEMTIME now;
  GetLocalTime(&now);
  DateTimeParts parts{};
  ASSERT_TRUE(DecodeDateTime(NowDateTime(), parts));
  // Only year and month are compared, so a day or hour change between the two clock reads cannot
  // fail the test.
  EXPECT_EQ(parts.year, now.wYear);
  EXPECT_EQ(parts.month, now.wMonth);
}

TEST(Utils, SystemInformation) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  const std::string text = LastErrorText();
  ASSERT_FALSE(text.empty());
  // System messages end with a period and a line break. LastErrorText must strip both and leave a
  // printable last character.
  EXPECT_NE(text.back(), '.');
  EXPECT_GT(static_cast<unsigned char>(text.back()), ' ');

  EXPECT_TRUE(IsWinNT());
  EXPECT_FALSE(UserName().empty());
  EXPECT_FALSE(ComputerName().empty());
  EXPECT_EQ(BoolText(true), "TRUE");
  EXPECT_EQ(BoolText(false), "FALSE");
  EXPECT_EQ(CurrentVersionKey(), "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
  EXPECT_FALSE(RegisteredOwner().empty());
  // (8 * dpi + 36) / 72 rounds to the nearest pixel: at 120 dpi, 996 / 72 gives 13. At 96 dpi the
  // same formula gives 804 / 72 = 11.
  EXPECT_EQ(PointsToPixels(8), ScreenDpi() == 96 ? 11 : (8 * ScreenDpi() + 36) / 72);
}

TEST(Utils, RandomNumbersStayInRange) {
  for (int i = 0; i < 200; ++i) {
    const int64_t r = RandomInRange(10000, 100000);
    EXPECT_GE(r, 10000);
    EXPECT_LE(r, 100000);
  }
  // Equal bounds leave only one possible value, which shows that both ends of the range are
  // inclusive.
  EXPECT_EQ(RandomInRange(5, 5), 5);
  EXPECT_EQ(TextToInt64(RandomText(7, 7), -1), 7);
}
