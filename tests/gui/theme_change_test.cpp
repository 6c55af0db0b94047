// The desktop's colour scheme changes while the client runs: a stand-in settings portal on the
// test's bus switches it, and the tray icon is read over the bus as a panel reads it.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <thread>

#include "harness.h"
#include "panel.h"
#include "platform/window/window.h"
#include "settings_portal.h"

namespace vantor_desktop::testing {
namespace {

constexpr uint32_t kNoPreference = 0, kDark = 1, kLight = 2;

BeforeStart desktop([] {
  Panel::start_watcher();
  start_settings_portal(kLight);
});

enum class Ink { Dark, Light };

Panel panel() {
  auto p = Panel::find();
  if (!p) ADD_FAILURE() << "the tray icon never registered with the watcher";
  return p.value_or(Panel{});
}

// Whether the panel finds a glyph drawn all in this ink.
bool glyph_in(const Panel& p, Ink ink) {
  auto drawn = glyph_ink(p.icon_file());
  if (!drawn || drawn->opaque < 100) return false;
  return ink == Ink::Light ? drawn->dark == 0 : drawn->light == 0;
}

std::optional<platform::Theme> window_theme() {
  auto window = app().get_window("main");
  if (!window) return std::nullopt;
  auto theme = window->theme();
  return theme ? std::optional(theme.value()) : std::nullopt;
}

// Lets the UI thread handle every signal that reached the client before this call.
void settle() {
  std::this_thread::sleep_for(200ms);
  app().run_on_ui([] {});
}

TEST(ThemeChange, TrayGlyphFollowsTheDesktopsColourScheme) {
  auto p = panel();
  // The portal's first answer: light, so dark ink.
  EXPECT_TRUE(glyph_in(p, Ink::Dark)) << p.icon_file();
  EXPECT_EQ(window_theme(), platform::Theme::Light);

  struct Step {
    uint32_t scheme;
    Ink ink;
    platform::Theme theme;
  } steps[] = {
      {kDark, Ink::Light, platform::Theme::Dark},
      {kLight, Ink::Dark, platform::Theme::Light},
      {kDark, Ink::Light, platform::Theme::Dark},
      // No preference leaves it to the toolkit's theme, which is light on the test display.
      {kNoPreference, Ink::Dark, platform::Theme::Light},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.scheme);
    ASSERT_TRUE(set_color_scheme(step.scheme));
    EXPECT_TRUE(wait_until([&] { return glyph_in(p, step.ink); }, 5s)) << p.icon_file();
    EXPECT_EQ(window_theme(), step.theme);
  }
}

TEST(ThemeChange, MalformedAndForeignSignalsAreIgnored) {
  auto p = panel();
  ASSERT_TRUE(set_color_scheme(kDark));
  ASSERT_TRUE(wait_until([&] { return glyph_in(p, Ink::Light); }, 5s));

  // From the portal itself, each meaning "light" if it were read without a type check.
  const char* malformed[] = {
      "('org.freedesktop.appearance', 'color-scheme', 'light')",          // a string for the variant
      "('org.freedesktop.appearance', 'color-scheme', uint32 2)",         // a bare number
      "('org.freedesktop.appearance', 'color-scheme')",                   // too short
      "()",                                                               // no body at all
      "('org.freedesktop.appearance', 'color-scheme', <uint32 2>, 'x')",  // too long
      "(<'org.freedesktop.appearance'>, <'color-scheme'>, <uint32 2>)",   // variants for the names
      "('org.freedesktop.appearance', 'color-scheme', <'light'>)",        // inner value of a wrong type
      "('org.freedesktop.appearance', 'color-scheme', <int32 2>)",
      "('org.freedesktop.appearance', 'color-scheme', <['light']>)",
  };
  for (const char* body : malformed) {
    SCOPED_TRACE(body);
    ASSERT_TRUE(emit_setting_changed(body));
  }
  settle();
  EXPECT_TRUE(p.exists());
  EXPECT_TRUE(glyph_in(p, Ink::Light));
  EXPECT_EQ(window_theme(), platform::Theme::Dark);

  // A well-formed "light" from another program on the bus, sent to the client alone and to
  // everyone: only the portal's bus name is listened to.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  const std::string client = g_dbus_connection_get_unique_name(bus);
  g_object_unref(bus);
  for (const std::string& dest : {" --dest " + client, std::string()}) {
    SCOPED_TRACE(dest);
    EXPECT_EQ(sh("gdbus emit --session" + dest +
                 " --object-path /org/freedesktop/portal/desktop"
                 " --signal org.freedesktop.portal.Settings.SettingChanged"
                 " org.freedesktop.appearance color-scheme '<uint32 2>'"),
              0);
  }
  settle();
  EXPECT_TRUE(glyph_in(p, Ink::Light));
  EXPECT_EQ(window_theme(), platform::Theme::Dark);

  // The client still follows the portal.
  ASSERT_TRUE(set_color_scheme(kLight));
  EXPECT_TRUE(wait_until([&] { return glyph_in(p, Ink::Dark); }, 5s));
  EXPECT_EQ(window_theme(), platform::Theme::Light);
}

}  // namespace
}  // namespace vantor_desktop::testing
