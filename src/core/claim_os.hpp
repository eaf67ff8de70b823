// What each OS half of the job locks (platform/posix, platform/win) gives the shared part. A
// lock belongs to one open of its file: a second open, in this process or another, is kept out,
// and the system drops it with the descriptor or the process.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kavrin::detail {

// claim_lock's answer when another open holds the lock.
inline constexpr int kClaimBusy = -1;

// The lock file for reading and writing, created 0600 when missing, never through a link: a
// descriptor, or minus the errno value.
int claim_open(const std::filesystem::path& file);
// 0 once held (`shared`: beside other shared holds), kClaimBusy when another holds it and
// `wait` is false, else an errno value.
int claim_lock(int fd, bool wait, bool shared);
// The holder's record, readable by the next one while the lock is held.
void claim_write(int fd, std::string_view record);
std::string claim_read(int fd);
// Closes the descriptor, which drops the lock.
void claim_close(int fd);
// The folder of lock files, created 0700 when missing: 0 when it is a real folder of ours,
// else an errno value.
int claim_folder(const std::filesystem::path& folder);
// The folder absolute, with "." and ".." gone and links resolved as far as it exists.
std::filesystem::path claim_resolve(const std::filesystem::path& folder);
// A resolved absolute folder as its lock is keyed: one text for one folder (on Windows,
// whatever the letter case).
std::string claim_key(const std::filesystem::path& resolved);

}  // namespace kavrin::detail
