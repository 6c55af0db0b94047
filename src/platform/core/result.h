// Operations report failure as values that carry a message.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vantor_desktop::platform {

struct Error {
  std::string message;
};

// Holds either the value (index 0) or an Error (index 1). Calling value() on a failure, or error()
// on a success, makes std::get throw std::bad_variant_access.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T* operator->() { return &value(); }
  const std::string& error() const { return std::get<1>(v_).message; }

 private:
  std::variant<T, Error> v_;
};

// The empty value of Status, so a Status that succeeds carries nothing. write_file_whole returns
// Ok{} when it succeeds.
struct Ok {};
using Status = Result<Ok>;

inline Error make_error(std::string message) { return Error{std::move(message)}; }

}  // namespace vantor_desktop::platform
