// A small Windows program for the Win32 layer's tests, started by them:
//   window <title>           a top-level window that takes the foreground; runs until ended
//   args <arg>...            prints each argument and then the working folder, one a line,
//                            a line on standard error, and exits with 3
//   sleep                    waits for ever (for time limits)
//   focus <title>            a window that waits until another program has the foreground,
//                            then forces itself forward and prints what it then is
//   instance <id> <arg>...   the single-instance claim: the first copy prints "first" and then
//                            every hand-over ("<arg>|<arg>|… @ <cwd>"), until one holds "quit"
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/win/desktop.hpp"
#include "platform/win/single_instance.hpp"
#include "platform/win/win_text.hpp"

namespace {

using kavrin::win::narrow;

void print(HANDLE h, const std::string& line) {
  std::string bytes = line + "\n";
  DWORD n = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
}

void out(const std::string& line) {
  print(GetStdHandle(STD_OUTPUT_HANDLE), line);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND make_window(const std::wstring& title) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KavrinTestWindow";
  RegisterClassExW(&wc);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW, 40, 40, 320,
                              200, nullptr, nullptr, wc.hInstance, nullptr);
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  return hwnd;
}

int message_loop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

// Runs the message loop for `ms` milliseconds.
void pump_for(int ms) {
  DWORD end = GetTickCount() + static_cast<DWORD>(ms);
  while (GetTickCount() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(20);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv, argv + argc);
  if (args.size() < 2) return 2;
  const std::wstring& mode = args[1];

  if (mode == L"args") {
    for (std::size_t i = 2; i < args.size(); ++i) out(narrow(args[i]));
    std::wstring cwd(GetCurrentDirectoryW(0, nullptr), L'\0');
    cwd.resize(GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data()));
    out(narrow(cwd));
    print(GetStdHandle(STD_ERROR_HANDLE), "to standard error");
    return 3;
  }
  if (mode == L"sleep") {
    Sleep(INFINITE);
    return 0;
  }
  if (mode == L"window" && args.size() >= 3) {
    HWND hwnd = make_window(args[2]);
    SetForegroundWindow(hwnd);
    return message_loop();
  }
  if (mode == L"focus" && args.size() >= 3) {
    HWND hwnd = make_window(args[2]);
    // Wait until another program's window has the foreground.
    for (int i = 0; i < 200; ++i) {
      pump_for(50);
      HWND fg = GetForegroundWindow();
      DWORD pid = 0;
      if (fg != nullptr) GetWindowThreadProcessId(fg, &pid);
      if (fg != nullptr && pid != GetCurrentProcessId()) break;
    }
    HWND before = GetForegroundWindow();
    DWORD before_pid = 0;
    if (before != nullptr) GetWindowThreadProcessId(before, &before_pid);
    out(before_pid != GetCurrentProcessId() ? "other" : "self");
    kavrin::win::force_focus(hwnd);
    pump_for(200);
    const bool front = GetForegroundWindow() == hwnd;
    const bool topmost = (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    out(std::string(front ? "front" : "behind") + " " + (topmost ? "topmost" : "normal"));
    // Called again while it has the foreground: the calls without input attachment.
    kavrin::win::force_focus(hwnd);
    pump_for(100);
    out(GetForegroundWindow() == hwnd ? "still front" : "lost");
    DestroyWindow(hwnd);
    return 0;
  }
  if (mode == L"instance" && args.size() >= 3) {
    kavrin::win::HandOver mine;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i == 1 || i == 2) continue;  // the mode and the identifier are not the launch's own
      mine.args.push_back(narrow(args[i]));
    }
    wchar_t cwd[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, cwd);
    mine.cwd = narrow(std::wstring_view(cwd, n));
    bool quit = false;
    auto claim = kavrin::win::claim_or_hand_over(narrow(args[2]), mine,
                                                 [&quit](const kavrin::win::HandOver& h) {
                                                   std::string line;
                                                   for (std::size_t i = 1; i < h.args.size(); ++i) {
                                                     if (i > 1) line += "|";
                                                     line += h.args[i];
                                                     if (h.args[i] == "quit") quit = true;
                                                   }
                                                   out(line + " @ " + h.cwd);
                                                   // Sent messages are handled inside GetMessageW,
                                                   // which then waits for a posted one.
                                                   if (quit) PostQuitMessage(0);
                                                 });
    if (!claim) {
      out("failed: " + claim.error());
      return 1;
    }
    if (!(*claim)->first()) {
      out("handed over");
      return 0;
    }
    out("first");
    MSG msg;
    while (!quit && GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    return 0;
  }
  return 2;
}
