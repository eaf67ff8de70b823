/*
 * Turns text files into UTF-8 for the engine to work on and back into the encoding they came in.
 * Decoding looks for a UTF-16 marker first and otherwise demands valid UTF-8; the encoding and BOM
 * flag it reports are what encoding needs to rebuild the same kind of file. The white space
 * helpers walk UTF-8 by code point with the same decoder the UTF-16 writer uses.
 */
#include "mutfak_engine/text_codec.hpp"

#include "core/text.hpp"

namespace kavrin::mutfak {

std::optional<TextEncoding> utf16_marker(std::string_view bytes) {
  if (bytes.size() < 2) return std::nullopt;
  if (bytes[0] == '\xFF' && bytes[1] == '\xFE') return TextEncoding::Utf16LE;
  if (bytes[0] == '\xFE' && bytes[1] == '\xFF') return TextEncoding::Utf16BE;
  return std::nullopt;
}

// An odd last byte is dropped, so decode_text_file checks the length first. Bytes 41 00 give
// 0x0041 in little-endian order and 0x4100 in big-endian.
std::u16string utf16_units_from_bytes(std::string_view bytes, bool big_endian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a));
  }
  return units;
}

namespace {

// Expects a code point that is no surrogate and at most 0x10FFFF, which utf8_from_utf16 ensures.
// U+20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void append_unit(std::string& out, char16_t u, bool big_endian) {
  const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
  out.push_back(big_endian ? hi : lo);
  out.push_back(big_endian ? lo : hi);
}

}  // namespace

std::optional<std::string> utf8_from_utf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size() + units.size() / 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate needs a low one right after it; one lone half fails the whole text rather
      // than being replaced.
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
        return std::nullopt;
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The ++i consumes the low half, which
      // the loop would otherwise reject as unpaired.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    append_utf8(out, c);
  }
  return out;
}

// Needs `at` inside `s` and moves it at least one byte, so callers' loops end. The lead byte alone
// sets the length; continuation bytes are not checked, so the input should be valid UTF-8.
char32_t next_code_point(std::string_view s, std::size_t& at) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  auto cont = [&](std::size_t k) { return static_cast<unsigned char>(s[at + k]) & 0x3F; };
  char32_t c;
  std::size_t n = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  if (at + n > s.size()) {  // a torn sequence: never read past the end
    ++at;
    return 0xFFFD;
  }
  if (b0 < 0x80) {
    c = b0, n = 1;
  } else if (b0 < 0xE0) {
    c = ((b0 & 0x1F) << 6) | cont(1), n = 2;
  } else if (b0 < 0xF0) {
    c = ((b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2), n = 3;
  } else {
    c = ((b0 & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3), n = 4;
  }
  at += n;
  return c;
}

std::string encode_utf16_text(std::string_view utf8, bool big_endian) {
  std::string out;
  // Two bytes out per byte in is the upper bound, reached by ASCII.
  out.reserve(utf8.size() * 2);
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t c = next_code_point(utf8, at);
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600: its top bits 0x3D make D83D, its low ten bits 0x200 make DE00.
      c -= 0x10000;
      append_unit(out, static_cast<char16_t>(0xD800 + (c >> 10)), big_endian);
      append_unit(out, static_cast<char16_t>(0xDC00 + (c & 0x3FF)), big_endian);
    } else {
      append_unit(out, static_cast<char16_t>(c), big_endian);
    }
  }
  return out;
}

// Nothing comes back for a text that cannot be decoded whole. A UTF-16 marker is removed whatever
// `strip_bom` says; a UTF-8 BOM stays in the text unless it is set.
std::optional<DecodedText> decode_text_file(std::string_view bytes, bool strip_bom) {
  DecodedText out;
  if (auto marker = utf16_marker(bytes)) {
    if (bytes.size() % 2 != 0) return std::nullopt;  // a torn last unit
    auto text =
        utf8_from_utf16(utf16_units_from_bytes(bytes.substr(2), *marker == TextEncoding::Utf16BE));
    if (!text) return std::nullopt;
    out.encoding = *marker;
    out.text = std::move(*text);
    return out;
  }
  // FF and FE never occur in valid UTF-8, so testing for the marker first cannot misread a valid
  // UTF-8 file.
  if (!is_valid_utf8(bytes)) return std::nullopt;
  if (strip_bom && bytes.starts_with(kUtf8Bom)) {
    out.bom = true;
    bytes.remove_prefix(kUtf8Bom.size());
  }
  out.text = std::string(bytes);
  return out;
}

// `bom` counts for UTF-8 only; UTF-16 output always gets its marker.
std::string encode_text_file(std::string_view utf8, TextEncoding encoding, bool bom) {
  switch (encoding) {
    case TextEncoding::Utf16LE:
      return "\xFF\xFE" + encode_utf16_text(utf8, false);
    case TextEncoding::Utf16BE:
      return "\xFE\xFF" + encode_utf16_text(utf8, true);
    case TextEncoding::Utf8:
      break;
  }
  std::string out;
  out.reserve(utf8.size() + 3);
  if (bom) out.append(kUtf8Bom);
  out.append(utf8);
  return out;
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return is_unicode_white_space(c);
}

// Returns a view into `text`, empty when all is white space.
std::string_view trim_white_space(std::string_view text) {
  // Lookup texts come from valid UTF-8 (parsed JSON, checked files), so walking is safe.
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_white_space(next_code_point(text, next))) break;
    begin = next;
  }
  std::size_t end = begin;
  // Walks forward, as code points vary in length, and moves `end` past each one that is not white
  // space. For " a b  " `begin` is 1 and `end` stops at 4, keeping the inner space.
  for (std::size_t at = begin; at < text.size();) {
    if (!is_white_space(next_code_point(text, at))) end = at;
  }
  return text.substr(begin, end - begin);
}

std::size_t count_words(std::string_view text) {
  std::size_t n = 0;
  for_each_word(text, [&](std::string_view) { ++n; });
  return n;
}

}  // namespace kavrin::mutfak
