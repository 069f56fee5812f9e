// Random names and ids for the plug-ins' temporary files and page resources.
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

// A random odd id below 2^53 (exact in the page's numbers) that `taken` does not hold yet, so ids
// of different plug-ins don't meet.
template <class Map>
std::uint64_t next_resource_id(const Map& taken) {
  std::uint64_t rid;
  do rid = (random_engine()() & ((1ull << 53) - 1)) | 1;
  while (taken.count(rid));
  return rid;
}

}  // namespace desktop
