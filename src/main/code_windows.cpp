#include "main/code_windows.h"

#include <memory>
#include <string>

#include "main/app_main.h"
#include "main/states.h"
#include "main/scripts.h"
#include "main/views.h"

namespace vantor_desktop {

using platform::App;

void open_code_window(App& app, platform::ParsedUrl url) {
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
  if (!window) return;

  platform::LogicalSize size = logical_inner_size(window.value());
  platform::WebViewBuilder titlebar;
  titlebar.label = "titlebar-" + number;
  titlebar.url = "/titlebar.html";
  titlebar.initialization_script = fill_script(kCodeWindowTitleBarInitTemplate, {theme_literal(app)});
  titlebar.hardware_acceleration = false;
  // Title bars only ever show their local page, so they may all share one web process.
  titlebar.related_view = "titlebar";
  if (!window->add_webview(titlebar, title_bar_bounds(size))) return;

  auto code = window->add_webview(build_code_webview(app, "code-" + number, url.text), content_bounds(size));
  if (!code) return;
  app.state<ZoomLevel>().level.with([&](double& level) { (void)code->set_zoom(level); });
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
  auto maximized = window.is_maximized();
  const bool on = maximized && maximized.value();
  const std::string push = fill_script(kCodeWindowMaximizedPushTemplate, {script_bool(on)});
  for (auto& view : views)
    if (view.label().starts_with("titlebar")) (void)view.evaluate(push);
}

}  // namespace vantor_desktop
