// The HTTP client's requests (send, fetch, download to a file), header lookup and URL origins;
// one request's libcurl handle is http_transfer.cpp's.
#include "core/http.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "core/files.hpp"
#include "core/http_transfer.hpp"

namespace kavrin {

namespace http_detail {

void global_init() {
  // A function-local static runs its initialiser once, even when several threads arrive together;
  // later calls cost almost nothing.
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)code;
}

// Works on ASCII letters alone and ignores the locale, so header names and hosts compare the same
// on every system.
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Line ends are dropped from the back only, blanks and tabs from both ends. The result is a view
// into the caller's text and must not outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

std::FILE* open_file(const std::filesystem::path& path, bool write) {
#ifdef _WIN32
  return ::_wfopen(path.c_str(), write ? L"wbN" : L"rbN");
#else
  // Without close-on-exec a child process started meanwhile would inherit the open file.
  return std::fopen(path.c_str(), write ? "wbe" : "rbe");  // e: close-on-exec
#endif
}

}  // namespace http_detail

using namespace http_detail;

const std::string* find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& h : headers) {
    // The pointer leads into `headers`, so it is valid only until that list changes or goes away.
    if (iequals(h.name, name)) return &h.value;
  }
  return nullptr;
}

// libcurl is initialised by the first request, not here: clients are made while the window
// opens, and loading the library then would delay it.
HttpClient::HttpClient(HttpClientSettings settings) : settings_(std::move(settings)) {}

Result<HttpResponse> HttpClient::send(const HttpRequest& request, const BodySink& sink) const {
  return perform(settings_, request, sink, request.on_head);
}

Result<HttpResponse> HttpClient::fetch(const HttpRequest& request, std::uint64_t limit) const {
  std::string body;
  BodySink collect = [&](std::string_view chunk) -> Status {
    // Checked before appending, so the body never grows past the limit. With a limit of 10 and 8
    // bytes held, a chunk of 2 fits and a chunk of 3 stops the transfer.
    if (body.size() + chunk.size() > limit) {
      return fmt::format("Yanıt {} bayttan büyük", limit);
    }
    body.append(chunk);
    return {};
  };
  auto r = perform(settings_, request, collect, request.on_head);
  if (r) r->body = std::move(body);
  return r;
}

Result<HttpResponse> HttpClient::download_to_file(const HttpRequest& request,
                                                  const std::filesystem::path& target) const {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file;
  Status open_error;
  // Opens the target once, on first need; later calls find the file already open. The open
  // truncates, so it must not happen before the head is accepted.
  auto open = [&]() -> bool {
    if (file) return true;
    file.reset(open_file(target, true));
    if (!file) open_error = path_error(errno, target);
    return static_cast<bool>(file);
  };
  BodySink write = [&](std::string_view chunk) -> Status {
    if (!open()) return open_error;
    if (std::fwrite(chunk.data(), 1, chunk.size(), file.get()) != chunk.size()) {
      return path_error(errno, target);
    }
    return {};
  };
  bool body_wanted = true;
  // The answer is kept because a refused head also counts as success: it tells a body left unread
  // from an empty one.
  HeadCheck check = [&](const HttpResponse& head) {
    body_wanted = !request.on_head || request.on_head(head);
    return body_wanted;
  };
  auto r = perform(settings_, request, write, check);
  // The partial file is closed by its owner on this return, with what was written left in place.
  if (!r) return r;
  if (!body_wanted) return r;
  if (!open()) return Result<HttpResponse>::fail(open_error);  // an empty body: an empty file
  // Ownership is given up so the close can be checked and is not repeated. Buffered bytes may
  // reach the disk only in fclose, so a full disk can first show here.
  std::FILE* f = file.release();
  if (std::fclose(f) != 0) {
    return Result<HttpResponse>::fail(path_error(errno, target));
  }
  return r;
}

std::optional<UrlOrigin> url_origin(std::string_view url) {
  // A URL may be examined before any request has been sent, so libcurl is initialised here too.
  global_init();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return std::nullopt;
  std::string text(url);
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(u.get(), which, &value, flags) != CURLUE_OK || value == nullptr) {
      return std::nullopt;
    }
    std::string out = value;
    // The text was allocated by libcurl and must go back through curl_free, after the copy is
    // made.
    curl_free(value);
    return out;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  // The flag fills in the scheme's port when the URL names none: an https URL without a port gives
  // 443.
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  UrlOrigin origin;
  for (char& ch : *scheme) ch = ascii_lower(ch);
  for (char& ch : *host) ch = ascii_lower(ch);
  if (*scheme != "http" && *scheme != "https") return std::nullopt;
  origin.scheme = std::move(*scheme);
  origin.host = std::move(*host);
  origin.port = std::atoi(port->c_str());
  return origin;
}

}  // namespace kavrin
