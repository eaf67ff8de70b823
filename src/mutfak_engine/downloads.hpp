// The three source downloads of a packer run, in this order: the master archives from the
// service's storage (extracted into the input folder), the dubbing takes and localized files
// from Google Drive, and the ingestion manifest's groups of rules.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "mutfak_engine/run.hpp"

namespace kavrin::mutfak {

// The Google Drive files API: Google's host in a release build, the local service in a
// development build; test builds may point it at a stand-in with $KAVRIN_TEST_DRIVE_URL.
std::string drive_files_base();

// "{base}/drive/v3/files/{id}?alt=media", the id as one percent-encoded path segment.
std::string drive_media_url(std::string_view base, std::string_view file_id);

// A Drive file id is letters, digits, "_" and "-", at least one.
bool is_valid_drive_id(std::string_view file_id);

// "master_{}.zip" for a storage key (its own ".zip" not doubled): separators become "_" and
// no ".." is left.
std::string master_archive_file_name(std::string_view storage_key);

// Ends the run (a failure text) when the presign fails, a requested key is missing from the
// reply, an archive's answer is not 2xx, or saving or extracting an archive fails.
Status download_master_archives(PackerRun& run);

// Never ends the run; a take that fails leaves no file.
void download_drive_dubs(PackerRun& run);

// Sets `ingestion_groups`. A manifest that does not come, or is not JSON, leaves them empty;
// one refused for its nesting ends the run with a failure text.
Status download_ingestion_manifest(PackerRun& run);

}  // namespace kavrin::mutfak
