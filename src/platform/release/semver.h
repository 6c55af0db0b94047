// Semantic versions: parsing and semantic versioning's precedence: major, minor, patch, then
// pre-release. Build metadata is kept and written back, but plays no part in comparisons:
// 0.2.0+build.7 is the same release as 0.2.0, neither newer nor older. A text that cannot be
// read counts as 0.0.0 where callers ask for that.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor_desktop::platform {

struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers after '-'
  std::vector<std::string> build;  // dot-separated identifiers after '+'

  static std::optional<Version> parse(std::string_view text);
  // 0.0.0 when the text cannot be read.
  static Version parse_or_zero(std::string_view text);
  std::string to_string() const;

  // Precedence; equal for versions that differ only in their build metadata.
  friend std::weak_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

}  // namespace vantor_desktop::platform
