#include "updates/update_check.h"

namespace vantor_desktop::updates {

void manual_update_check_task(platform::App&) {}

}  // namespace vantor_desktop::updates
