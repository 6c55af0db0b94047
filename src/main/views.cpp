#include "main/views.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "main/chat_theme_command.h"
#include "main/menus.h"
#include "main/navigation.h"
#include "main/scripts.h"
#include "main/states.h"
#include "main/view_recovery.h"
#include "platform/core/task_runtime.h"
#include "platform/net/url.h"
#include "updates/update_check.h"
#include "updates/updates.h"

namespace vantor_desktop {

using platform::App;
using platform::Bounds;
using platform::LogicalSize;

LogicalSize logical_size_from(std::optional<double> factor, std::optional<platform::PhysicalSize> size) {
  double scale = factor && *factor > 0 ? *factor : 1.0;
  if (!size) return {kDefaultWidth, kDefaultHeight};
  return {size->width / scale, size->height / scale};
}

Bounds title_bar_bounds(LogicalSize size) { return {0, 0, size.width, kTitleBarHeight}; }

Bounds content_bounds(LogicalSize size) {
  return {0, kTitleBarHeight, size.width, std::max(size.height - kTitleBarHeight, 0.0)};
}

double zoom_step(double level, double factor) { return std::min(kMaxZoom, std::max(kMinZoom, level * factor)); }

LogicalSize logical_inner_size(const platform::WindowHandle& window) {
  auto factor = window.scale_factor();
  auto size = window.inner_size();
  return logical_size_from(factor ? std::optional(factor.value()) : std::nullopt,
                           size ? std::optional(size.value()) : std::nullopt);
}

void layout_views(App& app) {
  auto window = app.get_window("main");
  if (!window) return;
  LogicalSize size = logical_inner_size(*window);
  if (auto v = app.get_webview("titlebar")) (void)v->set_bounds(title_bar_bounds(size));
  if (auto v = app.get_webview("chat")) (void)v->set_bounds(content_bounds(size));
  if (auto v = app.get_webview("code")) (void)v->set_bounds(content_bounds(size));
}

namespace {

// The Code view paints this colour until its page does: light only for a light chat theme.
platform::Rgba code_background(App& app) {
  bool light = app.state<ChatTheme>().theme.get() == "light";
  return light ? platform::Rgba{0xf5, 0xf7, 0xf2, 0xff} : platform::Rgba{0x09, 0x09, 0x0b, 0xff};
}

}  // namespace

std::optional<platform::WebViewHandle> ensure_code_view(App& app) {
  // On the UI thread as a whole, so that two callers on other threads cannot both make it.
  return app.run_on_ui([&]() -> std::optional<platform::WebViewHandle> {
    if (auto existing = app.get_webview("code")) return existing;
    if (!app.state<CodeSide>().code_url) return std::nullopt;
    auto window = app.get_window("main");
    if (!window) return std::nullopt;
    LogicalSize size = logical_inner_size(*window);
    platform::WebViewBuilder builder = build_code_webview(app, "code", "/code-start.html");
    builder.background_color = code_background(app);
    auto view = window->add_webview(builder, content_bounds(size));
    if (!view) return std::nullopt;
    (void)view->set_zoom(app.state<ZoomLevel>().level.get());
    return view.value();
  });
}

platform::WebViewBuilder build_code_webview(App& app, const std::string& label, const std::string& url) {
  const CodeSide& side = app.state<CodeSide>();
  platform::WebViewBuilder builder;
  builder.label = label;
  builder.url = url;
  builder.initialization_script =
      fill_script(kCodeViewInitTemplate, {theme_literal(app), js_string_literal(side.code_url.value_or(""))});
  builder.on_navigation = code_navigation_handler(app, side.hosts, side.port);
  builder.on_new_window = code_new_window_handler(app, side.hosts, side.port);
  builder.on_frame_navigation = frame_navigation_handler(side.port);
  return builder;
}

void switch_view(App& app, bool to_code) {
  bool just_created = false;
  if (to_code) {
    auto made = app.run_on_ui([&]() -> std::optional<bool> {
      bool existed = app.get_webview("code").has_value();
      if (!ensure_code_view(app)) return std::nullopt;
      return !existed;
    });
    if (!made) return;
    just_created = *made;
  }
  // The view and this switch's number change in one step: the swap thread that finds the
  // latest number then always belongs to the switch that set the view, also when switches
  // from the UI thread and from tasks overlap.
  const uint64_t n = app.state<CurrentView>().view.with([&](ViewKind& view) {
    view = to_code ? ViewKind::Code : ViewKind::Chat;
    return app.state<SwitchCount>().count.fetch_add(1) + 1;
  });
  update_title_bar(app);

  auto chat = app.get_webview("chat");
  auto code = app.get_webview("code");
  if (chat) (void)chat->show();
  // A view left as it was after its web process ended too often comes back when it is chosen.
  revive_view(app, to_code ? "code" : "chat");
  if (!chat || !code) return;
  if (just_created) {
    (void)code->show();
    (void)code->set_focus();
    return;
  }
  platform::WebViewHandle target = to_code ? *code : *chat;
  platform::WebViewHandle leaving = to_code ? *chat : *code;
  (void)leaving.evaluate(kFadeInVeilScript);
  (void)target.evaluate(kInstantVeilScript);
  platform::TaskRuntime::start_thread([swap = VeilSwap{&app, leaving, target, n, to_code}] { veil_swap_thread(swap); });
}

void veil_swap_thread(VeilSwap swap) {
  std::this_thread::sleep_for(std::chrono::milliseconds(110));
  // A newer switch has its own swap thread, which leaves the views in its state.
  if (swap.app->state<SwitchCount>().count.load() != swap.switch_number) return;
  if (swap.to_code) (void)swap.target.show();
  else (void)swap.leaving.hide();
  (void)swap.target.set_focus();
  (void)swap.target.evaluate(kFadeOutVeilScript);
}

void zoom_by(App& app, double factor) {
  double level = app.state<ZoomLevel>().level.with([&](double& l) { return l = zoom_step(l, factor); });
  apply_zoom(app, level);
}

void apply_zoom(App& app, double level) {
  // Actual size comes here directly; keeping the level makes a Code view made later, and the
  // next zoom step, start from what the person sees.
  app.state<ZoomLevel>().level.set(level);
  for (const char* label : {"chat", "code"}) {
    auto view = app.get_webview(label);
    if (view && view->window_label() == "main") (void)view->set_zoom(level);
  }
}

bool shows_runtime_page(const std::string& url, std::optional<uint16_t> port) {
  auto parsed = platform::parse_url(url);
  return port && parsed && parsed->host == "127.0.0.1" && parsed->port == port;
}

void code_views_to_start_page(App& app) {
  const std::optional<uint16_t> port = app.state<CodeSide>().port;
  for (auto& view : app.webviews()) {
    if (!is_label_family(view.label(), "code")) continue;
    // The engine keeps a dead runtime's last page on screen, and its own bare error text for
    // any reload; the start page says what happened and offers Try again.
    auto url = view.url();
    if (url && shows_runtime_page(url.value(), port)) (void)view.navigate("/code-start.html");
  }
}

bool shows_restore(const std::optional<platform::WindowHandle>& window) {
  if (!window) return false;
  auto maximized = window->is_maximized();
  auto fullscreen = window->is_fullscreen();
  return (maximized && maximized.value()) || (fullscreen && fullscreen.value());
}

std::string current_view_name(App& app) { return view_kind_name(app.state<CurrentView>().view.get()); }

void update_title_bar(App& app) {
  auto titlebar = app.get_webview("titlebar");
  if (!titlebar) return;
  const char* view = view_kind_name(app.state<CurrentView>().view.get());
  const bool maximized = shows_restore(app.get_window("main"));
  bool code = app.state<CodeSide>().code_url.has_value();
  (void)titlebar->evaluate(fill_script(kTitleBarStatePushTemplate, {view, script_bool(code), script_bool(maximized)}));
}

void show_main_window(App& app) {
  // One step on the UI thread: a hide that comes between the show and the focus would
  // otherwise be undone by the focus, which presents the window again.
  app.run_on_ui([&] {
    if (auto window = app.get_window("main")) {
      (void)window->show();
      (void)window->unminimize();
      (void)window->set_focus();
    }
  });
  bool waited = app.state<updates::Updates>().state.with([](updates::UpdateState& s) {
    return std::exchange(s.prompt_waiting, false);
  });
  if (waited) updates::update_prompt_task(app);
}

void main_window_event_handler(App& app, const platform::WindowEvent& event) {
  using platform::WindowEventKind;
  switch (event.kind) {
    case WindowEventKind::Resized:
    case WindowEventKind::ScaleFactorChanged:
      layout_views(app);
      update_title_bar(app);
      break;
    case WindowEventKind::CloseRequested:
      if (!app.state<Quitting>().value.load()) {
        event.prevent_close();
        if (auto window = app.get_window("main")) (void)window->hide();
      }
      break;
    case WindowEventKind::ThemeChanged:
      // A glyph drawn for the old theme can be close to invisible on the new panel.
      if (auto tray = main_tray_icon(app)) (void)tray->set_image(tray_icon_image(app));
      break;
    default:
      break;
  }
}

}  // namespace vantor_desktop
