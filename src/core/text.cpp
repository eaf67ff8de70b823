// The OS-free part of the text helpers: UTF-8 decoding and repair, and trimming; the OS
// halves (platform/posix over ICU, platform/win over Win32) map case and know white space.
#include "core/text.hpp"

#include <cstdint>

#include "core/text_os.hpp"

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
  return detail::lower_case_unicode(src);
}

std::string trim_unicode_whitespace(std::string_view utf8) {
  auto is_space = [](const Decoded& d) { return d.valid && detail::is_white_space(d.code); };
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

bool is_unicode_white_space(char32_t code) {
  return detail::is_white_space(code);
}

}  // namespace kavrin
