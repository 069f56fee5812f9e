// The default window icon: a white "q" ring on a black rounded square, drawn at compile time
// so the 4,096 bytes sit in the program image.
#include <array>
#include <cstdint>

#include "shell.h"

namespace quendelworth_notes_lib {

namespace {

constexpr int kSize = 32;

// Coverage (0..255) of a pixel by a shape given as an inside test, sampled 4 x 4.
template <class Inside>
constexpr int coverage(int px, int py, Inside inside) {
  int hits = 0;
  for (int sy = 0; sy < 4; ++sy) {
    for (int sx = 0; sx < 4; ++sx) {
      double x = px + (sx + 0.5) / 4.0;
      double y = py + (sy + 0.5) / 4.0;
      if (inside(x, y)) ++hits;
    }
  }
  return hits * 255 / 16;
}

constexpr bool in_rounded_square(double x, double y) {
  constexpr double r = 7.0, lo = 1.0, hi = 31.0;
  double cx = x < lo + r ? lo + r : (x > hi - r ? hi - r : x);
  double cy = y < lo + r ? lo + r : (y > hi - r ? hi - r : y);
  if (x < lo || x > hi || y < lo || y > hi) return false;
  double dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= r * r;
}

constexpr bool in_q(double x, double y) {
  // Ring centred at (15, 15), radii 5.5 to 9, and a tail down the right side.
  double dx = x - 15.0, dy = y - 15.0;
  double d2 = dx * dx + dy * dy;
  bool ring = d2 <= 9.0 * 9.0 && d2 >= 5.5 * 5.5;
  bool tail = x >= 20.5 && x <= 24.0 && y >= 15.0 && y <= 27.0;
  return ring || tail;
}

constexpr std::array<std::uint8_t, kSize * kSize * 4> draw() {
  std::array<std::uint8_t, kSize * kSize * 4> px{};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      int bg = coverage(x, y, in_rounded_square);
      int fg = coverage(x, y, in_q);
      int white = fg * bg / 255;  // the mark stays inside the square
      auto* p = &px[std::size_t(y * kSize + x) * 4];
      p[0] = p[1] = p[2] = std::uint8_t(white);  // black square, white mark
      p[3] = std::uint8_t(bg);
    }
  }
  return px;
}

constexpr auto kIcon = draw();
static_assert(kIcon.size() == 4096);

}  // namespace

desktop::Icon default_window_icon() { return desktop::Icon{std::span<const std::uint8_t>(kIcon), kSize, kSize}; }

}  // namespace quendelworth_notes_lib
