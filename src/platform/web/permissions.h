// The command-permission table: which web views, on which pages, may call which IPC command.
// It is plain data, resolved once from permissions and the capabilities that grant them, and
// never changes afterwards. The IPC bridge asks it about every call before the application's
// command handler sees the call.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/core/types.h"

namespace vantor_desktop::platform {

// Where a grant applies: the shell's own local pages, or remote pages whose URL matches a
// pattern ("https://example.org/*", "http://127.0.0.1:*/*").
struct PermissionOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::string url_pattern;  // Remote only

  static PermissionOrigin local() { return {}; }
  static PermissionOrigin remote(std::string pattern) { return {Kind::Remote, std::move(pattern)}; }
};

// One named permission: it admits (allow) or refuses (deny) one command.
struct Permission {
  std::string identifier;
  std::string command;
  bool allow = true;
};

// Grants a set of permissions, by identifier, to the web views and windows whose labels match
// the glob patterns, while they show a page of the origin.
struct Capability {
  PermissionOrigin origin;
  std::vector<std::string> webviews;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
};

struct PermissionGrant {
  PermissionOrigin origin;
  std::vector<std::string> webviews;
  std::vector<std::string> windows;
};

// Who makes a call: the labels of the calling web view and its window, the URL of the calling
// document as the host sees it, and whether that URL is one of the shell's local pages.
struct Caller {
  std::string_view webview_label;
  std::string_view window_label;
  std::string_view page_url;
  bool local_page = false;
};

class PermissionTable {
 public:
  using Grants = std::map<std::string, std::vector<PermissionGrant>, std::less<>>;

  // Resolves the capabilities against the known permissions. A capability that names an
  // unknown permission is an error: the table is built-in data and must be whole.
  static Result<PermissionTable> resolve(const std::vector<Permission>& known,
                                         const std::vector<Capability>& capabilities);

  // A call is admitted when no deny grant of the command matches the caller and at least one
  // of its allow grants does. A command that the table does not list is refused.
  bool allows(std::string_view command, const Caller& caller) const;

  const Grants& allowed() const { return allowed_; }
  const Grants& denied() const { return denied_; }

 private:
  Grants allowed_;
  Grants denied_;
};

// Label patterns: "*" matches any run of characters, every other character only itself.
bool glob_match(std::string_view pattern, std::string_view text);

// Remote URL patterns: scheme and host compared literally, "*" in the port position for any
// port (the scheme's default included), and the path part as a glob over the URL's path,
// query and fragment. The URL is parsed first, so user information or an odd port cannot
// pass one host off as another.
bool url_pattern_match(std::string_view pattern, std::string_view url);

// Whether the URL is a page that the shell serves from its page table on the local scheme.
bool is_local_page_url(const std::vector<LocalPage>& pages, std::string_view url);

}  // namespace vantor_desktop::platform
