// What each OS half of the file helpers (platform/posix, platform/win) gives the shared part.
#pragma once

#include <cstddef>
#include <string_view>

namespace kavrin::detail {

// One write of at most `bytes.size()` bytes to `fd`: the count written, or -1 with errno set.
std::ptrdiff_t write_some(int fd, std::string_view bytes);

}  // namespace kavrin::detail
