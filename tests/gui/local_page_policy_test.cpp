// The local pages' content-security policy in the engine: only the start page may reach the
// chat site.
#include <gtest/gtest.h>

#include <thread>

#include "harness.h"

namespace vantor_desktop::testing {
namespace {

TEST(LocalPagePolicy, OnlyTheStartPageReachesTheChatSite) {
  const std::string fetch = "window.__fetched = null; fetch(" + nlohmann::json(chat_site_url() + "/").dump() +
                            ", {mode: 'no-cors', cache: 'no-store'}).then(function () { window.__fetched = 'ok'; },"
                            " function () { window.__fetched = 'blocked'; }); true";
  ASSERT_TRUE(wait_loaded("titlebar"));
  js("titlebar", fetch);
  ASSERT_TRUE(wait_for_js("titlebar", "window.__fetched !== null"));
  EXPECT_EQ(js("titlebar", "window.__fetched"), "blocked");

  // The start page, loaded again, still may.
  chat_site_control("mode=hang");
  js("chat", "location.href = 'vantor://app/index.html'; true");
  ASSERT_TRUE(wait_for_js("chat", "location.href === 'vantor://app/index.html' && document.readyState === 'complete'"));
  chat_site_control("mode=normal");
  js("chat", fetch);
  ASSERT_TRUE(wait_for_js("chat", "window.__fetched !== null"));
  EXPECT_EQ(js("chat", "window.__fetched"), "ok");
}

}  // namespace
}  // namespace vantor_desktop::testing
