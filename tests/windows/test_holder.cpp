// A second process for the Windows file tests: it holds a job lock ("lock <file>") or keeps a
// file open as a running game keeps its files, sharing reading only, not deletion ("open
// <file>"), then says so with "<file>.ready" and waits until it is ended.
#include <windows.h>

#include <string>

#include "core/claim.hpp"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const std::wstring mode = argv[1];
  const std::filesystem::path file = argv[2];
  kavrin::FileClaim claim;
  HANDLE held = INVALID_HANDLE_VALUE;
  if (mode == L"lock") {
    auto attempt = kavrin::try_claim(file, "holder\n");
    if (!attempt.claim.held()) return 3;
    claim = attempt.claim;
  } else if (mode == L"open") {
    held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 3;
  } else {
    return 2;
  }
  std::filesystem::path ready = file;
  ready += L".ready";
  HANDLE mark = CreateFileW(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mark == INVALID_HANDLE_VALUE) return 4;
  CloseHandle(mark);
  Sleep(INFINITE);
  return 0;
}
