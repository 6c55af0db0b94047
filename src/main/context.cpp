#include "main/context.h"

#include "main/icons.h"
#include "main/package_icons.h"
#include "main/permissions.h"
#include "main/settings.h"
#include "platform/fatal.h"

namespace vantor_desktop {

std::string content_security_policy(const std::vector<std::string>& chat_origins) {
  std::string connect = "connect-src";
  for (const auto& origin : chat_origins) connect += " " + origin;
  return "default-src 'none'; " + connect +
         "; img-src 'self' data:; style-src 'unsafe-inline'; script-src 'unsafe-inline'; form-action 'none'; "
         "base-uri 'none'";
}

AppContext build_context(std::vector<LocalPageSource> pages) {
  const BuildSettings& settings = build_settings();
  AppContext context;
  context.product_name = kProductName;
  auto version = platform::Version::parse(kVersion);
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
  shell.content_security_policy = content_security_policy(settings.chat_origins);
  for (const auto& page : pages) shell.pages.push_back({page.key, page.compressed, {page.script_hash}});
  shell.default_icon = {32, 32, std::span<const uint8_t>(icons::window_icon_rgba, sizeof icons::window_icon_rgba)};
  shell.permissions = build_permission_table(settings);
  return context;
}

}  // namespace vantor_desktop
