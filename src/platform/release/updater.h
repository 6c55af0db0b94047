// The application updater: looks for a newer release in the release manifest, downloads its
// package and checks the package's minisign signature, and installs it by the kind of the
// running installation. Every operation blocks its caller: run them off the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/app.h"
#include "platform/release/package_kind.h"
#include "platform/release/release_manifest.h"
#include "platform/release/semver.h"

namespace vantor_desktop::platform {

struct UpdaterSettings {
  // Tells how the running program was installed; asked afresh for every decision.
  std::function<PackageKind()> package_kind;
  UrlPolicy urls;
  uint64_t manifest_max_bytes = 1024 * 1024;
  std::chrono::milliseconds manifest_timeout{30000};
  uint64_t package_max_bytes = 500ull * 1024 * 1024;
  // The longest silence of the server while a package downloads.
  std::chrono::milliseconds package_idle_timeout{60000};
};

// What a check found.
struct UpdateCheck {
  std::optional<Release> release;  // none: no newer release
};

// Chunk length and the total size when the server announced one.
using DownloadProgress = std::function<void(size_t chunk, std::optional<uint64_t> total)>;

class Updater : public Service {
 public:
  explicit Updater(UpdaterSettings settings);
  Status initialize(App& app) override;

  PackageKind package_kind() const;

  // Fetches the manifest at `endpoint` and compares it with `current`. `public_key_base64` is
  // the base64 of the minisign public-key text that the release's package must verify against;
  // a key that does not read is an error here already.
  Result<UpdateCheck> check(const std::string& endpoint, const std::string& public_key_base64,
                            const Version& current) const;

  // Downloads the release's package (Accept: application/octet-stream) and verifies its
  // signature; only verified bytes come back.
  Result<std::string> download(const Release& release, const DownloadProgress& progress) const;

  // Installs verified package bytes; returns the program to start for a restart.
  Result<std::filesystem::path> install(const std::string& bytes) const;

 private:
  UpdaterSettings settings_;
};

}  // namespace vantor_desktop::platform
