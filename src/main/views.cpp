#include "main/views.h"

#include <algorithm>

#include "main/states.h"
#include "updates/updates.h"

namespace vantor_desktop {

using platform::App;
using platform::Bounds;

platform::LogicalSize logical_inner_size(const platform::WindowHandle& window) {
  auto factor = window.scale_factor();
  double scale = factor ? factor.value() : 1.0;
  auto size = window.inner_size();
  if (!size) return {kDefaultWidth, kDefaultHeight};
  return {size->width / scale, size->height / scale};
}

void layout_views(App& app) {
  auto window = app.get_window("main");
  if (!window) return;
  auto [w, h] = logical_inner_size(*window);
  const double below = std::max(h - kTitleBarHeight, 0.0);
  if (auto v = app.get_webview("titlebar")) (void)v->set_bounds({0, 0, w, kTitleBarHeight});
  if (auto v = app.get_webview("chat")) (void)v->set_bounds({0, kTitleBarHeight, w, below});
  if (auto v = app.get_webview("code")) (void)v->set_bounds({0, kTitleBarHeight, w, below});
}

std::optional<platform::WebViewHandle> ensure_code_view(App& app) { return app.get_webview("code"); }

platform::WebViewBuilder build_code_webview(App&, const std::string& label, const std::string& url) {
  platform::WebViewBuilder b;
  b.label = label;
  b.url = url;
  return b;
}

void switch_view(App& app, bool to_code) {
  app.state<CurrentView>().view.set(to_code ? ViewKind::Code : ViewKind::Chat);
  app.state<SwitchCount>().count.fetch_add(1);
  update_title_bar(app);
}

void zoom_by(App& app, double factor) {
  double level = app.state<ZoomLevel>().level.with([&](double& l) { return l = std::clamp(l * factor, 0.5, 3.0); });
  apply_zoom(app, level);
}

void apply_zoom(App& app, double level) {
  if (auto v = app.get_webview("chat")) (void)v->set_zoom(level);
  if (auto v = app.get_webview("code")) (void)v->set_zoom(level);
}

std::string current_view_name(App& app) { return view_kind_name(app.state<CurrentView>().view.get()); }

void update_title_bar(App& app) {
  auto titlebar = app.get_webview("titlebar");
  if (!titlebar) return;
  const char* view = view_kind_name(app.state<CurrentView>().view.get());
  bool maximized = false;
  if (auto window = app.get_window("main")) {
    auto m = window->is_maximized();
    maximized = m && m.value();
  }
  bool code = app.state<CodeSide>().code_url.has_value();
  (void)titlebar->evaluate(std::string("window.__vtTitle && window.__vtTitle({ view: '") + view +
                           "', code: " + (code ? "true" : "false") + ", maximized: " + (maximized ? "true" : "false") +
                           " })");
}

void show_main_window(App& app) {
  if (auto window = app.get_window("main")) {
    (void)window->show();
    (void)window->unminimize();
    (void)window->set_focus();
  }
  bool waited = app.state<updates::Updates>().state.with([](updates::UpdateState& s) {
    return std::exchange(s.prompt_waiting, false);
  });
  (void)waited;  // The update prompt task starts here once the self-update exists.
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
    default:
      break;
  }
}

}  // namespace vantor_desktop
