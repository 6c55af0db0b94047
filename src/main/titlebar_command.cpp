#include "main/titlebar_command.h"

namespace vantor_desktop {

void titlebar_command(platform::App&, platform::Invoke call) { call.reply.resolve(nullptr); }

}  // namespace vantor_desktop
