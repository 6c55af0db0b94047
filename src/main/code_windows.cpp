#include "main/code_windows.h"

#include <memory>
#include <string>

#include "main/app_main.h"
#include "main/navigation.h"
#include "main/states.h"
#include "main/scripts.h"
#include "main/views.h"

namespace vantor_desktop {

using platform::App;

namespace {

// Code windows being built, not yet in the window registry. Touched on the UI thread only.
size_t code_windows_in_construction = 0;

// Whether one more Code window may open: at most kMaxCodeWindows are open or being built at
// once. When none may, the newest open one is focused instead. Counting and reserving happen
// in one step on the UI thread, so that requests arriving together cannot all pass.
bool reserve_code_window(App& app) {
  return app.run_on_ui([&] {
    std::optional<platform::WindowHandle> newest;
    size_t open = code_windows_in_construction;
    for (auto& window : app.windows())
      if (window.label().starts_with("code-window-") && window.alive()) {
        ++open;
        newest = window;  // the registry lists windows in order of creation
      }
    if (open >= kMaxCodeWindows) {
      if (newest) (void)newest->set_focus();
      return false;
    }
    ++code_windows_in_construction;
    return true;
  });
}

void release_code_window(App& app) {
  app.run_on_ui([] { --code_windows_in_construction; });
}

}  // namespace

void open_code_window(App& app, platform::ParsedUrl url) {
  if (!reserve_code_window(app)) return;
  const uint64_t n = code_window_counter.fetch_add(1);
  const std::string number = std::to_string(n);

  platform::WindowBuilder builder;
  builder.label = "code-window-" + number;
  builder.title = "Vantor Code";
  builder.inner_size = {1040, 760};
  builder.resizable = true;
  builder.decorations = false;
  builder.visible = true;
  auto window = app.create_window(set_min_window_size(builder));
  // Once created, the window counts itself in the registry.
  release_code_window(app);
  if (!window) return;

  platform::LogicalSize size = logical_inner_size(window.value());
  platform::WebViewBuilder titlebar;
  titlebar.label = "titlebar-" + number;
  titlebar.url = "/titlebar.html";
  titlebar.initialization_script = fill_script(kCodeWindowTitleBarInitTemplate, {theme_literal(app)});
  titlebar.hardware_acceleration = false;
  titlebar.on_navigation = own_page_navigation_handler(titlebar.url);
  titlebar.on_new_window = no_new_window_handler();
  titlebar.context_menu = false;
  // Title bars only ever show their local page, so they may all share one web process.
  titlebar.related_view = "titlebar";
  if (!window->add_webview(titlebar, title_bar_bounds(size))) return;

  // The view takes the zoom of the moment in the same step on the UI thread that adds it: the
  // window is already on screen, and a zoom set in a later step would let its first page show
  // at 1 and then jump. The level is read under the lock and applied after it, as that step
  // waits for the UI thread, which takes the same lock for every zoom step.
  const double zoom = app.state<ZoomLevel>().level.get();
  const platform::WebViewBuilder code_view = build_code_webview(app, "code-" + number, url.text);
  auto code = app.run_on_ui([&] {
    auto view = window->add_webview(code_view, content_bounds(size));
    if (view) (void)view->set_zoom(zoom);
    return view;
  });
  if (!code) return;
  (void)code->set_focus();

  // The handler keeps only a weak reference: the window owns its handler, and a strong one
  // would keep the closed window's record alive for ever.
  std::weak_ptr<platform::detail::WindowImpl> weak = window->impl();
  window->on_event([weak](const platform::WindowEvent& event) {
    if (auto impl = weak.lock()) code_window_event_handler(platform::WindowHandle(impl), event);
  });
}

void code_window_event_handler(const platform::WindowHandle& window, const platform::WindowEvent& event) {
  using platform::WindowEventKind;
  if (event.kind != WindowEventKind::Resized && event.kind != WindowEventKind::ScaleFactorChanged) return;
  platform::LogicalSize size = logical_inner_size(window);
  auto views = window.webviews();
  for (auto& view : views)
    (void)view.set_bounds(view.label().starts_with("titlebar") ? title_bar_bounds(size) : content_bounds(size));
  push_maximized_state(window);
}

void push_maximized_state(const platform::WindowHandle& window) {
  const bool on = shows_restore(window);
  const std::string push = fill_script(kCodeWindowMaximizedPushTemplate, {script_bool(on)});
  for (auto& view : window.webviews())
    if (view.label().starts_with("titlebar")) (void)view.evaluate(push);
}

}  // namespace vantor_desktop
