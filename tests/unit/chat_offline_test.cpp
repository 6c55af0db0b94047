// Which failed loads take the chat view to the offline start page, and which Code views go back
// to the Code start page when the runtime is left down.
#include <gtest/gtest.h>

#include "main/chat_offline.h"
#include "main/settings.h"
#include "main/views.h"

namespace vantor_desktop {
namespace {

const std::vector<std::string> kHosts = {"app", "halvex.ai", "www.halvex.ai", "127.0.0.1:4123"};
constexpr uint16_t kPort = 4123;

TEST(ChatOffline, OnlyTheChatSitesOwnAddressesFallBackToTheStartPage) {
  install_build_settings(builtin_settings());
  struct Case {
    const char* url;
    bool falls_back;
  };
  for (const Case& c : {Case{"https://halvex.ai/", true}, Case{"https://www.halvex.ai/chat/42?x=1", true},
                        Case{"https://HALVEX.ai/", true},
                        // The runtime and the Code links belong to the Code view.
                        Case{"http://127.0.0.1:4123/", false}, Case{"https://halvex.ai/code/connect", false},
                        // Another site, plain http elsewhere, the local pages, no URL at all.
                        Case{"https://example.org/", false}, Case{"http://halvex.ai/", false},
                        Case{"vantor://app/index.html", false}, Case{"not a url", false}}) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(falls_back_to_start_page(c.url, kHosts, kPort), c.falls_back);
  }
}

TEST(ChatOffline, TheOfflineStartPageIsTheStartPageWithItsMark) {
  EXPECT_EQ(offline_start_page("vantor://app/index.html"), "vantor://app/index.html?offline");
  EXPECT_EQ(offline_start_page("vantor://app/index.html?a#x"), "vantor://app/index.html?offline");
}

TEST(CodeViewsLeftDown, OnlyTheRuntimesOwnPagesCount) {
  EXPECT_TRUE(shows_runtime_page("http://127.0.0.1:4123/", kPort));
  EXPECT_TRUE(shows_runtime_page("http://127.0.0.1:4123/session/7?x", kPort));
  EXPECT_FALSE(shows_runtime_page("http://127.0.0.1:4124/", kPort));
  EXPECT_FALSE(shows_runtime_page("http://localhost:4123/", kPort));
  EXPECT_FALSE(shows_runtime_page("vantor://app/code-start.html", kPort));
  EXPECT_FALSE(shows_runtime_page("https://halvex.ai/code/connect", kPort));
  EXPECT_FALSE(shows_runtime_page("http://127.0.0.1:4123/", std::nullopt));
}

}  // namespace
}  // namespace vantor_desktop
