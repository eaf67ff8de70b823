// Child processes of a test: started from an argument vector, and never left behind.
#pragma once

#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>  // environ

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin::testkit {

// Our environment with each "NAME=value" of `extra` in place of the same name's entry.
inline std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    for (const auto& kv : extra) {
      const auto eq = kv.find('=');
      replaced = replaced || (eq != std::string::npos && entry.starts_with(kv.substr(0, eq + 1)));
    }
    if (!replaced) out.emplace_back(entry);
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

// The null-terminated pointer array exec wants; `strings` must outlive it.
inline std::vector<char*> exec_vector(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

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
