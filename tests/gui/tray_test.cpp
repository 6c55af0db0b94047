// The tray icon as a desktop panel sees and drives it over the session bus.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "harness.h"
#include "main/states.h"
#include "panel.h"
#include "pointer.h"
#include "updates/updates.h"

namespace vantor_desktop::testing {
namespace {

BeforeStart watcher([] { Panel::start_watcher(); });

Panel panel() {
  auto p = Panel::find();
  if (!p) ADD_FAILURE() << "the tray icon never registered with the watcher";
  return p.value_or(Panel{});
}

bool visible() {
  auto w = app().get_window("main");
  return w && w->is_visible().ok() && w->is_visible().value();
}

TEST(Tray, MenuHasItsElevenEntriesInOrder) {
  auto p = panel();
  auto items = p.menu();
  struct Want {
    const char* label;  // null for a separator
    bool enabled;
  };
  // No code runtime runs in the tests, so "Vantor Code" stays greyed out.
  const std::vector<Want> want = {
      {"Open Vantor", true}, {"New chat", true},           {"Vantor Code", false},
      {"Reconnect", true},   {nullptr, true},              {"Developer docs", true},
      {nullptr, true},       {"Check for updates…", true}, {"Install updates automatically", true},
      {nullptr, true},       {"Quit Vantor", true},
  };
  ASSERT_EQ(items.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    if (!want[i].label) {
      EXPECT_TRUE(items[i].separator);
      continue;
    }
    EXPECT_FALSE(items[i].separator);
    EXPECT_EQ(items[i].label, want[i].label);
    EXPECT_EQ(items[i].enabled, want[i].enabled);
  }
  // Without a saved setting automatic updates are on.
  EXPECT_EQ(items[8].toggle_type, "checkmark");
  EXPECT_EQ(items[8].toggle_state, 1);
  EXPECT_EQ(items[7].toggle_type, "");
}

TEST(Tray, IconCarriesTheProductNameAndAGlyphFile) {
  auto p = panel();
  EXPECT_EQ(p.property("Title"), "Vantor");
  EXPECT_EQ(p.property("Status"), "Active");
  std::filesystem::path icon = p.icon_file();
  EXPECT_TRUE(std::filesystem::exists(icon)) << icon;
  // Private to this user: the folder lies in the runtime folder and only we may enter it.
  auto perms = std::filesystem::status(icon.parent_path()).permissions();
  EXPECT_EQ(perms & std::filesystem::perms::others_all, std::filesystem::perms::none);

  // The test desktop's theme is light, so the glyph is drawn in dark ink.
  auto ink = glyph_ink(icon);
  ASSERT_TRUE(ink);
  EXPECT_EQ(ink->width, 64);
  EXPECT_EQ(ink->height, 64);
  ASSERT_TRUE(ink->alpha);
  EXPECT_GT(ink->opaque, 100);
  EXPECT_GT(ink->transparent, 100);
  EXPECT_EQ(ink->light, 0);
}

TEST(Tray, OpenVantorBringsBackAHiddenAndAMinimisedWindowAndNewChatShowsTheChat) {
  auto p = panel();
  auto open = p.item("Open Vantor");
  ASSERT_TRUE(open);

  // Hidden with Hide to tray, pressed on the keyboard.
  ASSERT_TRUE(wait_until(visible));
  ASSERT_TRUE(activate_window("Vantor"));
  ASSERT_EQ(sh("xdotool key --clearmodifiers ctrl+w"), 0);
  ASSERT_TRUE(wait_until([] { return !visible(); }, 5s));
  ASSERT_TRUE(p.click(open->id));
  EXPECT_TRUE(wait_until(visible, 5s));

  // Minimised by the window manager, which then says so in the window's _NET_WM_STATE.
  const std::string id = x_window("Vantor");
  auto main_wm_state = [&] { return wm_state(id); };
  ASSERT_EQ(sh("xdotool windowminimize --sync " + id), 0);
  ASSERT_TRUE(wait_until([&] { return main_wm_state().find("_NET_WM_STATE_HIDDEN") != std::string::npos; }, 5s));
  ASSERT_TRUE(p.click(open->id));
  EXPECT_TRUE(wait_until([&] { return main_wm_state().find("_NET_WM_STATE_HIDDEN") == std::string::npos; }, 5s))
      << main_wm_state();
  EXPECT_TRUE(visible());

  // The same panel click on "New chat" reaches the handler: the window comes back with the
  // chat site in the chat view.
  auto window = app().get_window("main");
  ASSERT_TRUE(window->hide());
  ASSERT_TRUE(wait_until([] { return !visible(); }));
  auto chat = p.item("New chat");
  ASSERT_TRUE(chat);
  ASSERT_TRUE(p.click(chat->id));
  EXPECT_TRUE(wait_until([] { return visible(); }, 5s));
  EXPECT_TRUE(wait_until([] {
    auto v = app().get_webview("chat");
    auto url = v ? v->url() : platform::Result<std::string>(platform::make_error("none"));
    return url && url.value().rfind(chat_site_url(), 0) == 0;
  }));
}

TEST(Tray, CheckItemFlipsAndUpdateTextChangesFromAnyThread) {
  auto p = panel();
  auto automatic = p.item("Install updates automatically");
  ASSERT_TRUE(automatic);
  ASSERT_TRUE(p.click(automatic->id));
  ASSERT_TRUE(wait_until([&] { return p.item("Install updates automatically")->toggle_state == 0; }, 5s));
  auto stored = app().state<updates::Updates>().state.with([](updates::UpdateState& s) { return s; });
  ASSERT_TRUE(stored.auto_item && stored.check_item);
  EXPECT_FALSE(stored.auto_item->is_checked().value());

  // The self-update renames the tray's item from its own thread while an update is held.
  ASSERT_TRUE(stored.check_item->set_text("Restart to update to 9.9.9"));
  EXPECT_TRUE(wait_until([&] { return p.item("Restart to update to 9.9.9").has_value(); }, 5s));
  EXPECT_FALSE(p.item("Check for updates…").has_value());
  ASSERT_TRUE(stored.check_item->set_text("Check for updates…"));
  EXPECT_TRUE(wait_until([&] { return p.item("Check for updates…").has_value(); }, 5s));
}

}  // namespace
}  // namespace vantor_desktop::testing
