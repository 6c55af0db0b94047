// The local pages as the build embeds them (shell/): compressed HTML and the hash of each
// page's inline script.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantor_desktop {

struct LocalPageSource {
  const char* key;
  std::span<const uint8_t> compressed;
  const char* script_hash;
};

std::vector<LocalPageSource> local_page_sources();

}  // namespace vantor_desktop
