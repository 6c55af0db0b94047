/*
 * Sends every web view's requests through the test chat site as a proxy, except loopback hosts,
 * and builds the ".test" addresses that site serves. route_test_hosts sets its static flag before
 * posting the work to the UI thread, so a second call posts nothing; the settings go on the shared
 * web context's data manager and so reach all views.
 */
#include "test_hosts.h"

#include "harness.h"
#include "platform/core/gtk_internal.h"

namespace vantor_desktop::testing {

void route_test_hosts() {
  static bool routed = false;
  if (routed) return;
  routed = true;
  app().run_on_ui([] {
    // The list ends with nullptr, as the proxy settings call expects a null-terminated array.
    const char* const direct[] = {"localhost", "*.localhost", "127.0.0.0/8", "::1", nullptr};
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(chat_site_url().c_str(), direct);
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(app().internals().web_context);
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
    // The test site's https hosts carry a certificate that it makes for itself.
    webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_IGNORE);
  });
}

std::string test_host(const std::string& name) { return "http://" + name + ".test"; }

}  // namespace vantor_desktop::testing
