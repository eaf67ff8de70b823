// The OS-free part of the file helpers: failure texts, entry types and the write loop; the
// OS halves (platform/posix, platform/win) open, read and replace files.
#include "core/files.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/files_os.hpp"
#include "core/paths.hpp"

namespace kavrin {

std::string os_message(int err) {
  return std::strerror(err);
}

// os_message returns a string, so this picks the text overload and does not call itself.
std::string path_error(int err, const std::filesystem::path& path) {
  return path_error(os_message(err), path);
}

bool write_all(int fd, std::string_view bytes) {
  // A write may take fewer bytes than offered: if 3 of 10 are taken, the next pass offers the
  // other 7. Empty input succeeds without a write.
  while (!bytes.empty()) {
    std::ptrdiff_t n = detail::write_some(fd, bytes);
    if (n < 0) {
      // A signal arrived before anything was written, so the same bytes are offered again.
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Links are not followed, so a dangling link counts as existing.
bool exists_no_follow(const std::filesystem::path& path) {
  auto t = entry_type(path);
  return t != std::filesystem::file_type::not_found && t != std::filesystem::file_type::none;
}

std::string_view file_failure_meaning(int err) {
  // std::errc enumerators have the values of the matching errno macros, so the raw code can be
  // switched on after a cast.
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
      // EDQUOT has no std::errc name and is not defined on every platform, hence the guarded test
      // outside the cases.
      if (err == EDQUOT) return "Disk kotası doldu";
#endif
      // Empty tells file_failure_text to use its general sentence; the system's own text still
      // follows in parentheses.
      return {};
  }
}

std::string file_failure_text(int err, const std::filesystem::path& path) {
  std::string_view meaning = file_failure_meaning(err);
  if (meaning.empty()) meaning = "Dosya işlemi başarısız oldu";
  return fmt::format("{}: {} ({})", meaning, utf8_of(path), os_message(err));
}

std::string file_failure_text(const std::error_code& ec, const std::filesystem::path& path) {
  // Library errors outside the system's own codes keep their text as the detail.
  const std::error_condition generic = ec.default_error_condition();
  // On Windows the code may be a system one with other numbers: access denied is 5 there but maps
  // to the generic 13. Passing the unmapped 5 on would read as an I/O error.
  if (generic.category() == std::generic_category())
    return file_failure_text(generic.value(), path);
  return fmt::format("Dosya işlemi başarısız oldu: {} ({})", utf8_of(path), ec.message());
}

}  // namespace kavrin
