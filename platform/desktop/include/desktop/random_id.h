// Random names for temporary files, and the random engine behind them and the resource ids.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace desktop {

inline std::mt19937_64& random_engine() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return rng;
}

// Twelve hex digits, for temporary file names.
inline std::string random_suffix() {
  static const char* hex = "0123456789abcdef";
  std::string s;
  auto v = random_engine()();
  for (int i = 0; i < 12; ++i, v >>= 4) s += hex[v & 15];
  return s;
}

}  // namespace desktop
