// One URL parser for the whole client, with the normalisations of the WHATWG rules that the
// client relies on: lower-case scheme and host, the host's non-ASCII labels in ASCII form,
// IPv6 hosts in square brackets, the scheme's default port dropped, and "/" as the path of
// an http or https URL that has none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantor_desktop::platform {

struct ParsedUrl {
  std::string scheme;
  std::optional<std::string> host;  // serialised; none for URLs without an authority
  std::optional<uint16_t> port;     // none when absent or the scheme's default
  std::string path;                 // percent-encoded as written
  std::string query;
  std::string fragment;
  std::string text;                 // the whole URL, serialised
};

std::optional<ParsedUrl> parse_url(std::string_view text);

}  // namespace vantor_desktop::platform
