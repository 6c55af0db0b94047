// The chat site's base URL and the list of hosts whose pages stay inside the client.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "main/settings.h"

namespace vantor_desktop {

// The base URL derived from a service address: trimmed, "https://" put in front when it holds
// no "://", trailing slashes removed.
std::string chat_url_from(std::string_view service_address);

// The chat site's base URL for this build. Always the same value.
std::string chat_url();

// The local pages' host and the chat URL's host, plus the service's hosts when the chat host
// lies in the service domain; sorted by bytes, without duplicates.
std::vector<std::string> allowed_hosts(const std::string& chat_url, const BuildSettings& settings);

}  // namespace vantor_desktop
