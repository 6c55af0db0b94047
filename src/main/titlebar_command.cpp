#include "main/titlebar_command.h"

#include <string>

#include "main/chat_offline.h"
#include "main/states.h"
#include "main/scripts.h"
#include "main/views.h"

namespace vantor_desktop {

using platform::App;

namespace {

// Drag, close, minimise and maximise act on the window that holds the calling title bar.
std::optional<platform::WindowHandle> caller_window(App& app, const platform::Invoke& call) {
  if (auto window = call.webview.window()) return window;
  return app.get_window(call.window_label);
}

// Window operations are posted to the UI thread without waiting; their failures are dropped.
void post(App& app, std::optional<platform::WindowHandle> window, platform::Status (platform::WindowHandle::*op)() const) {
  if (!window) return;
  app.post_to_ui([window = *window, op] { (void)(window.*op)(); });
}

void window_action(App& app, const platform::Invoke& call, const std::string& action, bool main) {
  auto window = caller_window(app, call);
  if (action == "drag") {
    post(app, window, &platform::WindowHandle::start_dragging);
  } else if (action == "close") {
    post(app, window, main ? &platform::WindowHandle::hide : &platform::WindowHandle::close);
  } else if (action == "minimize") {
    post(app, window, &platform::WindowHandle::minimize);
  } else if (action == "maximize") {
    if (!window) return;
    // Restore leaves full screen first, as the control that the bar shows then says.
    auto fullscreen = window->is_fullscreen();
    if (fullscreen && fullscreen.value()) {
      app.post_to_ui([window = *window] { (void)window.set_fullscreen(false); });
      return;
    }
    auto maximized = window->is_maximized();
    post(app, window, maximized && maximized.value() ? &platform::WindowHandle::unmaximize
                                                     : &platform::WindowHandle::maximize);
  }
}

}  // namespace

void titlebar_command(App& app, platform::Invoke call) {
  auto action = platform::arg_string(call, "action");
  if (!action) {
    call.reply.reject(action.error());
    return;
  }
  const std::string& label = call.webview_label;
  const std::string& word = action.value();
  if (label == "titlebar") {
    if (word == "new" || word == "sidebar") {
      const ViewKind view = app.state<CurrentView>().view.get();
      // The start page has no conversations: New chat there is its Try again, a fresh look
      // for the chat site (a new load of the start page checks it and forwards).
      if (word == "new" && view == ViewKind::Chat && chat_view_on_start_page(app)) {
        if (auto chat = app.get_webview("chat")) (void)chat->navigate(app.state<Shell>().reconnect_url);
      } else if (auto target = app.get_webview(view_kind_name(view)))
        (void)target->evaluate(std::string(view_key_script(view, word)));
    } else if (word == "chat" || word == "code") {
      switch_view(app, word == "code");
    } else {
      window_action(app, call, word, true);
    }
  } else if (label.starts_with("titlebar-")) {
    const std::string code_label = "code-" + label.substr(9);
    if (word == "new" || word == "sidebar") {
      if (auto target = app.get_webview(code_label)) (void)target->evaluate(std::string(view_key_script(ViewKind::Code, word)));
    } else if (word != "chat" && word != "code") {
      window_action(app, call, word, false);
    }
  }
  call.reply.resolve(nullptr);
}

}  // namespace vantor_desktop
