// Local files by URL for media elements. WebKitGTK's media player loads only http(s) and blob
// URLs, never a custom scheme, so the same answers as the asset scheme (the folder scope, byte
// ranges) are also given by a small HTTP server on 127.0.0.1: "http://127.0.0.1:PORT/TOKEN/"
// followed by the percent-encoded path. TOKEN is a fresh secret of the run that only our page
// is told; without it every request is refused, whoever connects.
#pragma once

#include <memory>
#include <string>

#include "platform/folder_scope.hpp"

namespace kavrin::platform {

class LocalFileServer {
 public:
  // Listens on an ephemeral loopback port and serves from a thread of its own. `scope` must
  // outlive the server; `app_origin` may read answers from script (CORS).
  LocalFileServer(const FolderScope& scope, std::string app_origin);
  ~LocalFileServer();
  LocalFileServer(const LocalFileServer&) = delete;
  LocalFileServer& operator=(const LocalFileServer&) = delete;

  // "http://127.0.0.1:PORT/TOKEN/", or empty when the server could not start.
  const std::string& base() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kavrin::platform
