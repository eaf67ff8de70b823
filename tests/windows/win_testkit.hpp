// What the Windows tests share: the folder of the running test program, and the holder
// program (test_holder.cpp) kept running on a file for as long as the object lives.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace kavrin::wintest {

inline std::filesystem::path own_folder() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return std::filesystem::path(std::wstring(buf, n)).parent_path();
}

#ifdef KAVRIN_TEST_HOLDER
// `mode` ("lock", "open") on `file`; ready once the holder has left its mark beside the file
// (or never, when it ended first or took over 20 s).
class Holder {
 public:
  Holder(const wchar_t* mode, const std::filesystem::path& file) {
    std::wstring line = L"\"" + (own_folder() / KAVRIN_TEST_HOLDER).native() + L"\" " + mode +
                        L" \"" + file.native() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
      return;
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    std::filesystem::path ready = file;
    ready += L".ready";
    for (int i = 0; i < 2000 && !ready_; ++i) {
      std::error_code ec;
      ready_ = std::filesystem::exists(ready, ec);
      if (WaitForSingleObject(process_, ready_ ? 0 : 10) == WAIT_OBJECT_0) break;
    }
    std::error_code ec;
    std::filesystem::remove(ready, ec);  // not a file of the folder under test
  }
  ~Holder() { end(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool ready() const { return ready_; }
  void end() {
    if (process_ == nullptr) return;
    TerminateProcess(process_, 9);
    WaitForSingleObject(process_, INFINITE);
    CloseHandle(process_);
    process_ = nullptr;
  }

 private:
  HANDLE process_ = nullptr;
  bool ready_ = false;
};
#endif

}  // namespace kavrin::wintest
