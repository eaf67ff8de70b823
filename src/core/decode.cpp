/*
 * Turns JSON values into typed results, or into error texts that name what was found and what was
 * expected. The scalar decoders check the stored type before reading the value and convert nothing
 * between kinds. decode_record drives a table of FieldSpec entries over an array or an object; its
 * empty string means success, so a field's decode must return text only on failure.
 */
#include "core/decode.hpp"

#include <limits>

#include <fmt/format.h>

namespace kavrin {

std::string invalid_type(const json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}

Result<std::string> decode_string(const json& v) {
  if (!v.is_string()) return Result<std::string>::fail(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<bool> decode_bool(const json& v) {
  if (!v.is_boolean()) return Result<bool>::fail(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

namespace {
template <class T>
Result<T> decode_unsigned(const json& v, std::string_view name) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    // The range is checked before the narrowing cast: 4294967296 as u32 is refused here instead of
    // becoming 0.
    if (n > std::numeric_limits<T>::max())
      return Result<T>::fail(fmt::format("invalid value: {}, expected {}", describe(v), name));
    return static_cast<T>(n);
  }
  if (v.is_number_integer()) {
    // Parsed text stores non-negative integers as unsigned; values built in code may not.
    auto n = v.get<std::int64_t>();
    // The sign is tested first, because -1 cast to unsigned would pass as a huge number for u64.
    if (n >= 0 && static_cast<std::uint64_t>(n) <= std::numeric_limits<T>::max())
      return static_cast<T>(n);
    return Result<T>::fail(fmt::format("invalid value: {}, expected {}", describe(v), name));
  }
  // Floating-point numbers end here too, so 1.0 is a wrong type, not a 1.
  return Result<T>::fail(invalid_type(v, name));
}
}  // namespace

Result<std::uint32_t> decode_u32(const json& v) {
  return decode_unsigned<std::uint32_t>(v, "u32");
}
Result<std::uint64_t> decode_u64(const json& v) {
  return decode_unsigned<std::uint64_t>(v, "u64");
}

Result<std::vector<std::string>> decode_string_list(const json& v) {
  return decode_list<std::string>(v, decode_string);
}

std::string decode_record(const json& v, std::string_view record, std::span<const FieldSpec> fields,
                          MemberOrder order) {
  // In an array, position picks the field, so the order of `fields` is part of the format.
  if (v.is_array()) {
    const std::size_t len = v.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= len) {
        // Skips just this field; a later required one still fails. With three fields of which only
        // the second is optional, [1] reports invalid length 1 at the third.
        if (fields[i].optional_in_seq) continue;
        return fmt::format("invalid length {}, expected struct {} with {} elements", len, record,
                           fields.size());
      }
      if (auto err = fields[i].decode(v[i]); !err.empty()) return err;
    }
    // Checked after the fields, so a bad element is reported ahead of surplus ones.
    if (len > fields.size())
      return fmt::format("invalid length {}, expected fewer elements in array", len);
    return {};
  }
  if (!v.is_object()) return invalid_type(v, fmt::format("struct {}", record));

  // One flag per field, set even before its value is decoded; it serves both the duplicate check
  // and the missing-field check.
  std::vector<bool> seen(fields.size(), false);
  auto visit = [&](std::string_view key, const json& value) -> std::string {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != key) continue;
      if (seen[i]) return fmt::format("duplicate field `{}`", key);
      seen[i] = true;
      return fields[i].decode(value);
    }
    return {};  // unknown members are ignored
  };
  // The first error ends the walk, so the order of members decides which of several errors is
  // reported.
  if (order == MemberOrder::SortedLastWins) {
    for (const auto& [key, value] : members_sorted(v))
      if (auto err = visit(key, *value); !err.empty()) return err;
  } else {
    for (const auto& [key, value] : *v.get_ptr<const json::object_t*>())
      if (auto err = visit(key, value); !err.empty()) return err;
  }
  // Missing fields are looked for last and reported in table order, after any error in the members
  // present.
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (!seen[i] && !fields[i].optional_in_map)
      return fmt::format("missing field `{}`", fields[i].key);
  return {};
}

}  // namespace kavrin
