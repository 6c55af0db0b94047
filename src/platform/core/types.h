// Small value types shared by the window shell's interfaces.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantor_desktop::platform {

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

struct Bounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// An image as raw 8-bit RGBA pixels, rows from the top. The pixels live in static storage.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::span<const uint8_t> pixels;
};

enum class Theme { Light, Dark };

// One page of the built-in page table: its path, its brotli-compressed HTML and the CSP
// source expressions (script hashes) that admit its inline script.
struct LocalPage {
  std::string key;
  std::span<const uint8_t> compressed;
  std::vector<std::string> hashes;
  // Origins the page may connect to ("connect-src"); none for the pages that connect nowhere.
  std::string connect_sources;
};

}  // namespace vantor_desktop::platform
