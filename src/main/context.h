// The application context: the built-in, read-only configuration record, built once per run.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "main/local_page_sources.h"
#include "platform/core/app.h"
#include "platform/release/semver.h"

namespace vantor_desktop {

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  std::string product_name;
  platform::Version version;
  std::string identifier;
  PackageInfo package;
  // Settings of the platform services; only the updater has an entry.
  nlohmann::json plugins;
  // Installer icons: listed for packaging, no part at run time.
  std::vector<std::string> bundle_icons;
  platform::ShellConfig shell;

  // The updater's public key (base64 of the minisign key text), when the settings carry one.
  // Inline because the code runtime, a library below this one, reads it too.
  std::optional<std::string> updater_pubkey() const {
    if (plugins.contains("updater") && plugins["updater"].contains("pubkey") && plugins["updater"]["pubkey"].is_string())
      return plugins["updater"]["pubkey"].get<std::string>();
    return std::nullopt;
  }
};

inline constexpr const char* kProductName = "Vantor";
inline constexpr const char* kVersion = "0.2.0";
inline constexpr const char* kIdentifier = "ai.halvex.vantor";
inline constexpr const char* kPackageName = "vantor-desktop";

// The content-security policy of every local page, seven directives.
std::string content_security_policy();
// The "connect-src" sources of the start page alone: the chat site's origins.
std::string start_page_connect_sources(const std::vector<std::string>& chat_origins);

AppContext build_context(std::vector<LocalPageSource> pages);

}  // namespace vantor_desktop
