// The local file server's request reading, through a real loopback connection. "@T" in the
// input stands for the run's secret and "@P" for the port; without the secret every answer
// is a refusal. Byte ranges and URL paths are also read on their own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <memory>
#include <string>

#include "core/files.hpp"
#include "fuzz.hpp"
#include "platform/folder_scope.hpp"
#include "platform/local_files.hpp"
#include "platform/local_server.hpp"

using namespace kavrin;
using namespace kavrin::platform;
namespace fs = std::filesystem;

namespace {

struct Fixture {
  fs::path folder;
  FolderScope scope;
  std::unique_ptr<LocalFileServer> server;
  std::string token, port;
  Fixture() {
    folder = fs::temp_directory_path() / ("kavrin-fuzz-files-" + std::to_string(::getpid()));
    fs::create_directories(folder / "Ses");
    if (!write_file_atomic(folder / "Ses" / "replik.wav", std::string(5000, 'w')).empty())
      std::abort();
    scope.allow(folder, true);
    server = std::make_unique<LocalFileServer>(scope, "kavrin-app://localhost");
    // "http://127.0.0.1:PORT/TOKEN/"
    std::string base = server->base();
    auto colon = base.rfind(':'), slash = base.find('/', colon);
    port = base.substr(colon + 1, slash - colon - 1);
    token = base.substr(slash + 1, base.size() - slash - 2);
  }
};

// libFuzzer's leak check stops every thread with a signal, which can interrupt a call here.
// An interrupted connect goes on by itself: wait for it and take its outcome.
bool connect_to(int fd, const sockaddr_in& addr) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return true;
  if (errno != EINTR) return false;
  pollfd p{fd, POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, 10000);
  } while (ready < 0 && errno == EINTR);
  int err = 0;
  socklen_t len = sizeof err;
  return ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

std::string talk(const std::string& port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  FUZZ_CHECK(fd >= 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  FUZZ_CHECK(connect_to(fd, addr));
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  for (std::size_t sent = 0; sent < request.size();) {
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the server may close early: a refused head ends the connection
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buf[16384];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fx;
  auto input = fuzz::text_of(data, size);

  if (auto range = parse_byte_range(input, 5000); range && range->satisfiable)
    FUZZ_CHECK(range->first <= range->last && range->last < 5000);
  if (auto path = asset_url_path(input)) FUZZ_CHECK(path->native().find('\0') == std::string::npos);

  std::string request(input);
  bool with_token = false;
  for (std::size_t at; (at = request.find('@')) != std::string::npos && at + 1 < request.size();) {
    if (request[at + 1] == 'T') {
      request.replace(at, 2, fx.token);
      with_token = true;
    } else if (request[at + 1] == 'P') {
      request.replace(at, 2, fx.port);
    } else {
      request[at] = '_';
    }
  }
  std::string answer = talk(fx.port, request);
  if (!with_token && request.find(fx.token) == std::string::npos) {
    // Every answer a stranger gets is a refusal with no body.
    for (std::size_t at = 0; (at = answer.find("HTTP/1.1 ", at)) != std::string::npos; at += 9) {
      std::string_view status = std::string_view(answer).substr(at + 9, 3);
      FUZZ_CHECK(status == "403" || status == "405");
    }
  }
  return 0;
}
