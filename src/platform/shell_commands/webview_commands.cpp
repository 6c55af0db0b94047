// The web views: every view's label, and the calling view's place, size and developer tools.
// Positions are within the view's window; like the window queries, physical pixels.
#include <cmath>

#include "platform/window/window_internal.h"
#include "platform/shell_commands/command.h"

namespace vantor_desktop::platform::shell {

using nlohmann::json;

namespace {

Reply list(Call& call) {
  json views = json::array();
  for (auto& v : call.app.webviews()) views.push_back({{"label", v.label()}, {"window", v.window_label()}});
  return views;
}

template <class F>
Reply on_view(Call& call, F fn) {
  auto& impl = *call.webview();
  if (!impl.view) return make_error("the calling web view no longer exists");
  return fn(impl.view, impl);
}

int physical(double logical, WebKitWebView* view) {
  return static_cast<int>(std::lround(logical * gtk_widget_get_scale_factor(GTK_WIDGET(view))));
}

Reply position(Call& call) {
  return on_view(call, [](WebKitWebView* v, detail::WebViewImpl& impl) -> Reply {
    return json{{"x", physical(impl.bounds.x, v)}, {"y", physical(impl.bounds.y, v)}};
  });
}

Reply size(Call& call) {
  return on_view(call, [](WebKitWebView* v, detail::WebViewImpl& impl) -> Reply {
    return json{{"width", physical(impl.bounds.width, v)}, {"height", physical(impl.bounds.height, v)}};
  });
}

// Opens the web inspector of the calling view, or closes it when it is open; replies whether
// it is open afterwards. The views run without developer extras until a page asks for them.
Reply toggle_devtools(Call& call) {
  return on_view(call, [](WebKitWebView* v, detail::WebViewImpl&) -> Reply {
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(v);
    if (webkit_web_inspector_get_web_view(inspector)) {
      webkit_web_inspector_close(inspector);
      return false;
    }
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(v), TRUE);
    webkit_web_inspector_show(inspector);
    return true;
  });
}

const Command kCommands[] = {
    {"webview.list", list},
    {"webview.position", position},
    {"webview.size", size},
    {"webview.toggle_devtools", toggle_devtools},
};

}  // namespace

std::span<const Command> webview_commands() { return kCommands; }

}  // namespace vantor_desktop::platform::shell
