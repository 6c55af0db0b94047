#include "code_runtime/staged_bundles.h"

namespace vantor_desktop::code_runtime {

RuntimeChoice choose_runtime(const RuntimeLaunch& launch) {
  return RuntimeChoice{launch.builtin_main, launch.builtin_version, false};
}

void add_to_bad_list(const std::filesystem::path&, const std::string&) {}

}  // namespace vantor_desktop::code_runtime
