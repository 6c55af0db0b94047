// What the sign-in's tests share.
#pragma once

#include <cstddef>
#include <string>

namespace vantor_desktop::test {

// `count` distinct header lines, each ended by CR LF.
inline std::string header_lines(size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += "X-Header-" + std::to_string(i) + ": value\r\n";
  return out;
}

}  // namespace vantor_desktop::test
