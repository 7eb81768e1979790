// Benchmark baseline: the least a resident agent can be. One hidden window, a
// one-second timer that does nothing, and the message loop; no library code.
#include <windows.h>

namespace {

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_TIMER) return 0;
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = inst;
  wc.lpszClassName = ".IdleBaseline.";
  RegisterClassA(&wc);
  const HWND w = CreateWindowExA(0, wc.lpszClassName, "", WS_CAPTION, 0, 0, 100, 100, nullptr, nullptr, inst, nullptr);
  SetTimer(w, 1, 1000, nullptr);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
  return 0;
}
