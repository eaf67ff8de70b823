#include "core/text.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#endif

#include <cstdint>
#include <memory>

namespace kavrin {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Decoded {
  char32_t code = 0;
  std::size_t length = 1;  // bytes taken; for an invalid sequence its maximal valid prefix
  bool valid = false;
};

// One code point at `i`, with the "maximal subpart" rule for ill-formed input so that each
// broken sequence turns into exactly one U+FFFD.
Decoded decode_at(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  char32_t code;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    code = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    code = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    code = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return {0, 1, false};
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) return {0, k, false};
    unsigned char b = byte(i + k);
    unsigned char min = k == 1 ? lo : 0x80;
    unsigned char max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return {0, k, false};
    code = (code << 6) | (b & 0x3F);
  }
  return {code, k, true};
}

#ifdef _WIN32
// The program's own wide conversions: the core knows nothing of platform/win.
std::wstring to_utf16(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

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
std::string lower_case_invariant(const std::string& src) {
  std::wstring wide = to_utf16(src);
  std::wstring expanded;
  expanded.reserve(wide.size() + 4);
  for (wchar_t c : wide) {
    if (c == 0x0130) {
      expanded += L"i\u0307";
    } else {
      expanded.push_back(c);
    }
  }
  int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, expanded.data(),
                        static_cast<int>(expanded.size()), nullptr, 0, nullptr, nullptr, 0);
  if (n <= 0) return src;
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, expanded.data(),
                static_cast<int>(expanded.size()), out.data(), n, nullptr, nullptr, 0);
  return to_utf8(out);
}

// Unicode's White_Space property, which is a fixed list.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}
#else
struct CaseMapCloser {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

UCaseMap* root_case_map() {
  // "" is ICU's root locale; nullptr would mean the process default (Turkish for some users).
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode err = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", 0, &err));
  }();
  return map.get();
}

#endif

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    auto d = decode_at(bytes, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    auto d = decode_at(bytes, i);
    if (d.valid) {
      out.append(bytes.substr(i, d.length));
    } else {
      out.append(kReplacement);
    }
    i += d.length;
  }
  return out;
}

std::string lower_case(std::string_view utf8) {
  std::string src = lossy_utf8(utf8);
  bool ascii = true;
  for (char c : src) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    for (char& c : src) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return src;
  }
#ifdef _WIN32
  return lower_case_invariant(src);
#else
  UCaseMap* map = root_case_map();
  if (map == nullptr) return src;  // ICU without its data: leave the text as it is
  std::string out(src.size() + src.size() / 2 + 4, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), src.data(),
                                     static_cast<int32_t>(src.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    if (U_FAILURE(err)) return src;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return src;
#endif
}

std::string trim_unicode_whitespace(std::string_view utf8) {
  auto is_space = [](const Decoded& d) {
#ifdef _WIN32
    return d.valid && is_white_space(d.code);
#else
    return d.valid && u_hasBinaryProperty(static_cast<UChar32>(d.code), UCHAR_WHITE_SPACE);
#endif
  };
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    auto d = decode_at(utf8, begin);
    if (!is_space(d)) break;
    begin += d.length;
  }
  // Walk forwards and remember where the last non-space ended: UTF-8 cannot be decoded
  // backwards safely when it holds invalid bytes.
  std::size_t end = begin;
  for (std::size_t i = begin; i < utf8.size();) {
    auto d = decode_at(utf8, i);
    i += d.length;
    if (!is_space(d)) end = i;
  }
  return std::string(utf8.substr(begin, end - begin));
}

}  // namespace kavrin
