/*
 * Turns a merge job into one published archive. The manifest is checked first, then the hotfix
 * archives are fetched one at a time and extracted into one shared output folder, so list order
 * decides which copy of a repeated path stays. That folder is sealed, uploaded and reported, each
 * step using what the one before produced. The first failure returns its text, and a guard object
 * clears the working folder on the way out.
 */
#include "mutfak_engine/hotfix.hpp"

#include <limits>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/zip.hpp"
#include "mutfak_engine/log.hpp"
#include "mutfak_engine/requests.hpp"
#include "mutfak_engine/seal.hpp"

namespace kavrin::mutfak {
namespace fs = std::filesystem;

namespace {

// Appended only to failures that come before the upload is tried; later failure texts describe
// their own state.
constexpr std::string_view kNothingUploaded = "Birleştirme durduruldu, hiçbir şey yüklenmedi.";

// Removes the merge folder however the merge ends.
struct FolderRemoval {
  fs::path folder;
  // Runs on each return after the guard is created, so the early returns in the merge need no
  // cleanup of their own. An empty path removes nothing.
  ~FolderRemoval() {
    if (!folder.empty()) remove_job_folder(folder);
  }
};

// Position i (from 0) of n: the hotfix's archive in the output folder, or why it could not be.
Status apply_hotfix(const HttpClient& client, const MergeJob& job, const fs::path& folder,
                    const fs::path& output, std::size_t i, const std::string& key) {
  // One key per request: the URL is fetched just before its download, and a failure belongs to
  // exactly one hotfix.
  auto presigned = presign_downloads(client, job.api_url, job.api_token, {key});
  if (!presigned) return presigned.error();
  auto url = presigned->find(key);
  if (url == presigned->end()) return "Depolama bu hotfix için indirme adresi vermedi";

  const fs::path temp = folder / fmt::format("temp_{}.zip", i);
  HttpRequest request;
  request.url = url->second;
  // Stops the body of an error answer from being saved as an archive. The reply still arrives with
  // its status, so the status is tested again below.
  request.on_head = [](const HttpResponse& head) { return is_success_status(head.status); };
  auto reply = client.download_to_file(request, temp);
  if (!reply) return reply.error();
  if (!is_success_status(reply->status))
    return fmt::format("Depolama yanıtı HTTP {}", status_text(reply->status));
  // The merge folder is deleted with the job: written straight, with no fsync per file.
  ZipExtractOptions options;
  options.how = ZipWrite::Direct;
  // The result is held until the downloaded archive is deleted, so that file goes whether
  // extraction worked or not. The key is passed to name the archive in failures.
  Status err = extract_zip(temp, output, key, options);
  std::error_code ec;
  fs::remove(temp, ec);
  return err;
}

}  // namespace

// Positions match the list: ids 7, absent, 9 give 7, 0, 9. A value that is not an array gives an
// empty list.
std::vector<std::int64_t> collect_hotfix_ids(const sorted_json& hotfixes) {
  std::vector<std::int64_t> ids;
  if (!hotfixes.is_array()) return ids;
  for (const sorted_json& hotfix : hotfixes) ids.push_back(integer_field(hotfix, "id").value_or(0));
  return ids;
}

Status run_hotfix_merge(AppHandle& app, const MergeJob& job) {
  const sorted_json* hotfixes = member(job.manifest, "hotfixesToMerge");
  // The manifest checks come before any folder is touched, so a malformed job ends with the disk
  // unchanged.
  if (hotfixes == nullptr || !hotfixes->is_array())
    return fmt::format("Birleştirme manifestosunda hotfixesToMerge listesi yok. {}",
                       kNothingUploaded);
  std::string slug = "mod";
  if (const sorted_json* project = member(job.manifest, "project"))
    slug = text_field(*project, "slug", "mod");
  // The callback address is read from here only after the upload, but its holder is required now,
  // before any download is spent.
  const sorted_json* auth = member(job.manifest, "authConfig");
  if (auth == nullptr || !auth->is_object())
    return fmt::format("Birleştirme manifestosunda authConfig eksik. {}", kNothingUploaded);

  auto folder = run_folder_for(RunKind::Merge, job.target_version_id);
  if (!folder) return folder.error();
  clear_job_folder(*folder);  // an earlier run's leftovers
  std::error_code ec;
  // Created before the first step that can fail inside the folder; a return above this line leaves
  // no guard to run.
  FolderRemoval removal{*folder};
  const fs::path output = *folder / "output";
  make_folder_with_parents(output, ec);
  if (ec) return file_failure_text(ec, output);

  HttpClient client(kitchen_http_settings());
  const std::size_t n = hotfixes->size();
  // The index starts at 0 for the temporary file and at 1 for the user: the first of three is
  // temp_0.zip and is shown as [1/3].
  for (std::size_t i = 0; i < n; ++i) {
    const std::string key = text_field((*hotfixes)[i], "fileUrl");
    emit_kitchen_log(app, fmt::format("⏳ [{}/{}] Hotfix indiriliyor: {}", i + 1, n, key));
    if (Status err = apply_hotfix(client, job, *folder, output, i, key); !err.empty())
      return fmt::format("Hotfix [{}/{}] alınamadı ({}): {}. {}", i + 1, n, key, err,
                         kNothingUploaded);
  }

  emit_kitchen_log(app, "📦 Tüm yamalar birleştirildi, yeni arşiv mühürleniyor...");
  // Read once so that both names carry the same number: slug "mod" at second 1000 gives
  // mod_MERGED_FIX_1000.zip and packages/mod/MERGED_FIX_1000.zip.
  const std::int64_t seconds = unix_seconds_now();
  const std::string name = fmt::format("{}_MERGED_FIX_{}.zip", slug, seconds);
  const std::string storage_key = fmt::format("packages/{}/MERGED_FIX_{}.zip", slug, seconds);
  const fs::path archive = local_package_path(*folder, name);
  PackageArchiveOptions options;
  options.modified = zip_dos_time(unix_seconds_now());
  if (Status err = write_package_archive(output, archive, options); !err.empty())
    return fmt::format("Zip hatası: {}. {}", err, kNothingUploaded);
  // Measured on the sealed archive; the same figure goes to the log line and to the callback.
  const std::uintmax_t size = fs::file_size(archive, ec);
  if (ec)
    return fmt::format("Zip hatası: {}. {}", file_failure_text(ec, archive), kNothingUploaded);
  const double size_mb = size_in_mib(size);
  emit_kitchen_log(app,
                   fmt::format("✓ Birleşik ZIP Hazır ({:.2f} MB). B2'ye yükleniyor...", size_mb));

  UploadUrlRequest request;
  request.custom_key = storage_key;
  request.filename = name;
  auto upload = request_upload_url(client, app, RunKind::Merge, job.api_url, job.api_token,
                                   job.project_id, request);
  if (!upload) return fmt::format("Sunucudan yükleme adresi alınamadı. {}", kNothingUploaded);
  if (!upload_package(client, app, RunKind::Merge, upload->url, archive))
    return "B2 Yüklemesi Başarısız! Birleşik paket yüklenmedi.";

  MergeCallback callback;
  callback.file_url = upload->key;
  // Reached only after every listed hotfix was extracted, so each reported id has its files in the
  // package.
  callback.old_hotfix_ids = collect_hotfix_ids(*hotfixes);
  callback.size_mb = size_mb;
  callback.target_version_id = job.target_version_id;
  if (!report_to_callback(client, app, RunKind::Merge, text_field(*auth, "callbackUrl"),
                          job.api_token, merge_callback_body(callback)))
    return "Birleşik paket yüklendi ama veritabanına kaydedilemedi; eski hotfixler yerinde "
           "duruyor.";
  return {};
}

}  // namespace kavrin::mutfak
