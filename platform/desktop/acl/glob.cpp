/*
 * Compiles a shell-style pattern once into tokens (literal, any one character, any run, character
 * class) and matches texts against them. The constructor handles escapes, collapses repeated stars
 * and parses classes. Matching is a greedy scan that, on a mismatch, returns to the most recent
 * star and lets it swallow one more character. A separator in the options stops '?', classes and
 * '*' from matching that character.
 */
#include "acl/glob.h"

namespace desktop::acl {

Glob::Glob(std::string_view pattern, Options options) : pattern_(pattern), options_(options) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // A backslash escapes the next character. A trailing lone backslash falls through to the last
    // branch and becomes a literal '\'.
    if (c == '\\' && i + 1 < pattern.size()) {
      tokens_.push_back({Token::Literal, pattern[++i], false, {}});
    } else if (c == '*') {
      // Consecutive stars collapse into one run token, so "a**b" compiles like "a*b".
      if (tokens_.empty() || tokens_.back().kind != Token::AnyRun) tokens_.push_back({Token::AnyRun, 0, false, {}});
    } else if (c == '?') {
      tokens_.push_back({Token::AnyOne, 0, false, {}});
    } else if (c == '[') {
      // A class runs to the first ']' that is not its first member; unterminated means literal '['.
      std::size_t j = i + 1;
      Token t{Token::Class, 0, false, {}};
      if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^')) {
        t.negated = true;
        ++j;
      }
      const std::size_t first = j;
      bool closed = false;
      while (j < pattern.size()) {
        // The j > first test makes a ']' right after '[' or '[!' a member, so "[]]" matches "]".
        if (pattern[j] == ']' && j > first) {
          closed = true;
          break;
        }
        char lo = pattern[j];
        if (lo == '\\' && j + 1 < pattern.size()) lo = pattern[++j];
        char hi = lo;
        // A '-' forms a range only when a character other than ']' follows. In "[a-]" the class
        // holds 'a' and '-'.
        if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
          hi = pattern[j + 2];
          if (hi == '\\' && j + 3 < pattern.size()) {
            hi = pattern[j + 3];
            ++j;
          }
          // This step skips the '-' and the high end; the ++j below then moves past the high end.
          j += 2;
        }
        t.ranges.emplace_back(lo, hi);
        ++j;
      }
      if (closed) {
        tokens_.push_back(std::move(t));
        // Setting i to the closing ']' lets the outer ++i continue just after the class.
        i = j;
      } else {
        // An unclosed class emits only '[' as a literal and leaves i in place, so "[abc" compiles
        // to four literals.
        tokens_.push_back({Token::Literal, '[', false, {}});
      }
    } else {
      tokens_.push_back({Token::Literal, c, false, {}});
    }
  }
}

bool Glob::token_matches(const Token& t, char c) const {
  switch (t.kind) {
    case Token::Literal:
      return t.ch == c;
    case Token::AnyOne:
      return options_.separator == '\0' || c != options_.separator;
    case Token::Class: {
      // The separator never matches a class, even a negated one or one that lists it.
      if (options_.separator != '\0' && c == options_.separator) return false;
      bool in = false;
      for (const auto& [lo, hi] : t.ranges) {
        const auto u = static_cast<unsigned char>(c);
        // The bounds are compared as unsigned bytes. A range whose low end is above its high end
        // matches nothing.
        if (u >= static_cast<unsigned char>(lo) && u <= static_cast<unsigned char>(hi)) {
          in = true;
          break;
        }
      }
      return in != t.negated;
    }
    case Token::AnyRun:
      // Stars are consumed in matches before this is called, so a run token never reaches here
      // from there.
      break;
  }
  return false;
}

bool Glob::matches(std::string_view text) const {
  // Iterative matching with one backtrack point per star: linear memory, no recursion.
  std::size_t ti = 0, pi = 0;
  std::size_t star_p = SIZE_MAX, star_t = 0;
  while (ti < text.size()) {
    if (pi < tokens_.size() && tokens_[pi].kind == Token::AnyRun) {
      // A star records where to resume: the token after it and the text position it started at.
      star_p = pi++;
      star_t = ti;
      continue;
    }
    if (pi < tokens_.size() && token_matches(tokens_[pi], text[ti])) {
      ++pi;
      ++ti;
      continue;
    }
    // Let the last star swallow one more character, unless that character is the separator.
    if (star_p != SIZE_MAX && !(options_.separator != '\0' && text[star_t] == options_.separator)) {
      pi = star_p + 1;
      ti = ++star_t;
      continue;
    }
    return false;
  }
  while (pi < tokens_.size() && tokens_[pi].kind == Token::AnyRun) ++pi;
  return pi == tokens_.size();
}

std::string Glob::escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Outside classes '!', '^' and '-' are literal already, so only these five need a backslash.
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace desktop::acl
