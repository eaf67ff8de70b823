// One job at a time per folder, across processes: a job holds a lock (flock, LockFileEx) on a
// lock file for as long as it works, whether the other job runs in this process or beside it
// (kavrin-invoke runs the same commands). flock locks belong to the open file, so a second open
// in this process is kept out as well; the kernel drops the lock with the process, so a killed
// job never keeps its folder. Lock files stay: removing one races with its next user.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kavrin {

// Held while any copy lives; the lock is dropped when the last copy goes or on release().
class FileClaim {
 public:
  FileClaim() = default;
  bool held() const { return fd_ != nullptr; }
  void release() { fd_.reset(); }

 private:
  friend struct ClaimAttempt try_claim(const std::filesystem::path&, std::string_view);
  friend Result<FileClaim> wait_claim(const std::filesystem::path&, std::string_view);
  friend Result<FileClaim> wait_shared_claim(const std::filesystem::path&);
  explicit FileClaim(int fd);
  std::shared_ptr<const int> fd_;
};

struct ClaimAttempt {
  FileClaim claim;     // held when the lock was free
  bool busy = false;   // another job holds it
  std::string holder;  // then: the record the holder wrote, as far as it could be read
  std::string error;   // otherwise, when the lock file could not be opened or locked
};

// Takes the lock of `lock_file` (created 0600 when missing, never through a link) without
// waiting and writes `record` into it, for the refusal text of the next one.
ClaimAttempt try_claim(const std::filesystem::path& lock_file, std::string_view record);
// The same, waiting for the holder to finish.
Result<FileClaim> wait_claim(const std::filesystem::path& lock_file, std::string_view record);
// A shared hold of the same lock, waiting while an exclusive one is held: many shared holds
// keep one exclusive out. It writes no record.
Result<FileClaim> wait_shared_claim(const std::filesystem::path& lock_file);

// "<prefix>-<hash of the folder's real path>.lock" in "locks/" of the private work base
// (created 0700 and owner-checked): the same name for the same folder in every process and
// version, however the folder is spelt (links and ".." resolved).
Result<std::filesystem::path> folder_lock_file(std::string_view prefix,
                                               const std::filesystem::path& folder);
// A lock file of `name` in "locks/" of the private work base.
Result<std::filesystem::path> lock_file(std::string_view name);
// The folder as its lock is keyed: absolute, links resolved where they exist.
std::string folder_key(const std::filesystem::path& folder);

}  // namespace kavrin
