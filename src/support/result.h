// Errors travel as values: an Error holds its message and, when it wraps
// another error, that cause ("phrase: cause"). No exception crosses a
// service boundary.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace orvane {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // Builds "phrase: cause" and keeps the cause (the %w form).
  static Error Wrap(const std::string& phrase, const Error& cause) {
    Error e(phrase + ": " + cause.message_);
    e.cause_ = std::make_shared<Error>(cause);
    return e;
  }

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

  // True when this error or any error in its cause chain has the message.
  bool Is(const std::string& message) const {
    for (const Error* e = this; e; e = e->cause())
      if (e->message_ == message) return true;
    return false;
  }

 private:
  std::string message_;
  std::shared_ptr<Error> cause_;
};

template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Error error) : v_(std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// A result with no value: success or an error.
template <>
class Result<void> {
 public:
  Result() = default;
  Result(Error error) : e_(std::move(error)) {}  // NOLINT

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *e_; }

 private:
  std::optional<Error> e_;
};

using Status = Result<void>;

inline Status Ok() { return Status(); }

}  // namespace orvane
