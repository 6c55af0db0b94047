// One HTTP GET over libsoup 3, with the system's certificate store and the desktop's proxy
// settings (libsoup's defaults), bounded in size and time. Blocking: run it off the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/result.h"

namespace vantor_desktop::platform {

struct FetchRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // More bytes than this fail the request, whatever the server announced.
  uint64_t max_bytes = 1024 * 1024;
  // The whole request, connection to last byte; zero for no limit.
  std::chrono::milliseconds total_timeout{0};
  // The longest wait for a connection, a reply or the next bytes.
  std::chrono::milliseconds idle_timeout{30000};
  // Prefix of the status failure: "{prefix} {code} {reason}".
  std::string status_failure = "Request failed with status:";
  // Called for every chunk received with its length and the announced total (none without a
  // usable Content-Length).
  std::function<void(size_t, std::optional<uint64_t>)> on_chunk;
  // The least progress that keeps the request going: at least `min_rate` bytes a second,
  // counted over each `rate_window` from the start (zero for no floor). A server that trickles
  // bytes just often enough to stay under the idle limit still ends here.
  uint64_t min_rate = 0;
  std::chrono::milliseconds rate_window{60000};
  // Every address the request goes to, the first and each redirect's target, must pass this
  // check before anything is sent to it (empty: no check); the text says what is wrong.
  std::function<std::optional<std::string>(const std::string&)> check_url;
  // The most redirects followed; one more fails the request.
  unsigned max_redirects = 10;
};

// The body of a 2xx reply; a status outside 200–299 is an error with the status failure text.
// Redirects (301, 302, 303, 307 and 308 with a Location) are followed here, one hop at a time,
// each target judged by `check_url` before it is asked; a refused one fails the request with
// "redirected to a refused address: " and the check's text.
Result<std::string> http_get(const FetchRequest& request);

}  // namespace vantor_desktop::platform
