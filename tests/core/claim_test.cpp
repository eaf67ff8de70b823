/*
 * Checks the lock files by which runs exclude each other: how a folder maps to its file, how
 * try_claim() reports a holder at once where wait_claim() blocks, and what happens when a link
 * sits at the lock's path. The tests share a fixture that points TMPDIR at a fresh folder, so it
 * must be set before a lock path is asked for.
 */
#include "core/claim.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "testkit/child_process.hpp"
#include "testkit/testkit.hpp"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Claims : public testing::Test {
 protected:
  // The override is dropped in TearDown(), while the folder it names still exists.
  void SetUp() override { tmpdir_.emplace("TMPDIR", tmp_.path().c_str()); }
  void TearDown() override { tmpdir_.reset(); }

  testkit::TempDir tmp_;
  std::optional<testkit::ScopedEnv> tmpdir_;
};

// Whatever spelling names the folder, one lock file in the private base's "locks/", 0600.
TEST_F(Claims, OneLockFilePerFolderHoweverItIsSpelt) {
  fs::create_directories(tmp_ / "game" / "sub");
  fs::create_directory_symlink(tmp_ / "game", tmp_ / "link");
  auto a = folder_lock_file("folder", tmp_ / "game");
  ASSERT_TRUE(a) << a.error();
  // A trailing slash, a detour through "sub/.." and a symlink all lead to the same folder.
  for (const fs::path& other : {tmp_ / "game" / "", tmp_ / "game" / "sub" / "..", tmp_ / "link"}) {
    auto b = folder_lock_file("folder", other);
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(*b, *a) << other;
  }
  // The kind is part of the file's identity: one folder gives different locks for "folder" and
  // "workspace".
  EXPECT_NE(*folder_lock_file("workspace", tmp_ / "game"), *a);
  EXPECT_NE(*folder_lock_file("folder", tmp_ / "game" / "sub"), *a);
  EXPECT_EQ(a->parent_path().filename(), "locks");
  EXPECT_TRUE(a->filename().string().starts_with("folder-"));

  // Claiming comes before stat(), which needs the file to exist.
  auto held = try_claim(*a, "install\n");
  ASSERT_TRUE(held.claim.held()) << held.error;
  struct stat st {};
  ASSERT_EQ(::stat(a->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  struct stat dir {};
  ASSERT_EQ(::stat(a->parent_path().c_str(), &dir), 0);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
}

// Inside one process each claim is a lock of its own; the second learns what holds it, and
// the lock comes free when the last copy of the claim goes.
TEST_F(Claims, ASecondClaimIsRefusedWithTheHoldersRecordUntilTheLastCopyGoes) {
  auto file = *lock_file("x.lock");
  auto first = try_claim(file, "uninstall\n/games/x\n");
  ASSERT_TRUE(first.claim.held()) << first.error;
  FileClaim copy = first.claim;
  // Releasing the original must not free the lock, since copy still shares it; the second try
  // below therefore finds it busy.
  first.claim.release();

  auto second = try_claim(file, "install\n");
  EXPECT_TRUE(second.busy);
  EXPECT_FALSE(second.claim.held());
  EXPECT_EQ(second.holder, "uninstall\n/games/x\n");
  // Being busy is an ordinary outcome, told by the flag and the holder's record, and leaves error
  // empty.
  EXPECT_TRUE(second.error.empty());

  copy.release();
  auto third = try_claim(file, "install\n");
  EXPECT_TRUE(third.claim.held());
}

// Across processes: a lock held by another program (flock(1)) refuses a try and keeps a wait
// waiting until that program ends.
TEST_F(Claims, AnotherProcessHoldingTheLockRefusesATryAndHoldsAWait) {
  auto file = *lock_file("y.lock");
  testkit::Child holder = testkit::lock_holder(file);
  ASSERT_GT(holder.pid, 0);
  const auto until = std::chrono::steady_clock::now() + 20s;
  // The child needs a moment to take the lock. A try that gets in first gives its claim up at the
  // end of the expression, so it does not keep the child out.
  while (!try_claim(file, {}).busy && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(try_claim(file, {}).busy);

  auto waiting = std::async(std::launch::async, [&] { return wait_claim(file, "sync\n"); });
  // Still blocked after 300 ms, so the wait did not return early with a refusal.
  EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
  testkit::end_process(holder.pid);
  holder.pid = -1;
  auto claim = waiting.get();
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_TRUE(claim->held());
  // The waiter's record is in the file once it holds the lock.
  EXPECT_EQ(testkit::read_file(file), "sync\n");
}

TEST_F(Claims, ALinkInPlaceOfTheLockFileIsNotFollowed) {
  auto file = *lock_file("z.lock");
  testkit::write_file(tmp_ / "target", "keep");
  fs::create_symlink(tmp_ / "target", file);
  auto attempt = try_claim(file, "install\n");
  EXPECT_FALSE(attempt.claim.held());
  // A link is reported as an error that names the lock's path, not as another holder.
  EXPECT_FALSE(attempt.busy);
  EXPECT_NE(attempt.error.find(file.string()), std::string::npos) << attempt.error;
  EXPECT_FALSE(wait_claim(file, "sync\n"));
  // Unchanged text shows that neither call wrote its record through the link.
  EXPECT_EQ(testkit::read_file(tmp_ / "target"), "keep");
}

}  // namespace
}  // namespace kavrin
