#include "code_runtime/supervisor.h"

namespace vantor_desktop::code_runtime {

void stop_runtime(platform::App&) {}

}  // namespace vantor_desktop::code_runtime
