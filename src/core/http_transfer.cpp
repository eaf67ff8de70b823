// One request on a libcurl handle: the handle's set-up, its callbacks, and the outcome.
#include <curl/curl.h>
#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "core/files.hpp"
#include "core/http_transfer.hpp"
#include "core/paths.hpp"

namespace kavrin::http_detail {

namespace {

constexpr std::string_view kNoMemory = "Bellek yetmedi";

bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

// RFC 9110 token characters.
bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c >= '0' && c <= '9') continue;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') continue;
    if (std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0) continue;
    return false;
  }
  return true;
}

bool valid_header_value(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void finish_head(Transfer& t) {
  t.head_done = true;
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  t.response.status = static_cast<int>(status);
  char* url = nullptr;
  if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) {
    t.response.final_url = url;
  }
  curl_off_t length = -1;
  if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      length >= 0) {
    t.response.content_length = static_cast<std::uint64_t>(length);
  }
}

// Where a Location header leads from the URL being fetched: relative references resolved as
// libcurl does, the value's blanks trimmed. Empty when it cannot be worked out.
std::string next_url(CURL* easy, std::string_view location) {
  while (!location.empty() && (location.back() == ' ' || location.back() == '\t' ||
                               location.back() == '\r' || location.back() == '\n'))
    location.remove_suffix(1);
  while (!location.empty() && (location.front() == ' ' || location.front() == '\t'))
    location.remove_prefix(1);
  char* current = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || !current) return {};
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, current, 0) != CURLUE_OK) return {};
  const std::string loc(location);
  if (curl_url_set(u.get(), CURLUPART_URL, loc.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return {};
  char* out = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &out, 0) != CURLUE_OK || !out) return {};
  std::string result(out);
  curl_free(out);
  return result;
}

// Exceptions must not unwind through libcurl's C frames.
template <class F>
bool guarded(Transfer& t, F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    t.stopped = e.what();
  } catch (...) {
    t.stopped = "Unexpected error while receiving";
  }
  if (t.stopped.empty()) t.stopped = "Unexpected error while receiving";
  return false;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t.head_done) return n;  // trailers of a chunked body
  std::string_view line(data, n);
  if (istarts_with(line, "HTTP/")) {
    // A new response (after a 1xx or a redirect): only the final one's headers are kept.
    t.response.headers.clear();
    return n;
  }
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    const bool informational = status >= 100 && status < 200;
    const bool redirected = t.follow && status >= 300 && status < 400 &&
                            find_header(t.response.headers, "Location") != nullptr;
    if (redirected && t.request->on_redirect) {
      const bool go_on = guarded(t, [&] {
        t.stopped =
            t.request->on_redirect(next_url(t.easy, *find_header(t.response.headers, "Location")));
        return t.stopped.empty();
      });
      if (!go_on) return 0;  // stops the transfer with t.stopped
    }
    if (informational || redirected) return n;
    finish_head(t);
    if (*t.on_head) {
      const bool read_body = guarded(t, [&] { return (*t.on_head)(t.response); });
      if (!read_body) {
        if (t.stopped.empty()) t.skip_body = true;
        return 0;
      }
    }
    return n;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !t.response.headers.empty()) {
    auto& last = t.response.headers.back().value;  // obsolete line folding
    last += ' ';
    last += trim(line);
    return n;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  t.response.headers.push_back(
      {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t.head_done) finish_head(t);
  const bool go_on = guarded(t, [&] {
    if (t.sink != nullptr && *t.sink) {
      Status s = (*t.sink)(std::string_view(data, n));
      if (!s.empty()) {
        t.stopped = std::move(s);
        return false;
      }
    }
    t.received += n;
    if (t.request->on_progress) t.request->on_progress(t.received, t.response.content_length);
    return true;
  });
  return go_on ? n : 0;
}

size_t on_read(char* buffer, size_t size, size_t count, void* user) {
  auto& u = *static_cast<UploadSource*>(user);
  const size_t room = size * count;
  if (u.file != nullptr) {
    size_t got = std::fread(buffer, 1, room, u.file);
    if (got == 0 && std::ferror(u.file)) {
      u.error = os_message(errno);
      return CURL_READFUNC_ABORT;
    }
    u.pos += static_cast<curl_off_t>(got);
    return got;
  }
  size_t left = u.memory.size() - static_cast<size_t>(u.pos);
  size_t take = left < room ? left : room;
  std::memcpy(buffer, u.memory.data() + u.pos, take);
  u.pos += static_cast<curl_off_t>(take);
  return take;
}

// A 307 or 308 sends the body again from the start.
int on_seek(void* user, curl_off_t offset, int origin) {
  auto& u = *static_cast<UploadSource*>(user);
  if (origin != SEEK_SET || offset < 0 || offset > u.size) return CURL_SEEKFUNC_CANTSEEK;
  if (u.file != nullptr) {
#ifdef _WIN32
    if (_fseeki64(u.file, offset, SEEK_SET) != 0) return CURL_SEEKFUNC_FAIL;
#else
    if (fseeko(u.file, static_cast<off_t>(offset), SEEK_SET) != 0) return CURL_SEEKFUNC_FAIL;
#endif
  }
  u.pos = offset;
  return CURL_SEEKFUNC_OK;
}

// Only explicit http and https URLs: curl would otherwise guess a scheme for "example.com/x".
Status check_url(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return std::string(kNoMemory);
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
    return fmt::format("Geçersiz adres ({})", curl_url_strerror(rc));
  }
  char* scheme = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || scheme == nullptr) {
    return "Geçersiz adres: http:// ya da https:// ile başlamıyor";
  }
  std::string s = scheme;
  curl_free(scheme);
  if (s != "http" && s != "https") {
    return fmt::format("\"{}\" adresleri açılmaz: yalnızca http ve https kabul edilir", s);
  }
  return {};
}

#ifdef KAVRIN_TEST_BUILD
// The folder of the system store, kept beside a test CA file.
std::string system_ca_path() {
  std::unique_ptr<CURL, EasyDeleter> probe(curl_easy_init());
  char* path = nullptr;
  if (probe && curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &path) == CURLE_OK &&
      path != nullptr) {
    return path;
  }
  return "/etc/ssl/certs";
}
#endif

// The caller's headers and an empty "Expect:", as curl's list. A failure names the header,
// never its value: it may be a token.
Status build_header_list(EasyTransfer& x, const HttpHeaders& headers) {
  auto append = [&](const std::string& line) {
    curl_slist* head = curl_slist_append(x.header_list.get(), line.c_str());
    if (head == nullptr) return false;
    (void)x.header_list.release();  // the same list, now one longer
    x.header_list.reset(head);
    return true;
  };
  bool caller_expect = false;
  for (const auto& h : headers) {
    if (!valid_header_name(h.name)) return "İstekte geçersiz bir başlık adı var";
    if (!valid_header_value(h.value)) return fmt::format("{} başlığının değeri geçersiz", h.name);
    if (iequals(h.name, "Expect")) caller_expect = true;
    // "Name;" is curl's way of sending a header with an empty value ("Name:" would remove it).
    if (!append(h.value.empty() ? h.name + ";" : h.name + ": " + h.value))
      return std::string(kNoMemory);
  }
  // No "Expect: 100-continue": some storage servers mishandle it, and it costs a round trip.
  if (!caller_expect && !append("Expect:")) return std::string(kNoMemory);
  return {};
}

// What the request sends: its file, streamed from disk, or its body in memory.
Status open_upload(UploadSource& upload, const HttpRequest& request) {
  if (request.body_file.empty()) {
    upload.memory = request.body;
    upload.size = static_cast<curl_off_t>(request.body.size());
    return {};
  }
  upload.file = open_file(request.body_file, false);
  if (upload.file == nullptr) return path_error(errno, request.body_file);
  std::error_code ec;
  auto size = std::filesystem::file_size(request.body_file, ec);
  if (ec) return path_error(ec.message(), request.body_file);
  upload.size = static_cast<curl_off_t>(size);
  return {};
}

// http and https only, redirects included; no signals, since several threads use curl.
void set_connection(CURL* c, const HttpClientSettings& settings, const HttpRequest& request) {
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR,
                   request.redirect_protocols == "https" ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // several threads, and timeouts
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, settings.receive_buffer);
  curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

// Always verified; a test build may trust one more CA file beside the system store.
void set_tls(EasyTransfer& x, const HttpClientSettings& settings) {
  CURL* c = x.easy.get();
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
#ifdef _WIN32
  curl_easy_setopt(c, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
#ifdef KAVRIN_TEST_BUILD
  x.ca_file = utf8_of(settings.extra_ca_file);
  if (!x.ca_file.empty()) {
    x.ca_path = system_ca_path();
    curl_easy_setopt(c, CURLOPT_CAINFO, x.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, x.ca_path.c_str());
  }
#endif
}

// Redirects, the connect timeout and the low-speed limit; never a total timeout.
void set_limits(CURL* c, const HttpClientSettings& settings, const HttpRequest& request,
                bool follow) {
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, follow ? request.max_redirects : 0L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(settings.connect_timeout.count()));
  if (settings.low_speed_time.count() > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, settings.low_speed_limit);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.low_speed_time.count()));
  }
}

void set_callbacks(Transfer& t) {
  curl_easy_setopt(t.easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(t.easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, &t);
}

// The method, and the upload for those that send a body.
void set_method(Transfer& t, const HttpRequest& request) {
  CURL* c = t.easy;
  const std::string& method = request.method;
  const bool has_body = !request.body_file.empty() || !request.body.empty();
  auto stream_body = [&] {
    curl_easy_setopt(c, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(c, CURLOPT_READDATA, &t.upload);
    curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, on_seek);
    curl_easy_setopt(c, CURLOPT_SEEKDATA, &t.upload);
  };
  if (method == "GET" && !has_body) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (method == "PUT") {
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, t.upload.size);
    stream_body();
  } else if (method == "POST" || has_body) {
    // POST, or another method with a body (PATCH, …): curl's POST path, known length.
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, t.upload.size);
    stream_body();
    if (method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

}  // namespace

Result<std::unique_ptr<EasyTransfer>> prepare(const HttpClientSettings& settings,
                                              const HttpRequest& request, const BodySink& sink,
                                              const HeadCheck& on_head) {
  using R = Result<std::unique_ptr<EasyTransfer>>;
  global_init();
  if (Status bad = check_url(request.url); !bad.empty()) return R::fail(bad);
  if (!valid_header_name(request.method)) return R::fail("İstekte geçersiz bir yöntem var");
  auto x = std::make_unique<EasyTransfer>();
  if (Status bad = build_header_list(*x, request.headers); !bad.empty()) return R::fail(bad);

  x->easy.reset(curl_easy_init());
  if (!x->easy) return R::fail("Bağlantı başlatılamadı");
  CURL* c = x->easy.get();
  Transfer& t = x->t;
  t.easy = c;
  t.request = &request;
  t.sink = &sink;
  t.on_head = &on_head;
  t.follow = request.max_redirects > 0;
  if (Status bad = open_upload(t.upload, request); !bad.empty()) return R::fail(bad);

  curl_easy_setopt(c, CURLOPT_PRIVATE, x.get());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, x->errbuf);
  set_connection(c, settings, request);
  set_tls(*x, settings);
  set_limits(c, settings, request, t.follow);
  const std::string& agent = request.user_agent ? *request.user_agent : settings.user_agent;
  if (!agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, x->header_list.get());
  set_callbacks(t);
  set_method(t, request);
  return x;
}

namespace {

// libcurl ignores a Content-Length too large for its number type and then takes whatever
// arrives before the close as the whole body; the length is checked here on its own. A
// chunked body has its own framing, and some answers carry no body whatever they announce.
Status check_body_length(const Transfer& t, const HttpRequest& request) {
  if (request.method == "HEAD") return {};
  const int status = t.response.status;
  if ((status >= 100 && status < 200) || status == 204 || status == 304) return {};
  if (find_header(t.response.headers, "Transfer-Encoding") != nullptr) return {};
  std::optional<std::uint64_t> declared;
  for (const auto& h : t.response.headers) {
    if (!iequals(h.name, "Content-Length")) continue;
    // Repeated equal values ("42, 42") are allowed; anything else cannot be trusted.
    std::string_view rest = h.value;
    while (true) {
      const std::size_t comma = rest.find(',');
      std::string_view item = trim(rest.substr(0, comma));
      std::uint64_t value = 0;
      bool ok = !item.empty() && item.size() <= 19;  // 19 digits always fit in 64 bits
      for (char c : item) {
        if (c < '0' || c > '9') ok = false;
        if (ok) value = value * 10 + static_cast<std::uint64_t>(c - '0');
      }
      if (!ok || (declared && *declared != value)) {
        return "Yanıtın Content-Length başlığı okunamadı";
      }
      declared = value;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (declared && t.received != *declared) {
    return fmt::format("Yanıt eksik geldi: {} / {} bayt alındı", t.received, *declared);
  }
  return {};
}

}  // namespace

Result<HttpResponse> conclude(EasyTransfer& x, CURLcode rc) {
  using R = Result<HttpResponse>;
  Transfer& t = x.t;
  const HttpRequest& request = *t.request;
  CURL* c = x.easy.get();
  if (t.skip_body) return std::move(t.response);
  if (!t.stopped.empty()) return R::fail(std::move(t.stopped));
  if (!t.upload.error.empty()) {
    return R::fail(path_error(t.upload.error, request.body_file));
  }
  if (rc != CURLE_OK) {
    std::string text = x.errbuf[0] != '\0' ? std::string(x.errbuf) : curl_easy_strerror(rc);
    return R::fail(transfer_failure_text(rc, without_secrets(std::move(text), request, c)));
  }
  if (!t.head_done) finish_head(t);
  if (Status bad = check_body_length(t, request); !bad.empty()) return R::fail(std::move(bad));
  return std::move(t.response);
}

Result<HttpResponse> perform(const HttpClientSettings& settings, const HttpRequest& request,
                             const BodySink& sink, const HeadCheck& on_head) {
  auto x = prepare(settings, request, sink, on_head);
  if (!x) return Result<HttpResponse>::fail(x.error());
  const CURLcode rc = curl_easy_perform((*x)->easy.get());
  return conclude(**x, rc);
}

}  // namespace kavrin::http_detail
