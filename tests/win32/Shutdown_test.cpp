#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "agent/StubShutdown.h"
#include "tests/win32/ProcessKit.h"
#include "tests/win32/TempFolder.h"
#include "tests/win32/TestEnv.h"
#include "tools/msgbox-helper/BoxProbe.h"
#include "util/ProcessViewer.h"

namespace {

const DWORD kWait = 60000;

// The fake product under a name of its own (programs are found by file name),
// started in one of its modes; its record tells what it was asked and how it ended.
struct Product {
  TempFolder dir;
  std::string exe, record;
  std::unique_ptr<kit::Child> child;
  Product(const std::string& name, const std::string& mode) {
    exe = dir / (name + ".exe");
    record = dir / "record.txt";
    CopyFileA((testenv::BinDir() + "\\kavrix-fake-product.exe").c_str(), exe.c_str(), FALSE);
    child = std::make_unique<kit::Child>("\"" + exe + "\" /MODE=" + mode + " \"/OUT=" + record + "\"");
  }
  bool Up() const {
    return child->Started() && kit::WaitUntil([&] { return Record().find("started") == 0; }, kWait);
  }
  std::string Record() const { return kit::ReadAll(record); }
  bool Running() const { return child->Wait(0) == STILL_ACTIVE; }
  void Kill() const {
    const HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, child->Id());
    if (h) TerminateProcess(h, 0), CloseHandle(h);
  }
};

const CloseRequestBox kBox{"Please close <B>the product</B>, then press OK.", "Attention", "", 1};

// Runs body on a second thread while `call` runs here; `ended` is set when
// call returns, so the body can tell whether it came back too early.
struct Watch {
  const std::function<void(const std::atomic<bool>&)>* body;
  std::atomic<bool> ended{false};
};

DWORD WINAPI RunWatch(LPVOID p) {
  Watch* w = static_cast<Watch*>(p);
  (*w->body)(w->ended);
  return 0;
}

void WhileRunning(const std::function<void()>& call, const std::function<void(const std::atomic<bool>& ended)>& body) {
  Watch w{&body};
  const HANDLE t = CreateThread(nullptr, 0, RunWatch, &w, 0, nullptr);
  call();
  w.ended = true;
  WaitForSingleObject(t, kWait);
  CloseHandle(t);
}

}  // namespace

TEST(ShutDown, EachMethodEndsTheProductAsItShould) {
  const struct {
    const char* method;
    const char* mode;
    DWORD exitCode;
    const char* record;
  } rows[] = {
      {"Using WM_CLOSE", "close", 10, "WM_CLOSE 15 255\r\nended WM_CLOSE\r\n"},
      {"Using WM_QUIT", "quit", 11, "WM_QUIT 15 255\r\nended WM_QUIT\r\n"},
      {"Using Terminate Process", "hang", 0, ""},  // a hung product is ended from outside
      {"Using Terminate Process", "nowindow", 0, ""},  // so is one without any window
  };
  int n = 0;
  for (const auto& r : rows) {
    Product p("fakeprod_m" + std::to_string(++n), r.mode);
    ASSERT_TRUE(p.Up()) << r.method;
    ShutDownProgram(p.exe, r.method, kBox);
    // Back only once the product has ended.
    EXPECT_FALSE(p.Running()) << r.method;
    EXPECT_EQ(p.child->Wait(kWait), r.exitCode) << r.method;
    const std::string rec = p.Record();
    EXPECT_EQ(rec.substr(rec.find("\r\n") + 2), r.record) << r.method;
  }
}

TEST(ShutDown, AProductStillEndingWithoutAWindowIsWaitedFor) {
  // It closes its window at once and ends five seconds later.
  Product p("fakeprod_linger", "linger");
  ASSERT_TRUE(p.Up());
  ShutDownProgram(p.exe, "Using WM_CLOSE", kBox);
  EXPECT_FALSE(p.Running()) << "the wait ended while the product was still ending";
  EXPECT_NE(p.Record().find("ended WM_CLOSE"), std::string::npos);
}

// Only the product's own file counts: a program of the same file name in
// another folder (with or without a window) is neither asked to close nor
// waited for.
TEST(ShutDown, AProgramOfTheSameNameElsewhereIsLeftAlone) {
  for (const char* otherMode : {"nowindow", "refuse"}) {
    Product other("fakeprod_same", otherMode);
    ASSERT_TRUE(other.Up()) << otherMode;
    Product p("fakeprod_same", "close");
    ASSERT_TRUE(p.Up()) << otherMode;
    ASSERT_NE(other.exe, p.exe);
    bool stuck = false;
    WhileRunning([&] { ShutDownProgram(p.exe, "Using WM_CLOSE", kBox); },
                 [&](const std::atomic<bool>& ended) {
                   kit::WaitUntil([&] { return !p.Running(); }, kWait);
                   // The wait looks once a second; a few looks are plenty.
                   stuck = !kit::WaitUntil([&] { return ended.load(); }, 15000);
                   if (stuck) other.Kill(), p.Kill();
                 });
    EXPECT_FALSE(stuck) << otherMode << ": the other program held the wait";
    EXPECT_NE(p.Record().find("WM_CLOSE 15 255\r\nended WM_CLOSE"), std::string::npos) << otherMode;
    EXPECT_TRUE(other.Running()) << otherMode;
    EXPECT_EQ(other.Record().find("WM_"), std::string::npos) << otherMode << ": " << other.Record();
    other.Kill();
  }
}

TEST(ShutDown, DontShutDownLeavesTheProductRunning) {
  Product p("fakeprod_keep", "close");
  ASSERT_TRUE(p.Up());
  ShutDownProgram(p.exe, "Don't Shut Down", kBox);
  EXPECT_TRUE(p.Running());
  EXPECT_EQ(p.Record().find("WM_"), std::string::npos) << "it was asked to end";
}

TEST(ShutDown, TheWaitLastsUntilTheProductEnds) {
  // The product refuses the close request; only its end lets the wait return.
  Product p("fakeprod_refuse", "refuse");
  ASSERT_TRUE(p.Up());
  bool earlyReturn = false;
  WhileRunning([&] { ShutDownProgram(p.exe, "Using WM_CLOSE", kBox); },
               [&](const std::atomic<bool>& ended) {
                 kit::WaitUntil([&] { return p.Record().find("WM_CLOSE 15 255") != std::string::npos; }, kWait);
                 // Several of the wait's one-second looks pass while the product runs.
                 kit::WaitUntil([&] { return ended.load(); }, 4000);
                 earlyReturn = ended;
                 p.Kill();
               });
  EXPECT_FALSE(earlyReturn) << "the wait returned while the product still ran";
  EXPECT_FALSE(p.Running());
  EXPECT_NE(p.Record().find("WM_CLOSE 15 255"), std::string::npos);
}

TEST(ShutDown, WaitWindowGoneLastsUntilTheWindowGoes) {
  Product p("fakeprod_window", "refuse");
  ASSERT_TRUE(p.Up());
  bool earlyReturn = false;
  WhileRunning([&] { WaitWindowGone("KavrixFakeProduct", "Fake Product"); },
               [&](const std::atomic<bool>& ended) {
                 kit::WaitUntil([&] { return ended.load(); }, 3000);
                 earlyReturn = ended;
                 p.Kill();
               });
  EXPECT_FALSE(earlyReturn);
  EXPECT_EQ(FindWindowA("KavrixFakeProduct", nullptr), nullptr);
}

TEST(ShutDown, TheMessageBoxIsShownAgainWhileTheProductRuns) {
  Product p("fakeprod_box", "refuse");
  ASSERT_TRUE(p.Up());
  int boxes = 0;
  std::string text;
  bool killedBeforeEnd = false;
  WhileRunning([&] { ShutDownProgram(p.exe, "Issue a Message Box", kBox); },
               [&](const std::atomic<bool>& ended) {
                 // First answer: the product still runs, so the box comes back.
                 HWND box = boxprobe::WaitForBox(kWait, GetCurrentProcessId());
                 if (!box) return;
                 ++boxes;
                 text = boxprobe::PlainText(box);
                 boxprobe::Click(boxprobe::Buttons(box).front());
                 boxprobe::WaitUntilGone(box, kWait);
                 box = boxprobe::WaitForBox(kWait, GetCurrentProcessId());
                 if (!box) return;
                 ++boxes;
                 // The user closes the product, then answers.
                 p.Kill();
                 p.child->Wait(kWait);
                 killedBeforeEnd = !ended;
                 boxprobe::Click(boxprobe::Buttons(box).front());
               });
  EXPECT_EQ(boxes, 2);
  EXPECT_NE(text.find("Please close the product, then press OK."), std::string::npos) << text;
  EXPECT_TRUE(killedBeforeEnd);
  EXPECT_FALSE(p.Running());
}

TEST(ShutDown, NoBoxWhenTheProductIsNotRunning) {
  TempFolder dir;
  bool sawBox = false;
  WhileRunning([&] { ShutDownProgram(dir / "not_running_here.exe", "Issue a Message Box", kBox); },
               [&](const std::atomic<bool>& ended) {
                 kit::WaitUntil([&] {
                   if (FindWindowA("KMsgBox", nullptr)) sawBox = true;
                   return ended.load() || sawBox;
                 });
               });
  EXPECT_FALSE(sawBox);
}
