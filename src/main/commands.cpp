#include "main/commands.h"

namespace vantor_desktop {

bool invoke_handler(platform::App&, platform::Invoke&) { return false; }

}  // namespace vantor_desktop
