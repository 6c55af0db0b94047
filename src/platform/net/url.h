// One URL parser for the whole client. It follows the WHATWG URL rules, which the web engine
// itself uses, so that the client reads every address the way the engine will load it: tabs
// and newlines dropped, "\" as "/" in the special schemes, the scheme and the host of the
// special schemes lower-cased, percent-escapes in a host decoded, IPv4 addresses in every
// number form the engine accepts (127.1, 0x7f.0.0.1, 2130706433), non-ASCII host labels in
// their ASCII form, IPv6 hosts in square brackets, the scheme's default port dropped, dot
// segments removed from the path, and a stray "%" kept as it is. Only absolute URLs parse;
// there is no base URL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantor_desktop::platform {

struct ParsedUrl {
  std::string scheme;
  std::string username;             // percent-encoded
  std::string password;             // percent-encoded
  std::optional<std::string> host;  // serialised; none for URLs without an authority
  std::optional<uint16_t> port;     // none when absent or the scheme's default
  std::string path;                 // serialised: "/a/b" or an opaque path ("someone@x" of mailto)
  std::string query;                // without the "?"; empty when absent or empty
  std::string fragment;             // without the "#"; empty when absent or empty
  std::string text;                 // the whole URL, serialised
};

// Fails for a text that is no absolute URL by the WHATWG rules.
std::optional<ParsedUrl> parse_url(std::string_view text);

// The default port of the special schemes that have one (http 80, https 443, ws, wss, ftp).
std::optional<uint16_t> default_port(std::string_view scheme);

}  // namespace vantor_desktop::platform
