// Feeds arbitrary text to the URL parser. Besides not crashing, whatever parses must read the
// same when its own serialisation is parsed again: the navigation policy decides on the
// serialised text that the engine hands over, so a host or port that changed between the two
// readings would let a page steer the policy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/net/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vantor_desktop::platform::parse_url;
  auto first = parse_url(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!first) return 0;
  auto again = parse_url(first->text);
  if (!again) std::abort();
  if (again->scheme != first->scheme || again->host != first->host || again->port != first->port ||
      again->path != first->path || again->text != first->text)
    std::abort();
  return 0;
}
