#include "platform/os/process_table.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testkit/child_process.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::os {
namespace {

namespace fs = std::filesystem;
using testkit::Child;
using testkit::TempDir;

// A program whose file name looks like the end of the kernel's "(name) state" field, so a
// reader that stops at the first ')' takes the wrong state and start time.
fs::path tricky_copy(const TempDir& tmp) {
  fs::path exe = tmp / "Some Game" / "g) Z 1 (x";
  fs::create_directories(exe.parent_path());
  fs::copy_file("/bin/sleep", exe);
  fs::permissions(exe, fs::perms::owner_all);
  return fs::canonical(exe);
}

std::optional<ProcessRecord> wait_for_exe(std::uint32_t pid, const fs::path& exe) {
  for (int i = 0; i < 500; ++i) {
    auto r = read_process(pid);
    if (r && r->exe == exe) return r;
    ::usleep(10000);
  }
  return std::nullopt;
}

TEST(ProcessTable, ChildHasItsExecutablePathAndName) {
  TempDir tmp;
  fs::path exe = tricky_copy(tmp);
  Child child(exe, {"30"});
  ASSERT_GT(child.pid, 0);
  auto rec = wait_for_exe(child.id(), exe);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->pid, child.id());
  EXPECT_EQ(rec->name, "g) Z 1 (x");
  EXPECT_GT(rec->start_time, 0u);

  auto all = list_processes();
  auto it = std::find_if(all.begin(), all.end(), [&](auto& r) { return r.pid == child.id(); });
  ASSERT_NE(it, all.end());
  EXPECT_EQ(it->exe, exe);
  EXPECT_EQ(it->start_time, rec->start_time);
  // This very process is in the table too, and 0 never is.
  auto self = static_cast<std::uint32_t>(::getpid());
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](auto& r) { return r.pid == self; }));
  EXPECT_FALSE(read_process(0));
}

TEST(ProcessTable, ZombieCountsAsGone) {
  Child child("/bin/sleep", {"0"});
  ASSERT_GT(child.pid, 0);
  auto handle = ProcessHandle::open(child.id());
  ASSERT_TRUE(handle);
  for (int i = 0; i < 500 && !handle->exited(); ++i) ::usleep(10000);
  ASSERT_TRUE(handle->exited());
  ASSERT_TRUE(fs::exists(fmt::format("/proc/{}", child.pid)));  // not reaped: a zombie

  EXPECT_FALSE(read_process(child.id()));
  EXPECT_FALSE(handle->read());
  auto all = list_processes();
  EXPECT_TRUE(std::none_of(all.begin(), all.end(), [&](auto& r) { return r.pid == child.id(); }));
}

TEST(ProcessTable, KillAndWaitEndsTheProcessBeforeReturning) {
  Child child("/bin/sleep", {"30"});
  ASSERT_GT(child.pid, 0);
  auto handle = ProcessHandle::open(child.id());
  ASSERT_TRUE(handle);
  EXPECT_FALSE(handle->exited());
  EXPECT_EQ(handle->kill_and_wait(std::chrono::seconds(10)), "");
  EXPECT_TRUE(handle->exited());
  int status = 0;
  ASSERT_EQ(::waitpid(child.pid, &status, WNOHANG), child.pid);  // already ended
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  child.pid = -1;

  // The pinned process is gone; the handle never reaches whoever gets the id next.
  EXPECT_EQ(handle->kill_and_wait(std::chrono::seconds(1)), "");
  EXPECT_FALSE(handle->read());
}

TEST(ProcessTable, OpeningAnIdWithNoProcessFails) {
  int err = 0;
  EXPECT_FALSE(ProcessHandle::open(0, &err));
  EXPECT_FALSE(ProcessHandle::open(0x7FFFFFF0u, &err));
  EXPECT_EQ(err, ESRCH);
}

}  // namespace
}  // namespace kavrin::os
