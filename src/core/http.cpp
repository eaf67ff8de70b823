#include "core/http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <system_error>
#include <utility>

#include "core/files.hpp"

namespace kavrin {
namespace {

// Once per process and never cleaned up: jobs may still be running when main returns.
void global_init() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)code;
}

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

bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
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

bool is_scheme_char(char c) {
  return (c >= '0' && c <= '9') || (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z') || c == '+' ||
         c == '-' || c == '.';
}

// Cuts user-info, query and fragment out of every URL that appears in a text.
std::string strip_urls_in(std::string text) {
  size_t from = 0;
  while (true) {
    size_t mark = text.find("://", from);
    if (mark == std::string::npos) return text;
    size_t end = text.find_first_of(" \t\r\n'\"<>()", mark);
    if (end == std::string::npos) end = text.size();
    size_t start = mark;
    while (start > 0 && is_scheme_char(text[start - 1])) --start;
    std::string clean = redact_url(std::string_view(text).substr(start, end - start));
    text.replace(start, end - start, clean);
    from = start + clean.size();
  }
}

void replace_all(std::string& text, std::string_view secret, std::string_view with) {
  if (secret.empty()) return;
  for (size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + with.size())) {
    text.replace(at, secret.size(), with);
  }
}

// The query, fragment and user-info of a URL: the parts a message must never show.
void add_url_secrets(std::string_view url, std::vector<std::string>& out) {
  if (url.empty()) return;
  out.emplace_back(url);
  if (size_t q = url.find_first_of("?#"); q != std::string_view::npos && q + 1 < url.size()) {
    out.emplace_back(url.substr(q + 1));
  }
  size_t mark = url.find("://");
  if (mark != std::string_view::npos) {
    std::string_view rest = url.substr(mark + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (size_t at = authority.rfind('@'); at != std::string_view::npos && at > 0) {
      out.emplace_back(authority.substr(0, at));
    }
  }
}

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

std::FILE* open_file(const std::filesystem::path& path, bool write) {
#ifdef _WIN32
  return ::_wfopen(path.c_str(), write ? L"wbN" : L"rbN");
#else
  return std::fopen(path.c_str(), write ? "wbe" : "rbe");  // e: close-on-exec
#endif
}

using HeadCheck = std::function<bool(const HttpResponse& head)>;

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

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Only explicit http and https URLs: curl would otherwise guess a scheme for "example.com/x".
Status check_url(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return "Out of memory";
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
    return fmt::format("Invalid URL: {}", curl_url_strerror(rc));
  }
  char* scheme = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || scheme == nullptr) {
    return "Invalid URL: no scheme";
  }
  std::string s = scheme;
  curl_free(scheme);
  if (s != "http" && s != "https") {
    return fmt::format("Protocol \"{}\" is not allowed: only http and https are", s);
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

}  // namespace

const std::string* find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (iequals(h.name, name)) return &h.value;
  }
  return nullptr;
}

// Our own table: libcurl has no reason phrases.
constexpr std::pair<int, std::string_view> kReasonPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

std::string_view reason_phrase(int status) {
  for (const auto& [code, phrase] : kReasonPhrases) {
    if (code == status) return phrase;
  }
  return {};
}

std::string status_text(int status) {
  std::string_view phrase = reason_phrase(status);
  return fmt::format("{} {}", status, phrase.empty() ? "<unknown status code>" : phrase);
}

std::string redact_url(std::string_view url) {
  size_t mark = url.find("://");
  if (mark == std::string_view::npos) return std::string(url.substr(0, url.find_first_of("?#")));
  std::string_view scheme = url.substr(0, mark + 3);
  std::string_view rest = url.substr(mark + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  std::string_view path = rest.substr(authority.size());
  path = path.substr(0, path.find_first_of("?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string out(scheme);
  out += authority;
  out += path;
  return out;
}

HttpClient::HttpClient(HttpClientSettings settings) : settings_(std::move(settings)) {
  global_init();
}

namespace {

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
                                              const HeadCheck& on_head) {
  using R = Result<std::unique_ptr<EasyTransfer>>;
  global_init();

  if (Status bad = check_url(request.url); !bad.empty()) return R::fail(bad);
  const std::string& method = request.method;
  if (!valid_header_name(method)) return R::fail("Invalid request method");

  auto x = std::make_unique<EasyTransfer>();
  auto append = [&](const std::string& line) {
    curl_slist* head = curl_slist_append(x->header_list.get(), line.c_str());
    if (head == nullptr) return false;
    (void)x->header_list.release();  // the same list, now one longer
    x->header_list.reset(head);
    return true;
  };
  bool caller_expect = false;
  for (const auto& h : request.headers) {
    if (!valid_header_name(h.name)) return R::fail("Invalid header name");
    // The value itself never goes into a message: it may be a token.
    if (!valid_header_value(h.value)) {
      return R::fail(fmt::format("Invalid value of header {}", h.name));
    }
    if (iequals(h.name, "Expect")) caller_expect = true;
    // "Name;" is curl's way of sending a header with an empty value ("Name:" would remove it).
    if (!append(h.value.empty() ? h.name + ";" : h.name + ": " + h.value)) {
      return R::fail("Out of memory");
    }
  }
  // No "Expect: 100-continue": some storage servers mishandle it, and it costs a round trip.
  if (!caller_expect && !append("Expect:")) return R::fail("Out of memory");

  x->easy.reset(curl_easy_init());
  if (!x->easy) return R::fail("Could not start an HTTP transfer");
  CURL* c = x->easy.get();
  Transfer& t = x->t;
  t.easy = c;
  t.request = &request;
  t.sink = &sink;
  t.on_head = &on_head;
  t.follow = request.max_redirects > 0;

  const bool has_file = !request.body_file.empty();
  if (has_file) {
    t.upload.file = open_file(request.body_file, false);
    if (t.upload.file == nullptr) {
      return R::fail(path_error(errno, request.body_file));
    }
    std::error_code ec;
    auto size = std::filesystem::file_size(request.body_file, ec);
    if (ec) return R::fail(path_error(ec.message(), request.body_file));
    t.upload.size = static_cast<curl_off_t>(size);
  } else {
    t.upload.memory = request.body;
    t.upload.size = static_cast<curl_off_t>(request.body.size());
  }

  curl_easy_setopt(c, CURLOPT_PRIVATE, x.get());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, x->errbuf);
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR,
                   request.redirect_protocols == "https" ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // several threads, and timeouts
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, settings.receive_buffer);
  curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
#ifdef _WIN32
  curl_easy_setopt(c, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
#ifdef KAVRIN_TEST_BUILD
  x->ca_file = settings.extra_ca_file.string();
  if (!x->ca_file.empty()) {
    x->ca_path = system_ca_path();
    curl_easy_setopt(c, CURLOPT_CAINFO, x->ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, x->ca_path.c_str());
  }
#endif

  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, t.follow ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, t.follow ? request.max_redirects : 0L);

  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(settings.connect_timeout.count()));
  if (settings.low_speed_time.count() > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, settings.low_speed_limit);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.low_speed_time.count()));
  }

  const std::string& agent = request.user_agent ? *request.user_agent : settings.user_agent;
  if (!agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, x->header_list.get());

  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  const bool has_body = has_file || !request.body.empty();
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
  return x;
}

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
        return "The response's Content-Length cannot be read";
      }
      declared = value;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (declared && t.received != *declared) {
    return fmt::format("The body ended after {} of {} bytes", t.received, *declared);
  }
  return {};
}

// The outcome of a transfer libcurl has finished with `rc`.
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
    // Never show what a URL or a header may carry, in whatever form curl quotes it.
    std::vector<std::string> secrets;
    add_url_secrets(request.url, secrets);
    char* current = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &current) == CURLE_OK && current) {
      add_url_secrets(current, secrets);
    }
    char* next = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next) {
      add_url_secrets(next, secrets);
    }
    for (const auto& h : request.headers) {
      if (h.value.size() >= 4) secrets.push_back(h.value);
    }
    text = strip_urls_in(std::move(text));
    for (const auto& s : secrets) replace_all(text, s, "***");
    return R::fail(transfer_failure_text(rc, text));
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

}  // namespace

std::string transfer_failure_text(int curl_code, std::string_view detail) {
  std::string_view meaning;
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_COULDNT_CONNECT:
      meaning = "Sunucuya bağlanılamadı";
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
      meaning = "Sunucu adresi bulunamadı";
      break;
    case CURLE_COULDNT_RESOLVE_PROXY:
      meaning = "Vekil sunucunun adresi bulunamadı";
      break;
    case CURLE_OPERATION_TIMEDOUT:
      meaning = "Bağlantı zaman aşımına uğradı";
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      meaning = "Sunucunun güvenlik sertifikası doğrulanamadı";
      break;
    case CURLE_SSL_CONNECT_ERROR:
      meaning = "Güvenli bağlantı kurulamadı";
      break;
    case CURLE_GOT_NOTHING:
      meaning = "Sunucu yanıt vermedi";
      break;
    case CURLE_SEND_ERROR:
      meaning = "Veri gönderilemedi";
      break;
    case CURLE_RECV_ERROR:
      meaning = "Yanıt alınamadı";
      break;
    case CURLE_PARTIAL_FILE:
      meaning = "Yanıt eksik geldi";
      break;
    case CURLE_TOO_MANY_REDIRECTS:
      meaning = "Çok fazla yönlendirme";
      break;
    case CURLE_UNSUPPORTED_PROTOCOL:
      meaning = "Bu adres türü desteklenmiyor";
      break;
    case CURLE_URL_MALFORMAT:
      meaning = "Geçersiz adres";
      break;
    case CURLE_READ_ERROR:
      meaning = "Gönderilecek veri okunamadı";
      break;
    case CURLE_WRITE_ERROR:
      meaning = "Gelen veri kaydedilemedi";
      break;
    case CURLE_BAD_CONTENT_ENCODING:
      meaning = "Yanıtın sıkıştırması çözülemedi";
      break;
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_WEIRD_SERVER_REPLY:
      meaning = "Sunucunun yanıtı okunamadı";
      break;
    default:
      meaning = "Ağ isteği başarısız oldu";
      break;
  }
  if (detail.empty()) return std::string(meaning);
  return fmt::format("{} ({})", meaning, detail);
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request, const BodySink& sink) const {
  return perform(settings_, request, sink, request.on_head);
}

Result<HttpResponse> HttpClient::fetch(const HttpRequest& request, std::uint64_t limit) const {
  std::string body;
  BodySink collect = [&](std::string_view chunk) -> Status {
    if (body.size() + chunk.size() > limit) {
      return fmt::format("The response body is larger than {} bytes", limit);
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
  HeadCheck check = [&](const HttpResponse& head) {
    body_wanted = !request.on_head || request.on_head(head);
    return body_wanted;
  };
  auto r = perform(settings_, request, write, check);
  if (!r) return r;
  if (!body_wanted) return r;
  if (!open()) return Result<HttpResponse>::fail(open_error);  // an empty body: an empty file
  std::FILE* f = file.release();
  if (std::fclose(f) != 0) {
    return Result<HttpResponse>::fail(path_error(errno, target));
  }
  return r;
}

// ---- several transfers on one thread ----

struct HttpMulti::Node {
  HttpRequest request;
  BodySink sink;
  Done done;
  std::unique_ptr<EasyTransfer> easy;
  Result<HttpResponse> outcome = Result<HttpResponse>::fail({});
};

HttpMulti::HttpMulti(const HttpClient& client, std::size_t max_in_flight)
    : settings_(client.settings()), max_in_flight_(max_in_flight) {
  global_init();
  multi_ = curl_multi_init();
}

HttpMulti::~HttpMulti() {
  auto* m = static_cast<CURLM*>(multi_);
  for (auto& node : running_) {
    if (m != nullptr && node->easy) curl_multi_remove_handle(m, node->easy->easy.get());
  }
  running_.clear();
  if (m != nullptr) curl_multi_cleanup(m);
}

void HttpMulti::add(HttpRequest request, BodySink sink, Done done) {
  auto node = std::make_unique<Node>();
  node->request = std::move(request);
  node->sink = std::move(sink);
  node->done = std::move(done);
  queued_.push_back(std::move(node));
}

std::size_t HttpMulti::active() const {
  return queued_.size() + running_.size() + ended_.size();
}

void HttpMulti::wakeup() {
  if (multi_ != nullptr) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void HttpMulti::start_queued() {
  auto* m = static_cast<CURLM*>(multi_);
  while (!queued_.empty() && (max_in_flight_ == 0 || running_.size() < max_in_flight_)) {
    std::unique_ptr<Node> node = std::move(queued_.front());
    queued_.pop_front();
    Status refused;
    if (m == nullptr) {
      refused = "Could not start an HTTP transfer";
    } else if (auto x = prepare(settings_, node->request, node->sink, node->request.on_head); !x) {
      refused = x.error();
    } else {
      node->easy = std::move(*x);
      if (curl_multi_add_handle(m, node->easy->easy.get()) != CURLM_OK) {
        refused = "Could not start an HTTP transfer";
        node->easy.reset();
      }
    }
    if (!refused.empty()) {
      // Handed over with the transfers that end in this step, never from inside add().
      node->outcome = Result<HttpResponse>::fail(std::move(refused));
      ended_.push_back(std::move(node));
      continue;
    }
    running_.push_back(std::move(node));
  }
}

void HttpMulti::collect_ended() {
  auto* m = static_cast<CURLM*>(multi_);
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    const CURLcode rc = msg->data.result;
    auto it = std::find_if(running_.begin(), running_.end(),
                           [&](const auto& n) { return n->easy && n->easy->easy.get() == easy; });
    if (it == running_.end()) continue;
    std::unique_ptr<Node> node = std::move(*it);
    running_.erase(it);
    curl_multi_remove_handle(m, easy);
    node->outcome = conclude(*node->easy, rc);
    node->easy.reset();  // the connection goes back to the pool at once
    ended_.push_back(std::move(node));
  }
}

void HttpMulti::step(std::chrono::milliseconds max_wait) {
  auto* m = static_cast<CURLM*>(multi_);
  start_queued();
  if (m != nullptr && !running_.empty()) {
    int still = 0;
    curl_multi_perform(m, &still);
    collect_ended();
    if (ended_.empty()) {
      int wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, max_wait.count()));
      curl_multi_poll(m, nullptr, 0, wait, nullptr);
      curl_multi_perform(m, &still);
      collect_ended();
    }
  } else if (m != nullptr && ended_.empty()) {
    // Nothing to drive: wait for a wakeup (work handed in from another thread) or the time.
    int wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, max_wait.count()));
    curl_multi_poll(m, nullptr, 0, wait, nullptr);
  }
  // Callbacks may add transfers; those start on the next step.
  std::deque<std::unique_ptr<Node>> ended;
  ended.swap(ended_);
  for (auto& node : ended) {
    if (node->done) node->done(std::move(node->outcome));
  }
  start_queued();
}

void HttpMulti::run() {
  while (active() > 0) step(std::chrono::milliseconds(1000));
}

std::optional<UrlOrigin> url_origin(std::string_view url) {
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
    curl_free(value);
    return out;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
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
