// Starting programs on POSIX systems (the core's process interface): vfork and execve for the
// programs we wait for, posix_spawn for detached ones.
#include "core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "core/files.hpp"
#include "core/process_os.hpp"

extern char** environ;

namespace kavrin {

namespace {

constexpr std::string_view kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// Keeps our pipe ends off 0, 1 and 2: when this process runs with a standard stream closed,
// a pipe could land there and be overwritten by the child's own redirections.
int lift_descriptor(int fd) {
  if (fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int err = errno;
  ::close(fd);
  errno = err;
  return moved;
}

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  Status open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return os_message(errno);
    read = lift_descriptor(fds[0]);
    int read_err = errno;
    write = lift_descriptor(fds[1]);
    if (read < 0) return os_message(read_err);
    if (write < 0) return os_message(errno);
    return {};
  }
};

bool is_executable_file(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> search_path(std::string_view name, std::string_view dirs) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::filesystem::path p(name);
    if (is_executable_file(p)) return p;
    return std::nullopt;
  }
  std::size_t start = 0;
  while (start <= dirs.size()) {
    auto colon = dirs.find(':', start);
    if (colon == std::string_view::npos) colon = dirs.size();
    auto dir = dirs.substr(start, colon - start);
    start = colon + 1;
    if (dir.empty()) continue;  // an empty entry means the working folder: never searched
    auto candidate = std::filesystem::path(dir) / name;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string_view process_path_variable() {
  const char* path = std::getenv("PATH");
  return path != nullptr ? std::string_view(path) : kDefaultPath;
}

std::vector<std::string> build_environment(const ProcessSpec& spec) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [key, value] : spec.env) {
      if (entry.size() > key.size() && entry.substr(0, key.size()) == key &&
          entry[key.size()] == '=') {
        replaced = true;
        break;
      }
    }
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [key, value] : spec.env) env.push_back(key + "=" + value);
  return env;
}

Result<std::filesystem::path> resolve_program(const ProcessSpec& spec) {
  const std::string& text = spec.program.native();
  if (text.empty()) return Result<std::filesystem::path>::fail(os_message(ENOENT));
  if (text.find('/') != std::string::npos) {
    if (spec.program.is_absolute()) return spec.program;
    std::error_code ec;
    auto absolute = std::filesystem::absolute(spec.program, ec);
    if (ec) return Result<std::filesystem::path>::fail(os_message(ec.value()));
    return absolute;
  }
  std::string_view dirs = process_path_variable();
  for (const auto& [key, value] : spec.env) {
    if (key == "PATH") dirs = value;
  }
  auto found = search_path(text, dirs);
  if (!found) return Result<std::filesystem::path>::fail(os_message(ENOENT));
  return *found;
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The process groups of the children we wait for. They end with this program: when it
// exits normally the groups are killed here, and a child of a program that was killed gets
// SIGKILL from the kernel (Linux's parent-death signal), so no FFmpeg writes on into a run
// folder nobody reads any more.
struct LiveGroups {
  std::mutex mu;
  std::set<pid_t> groups;
};

LiveGroups& live_groups() {
  static LiveGroups* live = [] {
    auto* made = new LiveGroups;  // never destroyed: the exit handler runs after destructors
    std::atexit([] {
      std::lock_guard lock(live_groups().mu);
      for (pid_t group : live_groups().groups) ::kill(-group, SIGKILL);
    });
    return made;
  }();
  return *live;
}

void track_group(pid_t group) {
  std::lock_guard lock(live_groups().mu);
  live_groups().groups.insert(group);
}

void untrack_group(pid_t group) {
  std::lock_guard lock(live_groups().mu);
  live_groups().groups.erase(group);
}

// Every argument the child needs, prepared before it exists: between vfork and exec the
// child runs on our memory and may only make system calls.
struct ChildImage {
  std::string program;
  std::vector<std::string> env, args;
  std::vector<char*> envp, argv;
};

ChildImage child_image(const ProcessSpec& spec, const std::filesystem::path& program) {
  ChildImage image;
  image.program = program.native();
  image.env = build_environment(spec);
  for (auto& e : image.env) image.envp.push_back(e.data());
  image.envp.push_back(nullptr);
  image.args.push_back(spec.program.native());
  image.args.insert(image.args.end(), spec.args.begin(), spec.args.end());
  for (auto& a : image.args) image.argv.push_back(a.data());
  image.argv.push_back(nullptr);
  return image;
}

// Puts `fd` (or /dev/null opened with `flags` when it is -1) on `target`.
int place_stream(int fd, int target, int flags) {
  if (fd >= 0) return ::dup2(fd, target) < 0 ? -1 : 0;
  int opened = ::open("/dev/null", flags);
  if (opened < 0) return -1;
  if (opened == target) return 0;
  int rc = ::dup2(opened, target);
  ::close(opened);
  return rc < 0 ? -1 : 0;
}

// A child we wait for: its own process group, ended with us, writing into `out` and `err`
// (or /dev/null for -1). Every other descriptor is closed in the child, whatever flags it
// has; it starts with no blocked signals and default handling of every signal, so an ignored
// SIGPIPE or a blocked SIGTERM in this process does not carry over.
Result<pid_t> spawn_attached(const ProcessSpec& spec, int out, int err) {
  auto program = resolve_program(spec);
  if (!program) return Result<pid_t>::fail(program.error());
  ChildImage image = child_image(spec, *program);
  const char* cwd = spec.cwd.empty() ? nullptr : spec.cwd.c_str();
  const pid_t parent = ::getpid();
  (void)parent;
  live_groups();  // made before any child, so its exit handler is in place

  // No handler of ours may run in the child while it shares our memory.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  volatile int child_errno = 0;
  const pid_t pid = ::vfork();
  if (pid == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    int rc = ::setpgid(0, 0);
#ifdef __linux__
    if (rc == 0) rc = ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (rc == 0 && ::getppid() != parent) ::_exit(127);  // we died before the signal was set
#endif
    if (rc == 0) rc = place_stream(-1, 0, O_RDONLY);
    if (rc == 0) rc = place_stream(out, 1, O_WRONLY);
    if (rc == 0) rc = place_stream(err, 2, O_WRONLY);
    if (rc == 0 && cwd != nullptr) rc = ::chdir(cwd);
    if (rc == 0) {
      ::closefrom(3);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execve(image.program.c_str(), image.argv.data(), image.envp.data());
    }
    child_errno = errno;
    ::_exit(127);
  }
  const int spawn_errno = errno;
  if (pid > 0) track_group(pid);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return Result<pid_t>::fail(os_message(spawn_errno));
  if (child_errno != 0) {
    // The child never became the program: collect it and say why.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    untrack_group(pid);
    return Result<pid_t>::fail(os_message(child_errno));
  }
  return pid;
}

// A detached program: a session of its own, standard streams on `out` and `err` or
// /dev/null, left to run on after we end.
Result<pid_t> spawn_detached_child(const ProcessSpec& spec, int out, int err) {
  auto program = resolve_program(spec);
  if (!program) return Result<pid_t>::fail(program.error());

  SpawnSetup s;
  int rc = posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) {
    rc = out >= 0 ? posix_spawn_file_actions_adddup2(&s.actions, out, 1)
                  : posix_spawn_file_actions_addopen(&s.actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (rc == 0) {
    rc = err >= 0 ? posix_spawn_file_actions_adddup2(&s.actions, err, 2)
                  : posix_spawn_file_actions_addopen(&s.actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (rc == 0 && !spec.cwd.empty()) {
    rc = posix_spawn_file_actions_addchdir_np(&s.actions, spec.cwd.c_str());
  }
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);

  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID;
  if (rc == 0) rc = posix_spawnattr_setflags(&s.attr, flags);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&s.attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&s.attr, &all);
  if (rc != 0) return Result<pid_t>::fail(os_message(rc));

  ChildImage image = child_image(spec, *program);
  // glibc's posix_spawn reports a failed chdir or exec in the child as its return value.
  pid_t pid = -1;
  rc = ::posix_spawn(&pid, image.program.c_str(), &s.actions, &s.attr, image.argv.data(),
                     image.envp.data());
  if (rc != 0) return Result<pid_t>::fail(os_message(rc));
  return pid;
}

Result<ProcessExit> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Result<ProcessExit>::fail(os_message(errno));
  }
  ProcessExit exit;
  if (WIFEXITED(status)) {
    exit.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit.signal = WTERMSIG(status);
  }
  return exit;
}

}  // namespace

// Runs the program and hands every chunk of its two outputs to `on_chunk` as it arrives.
// Both pipes are polled together: reading one to its end first would leave the child
// blocked on a full other pipe.
Result<ProcessExit> detail::run_streams(
    const ProcessSpec& spec, const std::function<void(Stream, std::string_view)>& on_chunk) {
  Pipe out, err;
  if (auto e = out.open(); !e.empty()) return Result<ProcessExit>::fail(e);
  if (auto e = err.open(); !e.empty()) return Result<ProcessExit>::fail(e);
  auto pid = spawn_attached(spec, out.write, err.write);
  out.close_write();
  err.close_write();
  if (!pid) return Result<ProcessExit>::fail(pid.error());

  pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
  const Stream streams[2] = {Stream::Out, Stream::Err};
  Pipe* pipes[2] = {&out, &err};
  char buf[65536];
  int open = 2;
  const bool limited = spec.time_limit.count() > 0;
  const auto deadline = std::chrono::steady_clock::now() + spec.time_limit;
  bool timed_out = false;
  while (open > 0) {
    int wait_ms = -1;
    if (limited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ::kill(-*pid, SIGKILL);
        ::kill(*pid, SIGKILL);
        timed_out = true;
        break;  // a child it left behind may still hold the pipes: stop reading them
      }
      wait_ms = static_cast<int>(std::min<long long>(left.count() + 1, 60'000));
    }
    int ready = ::poll(fds, 2, wait_ms);
    if (ready == 0) continue;
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;  // closing our ends lets the child run on into EPIPE and end
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
      if (n > 0) {
        if (on_chunk) on_chunk(streams[k], std::string_view(buf, static_cast<std::size_t>(n)));
        continue;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      pipes[k]->close_read();
      fds[k].fd = -1;
      --open;
    }
  }
  out.close_read();
  err.close_read();
  auto exit = wait_for(*pid);
  untrack_group(*pid);
  if (exit && timed_out) exit->timed_out = true;
  return exit;
}

Status spawn_detached(const ProcessSpec& spec) {
  auto pid =
      spec.keep_output ? spawn_detached_child(spec, 1, 2) : spawn_detached_child(spec, -1, -1);
  if (!pid) return pid.error();
  pid_t child = *pid;
  try {
    std::thread([child] {
      int status = 0;
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread for the reaper: the child still runs; it stays a zombie after it ends.
  }
  return {};
}

std::optional<std::filesystem::path> find_in_path(std::string_view name) {
  return search_path(name, process_path_variable());
}

std::filesystem::path resource_folder() {
#ifdef KAVRIN_TEST_BUILD
  if (const char* dir = std::getenv("KAVRIN_RESOURCE_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
#endif
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "resources";
  auto dir = exe.parent_path();
  auto beside = dir / "resources";
  if (std::filesystem::is_directory(beside, ec)) return beside;
  return (dir / ".." / "share" / "kavrin" / "resources").lexically_normal();
}

std::string platform_program_name(std::string_view windows_name) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return out;
  };
  std::string key = lower(windows_name);
  if (key == "ffmpeg.exe") return "ffmpeg";
  if (key == "ffprobe.exe") return "ffprobe";
  if (key == "explorer" || key == "explorer.exe") return "xdg-open";
  if (key.size() > 4 && key.ends_with(".exe")) {
    return std::string(windows_name.substr(0, windows_name.size() - 4));
  }
  return std::string(windows_name);
}

// A Windows image (a file that begins with "MZ") runs through Wine.
Status detail::resource_program_loader(ProcessSpec& spec) {
  char magic[2] = {0, 0};
  int fd = ::open(spec.program.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  ssize_t n = ::read(fd, magic, sizeof magic);
  ::close(fd);
  if (n != 2 || magic[0] != 'M' || magic[1] != 'Z') return {};
  auto wine = find_in_path("wine");
  if (!wine) return "Wine bulunamadı; Windows programı bu sistemde çalıştırılamıyor";
  spec.args.insert(spec.args.begin(), spec.program.string());
  spec.program = *wine;
  spec.env.emplace_back("WINEDEBUG", "-all");
  return {};
}

bool detail::is_program_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace kavrin
