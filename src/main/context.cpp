/*
 * Assembles the run's AppContext from the build settings and the embedded pages: package metadata,
 * the updater's plugin entry, installer icons and the shell configuration. Each page carries its
 * script hash, and only the start page also gets the chat origins as connect sources.
 */
#include "main/context.h"

#include "main/icons.h"
#include "main/package_icons.h"
#include "main/permissions.h"
#include "main/settings.h"
#include "platform/core/fatal.h"

namespace vantor_desktop {

// No page may be framed by another document (a framed local page would render inside that
// document's web process), and no page connects anywhere; the start page alone gets the chat
// origins, to check that the site answers.
std::string content_security_policy() {
  return "default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
         "form-action 'none'; base-uri 'none'; frame-ancestors 'none'";
}

std::string start_page_connect_sources(const std::vector<std::string>& chat_origins) {
  std::string sources;
  for (const auto& origin : chat_origins) sources += (sources.empty() ? "" : " ") + origin;
  return sources;
}

AppContext build_context(std::vector<LocalPageSource> pages) {
  const BuildSettings& settings = build_settings();
  AppContext context;
  context.product_name = kProductName;
  auto version = platform::Version::parse(kVersion);
  // A built-in version that does not parse ends the run here, before any context is returned.
  if (!version) platform::fatal("the built-in version is not a semantic version");
  context.version = *version;
  context.identifier = kIdentifier;
  context.package = {kProductName, kVersion, "Halvex AI", "Vantor for the desktop", kPackageName};
  context.plugins = {{"updater",
                      {{"endpoints", {settings.update_endpoint}},
                       {"pubkey", settings.update_pubkey},
                       {"windows", {{"installMode", "passive"}}}}}};
  context.bundle_icons.assign(std::begin(icons::package_icons), std::end(icons::package_icons));

  platform::ShellConfig& shell = context.shell;
  shell.identifier = kIdentifier;
  shell.product_name = kProductName;
  shell.version = kVersion;
  shell.package_name = kPackageName;
  shell.content_security_policy = content_security_policy();
  // Only the page keyed "/index.html" gets connect sources; every other page gets an empty string.
  for (const auto& page : pages)
    shell.pages.push_back({page.key, page.compressed, {page.script_hash},
                           std::string(page.key) == "/index.html" ? start_page_connect_sources(settings.chat_origins)
                                                                  : std::string()});
  // The icon is 32 x 32 pixels at four bytes each, so the span covers all 4096 bytes of the array.
  shell.default_icon = {32, 32, std::span<const uint8_t>(icons::window_icon_rgba, sizeof icons::window_icon_rgba)};
  shell.permissions = build_permission_table(settings);
  return context;
}

}  // namespace vantor_desktop
