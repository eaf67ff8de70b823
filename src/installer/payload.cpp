#include "installer/payload.hpp"

#include "core/decode.hpp"

namespace kavrin::installer {
namespace {

template <class T>
Result<T> finish(T value, const std::string& err) {
  if (!err.empty()) return Result<T>::fail(err);
  return value;
}

}  // namespace

Result<InstallUrls> decode_install_urls(const json& v) {
  InstallUrls u;
  auto base = [&u](const json& e) -> std::string {
    if (e.is_null()) {
      u.base.reset();
      return {};
    }
    auto s = decode_string(e);
    if (!s) return s.error();
    u.base = std::move(*s);
    return {};
  };
  const FieldSpec fields[] = {
      {"base", base, true, false},
      {"versionPatches", store_into(u.versionPatches, decode_string_list), true, true},
      {"hotfixes", store_into(u.hotfixes, decode_string_list), true, true},
  };
  return finish(std::move(u), decode_record(v, "InstallUrls", fields, MemberOrder::SortedLastWins));
}

Result<InstallFilters> decode_install_filters(const json& v) {
  InstallFilters f;
  const FieldSpec fields[] = {
      {"text", store_into(f.text, decode_bool)},
      {"audio", store_into(f.audio, decode_bool)},
      {"art", store_into(f.art, decode_bool)},
  };
  return finish(f, decode_record(v, "InstallFilters", fields, MemberOrder::SortedLastWins));
}

Result<InventoryFile> decode_inventory_file(const json& v) {
  InventoryFile f;
  const FieldSpec fields[] = {
      {"path", store_into(f.path, decode_string)},
      {"hash", store_into(f.hash, decode_string)},
      {"type", store_into(f.type, decode_string)},
  };
  return finish(std::move(f),
                decode_record(v, "InventoryFile", fields, MemberOrder::SortedLastWins));
}

Result<InstallPayload> decode_install_payload(const json& v) {
  InstallPayload p;
  auto inventory = [](const json& e) {
    return decode_list<InventoryFile>(e, decode_inventory_file);
  };
  const FieldSpec fields[] = {
      {"urls", store_into(p.urls, decode_install_urls)},
      {"inventory", store_into(p.inventory, inventory)},
      {"filters", store_into(p.filters, decode_install_filters)},
      {"gameExePath", store_into(p.gameExePath, decode_string)},
      {"modType", store_into(p.modType, decode_string)},
      {"teamInfo", store_into(p.teamInfo, decode_string)},
      {"versionName", store_into(p.versionName, decode_string)},
      {"versionId", store_into(p.versionId, decode_u32)},
      {"serverTime", store_into(p.serverTime, decode_string)},
      {"isManual", store_into(p.isManual, decode_bool), true, true},
  };
  return finish(std::move(p),
                decode_record(v, "InstallPayload", fields, MemberOrder::SortedLastWins));
}

}  // namespace kavrin::installer
