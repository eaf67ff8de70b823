// The local service (tools/service) as a child process for the kitchen's tests: its API and
// delivery host on free loopback ports, its control endpoints, and a kitchen environment
// (private work base, Drive stand-in) pointed at it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/http.hpp"
#include "core/json.hpp"
#include "testkit/testkit.hpp"

extern char** environ;

namespace kavrin::testkit {

class LocalService {
 public:
  // With `https`, the API and the delivery host also listen over https with a throw-away CA.
  explicit LocalService(bool https = false) {
    clear_proxy_environment();
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string server = (source_dir() / "tools/service/server.mjs").string();
    const char* argv[] = {"node",
                          server.c_str(),
                          "--port",
                          "0",
                          "--cdn-port",
                          "0",
                          https ? "--https-port" : nullptr,
                          "0",
                          "--cdn-https-port",
                          "0",
                          nullptr};
    int rc = posix_spawnp(&pid_, "node", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("node could not be started");
    }
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    auto ready = parse_strict(line);
    if (!ready || !(*ready.value).contains("api")) throw std::runtime_error("service: " + line);
    api = (*ready.value)["api"].get<std::string>();
    cdn = (*ready.value)["cdn"].get<std::string>();
    if (https) {
      api_https = (*ready.value)["apiHttps"].get<std::string>();
      ca_file = (*ready.value)["caFile"].get<std::string>();
    }
  }
  ~LocalService() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  // One control or API request; the answer's body as JSON (null when it is not JSON).
  json call(const std::string& method, const std::string& path, const json& body = nullptr,
            const std::string& token = {}) const {
    HttpRequest request;
    request.method = method;
    request.url = api + path;
    if (!body.is_null()) {
      request.headers.push_back({"Content-Type", "application/json"});
      request.body = dump_compact(body);
    }
    if (!token.empty()) request.headers.push_back({"Authorization", "Bearer " + token});
    auto reply = HttpClient().fetch(request);
    if (!reply) throw std::runtime_error(reply.error());
    auto parsed = parse_strict(reply->body);
    return parsed ? *parsed.value : json(nullptr);
  }

  void fault(const json& fault) const { call("POST", "/__fake/faults", fault); }

  // The requests the service saw, as "METHOD server path" lines, control requests left out.
  std::vector<std::string> request_lines() const {
    std::vector<std::string> out;
    for (const auto& e : call("GET", "/__fake/log"))
      out.push_back(e["method"].get<std::string>() + " " + e["server"].get<std::string>() + " " +
                    e["path"].get<std::string>());
    return out;
  }

  std::string api, cdn;
  std::string api_https, ca_file;  // with https only

 private:
  pid_t pid_ = -1;
};

}  // namespace kavrin::testkit
