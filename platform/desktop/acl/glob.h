// Glob patterns compiled once and matched many times: "*", "?", "[...]" / "[!...]", "\" escapes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace desktop::acl {

class Glob {
 public:
  struct Options {
    // When set, "*", "?" and classes never match this character (e.g. '/' for paths).
    char separator = '\0';
  };

  Glob() = default;
  explicit Glob(std::string_view pattern) : Glob(pattern, Options{}) {}
  Glob(std::string_view pattern, Options options);

  bool matches(std::string_view text) const;
  const std::string& pattern() const { return pattern_; }

  // Escapes every glob metacharacter so that `text` matches only itself.
  static std::string escape(std::string_view text);

 private:
  struct Token {
    enum Kind { Literal, AnyOne, AnyRun, Class } kind;
    char ch = 0;                                   // Literal
    bool negated = false;                          // Class
    std::vector<std::pair<char, char>> ranges;     // Class
  };
  bool token_matches(const Token& t, char c) const;

  std::string pattern_;
  Options options_;
  std::vector<Token> tokens_;
};

}  // namespace desktop::acl
