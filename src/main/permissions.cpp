#include "main/permissions.h"

namespace vantor_desktop {

std::shared_ptr<const platform::PermissionTable> build_permission_table(const BuildSettings&) {
  // Until the table is filled in, every command is refused.
  return nullptr;
}

}  // namespace vantor_desktop
