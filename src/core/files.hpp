// Whole-file reading and atomic replacement: every file the program writes goes through
// write_file_atomic so a crash never leaves a torn file behind.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavrin {

// The operating system's message text for an errno value.
std::string os_message(int err);

// Replaces `target` atomically: temporary sibling, write, fsync, rename. `mode` is applied
// to the new file before it becomes visible. Returns an empty string or the OS's message.
std::string write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                              unsigned mode = 0644);

// Reads a whole file; nullopt with `error` set to the OS's message on failure.
std::optional<std::string> read_file(const std::filesystem::path& path,
                                     std::string* error = nullptr);

}  // namespace kavrin
