// The OS-free part of the temporary work: random names, the owners' moves and clean-up, and
// the retries on a taken name; the OS half (platform/posix) finds the base and makes entries.
#include "core/workdir.hpp"

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/workdir_os.hpp"

namespace kavrin {

namespace {

// Only a taken name costs another attempt; any other error ends the loop in make_temp_file and
// make_temp_folder at once.
constexpr int kAttempts = 100;

// Picks each character from an alphabet of 62, so six of them give about 57 billion names. A clash
// is merely unlikely: what rules it out is creation that refuses an existing name, with the
// callers' retry.
std::string random_letters(std::size_t n) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread, so no lock is needed.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += kAlphabet[pick(rng)];
  return out;
}

}  // namespace

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), keep_(other.keep_) {
  // The moved-from object's destructor still runs; with an empty path and no descriptor it closes
  // and removes nothing.
  other.path_.clear();
  other.fd_ = -1;
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // What this object held is closed and, unless released, deleted before it takes over the other
    // file.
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

// A second call does nothing, because fd_ is -1 by then.
void TempFile::close() {
  if (fd_ >= 0) detail::close_temp_file(fd_);
  fd_ = -1;
}

// The descriptor stays open and path() still answers; only the removal in reset() is switched off.
std::filesystem::path TempFile::release() {
  keep_ = true;
  return path_;
}

void TempFile::reset() {
  // The descriptor goes first, so the file is no longer open here when it is removed.
  close();
  if (!keep_ && !path_.empty()) detail::remove_temp_file(path_);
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
    // The error code keeps remove_all from reporting a failure by exception, which must not leave
    // a destructor.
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
    int fd = detail::create_temp_file(path);
    if (fd >= 0) return TempFile(std::move(path), fd);
    // create_temp_file returns minus the error, so the sign is turned back before comparing and
    // wording it.
    err = -fd;
    if (err != EEXIST) break;
  }
  return Result<TempFile>::fail(
      fmt::format("Geçici dosya oluşturulamadı: {} ({})", utf8_of(*base), os_message(err)));
}

Result<TempFolder> make_temp_folder(std::string_view prefix) {
  auto base = private_work_base();
  if (!base) return Result<TempFolder>::fail(base.error());
  int err = EEXIST;
  for (int i = 0; i < kAttempts; ++i) {
    auto path = *base / fmt::format("{}{}", prefix, random_letters(6));
    err = detail::create_temp_folder(path);
    if (err == 0) return TempFolder(std::move(path));
    if (err != EEXIST) break;
  }
  return Result<TempFolder>::fail(
      fmt::format("Geçici klasör oluşturulamadı: {} ({})", utf8_of(*base), os_message(err)));
}

void mark_in_use(const TempFile& file) {
  // A closed or moved-from file has descriptor -1 and nothing to mark.
  if (file.fd() >= 0) detail::mark_in_use(file.fd());
}

bool remove_if_unused(const std::filesystem::path& file) {
  return detail::remove_if_unused(file);
}

}  // namespace kavrin
