// Text at the Win32 boundary: the program keeps UTF-8, the wide ("W") calls take UTF-16.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin::win {

// Invalid UTF-8 becomes U+FFFD; lone surrogates of the system's text become U+FFFD as well.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's message text for a Win32 error code (GetLastError), without the trailing
// line break; "error <code>" when the system has none.
std::string system_message(std::uint32_t code);

// A Win32 error code as the errno value the core's failure texts are keyed by (EIO for one
// without a counterpart).
int errno_of(std::uint32_t code);

// The path every file call is given. A path whose full form reaches MAX_PATH's limit for
// folders (248) is made absolute and normalised the way the system would ('/' to '\', "." and
// ".." resolved, trailing dots and blanks dropped) and then given the "\\?\" prefix
// ("\\?\UNC\" for "\\server\share"), which lifts the limit and skips that normalisation;
// a shorter path and a device path are passed as they are.
std::wstring long_path(const std::filesystem::path& path);
// The same path without the "\\?\" prefix ("\\?\UNC\" back to "\\"), for what must be
// written as a plain path; one without the prefix as it is.
std::wstring without_long_prefix(std::wstring path);

// One argument quoted so that CommandLineToArgvW (and the C runtime) give it back unchanged:
// blanks, tabs and quotes put it in quotes, backslashes before a quote are doubled.
std::wstring quote_argument(std::wstring_view arg);

// A command line of the program followed by its arguments, each quoted by that rule.
std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& args);

}  // namespace kavrin::win
