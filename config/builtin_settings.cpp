// The built-in values of the production build.
#include "main/settings.h"

namespace vantor_desktop {

BuildSettings builtin_settings() {
  BuildSettings s;
  s.service_address = "https://halvex.ai";
  s.service_domain = "halvex.ai";
  s.www_host = "www.halvex.ai";
  s.docs_host = "docs.halvex.ai";
  s.company_site = "halvex.com";
  s.chat_origins = {"https://halvex.ai", "https://www.halvex.ai"};
  s.update_endpoint = "https://halvex.ai/download/latest.json";
  // The update signing key: base64 of the two-line minisign public-key text. Only the public
  // half exists in this repository.
  s.update_pubkey = "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNzlGQTdBRUQxNjY5M0U0MwpSV1JEUG1rVzdYcjZlVHZscXZ5UFNkeDJseC90Z1M2b1NpLzVkNmg4Y0Fhdzh2eGRVUHk3emZZTwo=";
  s.sign_in_provider_hosts = {"accounts.google.com", "accounts.youtube.com"};
  s.package_kind = [] { return platform::package_kind("vantor-desktop"); };
  return s;
}

}  // namespace vantor_desktop
