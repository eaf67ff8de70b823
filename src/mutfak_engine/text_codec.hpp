// How the kitchen reads and writes a game's text files: UTF-8, or UTF-16 behind its marker
// in either byte order. A text is taken only when it decodes without loss; anything else is
// copied unchanged by the text step, so a file is never rewritten with replaced characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavrin::mutfak {

enum class TextEncoding { Utf8, Utf16LE, Utf16BE };

// FF FE or FE FF at the start (two bytes at least).
std::optional<TextEncoding> utf16_marker(std::string_view bytes);

// The 16-bit units of the bytes, in the given byte order; an odd last byte is ignored.
std::u16string utf16_units_from_bytes(std::string_view bytes, bool big_endian = false);

// UTF-16 units as UTF-8; nullopt when a surrogate is unpaired.
std::optional<std::string> utf8_from_utf16(std::u16string_view units);

// UTF-8 (valid) as UTF-16 bytes without a marker, characters beyond U+FFFF as pairs.
std::string encode_utf16_text(std::string_view utf8, bool big_endian);
inline std::string encode_utf16le_text(std::string_view utf8) {
  return encode_utf16_text(utf8, false);
}

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// A text file's contents as UTF-8. `bom` is set for a UTF-8 file that begins with the
// byte-order mark when `strip_bom` asked to take it off (a UTF-16 marker is never part of
// `text`). nullopt when the bytes are not valid in their encoding (an odd UTF-16 length
// included).
struct DecodedText {
  TextEncoding encoding = TextEncoding::Utf8;
  bool bom = false;
  std::string text;
};
std::optional<DecodedText> decode_text_file(std::string_view bytes, bool strip_bom = false);

// The file's bytes for a text in the encoding it was read in: UTF-16 gets its marker back
// in its own byte order, a stripped UTF-8 byte-order mark is restored.
std::string encode_text_file(std::string_view utf8, TextEncoding encoding, bool bom);

// Unicode White_Space, at both ends only (U+00A0 and U+3000 count, U+FEFF does not). A view
// into `text`: lookups trim without copying.
std::string_view trim_white_space(std::string_view text);

// The words of a text: runs between Unicode White_Space, never empty. Counting builds nothing.
std::size_t count_words(std::string_view text);
template <class Fn>
void for_each_word(std::string_view text, Fn&& fn);

// One code point of valid UTF-8 at `at` (which it advances); the caller guarantees validity.
char32_t next_code_point(std::string_view text, std::size_t& at);
bool is_white_space(char32_t c);

template <class Fn>
void for_each_word(std::string_view text, Fn&& fn) {
  std::size_t at = 0, word = std::string_view::npos;
  while (at < text.size()) {
    const std::size_t here = at;
    const bool space = is_white_space(next_code_point(text, at));
    if (space && word != std::string_view::npos) {
      fn(text.substr(word, here - word));
      word = std::string_view::npos;
    } else if (!space && word == std::string_view::npos) {
      word = here;
    }
  }
  if (word != std::string_view::npos) fn(text.substr(word));
}

}  // namespace kavrin::mutfak
