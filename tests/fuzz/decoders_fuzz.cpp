// The command decoders of outside records: the install payload and the sync file list. What
// decodes, written back as JSON, decodes to the same record.
#include "core/decode.hpp"
#include "core/json.hpp"
#include "fuzz.hpp"
#include "installer/payload.hpp"
#include "sync/records.hpp"

using namespace kavrin;
using installer::InstallPayload;

namespace {

// Gives the round trip its one view of a payload: two payloads count as equal when their encodings
// match, so a field left out here would go uncompared.
json encode(const InstallPayload& p) {
  json urls = json::object();
  urls["base"] = p.urls.base ? json(*p.urls.base) : json(nullptr);
  urls["versionPatches"] = p.urls.versionPatches;
  urls["hotfixes"] = p.urls.hotfixes;
  json inventory = json::array();
  for (const auto& f : p.inventory) inventory.push_back({f.path, f.hash, f.type});  // array form
  json out = json::object();
  out["urls"] = std::move(urls);
  out["inventory"] = std::move(inventory);
  // Each inner brace pairs a string key with a value, so the library builds an object here, while
  // the three values of an inventory row become an array.
  out["filters"] = {{"text", p.filters.text}, {"audio", p.filters.audio}, {"art", p.filters.art}};
  out["gameExePath"] = p.gameExePath;
  out["modType"] = p.modType;
  out["teamInfo"] = p.teamInfo;
  out["versionName"] = p.versionName;
  out["versionId"] = p.versionId;
  out["serverTime"] = p.serverTime;
  out["isManual"] = p.isManual;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = parse_keep_duplicates(fuzz::text_of(data, size));
  if (!parsed) return 0;
  const json& v = *parsed.value;

  auto payload = installer::decode_install_payload(v);
  if (payload) {
    // The comparison is between two encodings rather than with v, since the input need not be laid
    // out the way encode writes it.
    json once = encode(*payload);
    auto again = installer::decode_install_payload(once);
    FUZZ_CHECK(again);
    FUZZ_CHECK(encode(*again) == once);
  } else {
    FUZZ_CHECK(!payload.error().empty());
  }

  // Tried on the same value whether or not it decoded as a payload.
  auto files = sync::decode_sync_files(v);
  if (files) {
    json once = json::array();
    for (const auto& f : *files) once.push_back(sync::to_json(f));
    auto again = sync::decode_sync_files(once);
    FUZZ_CHECK(again);
    // Must come before the loop, which indexes again by the positions of files.
    FUZZ_CHECK(again->size() == files->size());
    for (std::size_t i = 0; i < files->size(); ++i)
      FUZZ_CHECK(sync::to_json((*again)[i]) == once[i]);
  }

  // The scalar decoders of the command table never throw, whatever they meet.
  decode_string(v);
  decode_u32(v);
  decode_u64(v);
  decode_string_list(v);
  if (v.is_object() && !v.empty()) {
    // get_ptr gives null for a value of another type, so the is_object test has to precede this
    // dereference.
    for (const auto& [key, member] : *v.get_ptr<const json::object_t*>()) {
      decode_u32(member);
      describe(member);
    }
  }
  return 0;
}
