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
  // The final address after redirects must pass this check (empty: no check).
  std::function<std::optional<std::string>(const std::string&)> check_final_url;
};

// The body of a 2xx reply; a status outside 200–299 is an error with the status failure text.
Result<std::string> http_get(const FetchRequest& request);

}  // namespace vantor_desktop::platform
