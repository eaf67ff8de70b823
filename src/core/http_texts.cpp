// What a transfer says to people: reason phrases, failure texts in Turkish, and URLs and
// texts without the secrets a URL or a header carries.
#include <curl/curl.h>
#include <fmt/format.h>

#include <string>
#include <utility>

#include "core/http.hpp"
#include "core/http_transfer.hpp"

namespace kavrin {

namespace {

using http_detail::ascii_lower;

// Turns statuses, URLs and libcurl failures into text for messages. A failed transfer's detail
// first goes through without_secrets, which cuts down every URL it finds and then masks what the
// request's own URLs and headers contain. The result is then passed to transfer_failure_text,
// which puts it in brackets after a Turkish explanation. redact_url does the cutting for a single
// URL and is reused for URLs found inside longer texts.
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
    // Walks back from "://" over the scheme's characters, so the replaced range covers the whole
    // URL and not just its tail.
    size_t start = mark;
    while (start > 0 && is_scheme_char(text[start - 1])) --start;
    std::string clean = redact_url(std::string_view(text).substr(start, end - start));
    text.replace(start, end - start, clean);
    from = start + clean.size();
  }
}

void replace_all(std::string& text, std::string_view secret, std::string_view with) {
  // An empty string matches at every position, so the loop would insert replacements forever.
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
  // Everything after the first "?" or "#" is one entry; a URL that merely ends in "?" adds none.
  if (size_t q = url.find_first_of("?#"); q != std::string_view::npos && q + 1 < url.size()) {
    out.emplace_back(url.substr(q + 1));
  }
  size_t mark = url.find("://");
  if (mark != std::string_view::npos) {
    std::string_view rest = url.substr(mark + 3);
    // Stops at the first "/", "?" or "#", so an "@" in the path or query is not taken for the end
    // of the user-info.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (size_t at = authority.rfind('@'); at != std::string_view::npos && at > 0) {
      out.emplace_back(authority.substr(0, at));
    }
  }
}

}  // namespace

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

// Gives an empty view for a status that is not in the table; status_text then shows a placeholder,
// as in "299 <unknown status code>".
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
  // Without "://" there is no marked authority to look into, so just the query and fragment are
  // cut: "example.com/x?k=1" becomes "example.com/x".
  if (mark == std::string_view::npos) return std::string(url.substr(0, url.find_first_of("?#")));
  std::string_view scheme = url.substr(0, mark + 3);
  std::string_view rest = url.substr(mark + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // Uses the authority's full length, so it has to run before the user-info is removed from it
  // below.
  std::string_view path = rest.substr(authority.size());
  path = path.substr(0, path.find_first_of("?#"));
  // The last "@" ends the user-info, which may hold one itself: "a@b:c@h" leaves "h".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string out(scheme);
  out += authority;
  out += path;
  return out;
}

// Adds detail exactly as given, so the caller has to mask it first, as conclude does.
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
    // Covers the connect timeout as well as the low-speed limit, both set in set_limits.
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
    // Reached only when redirects are followed; with max_redirects at 0 a 3xx answer is an
    // ordinary response.
    case CURLE_TOO_MANY_REDIRECTS:
      meaning = "Çok fazla yönlendirme";
      break;
    // check_url already refuses other schemes in the request's own URL, so this mainly concerns a
    // redirect to a protocol that is not allowed, such as http when redirect_protocols is "https".
    case CURLE_UNSUPPORTED_PROTOCOL:
      meaning = "Bu adres türü desteklenmiyor";
      break;
    case CURLE_URL_MALFORMAT:
      meaning = "Geçersiz adres";
      break;
    case CURLE_READ_ERROR:
      meaning = "Gönderilecek veri okunamadı";
      break;
    // A header or body callback that returns 0 also ends with this code, but conclude looks at
    // skip_body and t.stopped first, so a deliberate stop keeps its own outcome.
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

std::string http_detail::without_secrets(std::string text, const HttpRequest& request, CURL* easy) {
  std::vector<std::string> secrets;
  add_url_secrets(request.url, secrets);
  char* current = nullptr;
  // After redirects this differs from request.url and can carry its own query. The handle must
  // still be alive here, and it owns the returned string.
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current) == CURLE_OK && current) {
    add_url_secrets(current, secrets);
  }
  char* next = nullptr;
  // The target of a redirect that was not followed, which the effective URL does not include.
  if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next) {
    add_url_secrets(next, secrets);
  }
  for (const auto& h : request.headers) {
    // Very short values would damage ordinary text: masking "1" would turn "port 8011" into "port
    // 80******".
    if (h.value.size() >= 4) secrets.push_back(h.value);
  }
  // This pass shortens any URL, even one unrelated to the request. The loop after it masks pieces
  // quoted without "://", and also a request URL that had nothing to cut, which becomes "***" as a
  // whole.
  text = strip_urls_in(std::move(text));
  for (const auto& s : secrets) replace_all(text, s, "***");
  return text;
}

}  // namespace kavrin
