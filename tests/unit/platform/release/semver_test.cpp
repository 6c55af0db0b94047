/*
 * Tests Version, a semantic-version value. parse accepts major.minor.patch with optional
 * pre-release and build parts, and to_string gives back exactly the text parsed. Comparison
 * follows precedence, ignoring build metadata for both ordering and equality, while the text keeps
 * it.
 */
#include "platform/release/semver.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantor_desktop::platform {
namespace {

TEST(Semver, ParsesAndRejects) {
  for (const char* ok : {"0.2.0", "1.2.3-alpha.1", "1.2.3+build.5", "1.2.3-rc.1+b", "10.20.30"}) {
    auto v = Version::parse(ok);
    ASSERT_TRUE(v) << ok;
    EXPECT_EQ(v->to_string(), ok);
  }
  // Rejected: missing or extra numeric parts, leading zeros in a number or in a numeric
  // pre-release identifier, a v prefix, empty pre-release or build parts, an empty identifier, and
  // a leading space.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "v1.2.3", "1.2.3-", "1.2.3-01", "1.2.3+",
                          "1.2.3-a..b", " 1.2.3"})
    EXPECT_FALSE(Version::parse(bad)) << bad;
  // parse_or_zero falls back to the default Version instead of failing.
  EXPECT_EQ(Version::parse_or_zero("garbage"), Version{});
}

TEST(Semver, OrdersByPrecedenceIgnoringBuildMetadata) {
  // Each entry is lower than the next.
  std::vector<const char*> ascending = {"0.0.0",       "0.2.0",         "0.2.1",            "0.10.0",
                                        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                        "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",      "1.0.0",
                                        "2.0.0"};
  // Neighbour pairs cover the rules. Numbers compare as numbers (beta.2 < beta.11), a shorter
  // pre-release ranks lower (alpha < alpha.1), numeric ranks below alphanumeric (alpha.1 <
  // alpha.beta), and any pre-release ranks below its release.
  for (size_t i = 0; i + 1 < ascending.size(); ++i) {
    auto a = Version::parse(ascending[i]);
    auto b = Version::parse(ascending[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_LT(*a, *b) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(*b, *a);
  }
  // Build metadata is no part of precedence: such versions are the same release, and the text
  // keeps what was written.
  for (auto [x, y] : {std::pair{"0.2.0+build.7", "0.2.0"}, {"1.0.0+1", "1.0.0+10"}, {"1.0.0-rc.1+a", "1.0.0-rc.1"},
                      {"1.0.0+01", "1.0.0+1"}}) {
    SCOPED_TRACE(std::string(x) + " vs " + y);
    auto a = Version::parse(x);
    auto b = Version::parse(y);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_FALSE(*a > *b);
    EXPECT_FALSE(*a < *b);
    EXPECT_EQ(a->to_string(), x);
  }
  EXPECT_LT(*Version::parse("0.2.0+build.7"), *Version::parse("0.2.1"));
  // 0.2.0+build.7 stays below 0.2.1. As 0.2.0 it still ranks above the pre-release 0.2.0-rc.1,
  // whatever that one's build part.
  EXPECT_GT(*Version::parse("0.2.0+build.7"), *Version::parse("0.2.0-rc.1+build.9"));
}

}  // namespace
}  // namespace vantor_desktop::platform
