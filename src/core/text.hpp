// Locale-independent text helpers on UTF-8. Lower-casing goes through ICU's root locale so
// that "I" becomes "i" whatever the user's locale is (towlower and g_utf8_strdown give "ı"
// under Turkish).
#pragma once

#include <string>
#include <string_view>

namespace kavrin {

// Full Unicode lower-case mapping of the root locale ("İ" gives "i" and a combining dot
// above; final sigma is context-sensitive). Invalid bytes become U+FFFD first.
std::string lower_case(std::string_view utf8);

// True for well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Bytes as valid UTF-8: each maximal invalid subsequence becomes one U+FFFD. Use it on OS
// strings (file names, arguments) before they go into JSON.
std::string lossy_utf8(std::string_view bytes);

// The text without Unicode White_Space at either end (U+00A0, U+3000 and U+0085 count; the
// zero-width space and the byte-order mark do not). Invalid bytes are not white space.
std::string trim_unicode_whitespace(std::string_view utf8);
// Whether a code point has Unicode's White_Space property.
bool is_unicode_white_space(char32_t code);

#ifdef _WIN32
// UTF-8 to the UTF-16 of the wide Win32 calls and back; what does not convert becomes U+FFFD.
std::wstring to_utf16(std::string_view utf8);
std::string to_utf8(std::wstring_view utf16);
#endif

}  // namespace kavrin
