#include "ui/KDebug.h"

#include <windows.h>

#include <cstring>

namespace {

const char kViewerClass[] = ".KDebug.";
const char kViewerMessage[] = ".K_DebugMsg.";
constexpr size_t kPieceSize = 128;

CRITICAL_SECTION g_lock;
UINT g_message = 0;

class Lock {
 public:
  Lock() { EnterCriticalSection(&g_lock); }
  ~Lock() { LeaveCriticalSection(&g_lock); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
};

// The atom lives only while the message is sent: the viewer reads its name
// while it handles the message.
void SendToViewer(const char* piece) {
  HWND viewer = FindWindowA(kViewerClass, nullptr);
  if (!viewer) return;
  ATOM atom = GlobalAddAtomA(piece);
  SendMessageA(viewer, g_message, 1, static_cast<LPARAM>(atom));
  if (atom) GlobalDeleteAtom(atom);
}

// The program's standard output: a text device with a 128-character buffer,
// handed to the viewer when it fills and when a line ends. Its own small
// device rather than the C++ streams, whose locale machinery alone would
// weigh more than the rest of the stub.
class ViewerOut {
 public:
  void Write(const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (used_ == kPieceSize) HandOver();
      buf_[used_++] = text[i];
    }
  }
  void Flush() { HandOver(); }

 private:
  // Errors never reach the writer; the buffer is emptied in any case. It is
  // emptied before the send: while a send waits, a window procedure of this
  // thread may run and write a debug line of its own.
  void HandOver() {
    Lock lock;
    const size_t n = used_;
    char piece[kPieceSize + 1];
    memcpy(piece, buf_, n);
    piece[n] = '\0';
    used_ = 0;
    if (n > 0) SendToViewer(piece);
  }
  char buf_[kPieceSize];
  size_t used_ = 0;
};

ViewerOut* g_out = nullptr;

bool Install() {
  InitializeCriticalSection(&g_lock);
  g_message = RegisterWindowMessageA(kViewerMessage);
  // Never freed: a debug line may still be written while static objects are destroyed.
  g_out = new ViewerOut;
  return true;
}

}  // namespace

void InitDebugChannel() {
  static const bool installed = Install();
  (void)installed;
}

void DebugLine(const std::string& text) {
  InitDebugChannel();
  // Held across the whole line so that lines of different threads do not mix.
  Lock lock;
  g_out->Write(text.data(), text.size());
  g_out->Write("\r\n", 2);
  g_out->Flush();
}

void DebugPidLine(const std::string& text) {
  DebugLine(std::to_string(GetCurrentProcessId()) + text);
}

void TraceException(const std::exception& e, const std::string& functionName,
                    const std::string& extra) {
  DebugLine(TraceExceptionText(e.what(), functionName, extra));
}
