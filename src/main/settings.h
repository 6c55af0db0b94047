// The values that the build fixes: the service's addresses and the update key. The
// production executable installs the built-in values; a test executable may install its own
// before anything reads them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/release/package_kind.h"

namespace vantor_desktop {

inline constexpr std::chrono::milliseconds kRuntimeProbeTimeout{250};

struct BuildSettings {
  std::string service_address;   // the chat site's base address, as built in
  std::string service_domain;    // "halvex.ai"
  std::string www_host;          // the service domain with "www." in front
  std::string docs_host;         // the developer-documentation host
  std::string company_site;      // the maker's company web site
  std::vector<std::string> chat_origins;  // the chat site's origins (CSP connect-src, chat_theme grants)
  std::string update_endpoint;   // the release manifest's URL
  std::string update_pubkey;     // base64 of the two-line minisign public-key text
  std::vector<std::string> sign_in_provider_hosts;
  // Whether the updater may fetch plain http from 127.0.0.1 (test builds); https otherwise.
  bool update_allow_loopback_http = false;
  // How the running program was installed.
  std::function<platform::PackageKind()> package_kind;
  // The least progress of an update's download: this many bytes a second, over each window
  // from its start (the updater's own values unless a test build shortens them).
  uint64_t update_download_min_rate = 16 * 1024;
  std::chrono::milliseconds update_download_rate_window{60'000};
  // The periodic update check: the first one after start, then one after each check ends.
  std::chrono::milliseconds update_first_check_delay{20'000};
  std::chrono::milliseconds update_check_interval{21'600'000};
  // How long the Code start page's probe of the runtime's port waits for a connection.
  std::chrono::milliseconds runtime_probe_timeout{kRuntimeProbeTimeout};
};

// The built-in values (config/).
BuildSettings builtin_settings();

// Installs the settings for this run; call once, before any other use.
void install_build_settings(BuildSettings settings);
const BuildSettings& build_settings();

}  // namespace vantor_desktop
