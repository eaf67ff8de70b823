// One request on a libcurl handle, shared by HttpClient (http.cpp) and HttpMulti
// (http_multi.cpp): the handle's set-up and outcome live in http_transfer.cpp, the texts a
// failure shows in http_texts.cpp.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.hpp"

namespace kavrin::http_detail {

// Once per process and never cleaned up: jobs may still be running when main returns.
void global_init();

char ascii_lower(char c);
bool iequals(std::string_view a, std::string_view b);
std::string_view trim(std::string_view s);

// Opened close-on-exec, for reading or for writing from the start.
std::FILE* open_file(const std::filesystem::path& path, bool write);

// A failure text without what the request's URLs and headers carry, in whatever form curl
// quotes them.
std::string without_secrets(std::string text, const HttpRequest& request, CURL* easy);

using HeadCheck = std::function<bool(const HttpResponse& head)>;

struct UploadSource {
  std::string_view memory;
  std::FILE* file = nullptr;
  curl_off_t size = 0;
  curl_off_t pos = 0;
  std::string error;

  ~UploadSource() {
    if (file != nullptr) std::fclose(file);
  }
};

struct Transfer {
  CURL* easy = nullptr;
  const HttpRequest* request = nullptr;
  const HeadCheck* on_head = nullptr;
  const BodySink* sink = nullptr;
  bool follow = false;
  HttpResponse response;
  bool head_done = false;
  bool skip_body = false;
  Status stopped;  // why a callback stopped the transfer
  std::uint64_t received = 0;
  UploadSource upload;
};

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// One request's libcurl handle and everything the handle points into. The error buffer and
// the header list are declared before the handle, so the handle goes first.
struct EasyTransfer {
  char errbuf[CURL_ERROR_SIZE] = {};
  Transfer t;
  std::unique_ptr<curl_slist, ListDeleter> header_list;
  std::string ca_file;
  std::string ca_path;
  std::unique_ptr<CURL, EasyDeleter> easy;
};

// Builds the handle for one request: URL and header checks, protocol restriction, TLS
// verification, timeouts and callbacks. `request`, `sink` and `on_head` must outlive it.
Result<std::unique_ptr<EasyTransfer>> prepare(const HttpClientSettings& settings,
                                              const HttpRequest& request, const BodySink& sink,
                                              const HeadCheck& on_head);

// The outcome of a transfer libcurl has finished with `rc`.
Result<HttpResponse> conclude(EasyTransfer& x, CURLcode rc);

// prepare, one blocking transfer, conclude.
Result<HttpResponse> perform(const HttpClientSettings& settings, const HttpRequest& request,
                             const BodySink& sink, const HeadCheck& on_head);

}  // namespace kavrin::http_detail
