/*
 * Carries either a value or an error message, so that a failure travels in the return type. The
 * constructors are implicit, so a function can return a plain value or err(...) directly, and
 * [[nodiscard]] lets the compiler warn when a caller drops the result. Test ok() before reaching
 * for the value or the error.
 */
#pragma once
// A value or an error text: what every reader, check and fallible operation returns.
#include <string>
#include <utility>
#include <variant>

namespace util {

struct Error {
  std::string message;
};

inline Error err(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // std::get throws std::bad_variant_access when the result holds an error.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }

  const std::string& error() const& { return std::get<1>(v_).message; }
  std::string&& error() && { return std::move(std::get<1>(v_).message); }
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

// A fallible action with no value.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : error_(std::move(e.message)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  // Unlike the general template, this does not throw on success: the text is simply empty.
  const std::string& error() const { return error_; }
  Error take_error() && { return Error{std::move(error_)}; }

 private:
  std::string error_;
  // A default-made Status is a success, so `return {};` reports that all went well.
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace util
