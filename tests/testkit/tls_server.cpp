/*
 * Runs openssl and python3 as child processes, the first to write a throwaway certificate, the
 * second to serve HTTPS on loopback. Both go through one spawn helper. The certificate call waits
 * for its child's exit code, while the server's constructor waits for the port number its child
 * prints, and the destructor ends and reaps that child.
 */
#include "testkit/tls_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kavrin::testkit {
namespace {

// Joined to the end of the handler's source. Port 0 lets the system pick a free port; it is
// printed once the socket is bound and wrapped, and flushed because Python buffers output to a
// pipe.
constexpr const char* kServeTls = R"(
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

// Runs a program with stdin and stderr on /dev/null; stdout to a pipe when `out` is given.
pid_t start(const std::vector<std::string>& args, int* out = nullptr) {
  // These pointers borrow from `args`, which outlives the spawn; the closing nullptr ends the
  // list.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipe_fds[2] = {-1, -1};
  // Close-on-exec keeps both pipe ends out of the child, except the copy made on descriptor 1
  // below.
  if (out != nullptr && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (out != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, a child that dies early gives end of file instead of a
  // read that blocks forever.
  if (out != nullptr) {
    ::close(pipe_fds[1]);
    *out = pipe_fds[0];
  }
  return pid;
}

// The exit code, or -1 when the child was killed by a signal or could not be waited for.
int wait_exit(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool make_certificate(const std::filesystem::path& dir, const std::string& name,
                      const std::string& san) {
  pid_t pid = start({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                     "ec_paramgen_curve:prime256v1", "-noenc", "-days", "2", "-subj",
                     "/CN=Kavrin test " + name, "-addext", "subjectAltName=" + san, "-keyout",
                     (dir / (name + ".key")).string(), "-out", (dir / (name + ".pem")).string()});
  // The pid test comes first because waitpid on -1 would wait for any child.
  return pid > 0 && wait_exit(pid) == 0;
}

TlsServer::TlsServer(const std::string& handler, const std::filesystem::path& cert,
                     const std::filesystem::path& key, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", handler + kServeTls, cert.string(),
                                   key.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  int out = -1;
  pid_ = start(argv, &out);
  std::string line;
  char c;
  while (out >= 0 && ::read(out, &c, 1) == 1 && c != '\n') line += c;
  if (out >= 0) ::close(out);
  // A child that ended without printing leaves the line empty and port_ at 0.
  if (!line.empty()) port_ = std::stoi(line);
}

TlsServer::~TlsServer() {
  // A pid of -1 must not reach kill, where it means every process we may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    wait_exit(pid_);
  }
}

}  // namespace kavrin::testkit
