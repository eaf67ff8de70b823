/*
 * Turns JSON text into value trees through nlohmann's SAX events, then looks up, describes and
 * writes those values. parse_with and parse_sorted each make one TreeBuilder for one parse; the
 * library calls it event by event, a false return ends the parse, and the root is moved out after
 * success. Open containers sit on the builder's own stack, so a check bounds their depth. With a
 * stream, one array's elements leave through a callback rather than joining the tree. Lookups that
 * return pointers point into the tree they were given, so it must outlive them unchanged.
 */
#include "core/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/text.hpp"

namespace kavrin {
namespace {

// Builds a tree from SAX events. Ordered trees may keep repeated keys; sorted trees keep the
// last value of a repeated key, as the library's own reader does.
template <class J>
class TreeBuilder : public nlohmann::json_sax<J> {
  using Base = nlohmann::json_sax<J>;

 public:
  // The stream is held by pointer, so it must outlive the builder; its `element` is called
  // unchecked and must be set, while `restart` may be empty.
  explicit TreeBuilder(bool refuse_duplicates, const SortedElementStream* stream = nullptr)
      : refuse_duplicates_(refuse_duplicates), stream_(stream) {}

  bool null() override { return put(J(nullptr)); }
  bool boolean(bool v) override { return put(J(v)); }
  bool number_integer(typename Base::number_integer_t v) override { return put(J(v)); }
  bool number_unsigned(typename Base::number_unsigned_t v) override { return put(J(v)); }
  bool number_float(typename Base::number_float_t v, const typename Base::string_t&) override {
    // "1e400" would be read as infinity and written back as null.
    if (!std::isfinite(v)) {
      error_ = "number out of range";
      return false;
    }
    return put(J(v));
  }
  bool string(typename Base::string_t& v) override { return put(J(std::move(v))); }
  bool binary(typename Base::binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    if (refuse_duplicates_) seen_.emplace_back();
    return open(J::object());
  }
  bool key(typename Base::string_t& k) override {
    // A set per open object: a linear search would make a large object quadratic.
    if (refuse_duplicates_ && !seen_.back().insert(k).second) {
      error_ = fmt::format("duplicate key `{}`", k);
      return false;
    }
    if (stream_ != nullptr) {
      // A key on the streamed array's way: its value replaces any earlier one of that key.
      const int level = levels_.back();
      // With path {"a","b"} the root object has level 0, so key "a" sets the pending level to 1;
      // the object under it takes level 1, key "b" sets 2, and an array there takes 2, the path's
      // size, which marks it as the streamed one.
      if (level >= 0 && level < path_size() && k == stream_->path[level]) {
        pending_level_ = level + 1;
        // Runs on the first match too, before that key's value has been read: one pass down a path
        // of two keys calls it twice.
        if (stream_->restart) stream_->restart();
      }
    }
    // add_member takes the key off again for the very next value, before a nested key can arrive,
    // so one key at most waits here.
    keys_.push_back(std::move(k));
    return true;
  }
  bool end_object() override {
    if (refuse_duplicates_) seen_.pop_back();
    close();
    return true;
  }
  bool start_array(std::size_t) override { return open(J::array()); }
  bool end_array() override {
    close();
    return true;
  }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    if (auto pos = what.find("] "); what.starts_with("[json.exception") && pos != std::string::npos)
      what.erase(0, pos + 2);
    error_ = what;
    return false;
  }

  J root;
  std::string error_;
  bool too_deep_ = false;

 private:
  int path_size() const { return static_cast<int>(stream_->path.size()); }
  bool top_is_streamed() const { return stream_ != nullptr && levels_.back() == path_size(); }

  void close() {
    stack_.pop_back();
    levels_.pop_back();
    // With the streamed array second on the stack, its element sits at depth 3. A container inside
    // the element leaves 3 or more behind when it closes and does not match; the element itself
    // leaves 2, and 2 + 1 is 3.
    if (element_depth_ != 0 && stack_.size() + 1 == element_depth_) {
      element_depth_ = 0;
      stream_->element(std::move(element_));
      element_ = J();
    }
  }

  bool put(J v) {
    // A scalar uses up the pending level as well: after {"a": 5} on the path, a later container
    // must not be taken for the value of "a".
    pending_level_ = -1;
    if (stack_.empty()) {
      root = std::move(v);
      return true;
    }
    if (top_is_streamed()) {
      stream_->element(std::move(v));
      return true;
    }
    J& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
    } else {
      add_member(top, std::move(v));
    }
    return true;
  }
  bool open(J container) {
    // The size before the push is tested, so 512 containers may be open and the 513th is refused.
    // A streamed element lies on the same stack, so its depth counts from the root too.
    if (stack_.size() >= kMaxJsonDepth) {
      error_ = fmt::format("nesting deeper than {} levels", kMaxJsonDepth);
      too_deep_ = true;
      return false;
    }
    const int level = std::exchange(pending_level_, -1);
    if (stack_.empty()) {
      root = std::move(container);
      stack_.push_back(&root);
      levels_.push_back(stream_ != nullptr && root.is_object() ? 0 : -1);
      return true;
    }
    if (top_is_streamed()) {
      // One element of the streamed array, built on its own and handed over when it closes.
      element_ = std::move(container);
      stack_.push_back(&element_);
      levels_.push_back(-1);
      element_depth_ = stack_.size();
      return true;
    }
    J& top = *stack_.back();
    J* child;
    if (top.is_array()) {
      top.push_back(std::move(container));
      child = &top.back();
    } else {
      child = &add_member(top, std::move(container));
    }
    // A value of the wrong kind leaves the path: an array where an object should lead on, or an
    // object where the array should be, gets -1 and stays in the tree whole.
    int child_level = -1;
    if (level >= 0 && ((level == path_size() && child->is_array()) ||
                       (level < path_size() && child->is_object())))
      child_level = level;
    // The pointer stays good while the child is open: its parent gets no new member until the
    // child closes, so no vector holding it can grow.
    stack_.push_back(child);
    levels_.push_back(child_level);
    return true;
  }
  J& add_member(J& object, J value) {
    if constexpr (std::is_same_v<J, json>) {
      // Appends through the object's vector so repeated keys stay. Its elements have a const
      // key, which makes the vector copy them, values and all, when it grows: grow it by
      // moving.
      using Member = std::pair<const std::string, json>;
      auto& members =
          static_cast<std::vector<Member>&>(*object.template get_ptr<json::object_t*>());
      // Room goes 4, 8, 16 and so on, which keeps the moving cheap on average. The members moved
      // are closed ones, which stack_ does not point at.
      if (members.size() == members.capacity()) {
        std::vector<Member> grown;
        grown.reserve(std::max<std::size_t>(4, members.size() * 2));
        for (auto& m : members) grown.emplace_back(m.first, std::move(m.second));
        members.swap(grown);
      }
      members.emplace_back(std::move(keys_.back()), std::move(value));
      keys_.pop_back();
      return members.back().second;
    } else {
      auto& members = *object.template get_ptr<typename J::object_t*>();
      J& slot = members[std::move(keys_.back())];
      keys_.pop_back();
      slot = std::move(value);  // a repeated key: the last value wins
      return slot;
    }
  }

  bool refuse_duplicates_;
  // The streamed array: per open container, how much of the stream's path leads to it (-1:
  // none, or no stream); the level of the value after the current key; the stack size at
  // which the element being built sits (0: none).
  const SortedElementStream* stream_;
  std::vector<int> levels_;
  int pending_level_ = -1;
  std::size_t element_depth_ = 0;
  J element_;
  std::vector<J*> stack_;
  std::vector<std::string> keys_;
  std::vector<std::unordered_set<std::string>> seen_;
};

ParsedJson parse_with(std::string_view text, bool refuse_duplicates) {
  ParsedJson out;
  if (refuse_duplicates && text.starts_with("\xEF\xBB\xBF")) {
    out.error = "unexpected byte-order mark at line 1 column 1";
    return out;
  }
  TreeBuilder<json> builder(refuse_duplicates);
  bool ok =
      json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                      /*strict=*/true);
  if (!ok) {
    out.error = builder.error_.empty() ? "invalid JSON" : builder.error_;
    return out;
  }
  out.value = std::move(builder.root);
  return out;
}

}  // namespace

ParsedSortedJson parse_sorted(std::string_view text, const SortedElementStream* stream) {
  ParsedSortedJson out;
  // With an empty path the root object's level 0 would equal the path's size and mark the object
  // as the streamed array.
  if (stream != nullptr && stream->path.empty()) stream = nullptr;
  TreeBuilder<sorted_json> builder(false, stream);
  bool ok = sorted_json::sax_parse(text.begin(), text.end(), &builder,
                                   nlohmann::detail::input_format_t::json, /*strict=*/true);
  if (!ok) {
    out.error = builder.error_.empty() ? "invalid JSON" : builder.error_;
    out.too_deep = builder.too_deep_;
    return out;
  }
  out.value = std::move(builder.root);
  return out;
}

const sorted_json* member(const sorted_json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string text_field(const sorted_json& object, std::string_view key, std::string_view fallback) {
  const sorted_json* v = member(object, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

std::optional<std::int64_t> integer_field(const sorted_json& object, std::string_view key) {
  const sorted_json* v = member(object, key);
  if (v == nullptr) return std::nullopt;
  // is_number_integer() is true for unsigned values too, hence the second test. The parser stores
  // -5 as signed and 5 as unsigned, so both kinds must be read.
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    // 9223372036854775807 passes; 9223372036854775808 does not fit the signed type and counts as
    // absent.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

ParsedJson parse_strict(std::string_view text) {
  return parse_with(text, true);
}

ParsedJson parse_keep_duplicates(std::string_view text) {
  return parse_with(text, false);
}

// Walks from the back, so {"a":1,"a":2} gives 2, where member() gives 1.
const json* find_last(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto& members = *object.get_ptr<const json::object_t*>();
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::vector<std::pair<std::string_view, const json*>> members_sorted(const json& object) {
  // Later members overwrite the pointer: {"b":1,"a":2,"b":3} gives a with 2, then b with 3. The
  // keys are views into `object`, not copies.
  std::map<std::string_view, const json*> sorted;
  if (object.is_object())
    for (const auto& [k, v] : *object.get_ptr<const json::object_t*>()) sorted[k] = &v;
  return {sorted.begin(), sorted.end()};
}

std::string format_float(double value) {
  // Fixed form needs 309 digits for the largest double and some 325 characters for the smallest,
  // so the buffer suffices and res.ec goes untested.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string out(buf, res.ptr);
  // 5 prints as "5" and gains ".0"; "0.5" has its point, and the letters n and i keep "inf" and
  // "nan" as they are.
  if (out.find_first_of(".ni") == std::string::npos) out += ".0";
  return out;
}

std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", format_float(value.get<double>()));
    case json::value_t::string:
      return fmt::format("string {}", dump_compact(value));
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "unknown";
  }
}

std::string dump_pretty(const json& value) {
  // Without the replace handler dump() throws on invalid UTF-8.
  return value.dump(2, ' ', false, json::error_handler_t::replace);
}

std::string dump_compact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void append_json_escape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default: {
      const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(esc, sizeof esc);
    }
  }
}

void append_json_string(std::string& out, std::string_view text) {
  if (!is_valid_utf8(text)) {
    // Rare (names are made lossy before they reach a line); the library's own replacement.
    out += dump_compact(json(std::string(text)));
    return;
  }
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The unsigned byte matters: a UTF-8 byte such as 0xC3 would be negative as a signed char,
    // fall below 0x20 and be escaped.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    append_json_escape(out, c);
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

}  // namespace kavrin
