// Temporary work under a private base folder. /tmp is shared with every user of the machine:
// a predictable name there can be taken over (a planted link, a folder someone else owns), so
// downloads, run folders and scratch files go below "<TMPDIR or /tmp>/kavrin-<uid>", a real
// folder of ours that nobody else can enter, or a fresh one beside it when that name is taken.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace kavrin {

// The private base, created 0700 when missing. When that name is taken (a link, not a folder,
// another user's, or open to group or others) it is left alone and the base is a folder
// "kavrin-<uid>-XXXXXX" beside it made by mkdtemp, found again by later calls and by other
// copies of the program; failing only when neither can be had, with a text naming the folder.
// $XDG_RUNTIME_DIR is not used: it is a small memory-backed file system, and game archives
// are gigabytes.
Result<std::filesystem::path> private_work_base();

// A file created with O_EXCL and mode 0600, removed when the object goes unless released.
class TempFile {
 public:
  TempFile() = default;
  TempFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  const std::filesystem::path& path() const { return path_; }
  // Open for reading and writing, close-on-exec; -1 once closed.
  int fd() const { return fd_; }
  // Closes the descriptor; the file stays until the object goes.
  void close();
  // Keeps the file past the object's life and hands back its path.
  std::filesystem::path release();

 private:
  void reset();
  std::filesystem::path path_;
  int fd_ = -1;
  bool keep_ = false;
};

// A folder created with mode 0700, removed with everything in it when the object goes unless
// released.
class TempFolder {
 public:
  TempFolder() = default;
  explicit TempFolder(std::filesystem::path path) : path_(std::move(path)) {}
  TempFolder(TempFolder&& other) noexcept;
  TempFolder& operator=(TempFolder&& other) noexcept;
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path release();

 private:
  void reset();
  std::filesystem::path path_;
  bool keep_ = false;
};

// "<prefix><6 random letters and digits><suffix>" in the private base, e.g. (".tmp", ".zip").
Result<TempFile> make_temp_file(std::string_view prefix, std::string_view suffix = {});

// "<prefix><6 random letters and digits>" in the private base.
Result<TempFolder> make_temp_folder(std::string_view prefix);

// A file of the private base that a later sweep must leave alone while its descriptor is open
// (in this process or another one), and the sweep's removal of one that nobody has open: only
// a regular file of ours, never a link's target; false when it stays.
void mark_in_use(const TempFile& file);
bool remove_if_unused(const std::filesystem::path& file);

}  // namespace kavrin
