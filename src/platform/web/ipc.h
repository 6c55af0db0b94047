// What the IPC bridge hands to the application's command handler: the command, its JSON
// arguments, the calling web view, and a one-shot reply channel.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

#include "platform/core/result.h"
#include "platform/window/window.h"

namespace vantor_desktop::platform {

// Answers one call exactly once; later answers are dropped, and a call whose last copy goes
// away unanswered is rejected. Safe to use from any thread.
class InvokeReply {
 public:
  using Sink = std::function<void(bool ok, nlohmann::json value)>;
  InvokeReply() = default;
  explicit InvokeReply(Sink sink);

  void resolve(nlohmann::json value) const;
  void reject(const std::string& error) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct Invoke {
  std::string command;
  nlohmann::json args;
  WebViewHandle webview;
  std::string webview_label;
  std::string window_label;
  std::string page_url;
  InvokeReply reply;
};

// Returns true when the handler took the call (and answers it); false leaves it to the shell,
// which answers it as a command that was not found.
using InvokeHandler = std::function<bool(Invoke& call)>;

// The shell's standard argument decoding. A missing key or a value of another JSON type
// fails with the shell's own error text.
Result<std::string> arg_string(const Invoke& call, const char* key);
Result<bool> arg_bool(const Invoke& call, const char* key);
// The two error texts of that decoding, for commands that decode other kinds of value.
Error missing_arg(const Invoke& call, const char* key);
Error invalid_arg(const Invoke& call, const char* key, const std::string& expected);

}  // namespace vantor_desktop::platform
