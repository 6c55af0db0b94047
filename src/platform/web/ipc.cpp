/*
 * InvokeReply settles one call through a shared State holding the sink and an atomic answered
 * flag. resolve, reject and the State destructor each flip the flag with exchange, so only the
 * first of them, from any copy or thread, reaches the sink. arg_string and arg_bool check that the
 * arguments are an object holding the key with the right JSON type.
 */
#include "platform/web/ipc.h"

#include <atomic>

namespace vantor_desktop::platform {

struct InvokeReply::State {
  Sink sink;
  std::atomic<bool> answered{false};
  // A call dropped without an answer still settles the page's promise, so that no page waits
  // for ever on a command that lost its reply channel.
  ~State() {
    // Runs when the last copy of the reply goes away.
    if (!answered.exchange(true) && sink) sink(false, nlohmann::json("the command ended without an answer"));
  }
};

InvokeReply::InvokeReply(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void InvokeReply::resolve(nlohmann::json value) const {
  // A default-constructed reply has no state, so its answers are dropped.
  if (!state_ || state_->answered.exchange(true)) return;
  state_->sink(true, std::move(value));
}

void InvokeReply::reject(const std::string& error) const {
  if (!state_ || state_->answered.exchange(true)) return;
  state_->sink(false, nlohmann::json(error));
}

Error missing_arg(const Invoke& call, const char* key) {
  return make_error("invalid args `" + std::string(key) + "` for command `" + call.command + "`: command " +
                    call.command + " missing required key " + key);
}

Error invalid_arg(const Invoke& call, const char* key, const std::string& expected) {
  return make_error("invalid args `" + std::string(key) + "` for command `" + call.command + "`: expected " +
                    expected);
}

Result<std::string> arg_string(const Invoke& call, const char* key) {
  // A non-object args, such as an array, counts as a missing key.
  if (!call.args.is_object() || !call.args.contains(key)) return missing_arg(call, key);
  const auto& v = call.args[key];
  if (!v.is_string()) return invalid_arg(call, key, "a string");
  return v.get<std::string>();
}

Result<bool> arg_bool(const Invoke& call, const char* key) {
  if (!call.args.is_object() || !call.args.contains(key)) return missing_arg(call, key);
  const auto& v = call.args[key];
  if (!v.is_boolean()) return invalid_arg(call, key, "a boolean");
  return v.get<bool>();
}

}  // namespace vantor_desktop::platform
