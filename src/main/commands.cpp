#include "main/commands.h"

#include "main/chat_theme_command.h"
#include "main/code_notify_command.h"
#include "main/code_start_command.h"
#include "main/titlebar_command.h"

namespace vantor_desktop {

bool invoke_handler(platform::App& app, platform::Invoke& call) {
  if (call.command == "titlebar") {
    // The title bar's actions may wait on window operations, so they leave the UI thread;
    // the task answers the call.
    app.tasks().spawn([&app, call = std::move(call)]() mutable { titlebar_command(app, std::move(call)); });
    return true;
  }
  if (call.command == "chat_theme") {
    auto theme = platform::arg_string(call, "theme");
    if (!theme) {
      call.reply.reject(theme.error());
      return true;
    }
    chat_theme(app, call.webview_label, theme.value());
    call.reply.resolve(nullptr);
    return true;
  }
  if (call.command == "code_start") {
    // Decoded here as for the other commands, so that no undecodable call reaches the body.
    auto retry = platform::arg_bool(call, "retry");
    if (!retry) {
      call.reply.reject(retry.error());
      return true;
    }
    code_start_command(app, call);
    return true;
  }
  if (call.command == "code_notify") {
    auto title = platform::arg_string(call, "title");
    if (!title) {
      call.reply.reject(title.error());
      return true;
    }
    auto body = platform::arg_string(call, "body");
    if (!body) {
      call.reply.reject(body.error());
      return true;
    }
    code_notify(app, call.webview, title.value(), body.value());
    call.reply.resolve(nullptr);
    return true;
  }
  return false;
}

}  // namespace vantor_desktop
