// The few descriptor-level file calls the ZIP reader, writer and stored-name check need; each
// OS half (platform/posix, platform/win) gives them. Windows: wide names, binary mode, not
// inherited by children, a positioned read that leaves the position alone, a replacing rename.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>

#include "core/result.hpp"

namespace kavrin::detail {

int archive_open_read(const std::filesystem::path& path);
int archive_open_write(const std::filesystem::path& path, bool exclusive);
// The size of an open regular file; false for anything else.
bool archive_regular_size(int fd, std::uint64_t& size);
// One read of at most `len` bytes at `pos`: the count (0 at the end), or -1 with errno set.
std::int64_t archive_read_at(int fd, char* out, std::size_t len, std::uint64_t pos);
int archive_sync(int fd);
int archive_close(int fd);
// 0, or the errno value.
int archive_rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
void archive_remove(const std::filesystem::path& path);
bool archive_utc_time(std::time_t t, std::tm& tm);

}  // namespace kavrin::detail
