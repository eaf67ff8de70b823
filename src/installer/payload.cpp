#include "installer/payload.hpp"

#include "core/decode.hpp"

namespace kavrin::installer {
namespace {

// Stores a decoded value into `out`, or hands back the decoder's message.
template <class T, class Decoder>
auto into(T& out, Decoder decoder) {
  return [&out, decoder](const json& v) -> std::string {
    auto r = decoder(v);
    if (!r) return r.error();
    out = std::move(*r);
    return {};
  };
}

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
      {"versionPatches", into(u.versionPatches, decode_string_list), true, true},
      {"hotfixes", into(u.hotfixes, decode_string_list), true, true},
  };
  return finish(std::move(u), decode_record(v, "InstallUrls", fields, MemberOrder::SortedLastWins));
}

Result<InstallFilters> decode_install_filters(const json& v) {
  InstallFilters f;
  const FieldSpec fields[] = {
      {"text", into(f.text, decode_bool)},
      {"audio", into(f.audio, decode_bool)},
      {"art", into(f.art, decode_bool)},
  };
  return finish(f, decode_record(v, "InstallFilters", fields, MemberOrder::SortedLastWins));
}

Result<InventoryFile> decode_inventory_file(const json& v) {
  InventoryFile f;
  const FieldSpec fields[] = {
      {"path", into(f.path, decode_string)},
      {"hash", into(f.hash, decode_string)},
      {"type", into(f.type, decode_string)},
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
      {"urls", into(p.urls, decode_install_urls)},
      {"inventory", into(p.inventory, inventory)},
      {"filters", into(p.filters, decode_install_filters)},
      {"gameExePath", into(p.gameExePath, decode_string)},
      {"modType", into(p.modType, decode_string)},
      {"teamInfo", into(p.teamInfo, decode_string)},
      {"versionName", into(p.versionName, decode_string)},
      {"versionId", into(p.versionId, decode_u32)},
      {"serverTime", into(p.serverTime, decode_string)},
      {"isManual", into(p.isManual, decode_bool), true, true},
  };
  return finish(std::move(p),
                decode_record(v, "InstallPayload", fields, MemberOrder::SortedLastWins));
}

}  // namespace kavrin::installer
