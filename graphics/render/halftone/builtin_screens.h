// The module's eight built-in threshold matrices (and the default, which is
// the first one's), built by the generator in builtin_screens.cpp.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kBuiltinScreenCount = 8;

struct BuiltinMatrix {
  int Width;  // 16, or 8
  int Height;
  std::array<uint8_t, 256> Cells;  // Width x Height used, row by row
};

// Built-in screen `id` (0 to 7).
const BuiltinMatrix& BuiltinScreenMatrix(int id);
