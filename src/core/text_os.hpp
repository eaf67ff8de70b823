// What each OS half of the text helpers (platform/posix, platform/win) gives the shared part.
#pragma once

#include <string>

namespace kavrin::detail {

// The root locale's full lower-case mapping of valid UTF-8 that is not all ASCII; the text as
// it is when the system cannot map it.
std::string lower_case_unicode(const std::string& src);

// Unicode's White_Space property.
bool is_white_space(char32_t code);

}  // namespace kavrin::detail
