// A value or a failure: what bodies and decoders hand back instead of throwing. A failure is
// its message, for people and the page, and where it has one the OS's code, for a caller that
// decides by what went wrong (a message may be reworded or translated; the code is not).
#pragma once

#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace kavrin {

// A value or the failure that kept it from being. The failure's own type says how it is worded
// and what codes it carries; Result and ZipResult are the two in use.
template <class T, class Failure>
class Expected {
 public:
  Expected(T value) : value_(std::move(value)) {}              // NOLINT: implicit by design
  Expected(Failure failure) : failure_(std::move(failure)) {}  // NOLINT: implicit by design
  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  const Failure& failure() const { return failure_; }

 private:
  std::optional<T> value_;
  Failure failure_;
};

// A message, and the OS's code where there is one.
struct Failure {
  std::string message;
  std::error_code code;
};

template <class T>
class Result : public Expected<T, Failure> {
 public:
  using Expected<T, Failure>::Expected;
  static Result fail(std::string message, std::error_code code = {}) {
    return Result(Failure{std::move(message), code});
  }
  const std::string& error() const { return this->failure().message; }
  const std::error_code& code() const { return this->failure().code; }
};

// The value of a success that has none: `Result<Done>`.
struct Done {};

// A failure message; empty when the operation succeeded.
using Status = std::string;

}  // namespace kavrin
