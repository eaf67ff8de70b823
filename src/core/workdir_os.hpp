// What the OS half of the temporary work (platform/posix) gives the shared part.
#pragma once

#include <filesystem>

namespace kavrin::detail {

// A new file only we may read and write (it must not exist, and no link is followed): its
// descriptor, close-on-exec, or minus the error.
int create_temp_file(const std::filesystem::path& path);
// A new folder only we may enter: 0, or the error.
int create_temp_folder(const std::filesystem::path& path);
void close_temp_file(int fd);
void remove_temp_file(const std::filesystem::path& path);
void mark_in_use(int fd);
bool remove_if_unused(const std::filesystem::path& path);

}  // namespace kavrin::detail
