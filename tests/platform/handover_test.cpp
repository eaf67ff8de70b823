// The single instance: the private socket in the runtime folder.
#include "platform/linux/handover.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "testkit/testkit.hpp"

namespace kavrin::platform::linux_host {
namespace {

namespace fs = std::filesystem;

TEST(HandOver, ASecondCopyHandsItsArgumentsToTheFirst) {
  testkit::TempDir runtime;
  auto socket = handover_socket_path(runtime.path(), "app.kavrin.hub");
  ASSERT_TRUE(socket) << socket.error();
  struct stat st {};
  ASSERT_EQ(::stat((runtime / "kavrin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto first = claim_or_hand_over(*socket, {{"kavrin"}, "/"});
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->first);
  auto taken = std::async(std::launch::async, [&] { return accept_hand_over(first->listen_fd); });
  const HandOver mine{{"/usr/bin/kavrin", "a", "kavrin://x", "kavrin://ş y"}, "/çalışma"};
  auto second = claim_or_hand_over(*socket, mine);
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(second->first);
  auto got = taken.get();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->args, mine.args);
  EXPECT_EQ(got->cwd, mine.cwd);
  ::close(first->listen_fd);

  // The socket of a copy that ended is replaced by the next copy.
  auto next = claim_or_hand_over(*socket, {{"kavrin"}, "/"});
  ASSERT_TRUE(next) << next.error();
  EXPECT_TRUE(next->first);
  ::close(next->listen_fd);
}

TEST(HandOver, ACopyEndingWithoutTakingTheHandOverLeavesTheNextCopyFirst) {
  testkit::TempDir runtime;
  auto socket = handover_socket_path(runtime.path(), "app.kavrin.hub");
  ASSERT_TRUE(socket) << socket.error();
  auto ending = claim_or_hand_over(*socket, {{"kavrin"}, "/"});
  ASSERT_TRUE(ending && ending->first);
  // Its loop has stopped: it drops the one connection that reaches it and then goes.
  auto gone = std::async(std::launch::async, [fd = ending->listen_fd] {
    int conn = ::accept(fd, nullptr, nullptr);
    if (conn >= 0) ::close(conn);
    ::close(fd);
  });
  auto next = claim_or_hand_over(*socket, {{"kavrin", "kavrin://x"}, "/"});
  gone.get();
  ASSERT_TRUE(next) << next.error();
  EXPECT_TRUE(next->first);
  ::close(next->listen_fd);
}

TEST(HandOver, OnlyAPrivateRuntimeFolderIsUsed) {
  testkit::TempDir runtime;
  EXPECT_EQ(handover_socket_path("", "id").error(), "XDG_RUNTIME_DIR tanımlı değil");
  fs::create_directories(runtime / "kavrin");
  ::chmod((runtime / "kavrin").c_str(), 0755);
  auto open = handover_socket_path(runtime.path(), "id");
  ASSERT_FALSE(open);
  EXPECT_NE(open.error().find("yalnız bize açık bir klasör değil"), std::string::npos);
}

}  // namespace
}  // namespace kavrin::platform::linux_host
