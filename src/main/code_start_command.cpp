#include "main/code_start_command.h"

namespace vantor_desktop {

void code_start_command(platform::App&, platform::Invoke& call) {
  call.reply.resolve({{"down", false}, {"log", ""}, {"ready", false}});
}

}  // namespace vantor_desktop
