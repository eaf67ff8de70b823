#include "core/workdir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "testkit/testkit.hpp"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Each test gets its own system temporary folder through TMPDIR.
class Workdir : public testing::Test {
 protected:
  void SetUp() override {
    tmpdir_.emplace("TMPDIR", tmp_.path().c_str());
    old_umask_ = ::umask(0);  // a permissive umask must not widen our folders
  }
  void TearDown() override {
    ::umask(old_umask_);
    tmpdir_.reset();
  }
  fs::path expected_base() const { return tmp_.path() / ("kavrin-" + std::to_string(::geteuid())); }

  testkit::TempDir tmp_;
  std::optional<testkit::ScopedEnv> tmpdir_;
  mode_t old_umask_ = 0;
};

TEST_F(Workdir, BaseIsCreatedPrivate) {
  auto base = private_work_base();
  ASSERT_TRUE(base) << base.error();
  EXPECT_EQ(*base, expected_base());
  EXPECT_TRUE(fs::is_directory(*base));
  EXPECT_EQ(mode_of(*base), 0700u);
  // A second call accepts the folder it made.
  auto again = private_work_base();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *base);
}

TEST_F(Workdir, SymlinkedBaseIsRefused) {
  auto target = tmp_ / "planted";
  fs::create_directory(target);
  ::chmod(target.c_str(), 0700);
  fs::create_directory_symlink(target, expected_base());
  auto base = private_work_base();
  ASSERT_FALSE(base);
  EXPECT_NE(base.error().find("symbolic link"), std::string::npos) << base.error();
  EXPECT_NE(base.error().find(expected_base().string()), std::string::npos) << base.error();
  EXPECT_FALSE(make_temp_file(".tmp", ".zip"));
  EXPECT_TRUE(fs::is_empty(target));
}

TEST_F(Workdir, BaseOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  fs::create_directory(expected_base());
  ::chmod(expected_base().c_str(), 0700);
  ASSERT_EQ(::chown(expected_base().c_str(), 65534, 65534), 0);
  auto base = private_work_base();
  ASSERT_FALSE(base);
  EXPECT_NE(base.error().find("another user"), std::string::npos) << base.error();
  EXPECT_FALSE(make_temp_folder("kavrin_run_"));
}

TEST_F(Workdir, BaseOpenToOthersIsRefused) {
  for (unsigned mode : {0755u, 0770u, 0703u}) {
    SCOPED_TRACE(mode);
    fs::create_directory(expected_base());
    ::chmod(expected_base().c_str(), mode);
    auto base = private_work_base();
    ASSERT_FALSE(base);
    EXPECT_NE(base.error().find("open to other users"), std::string::npos) << base.error();
    fs::remove(expected_base());
  }
}

TEST_F(Workdir, BaseThatIsAFileIsRefused) {
  testkit::write_file(expected_base(), "x");
  auto base = private_work_base();
  ASSERT_FALSE(base);
  EXPECT_NE(base.error().find("not a folder"), std::string::npos) << base.error();
}

TEST_F(Workdir, TempFileIsPrivateAndRemovedOnScopeExit) {
  fs::path first, second;
  {
    auto a = make_temp_file(".tmp", ".zip");
    auto b = make_temp_file(".tmp", ".zip");
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    first = a->path();
    second = b->path();
    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path(), expected_base());
    std::string name = first.filename();
    EXPECT_EQ(name.size(), 4 + 6 + 4);
    EXPECT_TRUE(name.starts_with(".tmp") && name.ends_with(".zip")) << name;
    EXPECT_EQ(mode_of(first), 0600u);
    ASSERT_GE(a->fd(), 0);
    EXPECT_EQ(::write(a->fd(), "abc", 3), 3);
    EXPECT_EQ(testkit::read_file(first), "abc");
    a->close();
    EXPECT_EQ(a->fd(), -1);
    EXPECT_TRUE(fs::exists(first));  // closing keeps the file until scope exit
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
}

TEST_F(Workdir, TempFileMovesAndReleases) {
  fs::path kept, moved_path;
  {
    auto r = make_temp_file("part_");
    ASSERT_TRUE(r) << r.error();
    TempFile moved = std::move(*r);
    moved_path = moved.path();
    EXPECT_TRUE(r->path().empty());
    auto k = make_temp_file("keep_");
    ASSERT_TRUE(k) << k.error();
    kept = k->release();
    // Assigning over a live file removes it.
    auto other = make_temp_file("other_");
    ASSERT_TRUE(other);
    fs::path other_path = other->path();
    *other = std::move(moved);
    EXPECT_FALSE(fs::exists(other_path));
    EXPECT_TRUE(fs::exists(moved_path));
  }
  EXPECT_FALSE(fs::exists(moved_path));
  EXPECT_TRUE(fs::exists(kept));
}

TEST_F(Workdir, TempFolderIsPrivateAndRemovedWithContent) {
  fs::path folder, kept;
  {
    auto f = make_temp_folder("kavrin_merge_");
    ASSERT_TRUE(f) << f.error();
    folder = f->path();
    EXPECT_EQ(folder.parent_path(), expected_base());
    EXPECT_EQ(mode_of(folder), 0700u);
    testkit::write_file(folder / "output" / "a" / "b.txt", "x");
    // A link inside leads out; removal must not follow it.
    auto outside = tmp_ / "outside";
    testkit::write_file(outside / "keep.txt", "y");
    fs::create_directory_symlink(outside, folder / "link");

    auto k = make_temp_folder("kept_");
    ASSERT_TRUE(k);
    kept = k->release();
  }
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(tmp_ / "outside" / "keep.txt"));
  EXPECT_TRUE(fs::is_directory(kept));
}

}  // namespace
}  // namespace kavrin
