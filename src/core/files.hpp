// Whole-file reading and atomic replacement: every file the program writes goes through
// write_file_atomic so a crash never leaves a torn file behind.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/result.hpp"

namespace kavrin {

// The operating system's message text for an errno value.
std::string os_message(int err);

// "{message} at path {path}": how a failure names the file it concerns.
std::string path_error(std::string_view message, const std::filesystem::path& path);
std::string path_error(int err, const std::filesystem::path& path);

// A failed file operation as the user reads it: the Turkish meaning of the system's error
// first, the file, then the system's own text ("Diskte yer kalmadı: /a/b (No space left on
// device)"). transfer_failure_text() is its counterpart for network failures.
std::string file_failure_text(int err, const std::filesystem::path& path);
std::string file_failure_text(const std::error_code& ec, const std::filesystem::path& path);
// The Turkish meaning alone, or empty for an error without one of its own.
std::string_view file_failure_meaning(int err);

// Writes every byte, retrying after signals; false with errno set on failure.
bool write_all(int fd, std::string_view bytes);

// What is at `path` itself, links not followed; not_found when nothing (or on error).
std::filesystem::file_type entry_type(const std::filesystem::path& path);
bool exists_no_follow(const std::filesystem::path& path);

// Replaces `target` atomically: temporary sibling, write, fsync, rename. `mode` is applied
// to the new file before it becomes visible. Fails with the OS's message and code.
// `durable` false leaves out the fsync: for files in a temporary folder that is deleted when
// its job ends, where a crash loses the folder anyway.
Result<Done> replace_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                 unsigned mode = 0644, bool durable = true);

// The same, answering an empty string or the OS's message.
inline std::string write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                     unsigned mode = 0644, bool durable = true) {
  auto written = replace_file_atomic(target, bytes, mode, durable);
  return written ? std::string() : written.error();
}

// Single entries in a folder of the user's (a game folder), by each OS half; the errno value
// of a failure, so that it reads as every other file failure does.
// One folder (its parent must exist): 0, or the error (EEXIST when something is there).
int make_folder(const std::filesystem::path& path);
// The folder when it is empty, never a file or a folder with something in it: true when gone.
bool remove_empty_folder(const std::filesystem::path& path);
// The file, or the link itself, never a folder: 0, or the error.
int remove_file(const std::filesystem::path& path);
// `from` moved to `to` only when nothing is at `to`: 0, or the error (EEXIST when taken).
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
// `from` moved over whatever is at `to` in one step: 0, or the error.
int rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
// The path with its last name spelt as the volume keeps it: Windows finds a name in any letter
// case and keeps the one it was made with. The path as given where names are exact (Linux)
// or when nothing is there.
std::filesystem::path stored_spelling(const std::filesystem::path& path);
// A file opened for writing, never through a link, not inherited by children: made new when
// `exclusive` (EEXIST when something is there), else made or emptied. A descriptor of the C
// runtime, or minus the error.
int open_for_writing(const std::filesystem::path& path, bool exclusive);

// What a folder holds, for walks that must reach past MAX_PATH on Windows, where the C++
// library's listing and folder making stop.
struct FolderEntry {
  std::filesystem::path name;       // the name alone, without the folder
  std::filesystem::file_type type;  // what the entry is itself: a link is a link
};
// The entries of `folder` in the system's order, without "." and ".."; a reparse point is a
// link on Windows. On failure `ec` is set and the entries read until then are kept.
std::vector<FolderEntry> list_folder(const std::filesystem::path& folder, std::error_code& ec);
// `folder` and its missing parents, as std::filesystem::create_directories makes them: a
// folder already there (or a link to one) is success, anything else in the way ENOTDIR, an
// empty path EINVAL.
void make_folder_with_parents(const std::filesystem::path& folder, std::error_code& ec);

// The same calls on a path held as text, for loops that join one buffer per entry instead of
// making a path object per file: the native bytes here, UTF-8 on Windows (path_text gives it).
std::string path_text(const std::filesystem::path& path);
int make_folder_at(const std::string& path);
int open_for_writing_at(const std::string& path, bool exclusive);
std::filesystem::file_type entry_type_at(const std::string& path);

// Reads a whole file; nullopt with `error` set to the OS's message and `code` to its code on
// failure.
std::optional<std::string> read_file(const std::filesystem::path& path,
                                     std::string* error = nullptr, std::error_code* code = nullptr);

}  // namespace kavrin
