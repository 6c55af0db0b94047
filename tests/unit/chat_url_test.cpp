/*
 * Tests turning the service address into the chat base URL, and deriving from that URL the list of
 * hosts the app may show.
 */
#include "main/chat_url.h"

#include <gtest/gtest.h>

#include "main/settings.h"

namespace vantor_desktop {
namespace {

TEST(ChatUrl, DerivesTheBaseUrlFromTheServiceAddress) {
  struct Case {
    const char* address;
    const char* expected;
  } cases[] = {
      {"https://halvex.ai", "https://halvex.ai"},
      {"  https://halvex.ai \t\n", "https://halvex.ai"},
      {"\u2003halvex.ai\u00a0", "https://halvex.ai"},  // Unicode white space
      {"halvex.ai", "https://halvex.ai"},
      {"https://halvex.ai///", "https://halvex.ai"},
      {"halvex.ai/x://y/", "halvex.ai/x://y"},  // "://" anywhere: no prefix
      {"   ", "https:"},
      {"", "https:"},
  };
  for (const auto& c : cases) EXPECT_EQ(chat_url_from(c.address), c.expected) << "address: " << c.address;
}

TEST(ChatUrl, BuiltInValueIsTheServiceOriginUnchanged) {
  EXPECT_EQ(chat_url_from(builtin_settings().service_address), "https://halvex.ai");
}

TEST(AllowedHosts, FollowTheServiceDomain) {
  const BuildSettings s = builtin_settings();
  using List = std::vector<std::string>;
  struct Case {
    const char* chat_url;
    List expected;
  } cases[] = {
      {"https://halvex.ai", {"app", "docs.halvex.ai", "halvex.ai", "www.halvex.ai"}},
      {"https://eu.halvex.ai", {"app", "docs.halvex.ai", "eu.halvex.ai", "halvex.ai", "www.halvex.ai"}},
      {"https://HALVEX.AI:8443/x", {"app", "docs.halvex.ai", "halvex.ai", "www.halvex.ai"}},
      {"https://example.com", {"app", "example.com"}},
      {"https://nothalvex.ai", {"app", "nothalvex.ai"}},  // the letters without the dot
      {"https://", {"app"}},
      {"not a url", {"app"}},
      {"mailto:someone", {"app"}},
  };
  // In every case the list is sorted and holds app; a host within the built-in service domain adds
  // that domain's docs and www names, ignoring case, port and path, while a URL without a host
  // gives only app.
  for (const auto& c : cases) EXPECT_EQ(allowed_hosts(c.chat_url, s), c.expected) << "chat url: " << c.chat_url;
}

}  // namespace
}  // namespace vantor_desktop
