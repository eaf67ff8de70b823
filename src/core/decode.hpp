// Decoding JSON values into typed records with the JSON reader's messages:
// "invalid type: {}, expected {}", "invalid value: {}, expected {}", "missing field `{}`",
// "duplicate field `{}`", "invalid length {}, expected {}".
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace kavrin {

std::string invalid_type(const json& found, std::string_view expected);

Result<std::string> decode_string(const json& v);
Result<bool> decode_bool(const json& v);
Result<std::uint32_t> decode_u32(const json& v);
Result<std::uint64_t> decode_u64(const json& v);
Result<std::vector<std::string>> decode_string_list(const json& v);

// One member of a record. `decode` stores the value and returns "" or the failure text.
struct FieldSpec {
  std::string_view key;
  std::function<std::string(const json&)> decode;
  bool optional_in_map = false;  // absent key keeps the default
  bool optional_in_seq = false;  // a missing trailing element keeps the default
};

// A FieldSpec decoder that stores the decoded value into `out`.
template <class T, class Decoder>
auto store_into(T& out, Decoder decoder) {
  return [&out, decoder](const json& v) -> std::string {
    auto r = decoder(v);
    if (!r) return r.error();
    out = std::move(*r);
    return {};
  };
}

enum class MemberOrder {
  // Members examined sorted by key, a repeated key keeping its last value.
  SortedLastWins,
  // Members examined in text order; a member given twice fails with "duplicate field".
  TextOrderNoDuplicates,
};

// Decodes an object by key or an array by position, as the JSON reader's derived records do.
// `record` is the record's name ("InstallPayload"); returns "" or the failure text.
std::string decode_record(const json& v, std::string_view record, std::span<const FieldSpec> fields,
                          MemberOrder order);

// Decodes a JSON array element by element; the first failure fails the whole list.
template <class T>
Result<std::vector<T>> decode_list(const json& v,
                                   const std::function<Result<T>(const json&)>& one) {
  if (!v.is_array()) return Result<std::vector<T>>::fail(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    auto r = one(e);
    if (!r) return Result<std::vector<T>>::fail(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace kavrin
