// A value or a failure: what bodies and decoders hand back instead of throwing. A failure is
// its message, for people and the page, and where it has one the OS's code, for a caller that
// decides by what went wrong (a message may be reworded or translated; the code is not).
#pragma once

#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace kavrin {

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  static Result fail(std::string message, std::error_code code = {}) {
    Result r;
    r.error_ = std::move(message);
    r.code_ = code;
    return r;
  }
  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  const std::string& error() const { return error_; }
  const std::error_code& code() const { return code_; }

 private:
  Result() = default;
  std::optional<T> value_;
  std::string error_;
  std::error_code code_;
};

// The value of a success that has none: `Result<Done>`.
struct Done {};

// A failure message; empty when the operation succeeded.
using Status = std::string;

}  // namespace kavrin
