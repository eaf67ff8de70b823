// The single instance: the first copy listens on a private socket in the user's runtime
// folder ("$XDG_RUNTIME_DIR/kavrin/<identifier>.sock", folder 0700 and ours),
// and a second copy hands its arguments and working folder over through it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace kavrin::platform::linux_host {

struct HandOver {
  std::vector<std::string> args;
  std::string cwd;
};

// The socket's path under `runtime_dir` (its private folder is made when missing); fails
// when the folder is not a private one of ours.
Result<std::filesystem::path> handover_socket_path(const std::filesystem::path& runtime_dir,
                                                   const std::string& identifier);

struct HandOverRole {
  bool first = false;  // true: `listen_fd` takes hand-overs; false: they went to the running copy
  int listen_fd = -1;
};

// Hands `mine` to a copy listening at `socket`, or becomes the one that listens. Two copies
// that start together agree through a lock beside the socket; a copy that is ending is
// waited for.
Result<HandOverRole> claim_or_hand_over(const std::filesystem::path& socket, const HandOver& mine);

// One hand-over from a connection accepted on `listen_fd` (blocks a short while at most).
std::optional<HandOver> accept_hand_over(int listen_fd);

}  // namespace kavrin::platform::linux_host
