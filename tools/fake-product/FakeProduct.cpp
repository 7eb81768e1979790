// A stand-in for an installed product, for the shut-down tests. It shows one
// titled top-level window and records in a file what it was asked and how it
// ended, one line each:
//
//   kavrix-fake-product /MODE=close|linger|quit|refuse|hang|nowindow /OUT=file [/LINGERMS=n]
//
// Without switches (as an updater restarts it) it obeys a close request and
// records into "record.txt" beside itself.
//
//   close   obeys a close request            ("WM_CLOSE w l", "ended WM_CLOSE", exit 10)
//   linger  as close, but works on for n ms (default 5000) without any window
//           before it ends, as a product does that saves its data on the way out
//   quit    refuses a close request, ends on a quit request ("WM_QUIT w l", "ended WM_QUIT", exit 11)
//   refuse  refuses both and keeps serving messages, until it is terminated
//   hang    stops serving messages once its window is up, until it is terminated
//   nowindow  makes no window at all and waits until it is terminated, as a
//           background part of a product does
//
// "started <pid>" is written once the window exists. A terminated product
// writes nothing more: its record ends with what it was asked.
#include <windows.h>

#include <string>

#include "util/Switches.h"
#include "util/Text.h"

namespace {

std::string g_out;
std::string g_mode;
bool g_destroyed = false;

void Record(const std::string& line) {
  HANDLE h = CreateFileA(g_out.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\r\n";
  DWORD put = 0;
  WriteFile(h, text.data(), DWORD(text.size()), &put, nullptr);
  CloseHandle(h);
}

std::string Args(WPARAM w, LPARAM l) { return " " + IntToText(int64_t(w)) + " " + IntToText(int64_t(l)); }

LRESULT CALLBACK ProductProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      Record("WM_CLOSE" + Args(wp, lp));
      if (g_mode != "CLOSE" && g_mode != "LINGER") return 0;
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      g_destroyed = true;
      PostQuitMessage(10);
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

std::string OwnPath() {
  char buf[MAX_PATH * 2];
  const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  return std::string(buf, n);
}

}  // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int show) {
  const std::string tail = CommandLineTailOf(GetCommandLineA(), OwnPath());
  g_mode = UpperCaseASCII(GetSwitchIn(tail, "/MODE=", "close"));
  const std::string own = OwnPath();
  g_out = GetSwitchIn(tail, "/OUT=", own.substr(0, own.find_last_of('\\') + 1) + "record.txt");

  if (g_mode == "NOWINDOW") {
    Record("started " + IntToText(GetCurrentProcessId()));
    for (;;) Sleep(1000);
  }

  WNDCLASSA wc{};
  wc.lpfnWndProc = ProductProc;
  wc.hInstance = inst;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = "KavrixFakeProduct";
  RegisterClassA(&wc);
  const HWND w = CreateWindowExA(0, wc.lpszClassName, "Fake Product", WS_OVERLAPPEDWINDOW, 40, 40, 240, 120, nullptr,
                                 nullptr, inst, nullptr);
  if (!w) return 2;
  ShowWindow(w, show);
  Record("started " + IntToText(GetCurrentProcessId()));

  if (g_mode == "HANG")
    for (;;) Sleep(1000);

  MSG m;
  for (;;) {
    const BOOL got = GetMessageA(&m, nullptr, 0, 0);
    if (got == -1) return 3;
    if (got == 0) {
      // A quit request: the one this product's own window posted, or one from outside.
      if (g_destroyed) {
        if (g_mode == "LINGER") Sleep(static_cast<DWORD>(GetSwitchIntIn(tail, "/LINGERMS=", 5000)));
        Record("ended WM_CLOSE");
        return 10;
      }
      Record("WM_QUIT" + Args(m.wParam, m.lParam));
      if (g_mode == "REFUSE") continue;
      Record("ended WM_QUIT");
      return 11;
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}
