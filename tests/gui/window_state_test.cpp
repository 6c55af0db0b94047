// A saved window state comes back when the client starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <sys/stat.h>

#include "harness.h"
#include "pointer.h"
#include "update_support.h"
#include "platform/window/window_state.h"
#include "updates/auto_setting.h"

namespace vantor_desktop::testing {
namespace {

const char* scenario() {
  const char* s = std::getenv("VANTOR_TEST_SCENARIO");
  return s ? s : "";
}

// Entries that lack keys, or hold values of other types or out of range. What an entry does not
// hold stays as the window was made; the main window's entry is the one that gave it a frame.
constexpr const char* kPartialEntries = R"({
  "main": {"width": 900, "height": 700},
  "p-empty": {},
  "p-types": {"decorated": "false", "visible": 1, "maximized": "yes", "fullscreen": null, "width": "900", "x": 1, "y": "2"},
  "p-range": {"width": -5, "height": 99999999999, "x": 50000, "y": 50000, "decorated": 0},
  "p-width": {"width": 700},
  "p-shown": {"visible": true, "width": 600, "height": 500}
})";

BeforeStart seed([] {
  std::filesystem::path dir = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "ai.halvex.vantor";
  std::filesystem::create_directories(dir);
  if (std::string(scenario()) == "saves") {
    // Nothing saved yet; what Quit saves is read once the client has ended.
    verify_after_exit([dir](int status) {
      std::ifstream in(dir / ".window-state.json");
      auto saved = nlohmann::json::parse(in, nullptr, false);
      auto main = saved.is_object() ? saved.value("main", nlohmann::json::object()) : nlohmann::json::object();
      const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && main.value("visible", false) &&
                      main.value("x", -1) == 300 && main.value("y", -1) == 200 && main.value("width", 0) == 1120;
      if (!ok) std::fprintf(stderr, "FAILED after exit: the saved state is %s\n", saved.dump().c_str());
      return ok ? 0 : 1;
    });
    return;
  }
  if (std::string(scenario()) == "fifo") {
    // Named pipes in place of the files read at start: opening one for reading would wait
    // for a writer that never comes.
    ::mkfifo((dir / ".window-state.json").c_str(), 0600);
    ::mkfifo((dir / "updates.json").c_str(), 0600);
    return;
  }
  std::ofstream file(dir / ".window-state.json");
  if (std::string(scenario()) == "partial")
    file << kPartialEntries;
  else if (std::string(scenario()) == "maximized")
    file << R"({"main":{"width":900,"height":700,"maximized":true,"visible":true,"decorated":false,"fullscreen":false}})";
  else if (std::string(scenario()) == "tiny")
    file << R"({"main":{"width":100,"height":90,"x":5,"y":5,"maximized":false,"visible":true,"decorated":false,"fullscreen":false}})";
  else
    file << R"({"main":{"width":9)";  // a torn file
});

// The person moves the main window and quits with Ctrl+Q: the window is saved where they left
// it, and as shown, although Quit hides every window at once.
TEST(WindowState, QuitSavesTheWindowAsThePersonLeftIt) {
  if (std::string(scenario()) != "saves") GTEST_SKIP();
  auto window = app().get_window("main");
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_until([&] { return window->is_visible().value(); }));
  const std::string id = x_window("Vantor");
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(sh("xdotool windowmove " + id + " 300 200"), 0);
  ASSERT_TRUE(wait_until([&] {
    return sh_output("xdotool getwindowgeometry " + id).find("Position: 300,200") != std::string::npos;
  }));
  ASSERT_EQ(sh("xdotool windowactivate --sync " + id), 0);
  ASSERT_TRUE(wait_until([&] { return window->is_focused().value(); }));
  ASSERT_EQ(sh("xdotool key --clearmodifiers ctrl+q"), 0);
  std::this_thread::sleep_for(10s);
  FAIL() << "the client still runs after Quit";
}

TEST(WindowState, WhatAnEntryLacksStaysAsTheWindowWasMade) {
  if (std::string(scenario()) != "partial") GTEST_SKIP();
  auto main = app().get_window("main");
  ASSERT_TRUE(main);
  ASSERT_TRUE(wait_until([&] { return main->is_visible().value(); }));
  EXPECT_FALSE(main->is_decorated().value());
  auto size = main->inner_size();
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 900u);
  EXPECT_EQ(size->height, 700u);
  // The window manager gives it no frame of its own.
  const std::string id = x_window("Vantor");
  ASSERT_FALSE(id.empty());
  const std::string extents = sh_output("xprop -id " + id + " _NET_FRAME_EXTENTS");
  EXPECT_TRUE(extents.find("not found") != std::string::npos || extents.find("= 0, 0, 0, 0") != std::string::npos)
      << extents;

  struct Case {
    const char* label;
    bool visible;
    unsigned width, height;
  } cases[] = {
      {"p-empty", false, 500, 520}, {"p-types", false, 500, 520}, {"p-range", false, 500, 520},
      {"p-width", false, 700, 520}, {"p-shown", true, 600, 500},
  };
  auto* states = app().service<platform::WindowStateService>();
  ASSERT_TRUE(states);
  std::vector<platform::WindowHandle> windows;
  for (const auto& c : cases) {
    platform::WindowBuilder b;
    b.label = c.label;
    b.title = c.label;
    b.inner_size = {500, 520};
    b.visible = false;
    b.decorations = false;
    auto window = app().create_window(b);
    ASSERT_TRUE(window) << c.label;
    EXPECT_TRUE(states->restore(window.value())) << c.label;
    windows.push_back(window.value());
  }
  for (size_t i = 0; i < windows.size(); ++i) {
    const auto& c = cases[i];
    const auto& w = windows[i];
    if (c.visible) EXPECT_TRUE(wait_until([&] { return w.is_visible().value(); })) << c.label;
    EXPECT_EQ(w.is_visible().value(), c.visible) << c.label;
    EXPECT_FALSE(w.is_decorated().value()) << c.label;
    EXPECT_FALSE(w.is_maximized().value()) << c.label;
    EXPECT_FALSE(w.is_fullscreen().value()) << c.label;
    if (!c.visible) {
      auto inner = w.inner_size();
      ASSERT_TRUE(inner) << c.label;
      EXPECT_EQ(inner->width, c.width) << c.label;
      EXPECT_EQ(inner->height, c.height) << c.label;
    }
  }

  // Written back as the windows are.
  states->save(app());
  std::ifstream in(states->path());
  auto saved = nlohmann::json::parse(in, nullptr, false);
  ASSERT_TRUE(saved.is_object()) << saved.dump();
  for (const char* label : {"main", "p-empty", "p-types", "p-range", "p-width", "p-shown"}) {
    const auto& entry = saved.value(label, nlohmann::json::object());
    EXPECT_EQ(entry.value("decorated", true), false) << label << ": " << entry.dump();
    EXPECT_EQ(entry.value("maximized", true), false) << label << ": " << entry.dump();
    EXPECT_EQ(entry.value("fullscreen", true), false) << label << ": " << entry.dump();
    const bool shown = std::string(label) == "main" || std::string(label) == "p-shown";
    EXPECT_EQ(entry.value("visible", !shown), shown) << label << ": " << entry.dump();
  }
}

TEST(WindowState, SavedStateComesBack) {
  if (std::string(scenario()) == "saves" || std::string(scenario()) == "partial") GTEST_SKIP();
  auto window = app().get_window("main");
  ASSERT_TRUE(window);
  const std::string s = scenario();
  if (s == "maximized") {
    EXPECT_TRUE(wait_until([&] { return window->is_maximized().value(); }, 5s));
    EXPECT_TRUE(window->is_visible().value());
  } else if (s == "tiny") {
    // The saved size never undercuts the minimum of 380 x 480.
    ASSERT_TRUE(wait_until([&] { return window->inner_size().ok() && window->inner_size()->width > 0; }));
    std::this_thread::sleep_for(300ms);
    auto size = window->inner_size().value();
    EXPECT_GE(size.width, 380u);
    EXPECT_GE(size.height, 480u);
  } else if (s == "fifo") {
    // The start is not held, nothing is restored, and the update preference reads as its
    // default (on) without waiting.
    ASSERT_TRUE(wait_until([&] { return window->is_visible().value(); }));
    auto size = window->inner_size();
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 1120u);
    auto setting = std::async(std::launch::async, [] { return updates::automatic_updates_enabled(app()); });
    ASSERT_EQ(setting.wait_for(5s), std::future_status::ready) << "reading updates.json waits";
    EXPECT_TRUE(setting.get());
  } else {
    // A torn file restores nothing: the window opens at its default size.
    ASSERT_TRUE(wait_until([&] {
      auto size = window->inner_size();
      return size && size->width == 1120 && size->height == 800;
    }));
    EXPECT_FALSE(window->is_maximized().value());
  }
}

}  // namespace
}  // namespace vantor_desktop::testing
