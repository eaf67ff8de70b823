/*
 * Takes a run's finished package through three requests in a fixed order, each needing the one
 * before: the first yields an upload URL and a storage key, the second sends the file to that URL,
 * and the third reports the key with the size and version details.
 */
#include "mutfak_engine/deliver.hpp"

#include "mutfak_engine/requests.hpp"

namespace kavrin::mutfak {

Status deliver_package(PackerRun& run) {
  const PackerJob& job = run.job;
  UploadUrlRequest request;
  request.custom_key = run.custom_key;
  request.filename = run.package_name;
  auto upload = request_upload_url(*run.client, run.app, RunKind::Packer, job.api_url,
                                   job.api_token, job.project_id, request);
  if (!upload) return "Sunucudan yükleme adresi alınamadı; paket yüklenmedi.";
  if (!upload_package(*run.client, run.app, RunKind::Packer, upload->url, run.package_path))
    return "Paket depolamaya yüklenemedi; sunucuya bildirilmedi.";

  PackerCallback callback;
  callback.target_version_id = job.target_version_id;
  // The key is the one returned with the URL, not run.custom_key, so the callback carries the
  // service's own answer.
  callback.file_url = upload->key;
  callback.size_mb = run.size_mb;
  callback.type = job.patch_type;
  callback.version_name = job.version_name;
  if (!report_to_callback(*run.client, run.app, RunKind::Packer,
                          text_field(*run.view.auth_config, "callbackUrl"), job.api_token,
                          packer_callback_body(callback)))
    return "Paket yüklendi ama veritabanına kaydedilemedi; sürüm güncellenmedi.";
  return {};
}

}  // namespace kavrin::mutfak
