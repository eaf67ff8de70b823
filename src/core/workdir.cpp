#include "core/workdir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>

#include <fmt/format.h>

#include "core/files.hpp"

namespace kavrin {

namespace {

constexpr int kAttempts = 100;

std::string random_letters(std::size_t n) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += kAlphabet[pick(rng)];
  return out;
}

std::filesystem::path system_temp_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] == '/') return tmpdir;
  return "/tmp";
}

}  // namespace

Result<std::filesystem::path> private_work_base() {
  auto base = system_temp_folder() / fmt::format("kavrin-{}", ::geteuid());
  if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) {
    return Result<std::filesystem::path>::fail(fmt::format(
        "Cannot create the temporary work folder {}: {}", base.string(), os_message(errno)));
  }
  struct stat st {};
  if (::lstat(base.c_str(), &st) != 0) {
    return Result<std::filesystem::path>::fail(fmt::format(
        "Cannot inspect the temporary work folder {}: {}", base.string(), os_message(errno)));
  }
  if (S_ISLNK(st.st_mode)) {
    return Result<std::filesystem::path>::fail(fmt::format(
        "The temporary work folder {} is a symbolic link; refusing to use it", base.string()));
  }
  if (!S_ISDIR(st.st_mode)) {
    return Result<std::filesystem::path>::fail(fmt::format(
        "The temporary work folder {} is not a folder; refusing to use it", base.string()));
  }
  if (st.st_uid != ::geteuid()) {
    return Result<std::filesystem::path>::fail(
        fmt::format("The temporary work folder {} belongs to another user (uid {}); refusing to "
                    "use it",
                    base.string(), st.st_uid));
  }
  if ((st.st_mode & 077) != 0) {
    return Result<std::filesystem::path>::fail(fmt::format(
        "The temporary work folder {} is open to other users (mode {:03o}); refusing to use it",
        base.string(), st.st_mode & 0777));
  }
  return base;
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), keep_(other.keep_) {
  other.path_.clear();
  other.fd_ = -1;
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    reset();
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    keep_ = other.keep_;
    other.path_.clear();
    other.fd_ = -1;
  }
  return *this;
}

TempFile::~TempFile() {
  reset();
}

void TempFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::filesystem::path TempFile::release() {
  keep_ = true;
  return path_;
}

void TempFile::reset() {
  close();
  if (!keep_ && !path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

TempFolder::TempFolder(TempFolder&& other) noexcept
    : path_(std::move(other.path_)), keep_(other.keep_) {
  other.path_.clear();
}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
  if (this != &other) {
    reset();
    path_ = std::move(other.path_);
    keep_ = other.keep_;
    other.path_.clear();
  }
  return *this;
}

TempFolder::~TempFolder() {
  reset();
}

std::filesystem::path TempFolder::release() {
  keep_ = true;
  return path_;
}

void TempFolder::reset() {
  if (!keep_ && !path_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  path_.clear();
}

Result<TempFile> make_temp_file(std::string_view prefix, std::string_view suffix) {
  auto base = private_work_base();
  if (!base) return Result<TempFile>::fail(base.error());
  int err = EEXIST;
  for (int i = 0; i < kAttempts; ++i) {
    auto path = *base / fmt::format("{}{}{}", prefix, random_letters(6), suffix);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) return TempFile(std::move(path), fd);
    err = errno;
    if (err != EEXIST) break;
  }
  return Result<TempFile>::fail(
      fmt::format("Cannot create a temporary file in {}: {}", base->string(), os_message(err)));
}

Result<TempFolder> make_temp_folder(std::string_view prefix) {
  auto base = private_work_base();
  if (!base) return Result<TempFolder>::fail(base.error());
  int err = EEXIST;
  for (int i = 0; i < kAttempts; ++i) {
    auto path = *base / fmt::format("{}{}", prefix, random_letters(6));
    if (::mkdir(path.c_str(), 0700) == 0) return TempFolder(std::move(path));
    err = errno;
    if (err != EEXIST) break;
  }
  return Result<TempFolder>::fail(
      fmt::format("Cannot create a temporary folder in {}: {}", base->string(), os_message(err)));
}

}  // namespace kavrin
