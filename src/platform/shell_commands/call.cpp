// Argument decoding of the shell's page commands.
#include <cmath>

#include "platform/shell_commands/command.h"

namespace vantor_desktop::platform::shell {

using nlohmann::json;

// When the arguments are not a JSON object, every key reads as missing, so required getters fail
// and optional ones give none.
const json* Call::find(const char* key) const {
  if (!invoke.args.is_object()) return nullptr;
  auto it = invoke.args.find(key);
  return it == invoke.args.end() ? nullptr : &*it;
}

Result<WindowHandle> Call::window() const {
  if (auto w = invoke.webview.window()) return *w;
  return make_error("the calling window no longer exists");
}

Result<std::string> Call::text(const char* key) const { return arg_string(invoke, key); }

// An explicit null counts the same as a missing key.
Result<std::optional<std::string>> Call::optional_text(const char* key) const {
  const json* v = find(key);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return invalid_arg(invoke, key, "a string");
  return std::optional<std::string>(v->get<std::string>());
}

Result<bool> Call::flag(const char* key) const { return arg_bool(invoke, key); }

Result<std::optional<bool>> Call::optional_flag(const char* key) const {
  const json* v = find(key);
  if (!v || v->is_null()) return std::optional<bool>();
  if (!v->is_boolean()) return invalid_arg(invoke, key, "a boolean");
  return std::optional<bool>(v->get<bool>());
}

Result<std::optional<double>> Call::optional_number(const char* key) const {
  const json* v = find(key);
  if (!v || v->is_null()) return std::optional<double>();
  if (!v->is_number()) return invalid_arg(invoke, key, "a number");
  double d = v->get<double>();
  // Non-finite values are refused, so callers only ever see finite numbers.
  if (!std::isfinite(d)) return invalid_arg(invoke, key, "a finite number");
  return std::optional<double>(d);
}

Result<double> Call::number(const char* key) const {
  // The presence check comes first, so a missing key gives the missing-argument error. An explicit
  // null passes it, then comes back empty and is refused as "a number".
  if (!find(key)) return missing_arg(invoke, key);
  auto v = optional_number(key);
  if (!v) return make_error(v.error());
  if (!v.value()) return invalid_arg(invoke, key, "a number");
  return *v.value();
}

Result<int64_t> Call::integer(const char* key, int64_t min, int64_t max) const {
  const json* v = find(key);
  if (!v) return missing_arg(invoke, key);
  const std::string expected = "an integer from " + std::to_string(min) + " to " + std::to_string(max);
  if (v->is_number_unsigned()) {
    uint64_t u = v->get<uint64_t>();
    // The min check is needed only when min is above zero, because every unsigned value is at
    // least any min of zero or below. For example, rid's range 1 to UINT32_MAX refuses 0 here.
    if (u > static_cast<uint64_t>(max) || (min > 0 && u < static_cast<uint64_t>(min)))
      return invalid_arg(invoke, key, expected);
    return static_cast<int64_t>(u);
  }
  if (v->is_number_integer()) {
    int64_t i = v->get<int64_t>();
    if (i < min || i > max) return invalid_arg(invoke, key, expected);
    return i;
  }
  // Pages write every number as a double; whole ones count as integers.
  if (v->is_number_float()) {
    // Whole doubles inside the range pass, so 3.0 gives 3 and 3.5 is refused. The bounds are
    // compared as doubles.
    double d = v->get<double>();
    if (std::isfinite(d) && d == std::floor(d) && d >= static_cast<double>(min) && d <= static_cast<double>(max))
      return static_cast<int64_t>(d);
  }
  return invalid_arg(invoke, key, expected);
}

Result<ResourceId> Call::rid(const char* key) const {
  // The range starts at 1, so 0, the default rid of a Resource, is never accepted as an id.
  auto v = integer(key, 1, UINT32_MAX);
  if (!v) return make_error(v.error());
  return static_cast<ResourceId>(v.value());
}

// A missing or null key gives none; any other value must pass rid's full check.
Result<std::optional<ResourceId>> Call::optional_rid(const char* key) const {
  const json* v = find(key);
  if (!v || v->is_null()) return std::optional<ResourceId>();
  auto r = rid(key);
  if (!r) return make_error(r.error());
  return std::optional<ResourceId>(r.value());
}

// Returns a copy of the argument, or null when the key is missing.
json Call::value(const char* key) const {
  const json* v = find(key);
  return v ? *v : json();
}

Reply null_or_error(const Status& status) {
  if (!status) return make_error(status.error());
  return json();
}

Error no_such(const char* what, ResourceId rid) {
  return make_error("no " + std::string(what) + " with id " + std::to_string(rid));
}

}  // namespace vantor_desktop::platform::shell
