/*
 * Carries out the kitchen's exchanges with the service and the storage: download addresses, an
 * upload address, the package upload and the closing report. Requests that carry the token share
 * one helper, which checks the URL before attaching it; the package upload goes out without the
 * token. Failures come back as return values, and the run kind decides whether they are also
 * logged: the packer run logs most of them, the other run leaves them to its caller. Only an
 * accepted closing report emits the done event.
 */
#include "mutfak_engine/requests.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "core/config.hpp"
#include "core/text.hpp"
#include "mutfak_engine/log.hpp"
#include "mutfak_engine/manifest.hpp"

namespace kavrin::mutfak {
namespace {

// Service replies are small; anything past this is not one.
constexpr std::uint64_t kReplyLimit = 4ull << 20;

// Writes compact JSON on one line. With the default handler dump throws on bytes that are not
// UTF-8; this one substitutes a replacement character, so an odd file name cannot abort a request.
std::string dump_body(const sorted_json& body) {
  return body.dump(-1, ' ', false, sorted_json::error_handler_t::replace);
}

HttpHeader bearer(std::string_view token) {
  return {"Authorization", fmt::format("Bearer {}", token)};
}

const HttpHeader kJson{"Content-Type", "application/json"};

// A bearer request, refused before it is sent when the URL may not carry the token.
Result<HttpResponse> send_with_bearer(const HttpClient& client, HttpRequest request,
                                      std::string_view token) {
  // The check comes before the header is added, so a refused request never holds the token. The
  // refusal is returned like a transport failure, and callers handle both in one branch.
  if (!bearer_allowed(request.url)) {
    return Result<HttpResponse>::fail(fmt::format(
        "Belirteç yalnızca https ile gönderilir; adres reddedildi: {}", redact_url(request.url)));
  }
  request.headers.push_back(bearer(token));
  return client.fetch(request, kReplyLimit);
}

std::string without_trailing_slashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

// The reply's text in UTF-8, by the charset its content type declares.
std::string reply_text(const HttpResponse& reply) {
  std::string charset;
  if (const std::string* type = find_header(reply.headers, "Content-Type")) {
    // Lower case makes both the parameter name and the charset value compare regardless of how the
    // server wrote them. For text/html; charset="ISO-8859-1" the steps below leave iso-8859-1.
    std::string lower = lower_case(*type);
    if (auto at = lower.find("charset="); at != std::string::npos) {
      // 8 is the length of "charset=".
      charset = lower.substr(at + 8);
      charset = charset.substr(0, charset.find_first_of("; "));
      if (charset.size() >= 2 && charset.front() == '"')
        charset = charset.substr(1, charset.size() - 2);
    }
  }
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "windows-1252") {
    std::string out;
    for (unsigned char c : reply.body) {
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
      } else {
        // A byte from 0x80 up is taken as its own code point, which needs two bytes in UTF-8: 0xE7
        // becomes 0xC3 0xA7.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
    return out;
  }
  // An absent or different charset is treated as UTF-8.
  return lossy_utf8(reply.body);
}

// Replaces every `what` in `text` with `with`.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
  // The empty string is found at every position, so without this an empty token would make the
  // loop insert text without end.
  if (what.empty()) return;
  // The search resumes after the inserted text, so a replacement is never itself replaced.
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
    text.replace(at, what.size(), with);
}

bool is_loopback_host(std::string_view host) {
  return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

}  // namespace

HttpClientSettings kitchen_http_settings() {
  HttpClientSettings settings;
  settings.user_agent.clear();
  settings.receive_buffer = 256 * 1024;  // archives of gigabytes go to disk in big pieces
#ifdef KAVRIN_TEST_BUILD
  // An unset or empty variable leaves the settings as they are.
  if (const char* ca = std::getenv("KAVRIN_TEST_CA_FILE"); ca != nullptr && *ca != '\0')
    settings.extra_ca_file = ca;
#endif
  return settings;
}

// A URL without a readable origin is refused. https passes for every host, while plain http gets
// further only for a loopback host, where the kind of build decides.
bool bearer_allowed(std::string_view url) {
  auto origin = url_origin(url);
  if (!origin) return false;
  if (origin->scheme == "https") return true;
  if (origin->scheme != "http" || !is_loopback_host(origin->host)) return false;
#ifdef KAVRIN_TEST_BUILD
  return true;
#else
  // A development build talks to the local service on its own port; a release build never
  // sends a token in the clear.
  return !config::kReleaseBuild && origin->port == config::kDevServicePort;
#endif
}

// The order matters: the token is masked before the text is shortened, since a cut through the
// token would leave a piece that no longer matches.
std::string reply_excerpt(std::string_view text, std::string_view token) {
  std::string out(text);
  replace_all(out, token, "[gizli]");
  // A pre-signed URL's query is its signature: whatever URL the reply names loses its query.
  constexpr std::string_view kUrlEnd = " \t\r\n\"'<>`";
  // The second form is "://" with its slashes escaped, as JSON text may carry it.
  for (std::string_view mark : {std::string_view("://"), std::string_view(":\\/\\/")}) {
    for (std::size_t at = 0; (at = out.find(mark, at)) != std::string::npos;) {
      std::size_t end = out.find_first_of(kUrlEnd, at);
      if (end == std::string::npos) end = out.size();
      std::size_t query = out.find('?', at);
      if (query != std::string::npos && query < end) {
        out.replace(query, end - query, "?[gizli]");
        // 8 is the length of "?[gizli]". The end has to be worked out again because the
        // replacement changed the text's length, and the search goes on from there.
        end = query + 8;
      }
      at = end;
    }
  }
  // At most so many characters, never cut inside one.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character; skipping them means a cut falls only where
    // a character starts.
    if ((static_cast<unsigned char>(out[i]) & 0xC0) == 0x80) continue;
    // The count is compared before it is raised, so a text of exactly kReplyExcerptChars
    // characters stays whole and one more character brings the cut and the ellipsis.
    if (chars++ == kReplyExcerptChars) {
      out.resize(i);
      out += "…";
      break;
    }
  }
  return out;
}

// An empty list of keys still gives a valid body, {"keys":[]}.
std::string presign_request_body(const std::vector<std::string>& keys) {
  return dump_body(sorted_json{{"keys", keys}});
}

Result<PresignReply> presign_downloads(const HttpClient& client, std::string_view api_url,
                                       std::string_view api_token,
                                       const std::vector<std::string>& keys) {
  using R = Result<PresignReply>;
  HttpRequest request;
  request.method = "POST";
  request.url = fmt::format("{}/storage/presign-downloads", api_url);
  request.headers.push_back(kJson);
  request.body = presign_request_body(keys);
  auto reply = send_with_bearer(client, std::move(request), api_token);
  if (!reply) return R::fail(reply.error());
  sorted_json body = parse_lenient(reply->body);
  const std::string refused = fmt::format("Sunucunun indirme adresi yanıtı okunamadı (HTTP {})",
                                          status_text(reply->status));
  if (!body.is_object()) return R::fail(refused);
  PresignReply out;
  for (const auto& [key, value] : body.items()) {
    // One value that is not a string refuses the whole reply, so a caller never receives part of a
    // map.
    if (!value.is_string()) return R::fail(refused);
    out.emplace(key, value.get<std::string>());
  }
  return out;
}

std::string upload_url_request_body(const UploadUrlRequest& request) {
  return dump_body(sorted_json{{"contentType", request.content_type},
                               {"customKey", request.custom_key},
                               {"filename", request.filename}});
}

// Returns nothing on failure, with the reason only in the packer's log.
std::optional<UploadUrlReply> request_upload_url(const HttpClient& client, EventSink& app,
                                                 RunKind kind, std::string_view api_url,
                                                 std::string_view api_token,
                                                 std::uint32_t project_id,
                                                 const UploadUrlRequest& request) {
  const bool packer = kind == RunKind::Packer;
  HttpRequest http;
  http.method = "POST";
  http.url = fmt::format("{}/projects/{}/hotfix/upload-url", without_trailing_slashes(api_url),
                         project_id);
  if (packer) emit_kitchen_log(app, fmt::format("🔗 Sunucu URL: {}", redact_url(http.url)));
  http.headers.push_back(kJson);
  http.body = upload_url_request_body(request);
  auto reply = send_with_bearer(client, std::move(http), api_token);
  if (!reply) {
    // No reply means no status code, so the error text takes its place in the message.
    if (packer)
      emit_kitchen_log(
          app, fmt::format("❌ Upload URL sunucudan alınamadı! (Status: {})", reply.error()), true);
    return std::nullopt;
  }
  // Only the packer run stops on the status; the other run judges the reply by its body.
  if (packer && !is_success_status(reply->status)) {
    emit_kitchen_log(
        app, fmt::format("❌ Upload URL sunucudan alınamadı! (Status: {:03})", reply->status), true);
    // The reply's text is decoded first and then masked and shortened, so the log line is bounded
    // and does not repeat the token.
    emit_kitchen_log(
        app, fmt::format("Sunucu Yanıtı: {}", reply_excerpt(reply_text(*reply), api_token)), true);
    return std::nullopt;
  }
  sorted_json body = parse_lenient(reply->body);
  UploadUrlReply out;
  if (packer) {
    const sorted_json* url = member(body, "url");
    // The second name is tried only when "url" is absent; a "url" of the wrong type or an empty
    // one ends the request without a result.
    if (url == nullptr) url = member(body, "uploadUrl");
    if (url == nullptr || !url->is_string() || url->get_ref<const std::string&>().empty())
      return std::nullopt;
    out.url = url->get<std::string>();
  } else {
    if (!body.is_object()) return std::nullopt;
    // This branch may return an empty URL, which upload_package then reports as a failed upload.
    out.url = text_field(body, "url");
  }
  const sorted_json* key = member(body, "key");
  // When the reply names no key, the one that was asked for stands.
  out.key = key != nullptr && key->is_string() ? key->get<std::string>() : request.custom_key;
  return out;
}

bool upload_package(const HttpClient& client, EventSink& app, RunKind kind,
                    std::string_view upload_url, const std::filesystem::path& package) {
  const bool packer = kind == RunKind::Packer;
  HttpRequest http;
  http.method = "PUT";
  http.url = std::string(upload_url);
  http.headers.push_back({"Content-Type", "application/zip"});
  http.body_file = package;
  bool ok = false;
  // An empty URL sends nothing and counts as failure. The request goes straight to the client, so
  // no Authorization header is added here.
  if (!upload_url.empty()) {
    auto reply = client.fetch(http, kReplyLimit);
    ok = reply && is_success_status(reply->status);
  }
  if (ok)
    emit_kitchen_log(app, packer ? "✅ B2 Yüklemesi Başarılı!"
                                 : "✅ B2 Yüklemesi Başarılı! Veritabanı temizleniyor...");
  else if (packer)
    emit_kitchen_log(app, "❌ B2 Yüklemesi Başarısız!", true);
  return ok;
}

// Divides by 1024 * 1024: 1,572,864 bytes give 1.5.
double size_in_mib(std::uint64_t bytes) {
  return static_cast<double>(bytes) / 1048576.0;
}

std::string packer_callback_body(const PackerCallback& c) {
  // The explicit array call keeps the single id a list of one.
  return dump_body(sorted_json{{"affectedVersions", sorted_json::array({c.target_version_id})},
                               {"fileUrl", c.file_url},
                               {"manifest", {{"sizeMb", c.size_mb}}},
                               {"targetVersionId", c.target_version_id},
                               {"type", c.type},
                               {"versionName", c.version_name}});
}

std::string merge_callback_body(const MergeCallback& c) {
  return dump_body(sorted_json{{"fileUrl", c.file_url},
                               {"oldHotfixIds", c.old_hotfix_ids},
                               {"sizeMb", c.size_mb},
                               {"targetVersionId", c.target_version_id}});
}

// A true result means the done event has been sent. On false it has not, and for a run other than
// the packer nothing was logged either, so the caller has to report the failure.
bool report_to_callback(const HttpClient& client, EventSink& app, RunKind kind,
                        std::string_view callback_url, std::string_view api_token,
                        const std::string& body) {
  const bool packer = kind == RunKind::Packer;
  HttpRequest http;
  http.method = "POST";
  http.url = std::string(callback_url);
  http.headers.push_back(kJson);
  http.body = body;
  auto reply = send_with_bearer(client, std::move(http), api_token);
  // A refused URL, a transport failure and an unsuccessful status are all treated alike.
  if (!reply || !is_success_status(reply->status)) {
    if (packer) emit_kitchen_log(app, "⚠️ Database Finale kaydedilirken hata oluştu.", true);
    return false;
  }
  // The success line goes out before the done event, so it is already emitted when a listener
  // learns that the run has ended.
  emit_kitchen_log(app,
                   packer ? "🎉 Sistem Başarıyla Güncellendi!" : "🎉 İşlem Başarıyla Tamamlandı!");
  emit_kitchen_done(app);
  return true;
}

}  // namespace kavrin::mutfak
