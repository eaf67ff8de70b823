// Both manifests read from disk: the install manifest of a game folder and the workspace
// manifest of a sync. What reads, written back, reads to the same text again.
#include "fuzz.hpp"
#include "installer/manifest.hpp"
#include "sync/records.hpp"

using namespace kavrin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::text_of(data, size);

  if (auto m = installer::read_manifest(text)) {
    auto once = installer::serialize_manifest(*m);
    FUZZ_CHECK(once);
    auto back = installer::read_manifest(*once);
    FUZZ_CHECK(back);
    auto twice = installer::serialize_manifest(*back);
    FUZZ_CHECK(twice && *twice == *once);
    encode_manifest_info(manifest_info(*m));
    installer::previous_files_of(&*m);
    for (const auto& e : m->added_files) installer::usable_entry(e);
  }

  if (auto m = sync::parse_project_manifest(text)) {
    std::string once = sync::format_project_manifest(*m);
    auto back = sync::parse_project_manifest(once);
    FUZZ_CHECK(back);
    FUZZ_CHECK(sync::format_project_manifest(*back) == once);
  }
  return 0;
}
