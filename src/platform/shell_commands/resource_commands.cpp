// Closing any object the calling page owns, whatever its kind.
#include "platform/shell_commands/command.h"

namespace vantor_desktop::platform::shell {

namespace {

Reply close(Call& call) {
  auto rid = call.rid("rid");
  if (!rid) return make_error(rid.error());
  if (!close_own(call, rid.value())) return no_such("resource", rid.value());
  return nlohmann::json();
}

const Command kCommands[] = {{"resource.close", close}};

}  // namespace

std::span<const Command> resource_commands() { return kCommands; }

}  // namespace vantor_desktop::platform::shell
