// Feeds arbitrary text to the navigation policy's pure functions, which must never crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "main/navigation.h"

// Each input is tried with a host list and with none, with port 4123 and with no port, and as both
// the frame URL and its parent.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantor_desktop;
  // These are static so they are built once for all inputs; they mix a bare name, full hosts and
  // the loopback address with a port.
  static const std::vector<std::string> hosts = {"app", "app.halvex.ai", "halvex.ai", "127.0.0.1:4123"};
  static const std::vector<std::string> providers = {"accounts.google.com", "accounts.youtube.com"};
  // The bytes are viewed as text without a copy; they need not be valid UTF-8 or end in a zero.
  std::string_view url(reinterpret_cast<const char*>(data), size);
  (void)classify_navigation(url, hosts, providers);
  (void)classify_navigation(url, {}, providers);
  (void)is_code_view_url(url, uint16_t{4123});
  (void)is_code_view_url(url, std::nullopt);
  (void)judge_undecided(url, hosts, uint16_t{4123}, false);
  (void)judge_undecided(url, hosts, std::nullopt, true);
  (void)classify_frame_navigation(url, "https://app.halvex.ai/", uint16_t{4123});
  (void)classify_frame_navigation("http://127.0.0.1:4123/", url, std::nullopt);
  return 0;
}
