// The values that the build fixes: the service's addresses and the update key. The
// production executable installs the built-in values; a test executable may install its own
// before anything reads them.
#pragma once

#include <string>
#include <vector>

namespace vantor_desktop {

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
};

// The built-in values (config/).
BuildSettings builtin_settings();

// Installs the settings for this run; call once, before any other use.
void install_build_settings(BuildSettings settings);
const BuildSettings& build_settings();

}  // namespace vantor_desktop
