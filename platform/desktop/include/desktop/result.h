// The framework's one outcome type: a value or a failure whose text a person (or the page) reads.
#pragma once

#include <exception>
#include <string>
#include <utility>
#include <variant>

namespace desktop {

// A failure with its text as the page sees it. Returned inside a Result, or thrown from a command's
// body, where the framework turns it into the page's error as it is.
struct Failure : std::exception {
  explicit Failure(std::string text) : message(std::move(text)) {}
  const char* what() const noexcept override { return message.c_str(); }

  std::string message;
};

// A value of T or a Failure.
template <class T>
class Result : public std::variant<T, Failure> {
 public:
  using std::variant<T, Failure>::variant;

  bool ok() const { return this->index() == 0; }
  T& value() & { return std::get<0>(*this); }
  const T& value() const& { return std::get<0>(*this); }
  T&& value() && { return std::get<0>(std::move(*this)); }
  const Failure& failure() const { return std::get<1>(*this); }
  const std::string& error() const { return failure().message; }
};

// Success without a value, or a Failure.
template <>
class Result<void> : public std::variant<std::monostate, Failure> {
 public:
  using std::variant<std::monostate, Failure>::variant;

  bool ok() const { return index() == 0; }
  const Failure& failure() const { return std::get<1>(*this); }
  const std::string& error() const { return failure().message; }
};

}  // namespace desktop
