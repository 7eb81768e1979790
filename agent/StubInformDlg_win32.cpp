#include "agent/StubInformDlg.h"

#include <richedit.h>

#include "agent/StubAU.h"
#include "app/CommUtils.h"
#include "ui/KDebug.h"
#include "util/Process.h"
#include "util/Text.h"
#include "util/Utils.h"

namespace {

const char kNoticeClass[] = "KRichEditBox";
constexpr int kButtonId = 1;

bool OpenWithShell(const std::string& link) { return ShellOpen(link, "", SW_SHOWNORMAL); }
NoticeLinkOpener g_opener = OpenWithShell;
HMODULE g_richEditLib = nullptr;  // loaded by the first notice, kept until the end

// The open notice; there is only ever one.
struct OpenNotice {
  std::string link;  // checked: a web page or empty
  bool done = false;
  HWND window = nullptr;
  HWND text = nullptr;
  HWND button = nullptr;
};
OpenNotice g_notice;

void OpenLink() {
  if (!g_notice.link.empty()) g_opener(g_notice.link);
}

void PlaceControls(HWND hwnd) {
  RECT rc{};
  GetClientRect(hwnd, &rc);
  const NoticeLayout l = NoticeLayoutFor(rc.right, rc.bottom, g_notice.button != nullptr);
  if (g_notice.text) {
    MoveWindow(g_notice.text, l.text.left, l.text.top, l.text.width, l.text.height, TRUE);
    ShowWindow(g_notice.text, SW_SHOW);
  }
  if (g_notice.button) {
    MoveWindow(g_notice.button, l.button.left, l.button.top, l.button.width, l.button.height, TRUE);
    ShowWindow(g_notice.button, SW_SHOW);
  }
}

void Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(hwnd, &ps);
  RECT rc{};
  GetClientRect(hwnd, &rc);
  const NoticeLayout l = NoticeLayoutFor(rc.right, rc.bottom, g_notice.button != nullptr);
  RECT area = rc;
  if (l.hasButton) area.bottom = l.panelTop;
  FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
  if (l.hasButton) {
    RECT line{0, l.panelTop, rc.right, l.panelTop + 1};
    FillRect(dc, &line, GetSysColorBrush(COLOR_3DDKSHADOW));
    RECT panel{0, l.panelTop + 1, rc.right, rc.bottom};
    FillRect(dc, &panel, GetSysColorBrush(COLOR_BTNFACE));
  }
  EndPaint(hwnd, &ps);
}

LRESULT OnDestroy(HWND, WPARAM, LPARAM, bool& pass) {
  g_notice.done = true;
  pass = false;
  return 1;
}

LRESULT OnSize(HWND hwnd, WPARAM, LPARAM, bool& pass) {
  PlaceControls(hwnd);
  pass = false;
  return 0;
}

LRESULT OnPaint(HWND hwnd, WPARAM, LPARAM, bool& pass) {
  Paint(hwnd);
  pass = false;
  return 0;
}

LRESULT OnCommand(HWND hwnd, WPARAM wp, LPARAM lp, bool&) {
  if (!g_notice.button || reinterpret_cast<HWND>(lp) != g_notice.button || HIWORD(wp) != BN_CLICKED) return 0;
  OpenLink();
  PostMessageA(hwnd, WM_CLOSE, 0, 0);
  return 0;
}

const MessageRoute kRoutes[] = {
    {WM_DESTROY, OnDestroy},
    {WM_SIZE, OnSize},
    {WM_PAINT, OnPaint},
    {WM_COMMAND, OnCommand},
};

LRESULT CALLBACK NoticeProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return RouteMessage(kRoutes, hwnd, msg, wp, lp);
}

// Serves the thread's messages (the agent's timer ticks too) until the notice
// has been destroyed. A quit request ends the notice and is handed on to the
// loop that waits for it.
void RunNoticeLoop() {
  MSG m;
  while (!g_notice.done) {
    const BOOL got = GetMessageA(&m, nullptr, 0, 0);
    if (got == -1) break;
    if (got == 0) {
      if (IsWindow(g_notice.window)) DestroyWindow(g_notice.window);
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (m.message == WM_KEYDOWN && m.wParam == VK_RETURN && g_notice.button && GetFocus() == g_notice.button) {
      SendMessageA(g_notice.button, BM_CLICK, 0, 0);
      continue;
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

// The control's text, streamed in so that the format is ours to choose: the
// control would read any window text that begins with "{\rtf" as rich text.
struct TextStream {
  const std::string* text;
  size_t at;
};

DWORD CALLBACK ReadTextStream(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* got) {
  TextStream* s = reinterpret_cast<TextStream*>(cookie);
  const size_t left = s->text->size() - s->at;
  const size_t n = size > 0 && size_t(size) < left ? size_t(size) : left;
  CopyMemory(buffer, s->text->data() + s->at, n);
  s->at += n;
  *got = LONG(n);
  return 0;
}

void SetNoticeText(HWND control, bool richEdit, const std::string& text, bool richText) {
  if (!richEdit) {
    SetWindowTextA(control, text.c_str());  // a plain edit control shows text as it is
    return;
  }
  TextStream s{&text, 0};
  EDITSTREAM es{};
  es.dwCookie = reinterpret_cast<DWORD_PTR>(&s);
  es.pfnCallback = ReadTextStream;
  const bool rtf = richText && text.compare(0, 5, "{\\rtf") == 0;
  SendMessageA(control, EM_STREAMIN, rtf ? SF_RTF : SF_TEXT, reinterpret_cast<LPARAM>(&es));
}

// Refuses a link that is not a web page, saying so; the safe link otherwise.
std::string CheckedLink(const std::string& link) {
  const std::string safe = SafeNoticeLink(link);
  if (safe.empty() && !Trim(link).empty()) {
    const std::string line = "ShowNotice() - link ignored, not a web page: >" + Trim(link) + "<";
    DebugPidLine(" " + line);
    Log(line);
  }
  return safe;
}

}  // namespace

void SetNoticeLinkOpener(NoticeLinkOpener opener) { g_opener = opener ? opener : OpenWithShell; }

bool ShowNotice(HWND owner, const std::string& title, const std::string& buttonText, const std::string& text,
                const std::string& link, int width, int height, const std::string& fontName, int fontSize,
                int charset, bool richText) {
  const std::string safeLink = CheckedLink(link);
  if (text.empty()) {
    if (safeLink.empty()) return false;
    g_opener(safeLink);
    return true;
  }

  if (!g_richEditLib) g_richEditLib = LoadSystemLibrary("RICHED32.DLL");
  g_notice = OpenNotice{};
  g_notice.link = safeLink;
  const HFONT buttonFont = MakeBoxFont(-PointsToPixels(fontSize), fontName, charset);
  const HFONT textFont = MakeBoxFont(15, NoticeTextFace(fontName), charset);

  const HINSTANCE inst = GetModuleHandleA(nullptr);
  RegisterDialogClass(kNoticeClass, NoticeProc);

  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  const NoticeRect at = NoticeWindowRect(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                         {work.left, work.top, work.right - work.left, work.bottom - work.top},
                                         width, height);
  // Created hidden so that the controls exist before the first size and paint.
  g_notice.window = CreateWindowExA(WS_EX_DLGMODALFRAME, kNoticeClass, title.c_str(),
                                    WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, at.left, at.top, at.width, at.height,
                                    owner, nullptr, inst, nullptr);
  if (g_notice.window) {
    DWORD textStyle = WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_READONLY | ES_MULTILINE;
    g_notice.text = CreateWindowExA(0, "RICHEDIT", "", textStyle, 0, 0, 10, 10, g_notice.window, nullptr, inst, nullptr);
    const bool richEdit = g_notice.text != nullptr;
    if (!richEdit)  // no rich-edit library: a plain read-only edit control
      g_notice.text = CreateWindowExA(0, "EDIT", "", textStyle | ES_AUTOVSCROLL, 0, 0, 10, 10, g_notice.window, nullptr,
                                      inst, nullptr);
    SendMessageA(g_notice.text, WM_SETFONT, reinterpret_cast<WPARAM>(textFont), FALSE);
    SendMessageA(g_notice.text, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_WINDOW));
    SetNoticeText(g_notice.text, richEdit, text, richText);
    if (!g_notice.link.empty()) {
      g_notice.button = CreateWindowExA(0, "Button", buttonText.c_str(), WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 0,
                                        0, 160, 25, g_notice.window,
                                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonId)), inst, nullptr);
      SendMessageA(g_notice.button, WM_SETFONT, reinterpret_cast<WPARAM>(buttonFont), FALSE);
    }
    PlaceControls(g_notice.window);
    ShowWindow(g_notice.window, SW_SHOW);
    if (g_notice.button) SetFocus(g_notice.button);
    RunNoticeLoop();
  }
  // The class and fonts outlive the window: its children use the fonts while
  // they are destroyed, and a class cannot go while a window has it.
  UnregisterClassA(kNoticeClass, inst);
  DeleteObject(buttonFont);
  DeleteObject(textFont);
  const bool shown = g_notice.window != nullptr;
  g_notice = OpenNotice{};
  return shown;
}
