// The application's folders, and joining and normalising paths. Nothing here touches the
// file system: the folders are named, not created.
#include <filesystem>
#include <system_error>

#include "platform/core/paths.h"
#include "platform/shell_commands/command.h"

namespace vantor_desktop::platform::shell {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Returns true when s holds an embedded NUL. A std::string can carry one, but operating-system
// calls stop reading a path at the first NUL, so parts holding one are refused.
bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

}  // namespace

// Joins the parts in order with operator/=. An absolute part replaces everything before it, so
// {"a", "/b", "c"} gives "/b/c". Parts that are all empty give an empty string, not an error.
Result<std::string> join_paths(const std::vector<std::string>& parts) {
  if (parts.empty()) return make_error("there are no parts to join");
  fs::path joined;
  for (const auto& part : parts) {
    if (has_nul(part)) return make_error("a path part holds a NUL character");
    // Empty parts are skipped because appending an empty path adds a trailing separator: "a" /= ""
    // gives "a/".
    if (!part.empty()) joined /= part;
  }
  return joined.string();
}

// The normalisation is purely textual, so nothing has to exist and symlinks are not followed. For
// example, "a/./b/../c" becomes "a/c", and "/.." becomes "/".
Result<std::string> normalize_path(const std::string& path) {
  if (path.empty()) return make_error("the path is empty");
  if (has_nul(path)) return make_error("the path holds a NUL character");
  return fs::path(path).lexically_normal().string();
}

namespace {

Reply resource_dir(Call& call) { return platform::resource_dir(call.app.config().package_name).string(); }
Reply config_dir(Call& call) { return platform::config_dir(call.app.config().identifier).string(); }
Reply data_dir(Call& call) { return platform::data_dir(call.app.config().identifier).string(); }
Reply cache_dir(Call& call) { return platform::cache_dir(call.app.config().identifier).string(); }
Reply home_dir(Call&) { return platform::home_dir().string(); }

// The error_code overload reports a failure in ec instead of throwing. In that case the reply
// falls back to "/tmp".
Reply temp_dir(Call&) {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  return (ec ? fs::path("/tmp") : dir).string();
}

// Every element must be a string before anything is joined. A single non-string element, as in
// ["a", 1], fails the whole call with the same message as a non-array.
Reply join(Call& call) {
  const json* found = call.find("parts");
  if (!found) return missing_arg(call.invoke, "parts");
  const json& parts = *found;
  if (!parts.is_array()) return invalid_arg(call.invoke, "parts", "an array of strings");
  std::vector<std::string> list;
  for (const auto& p : parts) {
    if (!p.is_string()) return invalid_arg(call.invoke, "parts", "an array of strings");
    list.push_back(p.get<std::string>());
  }
  auto joined = join_paths(list);
  if (!joined) return make_error(joined.error());
  return joined.value();
}

Reply normalize(Call& call) {
  auto path = call.text("path");
  if (!path) return make_error(path.error());
  auto normal = normalize_path(path.value());
  if (!normal) return make_error(normal.error());
  return normal.value();
}

// Command names follow "path.<operation>". The table is static, so the span returned below stays
// valid for the whole run.
const Command kCommands[] = {
    {"path.resource_dir", resource_dir}, {"path.config_dir", config_dir}, {"path.data_dir", data_dir},
    {"path.cache_dir", cache_dir},       {"path.home_dir", home_dir},     {"path.temp_dir", temp_dir},
    {"path.join", join},                 {"path.normalize", normalize},
};

}  // namespace

std::span<const Command> path_commands() { return kCommands; }

}  // namespace vantor_desktop::platform::shell
