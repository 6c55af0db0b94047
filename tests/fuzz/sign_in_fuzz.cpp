// Feeds arbitrary bytes to the sign-in listener's request reading, as one stream in chunks and
// as a single request line, and to the query decoder: none may crash, and what they give back
// must keep their promises.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "loopback/sign_in_request.h"
#include "platform/core/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantor_desktop;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::string decoded = form_urldecode(bytes);
  if (!platform::is_utf8(decoded) || decoded.size() > 3 * bytes.size()) std::abort();

  if (auto reply = parse_sign_in_request_line(bytes))
    if (reply->token.empty() || reply->state.empty()) std::abort();

  // The first byte picks the chunk size, so that lines split across reads at every place.
  const size_t chunk = size ? 1 + data[0] % 64 : 1;
  size_t at = 0;
  LineReader reader(
      [&](char* buffer, size_t room) -> ssize_t {
        const size_t n = std::min({chunk, room, size - at});
        std::copy_n(data + at, n, buffer);
        at += n;
        return static_cast<ssize_t>(n);
      },
      64, 256);
  if (auto reply = read_sign_in_request(reader, 8))
    if (reply->token.empty() || reply->state.empty()) std::abort();
  return 0;
}
