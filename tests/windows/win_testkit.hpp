// What the Windows tests share: the folder of the running test program, and the holder
// program (test_holder.cpp) kept running on a file for as long as the object lives.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <system_error>

namespace kavrin::wintest {

inline std::filesystem::path own_folder() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return std::filesystem::path(std::wstring(buf, n)).parent_path();
}

// Every entry below `folder` as testkit::snapshot gives it ('/' between names, a file's bytes
// or "<folder>"), listed and read through the "\\?\" prefix so that no depth is too deep.
inline std::map<std::string, std::string> tree_of(const std::filesystem::path& folder) {
  auto utf8 = [](const std::wstring& w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
  };
  auto bytes = [](const std::wstring& file) {
    std::string out = "<unreadable>";
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return out;
    out.clear();
    char buf[65536];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    CloseHandle(h);
    return out;
  };
  std::map<std::string, std::string> out;
  std::function<void(const std::wstring&, const std::string&)> walk = [&](const std::wstring& dir,
                                                                          const std::string& rel) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::string entry = rel.empty() ? utf8(name) : rel + "/" + utf8(name);
      const std::wstring full = dir + L"\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        out[entry] = "<folder>";
        walk(full, entry);
      } else {
        out[entry] = bytes(full);
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  };
  walk(L"\\\\?\\" + std::filesystem::absolute(folder).native(), "");
  return out;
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
