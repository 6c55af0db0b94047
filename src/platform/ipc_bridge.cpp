// The IPC bridge between page scripts and the application's command handler.
#include "platform/gtk_internal.h"

namespace vantor_desktop::platform {

void detail::attach_ipc_bridge(App&, const std::shared_ptr<WebViewImpl>&) {
  // The page-side object and the permission check are added here.
}

}  // namespace vantor_desktop::platform
