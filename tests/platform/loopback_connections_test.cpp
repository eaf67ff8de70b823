// Who makes room when a loopback server is full.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/loopback_http.hpp"

namespace kavrin::platform {
namespace {

// One connection: the server's end, and the peer's end that may already have sent a byte.
struct Pair {
  int server = -1, peer = -1;
  explicit Pair(bool sends) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    server = fds[0];
    peer = fds[1];
    if (sends) EXPECT_EQ(::send(peer, "G", 1, MSG_NOSIGNAL), 1);
  }
  ~Pair() {
    ::close(server);
    ::close(peer);
  }
  // Whether the server's end was shut: the peer reads the end.
  bool shut() const {
    char byte;
    return ::recv(peer, &byte, 1, MSG_DONTWAIT) == 0;
  }
};

TEST(LoopbackConnections, IdleOnesMakeRoomFirstThenTheOldestNotYetLookedAt) {
  LoopbackConnections connections(2);
  Pair a(true), b(true), c(true), d(false), e(true);
  auto slot_a = connections.admit(a.server);
  auto slot_b = connections.admit(b.server);
  ASSERT_TRUE(slot_a && slot_b);
  // Two peers that sent a byte as they connected fill the server before their threads run:
  // the next one still gets in, in place of the oldest of them.
  auto slot_c = connections.admit(c.server);
  ASSERT_TRUE(slot_c);
  EXPECT_TRUE(a.shut());
  EXPECT_FALSE(b.shut());
  connections.leave(*slot_a);

  // An idle one goes before one whose bytes wait for its thread.
  connections.set_idle(*slot_b, true);
  auto slot_d = connections.admit(d.server);
  ASSERT_TRUE(slot_d);
  EXPECT_TRUE(b.shut());
  EXPECT_FALSE(c.shut());
  connections.leave(*slot_b);

  // Connections answering a request are never shut: the newcomer is refused.
  connections.set_idle(*slot_c, false);
  connections.set_idle(*slot_d, false);
  EXPECT_FALSE(connections.admit(e.server));
  EXPECT_FALSE(c.shut());
  EXPECT_FALSE(d.shut());
  EXPECT_EQ(connections.size(), 2u);
}

}  // namespace
}  // namespace kavrin::platform
