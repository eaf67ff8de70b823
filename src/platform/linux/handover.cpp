#include "platform/linux/handover.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/json.hpp"

namespace kavrin::platform::linux_host {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxMessage = 1 << 20;
constexpr int kWaitMs = 3000;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

std::string why(std::string_view what) {
  return fmt::format("{}: {}", what, std::strerror(errno));
}

bool address_of(const fs::path& socket, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string text = socket.string();
  if (text.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return true;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

enum class Read { Whole, TimedOut, Broken };

// Everything until the peer's end into `out`, within the wait and `limit` bytes.
Read read_all(int fd, std::string& out, std::size_t limit) {
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, kWaitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Read::TimedOut;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Read::Broken;
    if (n == 0) return Read::Whole;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > limit) return Read::Broken;
  }
}

}  // namespace

Result<fs::path> handover_socket_path(const fs::path& runtime_dir, const std::string& identifier) {
  using R = Result<fs::path>;
  if (runtime_dir.empty() || !runtime_dir.is_absolute())
    return R::fail("XDG_RUNTIME_DIR tanımlı değil");
  const fs::path dir = runtime_dir / "kavrin";
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return R::fail(why(dir.string()));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return R::fail(why(dir.string()));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return R::fail(fmt::format("{} bize ait, yalnız bize açık bir klasör değil", dir.string()));
  return dir / (identifier + ".sock");
}

namespace {

enum class Given { Taken, PeerEnded, NoAnswer };

// Hands `mine` over on a connection to the running copy.
Given hand_over(int fd, const HandOver& mine) {
  json message = json::object();
  message["args"] = mine.args;
  message["cwd"] = mine.cwd;
  if (!write_all(fd, message.dump(-1, ' ', false, json::error_handler_t::replace)))
    return Given::PeerEnded;
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  Read read = read_all(fd, answer, 2);
  if (read == Read::TimedOut) return Given::NoAnswer;
  // A copy that has stopped serving closes or resets the connection without a word.
  return read == Read::Whole && answer == "ok" ? Given::Taken : Given::PeerEnded;
}

}  // namespace

Result<HandOverRole> claim_or_hand_over(const fs::path& socket, const HandOver& mine) {
  using R = Result<HandOverRole>;
  sockaddr_un addr{};
  if (!address_of(socket, addr)) return R::fail("the socket's path is too long");
  const fs::path lock_path = socket.string() + ".lock";
  Fd lock{::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)};
  if (lock.fd < 0) return R::fail(why(lock_path.string()));
  while (::flock(lock.fd, LOCK_EX) != 0)
    if (errno != EINTR) return R::fail(why(lock_path.string()));

  // A copy that is just ending still has its socket but leaves without taking the hand-over;
  // once it has gone, this copy is the first. A user reopening the program right after
  // closing it meets this.
  constexpr int kAttempts = 50;  // 100 ms apart: an ending copy is gone well within this
  for (int attempt = 1;; ++attempt) {
    Fd out{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (out.fd < 0) return R::fail(why("socket"));
    if (::connect(out.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) break;
    Given given = hand_over(out.fd, mine);
    if (given == Given::Taken) return HandOverRole{false, -1};
    if (given == Given::NoAnswer || attempt == kAttempts)
      return R::fail("the running copy did not take the hand-over");
    ::usleep(100 * 1000);
  }
  // Nobody listens: a socket file left by a copy that ended is ours to replace.
  ::unlink(socket.c_str());
  Fd in{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (in.fd < 0) return R::fail(why("socket"));
  if (::bind(in.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(in.fd, 16) != 0)
    return R::fail(why(socket.string()));
  ::chmod(socket.c_str(), 0600);
  return HandOverRole{true, in.release()};
}

std::optional<HandOver> accept_hand_over(int listen_fd) {
  Fd conn{::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC)};
  if (conn.fd < 0) return std::nullopt;
  // Only a copy run by the same user may hand over.
  ucred peer{};
  socklen_t len = sizeof peer;
  if (::getsockopt(conn.fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid())
    return std::nullopt;
  std::string text;
  if (read_all(conn.fd, text, kMaxMessage) != Read::Whole) return std::nullopt;
  auto parsed = parse_strict(text);
  if (!parsed || !parsed.value->is_object()) return std::nullopt;
  const json& m = *parsed.value;
  HandOver out;
  auto args = m.find("args");
  auto cwd = m.find("cwd");
  if (args == m.end() || !args->is_array() || cwd == m.end() || !cwd->is_string())
    return std::nullopt;
  for (const auto& a : *args) {
    if (!a.is_string()) return std::nullopt;
    out.args.push_back(a.get<std::string>());
  }
  out.cwd = cwd->get<std::string>();
  write_all(conn.fd, "ok");
  return out;
}

}  // namespace kavrin::platform::linux_host
