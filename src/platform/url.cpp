/*
 * Parses a URL text with GLib's GUri and rebuilds it in a normalised form. parse_url trims the
 * text, refuses NULs, lets g_uri_parse split it with path, query and fragment kept encoded as
 * written, then lower-cases the scheme, passes the host through serialise_host, drops the scheme's
 * default port and gives special schemes "/" for an empty path. The text field is then reassembled
 * from those parts. Any failure leaves no result at all.
 */
#include "platform/url.h"

#include <glib.h>

#include <algorithm>

namespace vantor_desktop::platform {

namespace {

// A scheme outside this list yields nullopt, which never equals a port, so any explicit port on
// such a URL is kept.
std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// These schemes need a host (all but "file") and get "/" for an empty path.
bool special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// Characters that the WHATWG host parser refuses in a domain.
bool forbidden_host_char(unsigned char c) {
  // The range up to 0x20 covers every C0 control and the space.
  return c <= 0x20 || c == 0x7f || std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) !=
                                       std::string_view::npos;
}

// GUri hands back an IPv6 literal without brackets, so a colon marks one. Other hosts go through
// g_hostname_to_ascii, which turns "bücher.example" into "xn--bcher-kva.example", and are then
// lower-cased.
std::optional<std::string> serialise_host(const char* raw) {
  std::string host(raw);
  // An empty host is kept here; parse_url refuses it for special schemes other than "file".
  if (host.empty()) return host;
  if (host.find(':') != std::string::npos) {  // an IPv6 address
    std::string lower = host;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
    return "[" + lower + "]";
  }
  for (unsigned char c : host)
    if (forbidden_host_char(c)) return std::nullopt;
  gchar* ascii = g_hostname_to_ascii(host.c_str());
  if (!ascii) return std::nullopt;
  std::string out(ascii);
  g_free(ascii);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
  return out;
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view text) {
  // Leading and trailing C0 controls and spaces are not part of a URL.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string input(text);
  // A NUL would end the C string given to g_uri_parse and silently drop whatever follows it.
  if (input.find('\0') != std::string::npos) return std::nullopt;
  GError* error = nullptr;
  // The ENCODED flags keep percent-escapes as written rather than decoding them; user and password
  // are parsed but carried into neither ParsedUrl nor text.
  GUri* uri = g_uri_parse(input.c_str(),
                          static_cast<GUriFlags>(G_URI_FLAGS_ENCODED_PATH | G_URI_FLAGS_ENCODED_QUERY |
                                                 G_URI_FLAGS_ENCODED_FRAGMENT | G_URI_FLAGS_HAS_PASSWORD),
                          &error);
  if (!uri) {
    g_clear_error(&error);
    return std::nullopt;
  }
  ParsedUrl out;
  out.scheme = g_uri_get_scheme(uri);
  std::transform(out.scheme.begin(), out.scheme.end(), out.scheme.begin(),
                 [](unsigned char c) { return g_ascii_tolower(c); });
  // Failures are only collected here so that the GUri is released once, before returning.
  bool ok = true;
  if (const char* host = g_uri_get_host(uri)) {
    out.host = serialise_host(host);
    if (!out.host) ok = false;
    if (ok && out.host->empty() && special(out.scheme) && out.scheme != "file") ok = false;
  } else if (special(out.scheme) && out.scheme != "file") {
    ok = false;  // http and https need a host
  }
  int port = g_uri_get_port(uri);
  if (port >= 0) {
    if (port > 65535) ok = false;
    else if (default_port(out.scheme) != static_cast<uint16_t>(port)) out.port = static_cast<uint16_t>(port);
  }
  out.path = g_uri_get_path(uri);
  if (out.path.empty() && special(out.scheme)) out.path = "/";
  if (const char* q = g_uri_get_query(uri)) out.query = q;
  if (const char* f = g_uri_get_fragment(uri)) out.fragment = f;
  g_uri_unref(uri);
  if (!ok) return std::nullopt;

  out.text = out.scheme + ":";
  if (out.host) {
    out.text += "//" + *out.host;
    if (out.port) out.text += ":" + std::to_string(*out.port);
  }
  out.text += out.path;
  if (!out.query.empty()) out.text += "?" + out.query;
  if (!out.fragment.empty()) out.text += "#" + out.fragment;
  return out;
}

}  // namespace vantor_desktop::platform
