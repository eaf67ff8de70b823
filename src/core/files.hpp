// Whole-file reading and atomic replacement: every file the program writes goes through
// write_file_atomic so a crash never leaves a torn file behind.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kavrin {

// The operating system's message text for an errno value.
std::string os_message(int err);

// "{message} at path {path}": how a failure names the file it concerns.
std::string path_error(std::string_view message, const std::filesystem::path& path);
std::string path_error(int err, const std::filesystem::path& path);

// Writes every byte, retrying after signals; false with errno set on failure.
bool write_all(int fd, std::string_view bytes);

// What is at `path` itself, links not followed; not_found when nothing (or on error).
std::filesystem::file_type entry_type(const std::filesystem::path& path);
bool exists_no_follow(const std::filesystem::path& path);

// Replaces `target` atomically: temporary sibling, write, fsync, rename. `mode` is applied
// to the new file before it becomes visible. Fails with the OS's message and code.
Result<Done> replace_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                 unsigned mode = 0644);

// The same, answering an empty string or the OS's message.
inline std::string write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                     unsigned mode = 0644) {
  auto written = replace_file_atomic(target, bytes, mode);
  return written ? std::string() : written.error();
}

// Reads a whole file; nullopt with `error` set to the OS's message on failure.
std::optional<std::string> read_file(const std::filesystem::path& path,
                                     std::string* error = nullptr);

}  // namespace kavrin
