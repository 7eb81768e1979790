#include <gtest/gtest.h>
#include <windows.h>
#include <richedit.h>

#include <atomic>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "agent/StubAU.h"
#include "agent/StubInformDlg.h"
#include "tests/win32/ProcessKit.h"
#include "tests/win32/TempFolder.h"
#include "tests/win32/TestEnv.h"
#include "tools/msgbox-helper/BoxProbe.h"
#include "util/Process.h"
#include "util/Text.h"

namespace {

const DWORD kWait = 30000;

std::vector<std::string> g_opened;
bool RecordLink(const std::string& link) {
  g_opened.push_back(link);
  return true;
}

// No browser or program may start from these tests: links go to a list.
class Notice : public ::testing::Test {
 protected:
  void SetUp() override {
    g_opened.clear();
    SetNoticeLinkOpener(RecordLink);
  }
  void TearDown() override { SetNoticeLinkOpener(nullptr); }
};

HWND FindNotice() {
  for (HWND w = FindWindowExA(nullptr, nullptr, "KRichEditBox", nullptr); w;
       w = FindWindowExA(nullptr, w, "KRichEditBox", nullptr)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == GetCurrentProcessId() && IsWindowVisible(w)) return w;
  }
  return nullptr;
}

struct Driver {
  std::function<void(HWND)> act;
  bool found = false;
  bool stuck = false;
};

DWORD WINAPI DriveNotice(LPVOID p) {
  Driver* d = static_cast<Driver*>(p);
  HWND w = nullptr;
  d->found = kit::WaitUntil([&] { return (w = FindNotice()) != nullptr; }, kWait);
  if (!w) return 0;
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_NORMAL, kWait, &ignored);  // its loop runs
  d->act(w);
  if (!boxprobe::WaitUntilGone(w, kWait)) {
    d->stuck = true;
    PostMessageA(w, WM_CLOSE, 0, 0);
  }
  return 0;
}

// Shows a notice on this thread while act drives it from another.
bool Drive(const std::function<bool()>& show, const std::function<void(HWND)>& act) {
  Driver d{act};
  const HANDLE thread = CreateThread(nullptr, 0, DriveNotice, &d, 0, nullptr);
  const bool result = show();
  WaitForSingleObject(thread, kWait);
  CloseHandle(thread);
  EXPECT_TRUE(d.found) << "no notice appeared";
  EXPECT_FALSE(d.stuck) << "the notice did not close";
  return result;
}

bool Show(const std::string& text, const std::string& link, const std::string& font = "Tahoma") {
  return ShowNotice(nullptr, "New Version", "Download", text, link, 360, 360, font, 8, 1);
}

RECT ChildRect(HWND parent, HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The rich-edit control keeps the font it was given as its character format.
std::string FaceOf(HWND control) {
  CHARFORMATA cf{};
  cf.cbSize = sizeof cf;
  SendMessageA(control, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf));
  return (cf.dwMask & CFM_FACE) ? cf.szFaceName : "";
}

}  // namespace

TEST_F(Notice, ShowsTheTextWithItsBarsAndTheButtonOpensTheWebPage) {
  const NoticeFile file = ParseNoticeFile("x|TOKEN|a|b|Hello|there");
  std::string shown;
  std::vector<std::string> captions;
  RECT client{}, text{}, button{}, resized{}, movedButton{};
  const bool result = Drive([&] { return Show(file.text, "  https://example.test/new  "); },
                            [&](HWND w) {
                              shown = boxprobe::PlainText(w);
                              captions = boxprobe::ButtonCaptions(w);
                              GetClientRect(w, &client);
                              text = ChildRect(w, boxprobe::TextControl(w));
                              const std::vector<HWND> b = boxprobe::Buttons(w);
                              if (b.empty()) return;
                              button = ChildRect(w, b[0]);
                              SetWindowPos(w, nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER);
                              GetClientRect(w, &resized);
                              movedButton = ChildRect(w, b[0]);
                              boxprobe::Click(b[0]);
                            });
  EXPECT_TRUE(result);
  EXPECT_EQ(shown, "Hello|there");
  ASSERT_EQ(captions, std::vector<std::string>{"Download"});
  // Text above the bottom panel, 3 pixels in; button centred, 33 above the bottom.
  EXPECT_EQ(text.left, 3);
  EXPECT_EQ(text.top, 0);
  EXPECT_EQ(text.right, client.right);
  EXPECT_EQ(text.bottom, client.bottom - 43);
  EXPECT_EQ(button.left, (client.right - 160) / 2);
  EXPECT_EQ(button.top, client.bottom - 33);
  EXPECT_EQ(button.right - button.left, 160);
  EXPECT_EQ(button.bottom - button.top, 25);
  EXPECT_NE(resized.right, client.right);
  EXPECT_EQ(movedButton.left, (resized.right - 160) / 2);
  EXPECT_EQ(movedButton.top, resized.bottom - 33);
  // Opened once, trimmed, and the notice closed by the same click.
  EXPECT_EQ(g_opened, std::vector<std::string>{"https://example.test/new"});
}

TEST_F(Notice, WithoutALinkThereIsNoButtonAndTheCloseBoxCountsAsShown) {
  size_t buttons = 99;
  RECT client{}, text{};
  const bool result = Drive([&] { return Show("Read this.", ""); },
                            [&](HWND w) {
                              buttons = boxprobe::Buttons(w).size();
                              GetClientRect(w, &client);
                              text = ChildRect(w, boxprobe::TextControl(w));
                              boxprobe::CloseBox(w);
                            });
  EXPECT_TRUE(result);
  EXPECT_EQ(buttons, 0u);
  EXPECT_EQ(text.left, 3);
  EXPECT_EQ(text.bottom, client.bottom);
  EXPECT_TRUE(g_opened.empty());
}

// A text that begins with "{\rtf" is read as rich text only when the caller
// vouches that it came from the vendor; any other text is shown as it is.
TEST_F(Notice, RichTextOnlyWhenTheCallerVouchesForIt) {
  const std::string rtf = "{\\rtf1\\ansi Plain {\\b bold}}";
  const struct {
    std::string text;
    bool rich;
    std::string shown;
  } rows[] = {
      {rtf, false, rtf},
      {rtf, true, "Plain bold"},
      {"{not rich} text", true, "{not rich} text"},
      {"Line one\r\nLine two", false, "Line one\r\nLine two"},
  };
  for (const auto& r : rows) {
    std::string shown;
    EXPECT_TRUE(Drive([&] { return ShowNotice(nullptr, "t", "b", r.text, "", 360, 360, "Tahoma", 8, 1, r.rich); },
                      [&](HWND w) {
                        shown = boxprobe::PlainText(w);
                        boxprobe::CloseBox(w);
                      }));
    EXPECT_EQ(Trim(shown), r.shown) << r.text << " rich=" << r.rich;
  }
}

// The size comes from the .info: a huge or a negative one still gives a
// notice on the work area, big enough to be read and closed.
TEST_F(Notice, ASizeFromTheInfoKeepsTheNoticeOnTheWorkArea) {
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  const struct {
    int width, height;
  } rows[] = {{100000, 100000}, {INT_MIN, INT_MIN}};
  for (const auto& r : rows) {
    RECT at{};
    EXPECT_TRUE(Drive([&] { return ShowNotice(nullptr, "t", "b", "Sized", "", r.width, r.height, "Tahoma", 8, 1); },
                      [&](HWND w) {
                        GetWindowRect(w, &at);
                        boxprobe::CloseBox(w);
                      }));
    EXPECT_GE(at.left, work.left) << r.width;
    EXPECT_GE(at.top, work.top) << r.width;
    EXPECT_LE(at.right, work.right) << r.width;
    EXPECT_LE(at.bottom, work.bottom) << r.width;
    EXPECT_GE(at.right - at.left, kNoticeMinWidth) << r.width;
    EXPECT_GE(at.bottom - at.top, kNoticeMinHeight) << r.width;
  }
}

TEST_F(Notice, LinksThatAreNotWebPagesAreNeverOpened) {
  const char* hostile[] = {"C:\\Windows\\notepad.exe", "file:///C:/Windows/notepad.exe", "\\\\server\\share\\run.exe",
                           "javascript:alert(1)", "http://", "https:///C:/x.exe", "notepad.exe http://a.test/"};
  for (const char* link : hostile) {
    // With a text: shown without button or panel.
    size_t buttons = 99;
    EXPECT_TRUE(Drive([&] { return Show("Text", link); },
                      [&](HWND w) {
                        buttons = boxprobe::Buttons(w).size();
                        boxprobe::CloseBox(w);
                      }));
    EXPECT_EQ(buttons, 0u) << link;
    // Without a text the link would be all there is: nothing happens.
    EXPECT_FALSE(Show("", link)) << link;
  }
  EXPECT_TRUE(g_opened.empty());
  // A web link with an empty text is opened at once, without a window.
  EXPECT_TRUE(Show("", "http://example.test/page"));
  EXPECT_EQ(g_opened, std::vector<std::string>{"http://example.test/page"});
  EXPECT_FALSE(Show("", "   "));
}

TEST_F(Notice, TextFaceIsVerdanaUnlessTheProductNamesAnother) {
  const struct {
    const char* font;
    const char* face;
  } rows[] = {{"Tahoma", "Verdana"}, {"", "Verdana"}, {"Arial", "Arial"}};
  for (const auto& r : rows) {
    std::string face;
    Drive([&] { return Show("Face", "", r.font); },
          [&](HWND w) {
            face = FaceOf(boxprobe::TextControl(w));
            boxprobe::CloseBox(w);
          });
    EXPECT_EQ(face, r.face) << r.font;
  }
}

TEST_F(Notice, AQuitRequestEndsTheNoticeAndIsHandedOn) {
  const DWORD self = GetCurrentThreadId();
  const bool result = Drive([&] { return Show("Quit me", "https://example.test/"); },
                            [&](HWND) { PostThreadMessageA(self, WM_QUIT, 7, 0); });
  EXPECT_TRUE(result);
  MSG m{};
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_TRUE(g_opened.empty());
}

std::atomic<int> g_ticks{0};
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD) { ++g_ticks; }

TEST_F(Notice, WhileOpenTheThreadsOtherMessagesAreServed) {
  // The agent's one-second timer goes on ticking behind the notice.
  g_ticks = 0;
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, CountTick);
  int seen = 0;
  EXPECT_TRUE(Drive([&] { return Show("Ticking", ""); },
                    [&](HWND w) {
                      kit::WaitUntil([&] { return g_ticks.load() >= 3; }, kWait);
                      seen = g_ticks;
                      boxprobe::CloseBox(w);
                    }));
  KillTimer(nullptr, timer);
  EXPECT_GE(seen, 3);
}

TEST_F(Notice, EnterPressesTheButton) {
  EXPECT_TRUE(Drive([&] { return Show("Press Enter", "https://example.test/enter"); },
                    [&](HWND w) { PostMessageA(boxprobe::Buttons(w).front(), WM_KEYDOWN, VK_RETURN, 0); }));
  EXPECT_EQ(g_opened, std::vector<std::string>{"https://example.test/enter"});
}

// With the real shell: a notice whose link names a local program starts nothing,
// while the same path handed to the shell directly does start it.
TEST(NoticeShell, ALocalProgramAsLinkIsNotStarted) {
  TempFolder dir;
  const std::string exe = dir / "notice_prog.exe";
  const std::string record = dir / "record.txt";
  ASSERT_TRUE(CopyFileA((testenv::BinDir() + "\\kavrix-fake-product.exe").c_str(), exe.c_str(), FALSE));
  const std::string params = "/MODE=close \"/OUT=" + record + "\"";

  // The link as a vendor's .info would give it: program and arguments.
  EXPECT_FALSE(ShowNotice(nullptr, "t", "b", "", exe, 360, 360, "Tahoma", 8, 1));
  EXPECT_FALSE(ShowNotice(nullptr, "t", "b", "", "file:///" + exe, 360, 360, "Tahoma", 8, 1));

  // Control: the shell would have started it.
  ASSERT_TRUE(ShellOpen(exe, params, SW_SHOWNORMAL));
  ASSERT_TRUE(kit::WaitUntil([&] { return !kit::ReadAll(record).empty(); }, kWait));
  const std::string lines = kit::ReadAll(record);
  EXPECT_EQ(lines.find("started"), 0u);
  // Exactly one start: the one of the control.
  EXPECT_EQ(lines.find("started", 1), std::string::npos);
  PostMessageA(FindWindowA("KavrixFakeProduct", nullptr), WM_CLOSE, 0, 0);
  EXPECT_TRUE(kit::WaitUntil([&] { return kit::ReadAll(record).find("ended") != std::string::npos; }, kWait));
}
