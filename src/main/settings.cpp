/*
 * Keeps the run's one BuildSettings behind a file-local pointer: installing moves the value in
 * once, and a second install or a read before any install ends the run through platform::fatal.
 */
#include "main/settings.h"

#include <memory>

#include "platform/core/fatal.h"

namespace vantor_desktop {

namespace {
std::unique_ptr<const BuildSettings> installed;
}

void install_build_settings(BuildSettings settings) {
  if (installed) platform::fatal("build settings installed twice");
  installed = std::make_unique<const BuildSettings>(std::move(settings));
}

const BuildSettings& build_settings() {
  if (!installed) platform::fatal("build settings used before they were installed");
  return *installed;
}

}  // namespace vantor_desktop
