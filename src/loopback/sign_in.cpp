#include "loopback/sign_in.h"

namespace vantor_desktop {

void start_sign_in(platform::App&) {}

}  // namespace vantor_desktop
