// The press and veil scripts in the real web engine, on the test chat site and on the local
// pages, whose policy admits no style attributes.
#include <gtest/gtest.h>

#include "harness.h"
#include "main/scripts.h"
#include "page_support.h"

namespace vantor_desktop::testing {
namespace {

// Replaces the page's body with the markup; every click on a labelled element is recorded.
void set_body(const std::string& label, const std::string& html) {
  js(label, "document.body.innerHTML = " + js_string_literal(html) +
                "; window.__pressed = [];"
                "document.querySelectorAll('[aria-label]').forEach(function (el, i) {"
                "  el.addEventListener('click', function () { window.__pressed.push(i); }); }); true");
}

void run(const std::string& label, const char* script) {
  auto view = app().get_webview(label);
  ASSERT_TRUE(view);
  ASSERT_TRUE(view->evaluate(script));
}

nlohmann::json pressed(const std::string& label) {
  std::this_thread::sleep_for(100ms);
  return js(label, "window.__pressed");
}

TEST(PressScripts, PressTheFirstRenderedElementOfTheFirstLabelsFound) {
  open_view("press", chat_site_url() + "/page/press");
  struct Case {
    const char* html;
    const char* script;
    std::vector<int> clicked;  // indices among the labelled elements, in document order
  };
  const char* hidden = "style='display:none'";
  const std::string two_new = std::string("<button aria-label='New chat' ") + hidden +
                              ">a</button><button aria-label='New chat'>b</button>";
  const std::string both_hidden = std::string("<button aria-label='New chat' ") + hidden +
                                  ">a</button><span aria-label='New chat' " + hidden + ">b</span>";
  const std::string near_miss = "<button aria-label='new chat'>a</button><button aria-label='New chat '>b</button>"
                                "<button aria-label='New chat'>c</button>";
  const std::string sidebar_hidden_first = std::string("<button aria-label='Open conversations'>o</button>") +
                                           "<button aria-label='Collapse sidebar' " + hidden +
                                           ">c</button><button aria-label='Expand sidebar'>e</button>";
  const std::string sidebar_all = "<button aria-label='Open conversations'>o</button>"
                                  "<button aria-label='Expand sidebar'>e</button>"
                                  "<button aria-label='Collapse sidebar'>c</button>";
  const std::string only_open = "<div aria-label='Open conversations'>o</div>";
  const Case cases[] = {
      {two_new.c_str(), kNewChatPressScript, {1}},
      {both_hidden.c_str(), kNewChatPressScript, {0}},  // none rendered: the first found
      {near_miss.c_str(), kNewChatPressScript, {2}},    // exact labels only
      {sidebar_hidden_first.c_str(), kSidebarPressScript, {2}},
      {sidebar_all.c_str(), kSidebarPressScript, {2}},  // label order before document order
      {only_open.c_str(), kSidebarPressScript, {0}},
      {"<p>nothing here</p>", kSidebarPressScript, {}},
  };
  for (const auto& c : cases) {
    set_body("press", c.html);
    run("press", c.script);
    EXPECT_EQ(pressed("press"), nlohmann::json(c.clicked)) << c.html;
  }
  EXPECT_EQ(js("press", "location.pathname"), "/page/press");
}

TEST(PressScripts, NewChatWithoutTheButtonGoesToTheSiteRoot) {
  open_view("press-none", chat_site_url() + "/page/elsewhere");
  set_body("press-none", "<p>no buttons</p>");
  run("press-none", std::string(view_key_script(ViewKind::Chat, "new")).c_str());
  EXPECT_TRUE(wait_for_js("press-none", "location.href === '" + chat_site_url() + "/'"));
  EXPECT_TRUE(wait_loaded("press-none"));
  EXPECT_EQ(js("press-none", "history.length"), 2);  // an ordinary, history-adding navigation
}

TEST(PressScripts, CodeKeysNeedTheRuntimePage) {
  open_view("code-keys", chat_site_url() + "/page/code-keys");
  run("code-keys", kCodeNewSessionScript);  // no __vtCode yet: nothing, and no error
  js("code-keys", "window.__keys = []; window.__vtCode = { newSession: function () { __keys.push('new'); },"
                  " toggleSidebar: function () { __keys.push('sidebar'); } }; true");
  run("code-keys", std::string(view_key_script(ViewKind::Code, "sidebar")).c_str());
  run("code-keys", std::string(view_key_script(ViewKind::Code, "new")).c_str());
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(js("code-keys", "window.__keys"), nlohmann::json({"sidebar", "new"}));
}

std::string veil(const std::string& property) {
  return "getComputedStyle(document.getElementById('__vt_veil'))." + property;
}

TEST(VeilScripts, CoverInThePageBackgroundAndReuseOneElement) {
  set_system_prefers_light(false);
  set_reduced_motion(false);
  open_view("veil", chat_site_url() + "/page/veil");
  run("veil", kInstantVeilScript);
  ASSERT_TRUE(wait_for_js("veil", "!!document.getElementById('__vt_veil')"));
  EXPECT_EQ(js("veil", veil("backgroundColor")), "rgb(32, 33, 36)");  // the site's body
  EXPECT_EQ(js("veil", veil("opacity")), "1");
  EXPECT_EQ(js("veil", veil("position")), "fixed");
  EXPECT_EQ(js("veil", veil("zIndex")), "2147483647");
  EXPECT_EQ(js("veil", veil("pointerEvents")), "none");
  EXPECT_EQ(js("veil", "document.getElementById('__vt_veil').getAttribute('aria-hidden')"), "true");
  EXPECT_EQ(js("veil", "document.getElementById('__vt_veil').parentNode === document.body"), true);
  // It never takes pointer input.
  EXPECT_EQ(js("veil", "document.elementFromPoint(5, 5) !== document.getElementById('__vt_veil')"), true);

  run("veil", kFadeOutVeilScript);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(js("veil", veil("transitionDuration")), "0.17s");
  EXPECT_TRUE(wait_for_js("veil", veil("opacity") + " === '0'", 2s));
  run("veil", kFadeInVeilScript);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(js("veil", veil("transitionDuration")), "0.09s");
  EXPECT_EQ(js("veil", veil("transitionTimingFunction")), "cubic-bezier(0.4, 0, 1, 1)");
  EXPECT_TRUE(wait_for_js("veil", veil("opacity") + " === '1'", 2s));
  EXPECT_EQ(js("veil", "document.querySelectorAll('#__vt_veil').length"), 1);

  // The root's colour when the body is clear, then the system's when both are.
  struct Case {
    const char* style;
    bool light;
    const char* colour;
  };
  const Case cases[] = {
      {"body { background: transparent } html { background: rgb(1, 2, 3) }", false, "rgb(1, 2, 3)"},
      {"body { background: rgba(10, 10, 10, 0) } html { background: transparent }", false, "rgb(9, 9, 11)"},
      {"body { background: transparent } html { background: rgba(0, 0, 0, 0) }", true, "rgb(245, 247, 242)"},
      {"body { background: rgba(200, 10, 10, 0.5) }", true, "rgba(200, 10, 10, 0.5)"},
  };
  for (const auto& c : cases) {
    set_system_prefers_light(c.light);
    js("veil", "var s = document.getElementById('veil-test') || document.head.appendChild(document.createElement('style'));"
               "s.id = 'veil-test'; s.textContent = " + js_string_literal(c.style) + "; true");
    run("veil", kInstantVeilScript);
    EXPECT_TRUE(wait_until([&] { return js("veil", veil("backgroundColor")) == c.colour; }, 2s))
        << c.style << " gave " << js("veil", veil("backgroundColor"));
  }
  set_system_prefers_light(false);
}

TEST(VeilScripts, ReducedMotionMakesEveryChangeImmediate) {
  open_view("veil-still", chat_site_url() + "/page/still");
  set_reduced_motion(true);
  for (const char* script : {kFadeInVeilScript, kFadeOutVeilScript, kFadeInVeilScript}) {
    run("veil-still", script);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(js("veil-still", veil("transitionDuration")), "0s");
    EXPECT_EQ(js("veil-still", veil("opacity")), script == kFadeOutVeilScript ? "0" : "1");
  }
  set_reduced_motion(false);
}

TEST(VeilScripts, WorkOnTheLocalPages) {
  open_view("veil-start", "/index.html", "window.__VANTOR_APP_URL__ = 'https://unreachable.invalid';");
  open_view("veil-code", "/code-start.html", "");
  for (const char* label : {"veil-start", "veil-code"}) {
    run(label, kInstantVeilScript);
    ASSERT_TRUE(wait_for_js(label, "!!document.getElementById('__vt_veil')")) << label;
    EXPECT_EQ(js(label, veil("position")), "fixed") << label;
    EXPECT_EQ(js(label, veil("opacity")), "1") << label;
    EXPECT_EQ(js(label, veil("backgroundColor")), "rgb(9, 9, 11)") << label;
  }
}

}  // namespace
}  // namespace vantor_desktop::testing
