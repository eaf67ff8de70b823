/*
 * Turns a folder into a lock file name and holds that file's lock through a shared descriptor. The
 * claim functions open the file, lock it and only then wrap the descriptor in a FileClaim; until
 * that point each failure path closes it by hand. folder_lock_file builds the path they are given.
 */
#include "core/claim.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "core/claim_os.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/workdir.hpp"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// FNV-1a, 64 bits: stable across processes and versions, unlike std::hash.
std::uint64_t fnv1a(std::string_view key) {
  // Both constants and the xor-before-multiply order fix the lock file names; with any of them
  // changed, two builds would lock different files for one folder.
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

FileClaim::FileClaim(int fd)
    : fd_(new int(fd), [](const int* held) {
        detail::claim_close(*held);  // drops the lock
        delete held;
      }) {}

ClaimAttempt try_claim(const fs::path& lock_file, std::string_view record) {
  ClaimAttempt out;
  const int fd = detail::claim_open(lock_file);
  if (fd < 0) {
    out.error = path_error(-fd, lock_file);
    return out;
  }
  if (const int err = detail::claim_lock(fd, false, false); err != 0) {
    if (err == detail::kClaimBusy) {
      out.busy = true;
      // Read before the close below, while the descriptor is still open.
      out.holder = detail::claim_read(fd);
    } else {
      out.error = path_error(err, lock_file);
    }
    detail::claim_close(fd);
    return out;
  }
  // Written only once the lock is held, so a refused job never overwrites the holder's record.
  detail::claim_write(fd, record);
  out.claim = FileClaim(fd);
  return out;
}

Result<FileClaim> wait_claim(const fs::path& lock_file, std::string_view record) {
  const int fd = detail::claim_open(lock_file);
  if (fd < 0) return Result<FileClaim>::fail(path_error(-fd, lock_file));
  if (const int err = detail::claim_lock(fd, true, false); err != 0) {
    detail::claim_close(fd);
    return Result<FileClaim>::fail(path_error(err, lock_file));
  }
  detail::claim_write(fd, record);
  return FileClaim(fd);
}

Result<FileClaim> wait_shared_claim(const fs::path& lock_file) {
  const int fd = detail::claim_open(lock_file);
  if (fd < 0) return Result<FileClaim>::fail(path_error(-fd, lock_file));
  if (const int err = detail::claim_lock(fd, true, true); err != 0) {
    detail::claim_close(fd);
    return Result<FileClaim>::fail(path_error(err, lock_file));
  }
  return FileClaim(fd);
}

std::string folder_key(const fs::path& folder) {
  // An empty path stands for the current folder.
  return detail::claim_key(detail::claim_resolve(folder.empty() ? fs::path(".") : folder));
}

Result<fs::path> lock_file(std::string_view name) {
  auto base = private_work_base();
  if (!base) return Result<fs::path>::fail(base.error());
  const fs::path locks = *base / "locks";
  if (const int err = detail::claim_folder(locks); err != 0)
    return Result<fs::path>::fail(path_error(err, locks));
  return locks / path_from_utf8(name);
}

Result<fs::path> folder_lock_file(std::string_view prefix, const fs::path& folder) {
  // The hash is padded to 16 hex digits, so 0x2a becomes 000000000000002a.
  return lock_file(fmt::format("{}-{:016x}.lock", prefix, fnv1a(folder_key(folder))));
}

}  // namespace kavrin
