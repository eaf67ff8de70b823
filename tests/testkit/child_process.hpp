// Child processes of a test: started from an argument vector, and never left behind.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kavrin::testkit {

// Starts `program` with `args` after its name, with our environment and `actions` on its
// descriptors; -1 when it cannot start.
pid_t spawn_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const posix_spawn_file_actions_t* actions = nullptr);

// SIGKILL, then reaps it; nothing for -1.
void end_process(pid_t pid);

// A child killed (SIGKILL) and reaped when it goes out of scope; `pid` -1 holds none.
struct Child {
  pid_t pid = -1;
  Child() = default;
  Child(const std::filesystem::path& program, const std::vector<std::string>& args)
      : pid(spawn_process(program, args)) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  std::uint32_t id() const { return static_cast<std::uint32_t>(pid); }
  bool running() const;
  // Reaps it if it has ended: the signal that ended it, or 0 (also while it runs).
  int reap_ended();
};

// Another process holding an exclusive flock on `file` (created when missing) until it is ended:
// one process, so ending it frees the lock.
inline Child lock_holder(const std::filesystem::path& file) {
  return Child("/bin/sh", {"-c", "exec 9>>\"$0\" && flock 9 && exec sleep 60", file.string()});
}

}  // namespace kavrin::testkit
