/*
 * Decodes the install request from JSON, one function for each record type. Each function lists
 * its fields as pairs of key and storing decoder, lets decode_record fill a local record, and
 * hands the record and the error text to finish. decode_install_payload uses the other three for
 * its nested parts, so an error in a nested record becomes an error of the field that holds it.
 */
#include "installer/payload.hpp"

#include <utility>

#include "core/decode.hpp"

namespace kavrin::installer {
namespace {

// Takes the record after decoding has filled it: the caller decodes first, in its own
// statement, since the order in which call arguments are evaluated is left open.
template <class T>
Result<T> finish(T& value, const std::string& err) {
  // An empty text means decoding succeeded. On failure the partly filled record is dropped and
  // only the text goes back.
  if (!err.empty()) return Result<T>::fail(err);
  return std::move(value);
}

}  // namespace

Result<InstallUrls> decode_install_urls(const json& v) {
  InstallUrls u;
  // Written by hand because null is a valid value here: it clears base, a string sets it, and
  // whatever decode_string rejects is passed on as the error. The empty string returned means
  // success.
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
  auto err = decode_record(v, "InstallUrls", fields, MemberOrder::SortedLastWins);
  return finish(u, err);
}

Result<InstallFilters> decode_install_filters(const json& v) {
  InstallFilters f;
  const FieldSpec fields[] = {
      {"text", store_into(f.text, decode_bool)},
      {"audio", store_into(f.audio, decode_bool)},
      {"art", store_into(f.art, decode_bool)},
  };
  auto err = decode_record(v, "InstallFilters", fields, MemberOrder::SortedLastWins);
  return finish(f, err);
}

Result<InventoryFile> decode_inventory_file(const json& v) {
  InventoryFile f;
  const FieldSpec fields[] = {
      {"path", store_into(f.path, decode_string)},
      {"hash", store_into(f.hash, decode_string)},
      {"type", store_into(f.type, decode_string)},
  };
  auto err = decode_record(v, "InventoryFile", fields, MemberOrder::SortedLastWins);
  return finish(f, err);
}

Result<InstallPayload> decode_install_payload(const json& v) {
  InstallPayload p;
  // Gives decode_list its element decoder, leaving a function of one argument as store_into is
  // given for the other fields.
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
  auto err = decode_record(v, "InstallPayload", fields, MemberOrder::SortedLastWins);
  return finish(p, err);
}

}  // namespace kavrin::installer
