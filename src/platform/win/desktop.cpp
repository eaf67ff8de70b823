/*
 * Three separate entry points that share no state. Raising a window joins the foreground thread's
 * input for a moment and then leaves it again. Opening a folder first resolves the program to a
 * full path and then launches exactly that path. Folder lookup answers "temp" with its own system
 * call and the other names through a table of shell folder ids, and turns a failed lookup into
 * nullopt.
 */
#include "platform/win/desktop.hpp"

#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "platform/win/win_text.hpp"

namespace kavrin::win {

void force_focus(HWND window) {
  HWND foreground = GetForegroundWindow();
  DWORD current = GetCurrentThreadId();
  DWORD owner = GetWindowThreadProcessId(foreground, nullptr);
  constexpr UINT kFlags = SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE;
  // The owner is 0 when no window is in the foreground, and a thread cannot attach to itself; both
  // cases take the plain branch.
  if (owner != current && owner != 0) {
    AttachThreadInput(owner, current, TRUE);
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, kFlags);
    BringWindowToTop(window);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    AttachThreadInput(owner, current, FALSE);
  } else {
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, kFlags);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
  }
}

Status open_in_explorer(std::string_view path) {
  // The Windows folder, then PATH; never the working folder first, where a planted
  // "explorer.exe" would be the one started.
  wchar_t windows_dir[MAX_PATH];
  UINT w = GetWindowsDirectoryW(windows_dir, MAX_PATH);
  std::wstring dirs = w > 0 && w < MAX_PATH ? std::wstring(windows_dir, w) : std::wstring();
  wchar_t path_var[32767];
  DWORD p = GetEnvironmentVariableW(L"PATH", path_var, 32767);
  if (p > 0 && p < 32767) dirs += L";" + std::wstring(path_var, p);
  wchar_t found[MAX_PATH];
  DWORD n = SearchPathW(dirs.c_str(), L"explorer", L".exe", MAX_PATH, found, nullptr);
  if (n == 0 || n >= MAX_PATH) return system_message(GetLastError());
  std::wstring line = command_line(L"explorer", {widen(path)});
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Given the full path, the system does no search of its own; the command line is only what the
  // child sees, and CreateProcessW needs it writable.
  if (!CreateProcessW(found, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return system_message(GetLastError());
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
}

namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::optional<std::filesystem::path> out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path != nullptr &&
      *path != L'\0')
    out = std::filesystem::path(path);
  // The buffer must be freed even when the call failed; null is accepted.
  CoTaskMemFree(path);
  return out;
}

}  // namespace

std::optional<std::filesystem::path> user_folder(std::string_view kind) {
  if (kind == "temp") {
    wchar_t buf[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    if (n == 0 || n > MAX_PATH) return std::nullopt;
    // The system ends this path with a separator: "C:\Temp\" becomes "C:\Temp", while "C:\" is 3
    // characters long and stays a root.
    std::wstring dir(buf, n);
    while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
    return std::filesystem::path(dir);
  }
  struct Known {
    std::string_view kind;
    const KNOWNFOLDERID* id;
  };
  static const Known kKnown[] = {
      {"home", &FOLDERID_Profile},
      {"document", &FOLDERID_Documents},
      {"download", &FOLDERID_Downloads},
      {"desktop", &FOLDERID_Desktop},
      {"picture", &FOLDERID_Pictures},
      {"audio", &FOLDERID_Music},
      {"video", &FOLDERID_Videos},
      {"appData", &FOLDERID_RoamingAppData},
      {"appLocalData", &FOLDERID_LocalAppData},
  };
  for (const auto& k : kKnown) {
    if (k.kind == kind) return known_folder(*k.id);
  }
  return std::nullopt;
}

}  // namespace kavrin::win
