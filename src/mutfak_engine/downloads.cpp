#include "mutfak_engine/downloads.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "core/config.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/zip.hpp"
#include "mutfak_engine/log.hpp"
#include "mutfak_engine/requests.hpp"

namespace kavrin::mutfak {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDriveHost = "https://www.googleapis.com";

// A GET whose body is read only after a 2xx head; `status` tells what came.
Result<HttpResponse> get_if_success(const HttpClient& client, HttpRequest request,
                                    const fs::path& target) {
  request.on_head = [](const HttpResponse& head) { return is_success_status(head.status); };
  return client.download_to_file(request, target);
}

// `key` names the archive in a failure: the user knows the storage key, not our file name.
Status extract_archive(PackerRun& run, const fs::path& archive, const std::string& key) {
  ZipExtractOptions options;
  // The input folder is deleted with the run: written straight, with no fsync per file.
  options.how = ZipWrite::Direct;
  options.on_file = [&](const ZipEntry& entry) {
    emit_kitchen_log(run.app, fmt::format("  ↪ Ayıklandı: {}", entry.name));
  };
  return extract_zip(archive, run.input_folder, key, options);
}

std::string access_token(PackerRun& run) {
  const sorted_json& auth = *run.view.auth_config;
  HttpRequest request;
  request.method = "POST";
  request.url = text_field(auth, "refreshTokenUrl");
  if (!bearer_allowed(request.url)) return {};
  request.headers.push_back(
      {"Authorization", fmt::format("Bearer {}", text_field(auth, "refreshTokenAuthToken"))});
  auto reply = run.client->fetch(request, 1 << 20);
  if (!reply) return {};
  return text_field(parse_lenient(reply->body), "accessToken");
}

// The take's file appears only once it arrived whole.
Status download_take(PackerRun& run, const std::string& url, const std::string& token,
                     const fs::path& target) {
  const fs::path part =
      target.parent_path() / path_from_utf8(".kavrin-part-" + utf8_of(target.filename()));
  HttpRequest request;
  request.url = url;
  if (!bearer_allowed(url)) return "Drive adresi https değil";
  request.headers.push_back({"Authorization", fmt::format("Bearer {}", token)});
  auto reply = get_if_success(*run.client, std::move(request), part);
  std::error_code ec;
  if (!reply) {
    fs::remove(part, ec);
    return reply.error();
  }
  if (!is_success_status(reply->status)) {
    fs::remove(part, ec);
    return fmt::format("Drive indirmesi başarısız: {}", status_text(reply->status));
  }
  if (!fs::exists(part, ec)) std::ofstream(part, std::ios::binary);  // an empty take is a take
  fs::rename(part, target, ec);
  if (ec) {
    fs::remove(part, ec);
    return file_failure_text(ec, target);
  }
  return {};
}

}  // namespace

std::string drive_files_base() {
#ifdef KAVRIN_TEST_BUILD
  if (const char* base = std::getenv("KAVRIN_TEST_DRIVE_URL"); base != nullptr && *base != '\0')
    return base;
#endif
  // A development build has no Google account behind it: the local service stands in.
  if constexpr (!config::kReleaseBuild) return config::kServiceSiteUrl;
  return std::string(kDriveHost);
}

bool is_valid_drive_id(std::string_view file_id) {
  return !file_id.empty() && std::all_of(file_id.begin(), file_id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

std::string drive_media_url(std::string_view base, std::string_view file_id) {
  std::string segment;
  for (unsigned char c : file_id) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
        c == '-' || c == '.' || c == '~')
      segment.push_back(static_cast<char>(c));
    else
      segment += fmt::format("%{:02X}", c);
  }
  while (base.ends_with('/')) base.remove_suffix(1);
  return fmt::format("{}/drive/v3/files/{}?alt=media", base, segment);
}

std::string master_archive_file_name(std::string_view storage_key) {
  std::string name(storage_key);
  for (char& c : name)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  for (std::size_t at; (at = name.find("..")) != std::string::npos;) name.replace(at, 2, "__");
  // "a/b.zip" is kept as "master_a_b.zip": the key's own extension is not doubled.
  if (name.ends_with(".zip")) name.resize(name.size() - 4);
  return fmt::format("master_{}.zip", name);
}

Status download_master_archives(PackerRun& run) {
  const auto& keys = run.scan.master_archive_keys;
  if (keys.empty()) return {};
  emit_kitchen_log(run.app, "⏳ B2 Master Zipleri indiriliyor...");
  auto reply = presign_downloads(*run.client, run.job.api_url, run.job.api_token, keys);
  if (!reply) return fmt::format("Master ZIP indirme adresleri alınamadı: {}", reply.error());
  // Every key asked for must have come back before anything is fetched.
  std::vector<std::pair<std::string, std::string>> order;
  for (const auto& key : keys) {
    auto at = reply->find(key);
    if (at == reply->end()) return fmt::format("Master ZIP için indirme adresi gelmedi: {}", key);
    order.emplace_back(key, at->second);
  }
  for (const auto& [key, url] : *reply)  // members not asked for, in key order
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) order.emplace_back(key, url);

  for (const auto& [key, url] : order) {
    emit_kitchen_log(run.app, fmt::format("İndiriliyor: {}", key));
    const fs::path archive = run.run_folder / master_archive_file_name(key);
    std::error_code ec;
    fs::remove(archive, ec);
    HttpRequest request;
    request.url = url;  // exactly as the service signed it
    auto got = get_if_success(*run.client, std::move(request), archive);
    if (!got) return got.error();
    if (!is_success_status(got->status))
      return fmt::format("Master ZIP indirilemedi (HTTP {}): {}", status_text(got->status), key);
    Status extracted = extract_archive(run, archive, key);
    fs::remove(archive, ec);
    if (!extracted.empty()) return extracted;
  }
  return {};
}

void download_drive_dubs(PackerRun& run) {
  if (run.scan.dub_takes.empty()) return;
  emit_kitchen_log(run.app, "⏳ Google Drive dublaj sesleri indiriliyor...");
  const std::string token = access_token(run);
  if (token.empty()) {
    emit_kitchen_log(run.app, "⚠️ Google Drive Access Token alınamadı. Sesler atlanabilir.",
                     true);
    return;
  }
  const std::string base = drive_files_base();
  for (const auto& [id, path] : run.scan.dub_takes.entries()) {
    emit_kitchen_log(run.app, fmt::format("  ↪ Drive'dan çekiliyor: {}", path));
    auto target = safe_join(run.input_folder, path);
    if (!target) continue;
    if (!is_valid_drive_id(id)) {
      emit_kitchen_log(
          run.app,
          fmt::format("  ⚠️ Geçersiz Google Drive dosya kimliği, atlanıyor: {}", path));
      continue;
    }
    std::error_code ec;
    make_folder_with_parents(target->parent_path(), ec);
    if (Status err = download_take(run, drive_media_url(base, id), token, *target); !err.empty())
      // A take that did not come is missing from the package: a failure, not a remark.
      emit_kitchen_log(
          run.app, fmt::format("  ⚠️ Drive dosyası indirilemedi ({}): {}", err, path), true);
  }
}

Status download_ingestion_manifest(PackerRun& run) {
  run.ingestion_groups.clear();
  const std::string& key = run.view.ingestion_manifest_key;
  if (key.empty()) return {};
  emit_kitchen_log(run.app, fmt::format("⏳ Ingestion Manifest indiriliyor: {}", key));
  auto reply = presign_downloads(*run.client, run.job.api_url, run.job.api_token, {key});
  if (!reply) return {};
  auto at = reply->find(key);
  if (at == reply->end()) return {};
  HttpRequest request;
  request.url = at->second;
  auto got = run.client->fetch(request, 64ull << 20);
  if (!got) return {};
  std::string refusal;
  sorted_json document = parse_job_json(got->body, "Ingestion Manifest", refusal);
  got->body = std::string();
  // Read without its rules, every text would be packed untranslated: that ends the run.
  if (!refusal.empty()) return refusal;
  sorted_json* groups = document.is_array() ? &document : nullptr;
  if (document.is_object())
    if (auto it = document.find("rules"); it != document.end()) groups = &*it;
  // Moved, not copied: the document is as large as the service made it.
  if (groups != nullptr && groups->is_array())
    run.ingestion_groups = std::move(groups->get_ref<sorted_json::array_t&>());
  return {};
}

}  // namespace kavrin::mutfak
