#include "core/files.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "core/paths.hpp"

namespace kavrin {

std::string_view file_failure_meaning(int err) {
  switch (static_cast<std::errc>(err)) {
    case std::errc::no_space_on_device:
      return "Diskte yer kalmadı";
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted:
      return "Erişim izni yok";
    case std::errc::no_such_file_or_directory:
      return "Dosya ya da klasör bulunamadı";
    case std::errc::not_a_directory:
      return "Yolun bir parçası klasör değil";
    case std::errc::is_a_directory:
      return "Dosya beklenen yerde bir klasör var";
    case std::errc::file_exists:
      return "Bu adda bir dosya zaten var";
    case std::errc::read_only_file_system:
      return "Disk salt okunur";
    case std::errc::io_error:
      return "Disk okunurken ya da yazılırken hata oluştu";
    case std::errc::filename_too_long:
      return "Dosya adı çok uzun";
    case std::errc::too_many_files_open:
    case std::errc::too_many_files_open_in_system:
      return "Çok fazla dosya açık";
    case std::errc::cross_device_link:
      return "Dosya başka bir diske taşınamıyor";
    case std::errc::directory_not_empty:
      return "Klasör boş değil";
    case std::errc::file_too_large:
      return "Dosya çok büyük";
    case std::errc::device_or_resource_busy:
    case std::errc::text_file_busy:
      return "Dosya kullanımda";
    case std::errc::too_many_symbolic_link_levels:
      return "Çok fazla sembolik bağlantı";
    default:
#ifdef EDQUOT
      if (err == EDQUOT) return "Disk kotası doldu";
#endif
      return {};
  }
}

std::string file_failure_text(int err, const std::filesystem::path& path) {
  std::string_view meaning = file_failure_meaning(err);
  if (meaning.empty()) meaning = "Dosya işlemi başarısız oldu";
  return fmt::format("{}: {} ({})", meaning, utf8_of(path), os_message(err));
}

std::string file_failure_text(std::string_view os_text, const std::filesystem::path& path) {
  static constexpr int kKnown[] = {
      ENOSPC,       EACCES, EPERM,  ENOENT, ENOTDIR,   EISDIR, EEXIST, EROFS,   EIO,
      ENAMETOOLONG, EMFILE, ENFILE, EXDEV,  ENOTEMPTY, EFBIG,  EBUSY,  ETXTBSY, ELOOP,
#ifdef EDQUOT
      EDQUOT,
#endif
  };
  for (int err : kKnown)
    if (os_message(err) == os_text) return file_failure_text(err, path);
  return fmt::format("Dosya işlemi başarısız oldu: {} ({})", utf8_of(path), os_text);
}

std::string file_failure_text(const std::error_code& ec, const std::filesystem::path& path) {
  // Library errors outside the system's own codes keep their text as the detail.
  const std::error_condition generic = ec.default_error_condition();
  if (generic.category() == std::generic_category())
    return file_failure_text(generic.value(), path);
  return fmt::format("Dosya işlemi başarısız oldu: {} ({})", utf8_of(path), ec.message());
}

}  // namespace kavrin

// Windows: platform/win/files.cpp
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include <fmt/format.h>

namespace kavrin {

std::string os_message(int err) {
  return std::strerror(err);
}

std::string path_error(std::string_view message, const std::filesystem::path& path) {
  return fmt::format("{} at path {}", message, utf8_of(path));
}

std::string path_error(int err, const std::filesystem::path& path) {
  return path_error(os_message(err), path);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::filesystem::file_type entry_type(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type();
}

bool exists_no_follow(const std::filesystem::path& path) {
  auto t = entry_type(path);
  return t != std::filesystem::file_type::not_found && t != std::filesystem::file_type::none;
}

Result<Done> replace_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                 unsigned mode, bool durable) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  auto failed = [](int err) {
    return Result<Done>::fail(os_message(err), std::error_code(err, std::generic_category()));
  };
  auto dir = target.parent_path();
  auto tmp = (dir.empty() ? std::filesystem::path(".") : dir) /
             fmt::format(".{}.{:016x}.tmp", target.filename().string(), rng());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return failed(errno);
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return failed(err);
  };
  if (!write_all(fd, bytes)) return fail(errno);
  if (::fchmod(fd, mode) != 0) return fail(errno);
  if (durable && ::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return failed(err);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return failed(err);
  }
  return Done{};
}

std::optional<std::string> read_file(const std::filesystem::path& path, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = os_message(errno);
    return std::nullopt;
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = os_message(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace kavrin

#endif  // _WIN32
