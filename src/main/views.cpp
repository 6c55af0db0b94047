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
