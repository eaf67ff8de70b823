// Decoding a command's keyed arguments, stopping at the first failure.
#pragma once

#include <string>
#include <string_view>

#include "core/call.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace kavrin::shell {

class Args {
 public:
  Args(std::string_view command, const Call& call) : command_(command), call_(call) {}

  // Decodes the member under `key` into `out`; after the first failure every call fails
  // and error() holds the rejection text.
  template <class T, class Decoder>
  bool get(std::string_view key, Decoder decoder, T& out) {
    if (!error_.empty()) return false;
    const json* value = lookup(key);
    if (value == nullptr) return false;
    auto r = decoder(*value);
    if (!r) return fail(key, r.error());
    out = std::move(*r);
    return true;
  }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  const json* lookup(std::string_view key);
  bool fail(std::string_view key, const std::string& why);

  std::string_view command_;
  const Call& call_;
  std::string error_;
};

}  // namespace kavrin::shell
