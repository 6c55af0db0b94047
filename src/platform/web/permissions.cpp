/*
 * Builds and queries the command-permission table. `resolve` files each capability's grant under
 * its permission's command, in the allow map or the deny map. `allows` checks a call against both
 * maps. A grant matches a caller when its origin matches and at least one web view or window glob
 * matches the caller's label. An origin matches either through the caller's local-page flag or
 * through `url_pattern_match`. That function splits the pattern into scheme, authority and path,
 * then compares them against the parsed URL.
 */
#include "platform/web/permissions.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "platform/web/local_pages.h"
#include "platform/net/url.h"

namespace vantor_desktop::platform {

namespace {

// ASCII-only case folding: lengths must agree first, so "Https" equals "https" but nothing of
// another length does.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool any_glob(const std::vector<std::string>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return glob_match(p, text); });
}

// The origin must match before labels count; then either label list suffices, and an empty list
// matches nothing.
bool grant_matches(const PermissionGrant& grant, const Caller& caller) {
  bool origin = grant.origin.kind == PermissionOrigin::Kind::Local
                    ? caller.local_page
                    : url_pattern_match(grant.origin.url_pattern, caller.page_url);
  if (!origin) return false;
  return any_glob(grant.webviews, caller.webview_label) || any_glob(grant.windows, caller.window_label);
}

bool any_grant_matches(const PermissionTable::Grants& grants, std::string_view command, const Caller& caller) {
  auto it = grants.find(command);
  if (it == grants.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const PermissionGrant& g) { return grant_matches(g, caller); });
}

}  // namespace

Result<PermissionTable> PermissionTable::resolve(const std::vector<Permission>& known,
                                                 const std::vector<Capability>& capabilities) {
  PermissionTable table;
  for (const auto& capability : capabilities) {
    for (const auto& id : capability.permissions) {
      auto permission = std::find_if(known.begin(), known.end(), [&](const Permission& p) { return p.identifier == id; });
      if (permission == known.end()) return make_error("unknown permission " + id);
      // A capability granting several permissions copies its grant under each one's command, so
      // one command can collect many grants.
      Grants& target = permission->allow ? table.allowed_ : table.denied_;
      target[permission->command].push_back({capability.origin, capability.webviews, capability.windows});
    }
  }
  return table;
}

bool PermissionTable::allows(std::string_view command, const Caller& caller) const {
  // Deny is checked first, so a matching deny wins over any matching allow.
  if (any_grant_matches(denied_, command, caller)) return false;
  return any_grant_matches(allowed_, command, caller);
}

// Trace of "a*c" against "abbc": 'a' matches, '*' records star=1 and mark=1, then 'c' fails twice
// against 'b'. Each failure retries one character later, until 'c' meets 'c'.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matching with one back-tracking point: the latest "*" seen.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool url_pattern_match(std::string_view pattern, std::string_view url) {
  size_t sep = pattern.find("://");
  if (sep == std::string_view::npos) return false;
  std::string_view scheme = pattern.substr(0, sep);
  std::string_view rest = pattern.substr(sep + 3);
  size_t path_at = rest.find('/');
  std::string_view authority = rest.substr(0, path_at);
  // A pattern without a path becomes "/", which matches only a bare root path with no query or
  // fragment.
  std::string_view path = path_at == std::string_view::npos ? std::string_view("/") : rest.substr(path_at);
  std::string_view host = authority, port;
  bool has_port = false;
  // A colon counts as the port separator only when no ']' follows it, so "[::1]" stays whole while
  // "[::1]:8080" splits.
  if (size_t colon = authority.rfind(':'); colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    has_port = true;
  }

  auto parsed = parse_url(url);
  if (!parsed || !parsed->host) return false;
  if (!iequals(parsed->scheme, scheme) || !iequals(*parsed->host, host)) return false;

  if (!has_port) {
    // A pattern without a port admits only URLs whose parsed port is empty.
    if (parsed->port) return false;
  } else if (port != "*") {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The whole port text must be digits: "80x" fails.
    if (ec != std::errc() || end != port.data() + port.size()) return false;
    // A URL without a port is compared by its scheme's default port.
    auto actual = parsed->port ? parsed->port : default_port(parsed->scheme);
    if (!actual || *actual != value) return false;
  }

  std::string tail = parsed->path;
  if (!parsed->query.empty()) tail += "?" + parsed->query;
  if (!parsed->fragment.empty()) tail += "#" + parsed->fragment;
  return glob_match(path, tail);
}

bool is_local_page_url(const std::vector<LocalPage>& pages, std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed || parsed->scheme != kLocalScheme || !parsed->host || !iequals(*parsed->host, kLocalHost) ||
      parsed->port)
    return false;
  // Only the path is compared to page keys, exactly.
  return std::any_of(pages.begin(), pages.end(), [&](const LocalPage& p) { return p.key == parsed->path; });
}

}  // namespace vantor_desktop::platform
