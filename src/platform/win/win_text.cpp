// Text at the Win32 boundary, and the Windows half of the core's text helpers (UTF-16
// conversion, case mapping with the invariant locale, white space).
#include "platform/win/win_text.hpp"

#include <windows.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/text.hpp"
#include "core/text_os.hpp"

namespace kavrin {

// The first call only measures and the second fills a buffer of exactly that size. The length is
// passed explicitly, so the view needs no terminator and none is counted. Empty text returns early
// because the system call rejects a length of zero.
std::wstring to_utf16(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// Measured and then filled like to_utf16, since bytes and UTF-16 units differ in number: "ş" is
// one unit but two bytes.
std::string to_utf8(std::wstring_view s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

// Windows has no ICU for us: the invariant locale's lower-casing, with the one full mapping
// the root locale makes that a simple mapping does not ("İ" is "i" with a combining dot above).
std::string detail::lower_case_unicode(const std::string& src) {
  std::wstring wide = to_utf16(src);
  std::wstring expanded;
  expanded.reserve(wide.size() + 4);
  for (wchar_t c : wide) {
    // The replacement is two units for one, so the text can grow; this happens before the mapping
    // call so that its measured length already covers it.
    if (c == 0x0130) {
      expanded += L"i\u0307";
    } else {
      expanded.push_back(c);
    }
  }
  int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, expanded.data(),
                        static_cast<int>(expanded.size()), nullptr, 0, nullptr, nullptr, 0);
  // Empty text ends here too, since the mapping call fails on a length of zero; a failed mapping
  // gives the text back with its case unchanged.
  if (n <= 0) return src;
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, expanded.data(),
                static_cast<int>(expanded.size()), out.data(), n, nullptr, nullptr, 0);
  return to_utf8(out);
}

// Unicode's White_Space property, which is a fixed list.
bool detail::is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

namespace win {

std::wstring widen(std::string_view utf8) {
  return to_utf16(utf8);
}

std::string narrow(std::wstring_view utf16) {
  return to_utf8(utf16);
}

std::wstring long_path(const std::filesystem::path& path) {
  // CreateDirectoryW leaves room for an 8.3 name below the folder.
  constexpr std::size_t kLimit = MAX_PATH - 12;
  const std::wstring& text = path.native();
  // A path already carrying a device or long prefix must not be prefixed again.
  if (text.empty() || text.starts_with(L"\\\\?\\") || text.starts_with(L"\\\\.\\")) return text;
  // A short path with its drive stays short; a relative one may not (the working folder).
  const bool drive_absolute =
      text.size() >= 3 && text[1] == L':' && (text[2] == L'\\' || text[2] == L'/');
  if (drive_absolute && text.size() < kLimit) return text;
  // With no buffer the call returns the size needed including the terminator; the second call
  // returns the length without it.
  DWORD n = GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
  if (n == 0) return text;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(text.c_str(), n, full.data(), nullptr);
  // A result not below the buffer size means the full path grew between the two calls, as when the
  // working folder changes; the original text is then used.
  if (n == 0 || n >= full.size()) return text;
  full.resize(n);
  // The original is returned, not the full form, so a short relative path stays relative.
  if (full.size() < kLimit) return text;
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
  // The two leading backslashes give way to the prefix: "\\server\share" becomes
  // "\\?\UNC\server\share".
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  return text;
}

std::wstring without_long_prefix(std::wstring path) {
  // The UNC form is tested first because the shorter prefix matches it as well, and would leave
  // "UNC\server\share". Its prefix is 8 characters long, the plain one 4.
  if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
  if (path.starts_with(L"\\\\?\\")) return path.substr(4);
  return path;
}

std::string system_message(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer, which LocalFree must release. Inserts are ignored because no
  // arguments are supplied for placeholders such as %1.
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) text = narrow(std::wstring_view(buffer, n));
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  if (text.empty()) text = fmt::format("error {}", code);
  return text;
}

// Several codes share one errno, so a file another process holds open (a sharing violation) reads
// as EACCES, just like a denied one.
int errno_of(std::uint32_t code) {
  switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      return EINVAL;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

std::wstring quote_argument(std::wstring_view arg) {
  // An empty argument goes on to be quoted as "", since unquoted it would vanish from the command
  // line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
    return std::wstring(arg);
  std::wstring out = L"\"";
  // Length of the current run of backslashes, held back until the next character shows whether
  // they need doubling.
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Doubles the run and adds one backslash to escape the quote itself: a\"b has a run of 1, so
      // 3 backslashes precede the quote.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      // Backslashes before an ordinary character are literal, so C:\my dir keeps its single one.
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // Backslashes before the closing quote are doubled so it stays a quote.
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& args) {
  std::wstring line = quote_argument(program);
  for (const auto& a : args) {
    // A bare blank separates arguments; blanks inside one are already within quotes.
    line.push_back(L' ');
    line += quote_argument(a);
  }
  return line;
}

}  // namespace win

}  // namespace kavrin
