// A web process readied for a remote site before a view first goes there.
//
// The client's web context never lets a process that held a local page show remote content,
// so a view that starts on a local page changes process when it goes to a remote site, and a
// new sandboxed web process takes about half a second or more to launch here. The warm-up
// launches that process early, while the view's local page loads: a hidden view that belongs
// to no window, with no script, no IPC bridge and JavaScript off, loads an empty document
// whose address is the site's root. That requests nothing, but the process now belongs to
// the site. The hidden view closes once that load has finished, and the engine keeps its
// process for the site and gives it to the view's navigation there. The hidden view never
// navigates anywhere else and never gets a local page. No spare stays at rest: a process
// that nothing took is let go of (spare_process.h).
#pragma once

#include <chrono>
#include <string>

#include "platform/core/app.h"
#include "platform/window/window.h"

namespace vantor_desktop::platform {

struct SiteWarmup {
  // An http or https address on the site; only its origin is used.
  std::string site_url;
  // The web view whose navigation to the site is to take the process.
  std::string for_view;
  // How long after the view's first page has committed the process waits for the view to go
  // to the site.
  std::chrono::milliseconds patience{2000};
};

// Starts the warm-up on the UI thread, for a view that already exists and has just started
// its first load. Fails, readying nothing, for a site that is not http or https or a view that
// does not exist.
Status warm_up_site_process(App& app, const SiteWarmup& warmup);

}  // namespace vantor_desktop::platform
