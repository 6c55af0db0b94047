#include "main/view_recovery.h"

#include <algorithm>
#include <map>

#include "main/chat_theme_command.h"
#include "main/code_windows.h"
#include "main/scripts.h"
#include "main/states.h"
#include "main/views.h"
#include "platform/core/fatal.h"

namespace vantor_desktop {

using platform::App;
using platform::WebViewHandle;
using std::chrono::steady_clock;

bool take_reload(std::vector<steady_clock::time_point>& recent, steady_clock::time_point now) {
  std::erase_if(recent, [&](steady_clock::time_point t) { return now - t >= kReloadWindow; });
  if (recent.size() >= kMaxReloadsPerView) return false;
  recent.push_back(now);
  return true;
}

const char* web_process_end_text(platform::WebProcessEnd end) {
  return end == platform::WebProcessEnd::MemoryLimit ? "over its memory limit" : "crashed";
}

namespace {

// The page a view starts from, which brings it back: the title bar's page, the chat view's
// start page (it checks the chat site and forwards, as at start-up), the Code start page.
// Empty for a view the shell does not know.
std::string first_page(App& app, const std::string& label) {
  if (is_label_family(label, "titlebar")) return "/titlebar.html";
  if (label == "chat") return app.state<Shell>().reconnect_url;
  if (is_label_family(label, "code")) return "/code-start.html";
  return {};
}

// A title bar starts from its initialisation values; what changed since is pushed again.
void push_title_bar_state(App& app, const WebViewHandle& view) {
  if (view.label() == "titlebar") {
    update_title_bar(app);
  } else if (auto window = view.window()) {
    push_maximized_state(*window);
  }
  if (auto theme = app.state<ChatTheme>().theme.get())
    (void)view.evaluate(fill_script(kTitleBarThemePushTemplate, {*theme}));
}

void reload(App& app, const WebViewHandle& view) {
  const std::string url = first_page(app, view.label());
  if (url.empty()) return;
  if (is_label_family(view.label(), "titlebar"))
    (void)platform::load_then(view, url, [&app, view] { push_title_bar_state(app, view); });
  else
    (void)view.navigate(url);
}

// Reload times by view label; touched on the UI thread only.
std::map<std::string, std::vector<steady_clock::time_point>>& reloads() {
  static std::map<std::string, std::vector<steady_clock::time_point>> times;
  return times;
}

void on_ended(App& app, const WebViewHandle& view, platform::WebProcessEnd end) {
  // The client's own request (a view closed, the engine told to end the process) is no fault.
  if (end == platform::WebProcessEnd::Requested) return;
  const std::string& label = view.label();
  if (first_page(app, label).empty()) return;
  const std::string what = "[shell] the " + label + " view's web process ended (" + web_process_end_text(end) + ")";
  if (!take_reload(reloads()[label], steady_clock::now())) {
    platform::print_line(what + " again; left as it is after " + std::to_string(kMaxReloadsPerView) +
                         " reloads within " + std::to_string(kReloadWindow.count()) + " s");
    return;
  }
  platform::print_line(what + "; reloading");
  reload(app, view);
}

}  // namespace

void install_view_recovery(App& app) {
  platform::on_web_process_ended(app, [&app](const WebViewHandle& view, platform::WebProcessEnd end) {
    on_ended(app, view, end);
  });
}

void revive_view(App& app, const std::string& label) {
  auto view = app.get_webview(label);
  if (view && platform::web_process_ended(*view)) reload(app, *view);
}

}  // namespace vantor_desktop
