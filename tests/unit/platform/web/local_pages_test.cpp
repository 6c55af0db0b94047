#include "platform/web/local_pages.h"

#include <gtest/gtest.h>

#include <set>

#include "main/context.h"
#include "main/local_page_sources.h"
#include "main/settings.h"

namespace vantor_desktop {
namespace {

using platform::serve_local_page;

std::vector<platform::LocalPage> table() {
  std::vector<platform::LocalPage> pages;
  for (const auto& s : local_page_sources()) pages.push_back({s.key, s.compressed, {s.script_hash}, {}});
  return pages;
}

TEST(LocalPages, PolicyHasSevenDirectivesInOrder) {
  EXPECT_EQ(content_security_policy(),
            "default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
            "form-action 'none'; base-uri 'none'; frame-ancestors 'none'");
}

TEST(LocalPages, OnlyTheStartPageConnectsToTheChatOrigins) {
  std::vector<platform::LocalPage> pages;
  for (const auto& s : local_page_sources())
    pages.push_back({s.key, s.compressed, {s.script_hash},
                     std::string(s.key) == "/index.html" ? start_page_connect_sources(builtin_settings().chat_origins)
                                                         : std::string()});
  for (const auto& page : pages) {
    auto r = serve_local_page(pages, page.key, content_security_policy(), "n");
    ASSERT_TRUE(r);
    const bool start = page.key == "/index.html";
    EXPECT_EQ(r->content_security_policy.find("connect-src https://halvex.ai https://www.halvex.ai") != std::string::npos,
              start) << page.key << ": " << r->content_security_policy;
    EXPECT_EQ(r->content_security_policy.find("connect-src") != std::string::npos, start) << page.key;
    EXPECT_NE(r->content_security_policy.find("frame-ancestors 'none'"), std::string::npos);
  }
}

TEST(LocalPages, EachPageCarriesItsOwnHashAndAFreshNonce) {
  const auto pages = table();
  ASSERT_EQ(pages.size(), 3u);
  const std::string policy = content_security_policy();
  std::set<std::string> hashes;
  for (const auto& page : pages) {
    ASSERT_EQ(page.hashes.size(), 1u);
    const std::string& hash = page.hashes[0];
    EXPECT_EQ(hash.size(), 53u);
    EXPECT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("'"));
    hashes.insert(hash);

    auto a = serve_local_page(pages, page.key, policy, platform::fresh_nonce());
    auto b = serve_local_page(pages, page.key, policy, platform::fresh_nonce());
    ASSERT_TRUE(a && b) << page.key;
    EXPECT_NE(a->content_security_policy.find("script-src 'unsafe-inline' " + hash + ";"), std::string::npos)
        << a->content_security_policy;
    for (const auto& other : pages) {
      if (other.key != page.key) {
        EXPECT_EQ(a->content_security_policy.find(other.hashes[0]), std::string::npos);
      }
    }
    EXPECT_NE(a->content_security_policy, b->content_security_policy);  // a new nonce per response
    EXPECT_EQ(a->html.find(platform::kStyleNoncePlaceholder), std::string::npos);
    EXPECT_TRUE(a->html.starts_with("<!doctype html>"));
  }
  EXPECT_EQ(hashes.size(), 3u);
}

TEST(LocalPages, NonceReplacesThePlaceholderAndJoinsStyleSrc) {
  const auto pages = table();
  auto r = serve_local_page(pages, "/index.html", "style-src 'unsafe-inline'; script-src 'unsafe-inline'", "N0nce");
  ASSERT_TRUE(r);
  EXPECT_NE(r->html.find("nonce=\"N0nce\""), std::string::npos);
  EXPECT_EQ(r->content_security_policy.substr(0, 40), "style-src 'unsafe-inline' 'nonce-N0nce';");
}

TEST(LocalPages, UnknownPathsFindNothing) {
  const auto pages = table();
  for (const char* path : {"/", "", "/index", "/index.html/", "index.html", "/INDEX.HTML", "/../index.html",
                           "/code-start.html?x", "/favicon.ico"})
    EXPECT_FALSE(serve_local_page(pages, path, "default-src 'none'", "n")) << path;
}

TEST(LocalPages, FreshNoncesDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) seen.insert(platform::fresh_nonce());
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(platform::fresh_nonce().size(), 24u);
}

}  // namespace
}  // namespace vantor_desktop
