/*
 * Checks where temporary files and folders are put, who may enter them and when they go away. The
 * fixture points TMPDIR at a new folder for each test, so private_work_base makes its per-user
 * folder there, and make_temp_file and make_temp_folder work inside it. The first tests take the
 * base from the plain case through a name already taken and several rival fallbacks to no base at
 * all. The last three follow ownership: a handle removes what it made at scope exit unless that
 * was moved on or released.
 */
#include "core/workdir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "testkit/testkit.hpp"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link reports itself and not its target. The mask keeps the setuid, setgid and
// sticky bits too, so a stray one also fails a comparison with 0700.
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
    // Ends the override while the folder it names still exists; tmp_ goes only with the fixture.
    tmpdir_.reset();
  }
  fs::path expected_base() const { return tmp_.path() / ("kavrin-" + std::to_string(::geteuid())); }

  testkit::TempDir tmp_;
  std::optional<testkit::ScopedEnv> tmpdir_;
  // The umask belongs to the whole process, so the old one is kept for TearDown to put back.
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

// Whatever holds the fixed name, the work goes on in a fresh private folder beside it, and the
// planted thing is left as it was.
TEST_F(Workdir, ATakenBaseNameLeadsToAFreshPrivateFolder) {
  // Giving a folder to another user takes root, so that case is skipped for anyone else.
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
  } cases[] = {
      {"a link to a folder",
       [&](const fs::path& p) {
         // The target is our own and 0700, so it would pass by itself; only the link in front of
         // it is reason to refuse the name.
         fs::create_directory(tmp_ / "planted");
         ::chmod((tmp_ / "planted").c_str(), 0700);
         fs::create_directory_symlink(tmp_ / "planted", p);
       }},
      {"a file", [](const fs::path& p) { testkit::write_file(p, "x"); }},
      {"a folder open to others",
       [](const fs::path& p) {
         fs::create_directory(p);
         ::chmod(p.c_str(), 0777);
       }},
      {"another user's folder",
       [](const fs::path& p) {
         fs::create_directory(p);
         ::chmod(p.c_str(), 0700);
         // Owner is the one thing wrong here, as the mode is already 0700. A failed ASSERT leaves
         // just this lambda, not the test.
         ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string_view(c.what) == "another user's folder" && !root) continue;
    std::error_code ec;
    // The cases share one temporary folder. A fallback left by the case before would be found
    // again, and the making of a new one would go untested.
    for (const auto& e : fs::directory_iterator(tmp_.path())) fs::remove_all(e.path(), ec);
    c.plant(expected_base());

    auto base = private_work_base();
    ASSERT_TRUE(base) << base.error();
    EXPECT_NE(*base, expected_base());
    EXPECT_EQ(base->parent_path(), tmp_.path());
    const std::string prefix = "kavrin-" + std::to_string(::geteuid()) + "-";
    // Six characters follow the prefix: for user 1000, "kavrin-1000-" is 12 long and the whole
    // name 18.
    EXPECT_EQ(base->filename().string().size(), prefix.size() + 6);
    EXPECT_TRUE(base->filename().string().starts_with(prefix)) << *base;
    EXPECT_FALSE(fs::is_symlink(*base));
    EXPECT_EQ(mode_of(*base), 0700u);
    // Found again, by this call and by every copy that comes later.
    auto again = private_work_base();
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *base);
    auto file = make_temp_file(".tmp", ".zip");
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->path().parent_path(), *base);
    // Nothing may have been written through the planted link either.
    if (fs::exists(tmp_ / "planted")) EXPECT_TRUE(fs::is_empty(tmp_ / "planted"));
  }
}

// Two copies that made a fallback each at once both go on in the first by name; a folder of
// that kind of name that is not ours and private is passed over.
TEST_F(Workdir, CopiesMeetInTheFirstPrivateFallback) {
  // A file on the fixed name forces the search for a fallback.
  testkit::write_file(expected_base(), "x");
  const std::string prefix = "kavrin-" + std::to_string(::geteuid()) + "-";
  // With the umask at 0, create_directory alone would leave 0777, so the mode is set explicitly.
  auto make = [&](const std::string& tail, unsigned mode) {
    auto p = tmp_ / (prefix + tail);
    fs::create_directory(p);
    ::chmod(p.c_str(), mode);
    return p;
  };
  make("AAAAAA", 0755);  // open to others
  // The link leads to BBBBBB, which is acceptable itself, and digits sort before letters. By name
  // the order is AAAAA0 (a link), AAAAA1 (another user's, only as root), AAAAAA (open to others),
  // then BBBBBB, so each earlier one must be passed over. Following the link would return the
  // wrong path.
  fs::create_directory_symlink(make("BBBBBB", 0700), tmp_ / (prefix + "AAAAA0"));
  if (::geteuid() == 0) ASSERT_EQ(::chown(make("AAAAA1", 0700).c_str(), 65534, 65534), 0);
  make("CCCCCC", 0700);
  make("toolong1", 0700);
  auto base = private_work_base();
  ASSERT_TRUE(base) << base.error();
  EXPECT_EQ(*base, tmp_ / (prefix + "BBBBBB"));
}

TEST_F(Workdir, NoBaseAtAllIsRefusedWithTheFolderNamed) {
  // Replaces the fixture's override with a folder that does not exist, so neither the fixed name
  // nor a fallback can be made in it.
  tmpdir_.emplace("TMPDIR", (tmp_ / "missing").c_str());
  auto base = private_work_base();
  ASSERT_FALSE(base);
  EXPECT_EQ(base.error(), "Geçici çalışma klasörü oluşturulamadı: " +
                              (tmp_ / "missing" / fmt::format("kavrin-{}", ::geteuid())).string() +
                              " (No such file or directory)");
  // The failure of the base carries through to the calls built on it.
  EXPECT_FALSE(make_temp_folder("kavrin_run_"));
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
    // Prefix, six characters that differ per file, suffix: 14 in all.
    EXPECT_EQ(name.size(), 4 + 6 + 4);
    EXPECT_TRUE(name.starts_with(".tmp") && name.ends_with(".zip")) << name;
    EXPECT_EQ(mode_of(first), 0600u);
    ASSERT_GE(a->fd(), 0);
    EXPECT_EQ(::write(a->fd(), "abc", 3), 3);
    // Read back by path while the descriptor is open, which shows that both refer to the same
    // file.
    EXPECT_EQ(testkit::read_file(first), "abc");
    a->close();
    EXPECT_EQ(a->fd(), -1);
    EXPECT_TRUE(fs::exists(first));  // closing keeps the file until scope exit
  }
  EXPECT_FALSE(fs::exists(first));
  // This one was not closed by hand; scope exit removes it all the same.
  EXPECT_FALSE(fs::exists(second));
}

TEST_F(Workdir, TempFileMovesAndReleases) {
  fs::path kept, moved_path;
  {
    auto r = make_temp_file("part_");
    ASSERT_TRUE(r) << r.error();
    TempFile moved = std::move(*r);
    moved_path = moved.path();
    // A moved-from handle has no path left, so only the new owner removes the file.
    EXPECT_TRUE(r->path().empty());
    auto k = make_temp_file("keep_");
    ASSERT_TRUE(k) << k.error();
    // release hands over the path and ends the handle's duty to remove the file, which is why it
    // outlives the scope.
    kept = k->release();
    // Assigning over a live file removes it.
    auto other = make_temp_file("other_");
    ASSERT_TRUE(other);
    fs::path other_path = other->path();
    *other = std::move(moved);
    EXPECT_FALSE(fs::exists(other_path));
    // The assignment drops the file that other held before and takes over the moved one, which
    // then lives until other leaves scope.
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
    // Nested content makes sure that removal goes through the whole tree, since a plain rmdir
    // fails on a folder that is not empty.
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
  // Only the link itself went, not what it led to.
  EXPECT_TRUE(fs::exists(tmp_ / "outside" / "keep.txt"));
  EXPECT_TRUE(fs::is_directory(kept));
}

}  // namespace
}  // namespace kavrin
