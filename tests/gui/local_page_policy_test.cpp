// The local pages' content-security policy in the engine: only the start page may reach the
// chat site, and no page may show a local page in a frame.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "harness.h"
#include "pointer.h"

namespace vantor_desktop::testing {
namespace {

TEST(LocalPagePolicy, OnlyTheStartPageReachesTheChatSite) {
  // The site's control address answers even while the site hangs, so the start page can be
  // held where it is (its own check never returns) while it fetches.
  const std::string fetch = "window.__fetched = null; fetch(" + nlohmann::json(chat_site_url() + "/__control").dump() +
                            ", {mode: 'no-cors', cache: 'no-store'}).then(function () { window.__fetched = 'ok'; },"
                            " function () { window.__fetched = 'blocked'; }); true";
  ASSERT_TRUE(wait_loaded("titlebar"));
  js("titlebar", fetch);
  ASSERT_TRUE(wait_for_js("titlebar", "window.__fetched !== null"));
  EXPECT_EQ(js("titlebar", "window.__fetched"), "blocked");

  // The start page, loaded again, still may. The first start page must have forwarded to the
  // site first, or its forward would overtake the test's own page.
  ASSERT_TRUE(wait_for_js("chat", "location.origin === " + nlohmann::json(chat_site_url()).dump() +
                                      " && document.readyState === 'complete'"));
  chat_site_control("mode=hang");
  js("chat", "location.href = 'vantor://app/index.html'; true");
  ASSERT_TRUE(wait_for_js("chat", "location.href === 'vantor://app/index.html' && document.readyState === 'complete'"));
  js("chat", fetch);
  ASSERT_TRUE(wait_for_js("chat", "window.__fetched !== null"));
  EXPECT_EQ(js("chat", "window.__fetched"), "ok");
  chat_site_control("mode=normal");
}

// Whether a rectangle of the screen shows anything but one colour.
bool shows_something(GdkPixbuf* screen, int x, int y, int width, int height) {
  const int channels = gdk_pixbuf_get_n_channels(screen), stride = gdk_pixbuf_get_rowstride(screen);
  const guchar* pixels = gdk_pixbuf_get_pixels(screen);
  const guchar* first = pixels + y * stride + x * channels;
  for (int row = y; row < y + height; ++row)
    for (int col = x; col < x + width; ++col) {
      const guchar* p = pixels + row * stride + col * channels;
      if (std::abs(p[0] - first[0]) + std::abs(p[1] - first[1]) + std::abs(p[2] - first[2]) > 24) return true;
    }
  return false;
}

TEST(LocalPagePolicy, NoPageShowsALocalPageInAFrame) {
  // The chat view shows a site page with three frames in a row: one of the site's own pages,
  // which shows that frames render at all, then two local pages. (A frame for the Code start
  // page is a Code link, which the chat view's navigation policy handles before any load.)
  // A navigation that the start page had already begun may overtake the first attempt.
  bool there = false;
  for (int attempt = 0; attempt < 3 && !there; ++attempt) {
    js("chat", "location.href = " + nlohmann::json(chat_site_url() + "/page/frames").dump() + "; true");
    there = wait_for_js("chat", "location.pathname === '/page/frames' && document.readyState === 'complete'", 5s);
  }
  ASSERT_TRUE(there);
  const char* sources[] = {"/page/framed", "vantor://app/titlebar.html", "vantor://app/index.html"};
  std::string script = "window.__loaded = []; document.body.innerHTML = '';";
  for (int i = 0; i < 3; ++i) {
    std::string src = sources[i][0] == '/' ? chat_site_url() + sources[i] : sources[i];
    script += "{ const f = document.createElement('iframe'); f.onload = () => window.__loaded.push(" + std::to_string(i) + ");"
              " f.style.cssText = 'position:fixed;top:0;left:" + std::to_string(i * 240) +
              "px;width:230px;height:200px;border:0;background:#000'; f.src = " + nlohmann::json(src).dump() +
              "; document.body.appendChild(f); }";
  }
  js("chat", script + " true");
  // Refused frames never finish loading; the site's frame does.
  ASSERT_TRUE(wait_for_js("chat", "window.__loaded.includes(0)", 15s)) << js("chat", "window.__loaded");
  std::this_thread::sleep_for(1500ms);  // time for the local pages to load and paint, were they let in

  // Where the chat view lies on the screen: the window's position, below the title bar.
  const auto at = geometry(x_window("Vantor"));
  ASSERT_TRUE(at);
  const int left = at->x, top = at->y + 40;
  const std::string shot = build_dir() + "/framed-local-pages.png";
  ASSERT_EQ(sh("import -window root '" + shot + "'"), 0);
  GError* error = nullptr;
  GdkPixbuf* screen = gdk_pixbuf_new_from_file(shot.c_str(), &error);
  ASSERT_TRUE(screen) << (error ? error->message : "");

  EXPECT_TRUE(shows_something(screen, left, top, 230, 200)) << "the site's own frame";
  for (int i = 1; i < 3; ++i)
    EXPECT_FALSE(shows_something(screen, left + i * 240, top, 230, 200)) << sources[i];
  g_object_unref(screen);
}

}  // namespace
}  // namespace vantor_desktop::testing
