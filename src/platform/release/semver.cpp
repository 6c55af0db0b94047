/*
 * Parses semantic version text into a Version and orders versions by precedence. parse splits off
 * build metadata at the first '+', then the pre-release part at the first '-' of what remains, and
 * requires three dot-separated core numbers. identifiers and number enforce the allowed characters
 * and the leading-zero rules. operator<=> compares major, minor and patch, then the pre-release
 * lists through compare_ids; build metadata is ignored, so the ordering is weak.
 */
#include "platform/release/semver.h"

#include <algorithm>
#include <charconv>

namespace vantor_desktop::platform {

namespace {

// True only for non-empty runs of ASCII digits.
bool numeric(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<uint64_t> number(std::string_view s) {
  // Leading zeros are refused except for "0" itself. from_chars reports an error for values above
  // the uint64_t range, which also gives nullopt.
  if (!numeric(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return value;
}

// An empty identifier, as in "1.0.0-a..b" or "1.0.0-", refuses the whole text. Leading zeros are
// refused only when `pre` is set, so build "007" is accepted.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool pre) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return std::nullopt;
    for (char c : id)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
        return std::nullopt;
    if (pre && numeric(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Pre-release identifiers: numeric ones compare as numbers and below alphanumeric ones; a
// shorter list that is a prefix of a longer one comes first.
std::strong_ordering compare_ids(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    bool an = numeric(a[i]), bn = numeric(b[i]);
    if (an && bn) {
      // Pre-release numbers carry no leading zeros (parse refuses them), so the longer text
      // is the larger number.
      if (a[i].size() != b[i].size()) return a[i].size() <=> b[i].size();
      if (auto c = a[i] <=> b[i]; c != 0) return c;
    } else if (an != bn) {
      // A numeric identifier sorts below an alphanumeric one.
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a[i] <=> b[i]; c != 0) {
      return c;
    }
  }
  // When one list is a prefix of the other, the shorter comes first: "alpha" sorts before
  // "alpha.1".
  return a.size() <=> b.size();
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
  Version v;
  // '+' is split off first, so a hyphen inside build metadata ("1.0.0+build-7") is not read as a
  // pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    auto build = identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    text = text.substr(0, plus);
  }
  // Only the first '-' splits, so "1.0.0-rc-1" has the single pre-release identifier "rc-1".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  size_t d1 = text.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  size_t d2 = text.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  auto major = number(text.substr(0, d1));
  auto minor = number(text.substr(d1 + 1, d2 - d1 - 1));
  auto patch = number(text.substr(d2 + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

Version Version::parse_or_zero(std::string_view text) { return parse(text).value_or(Version{}); }

std::string Version::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  auto join = [&](char lead, const std::vector<std::string>& ids) {
    for (size_t i = 0; i < ids.size(); ++i) {
      s += i == 0 ? lead : '.';
      s += ids[i];
    }
  };
  join('-', pre);
  join('+', build);
  return s;
}

// 1.0.0-alpha sorts before 1.0.0, and 1.0.0+a equals 1.0.0+b.
std::weak_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A version with a pre-release comes before the same version without one.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::weak_ordering::greater : std::weak_ordering::less;
  return compare_ids(a.pre, b.pre);
}

}  // namespace vantor_desktop::platform
