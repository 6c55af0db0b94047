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
  // The least progress of a package download: every minute from its start must bring at least
  // 16 KiB a second on average, about 128 kbit/s. A trickle that stays just under the idle
  // limit ends within a minute or two, and so does its check; a 150 MiB package over a slow
  // home link of 1 Mbit/s (about 21 minutes) has eight times the floor to spare. Whatever the
  // server does, a download therefore ends within package_max_bytes / package_min_rate plus a
  // window (500 MiB: under nine hours), never "never".
  uint64_t package_min_rate = 16 * 1024;
  std::chrono::milliseconds package_rate_window{60000};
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
  // signature, whose trusted comment must name the release's version ("version:V"); only
  // verified bytes of that version come back. Redirects are followed hop by hop, each hop
  // judged by the address rules before it is asked.
  Result<std::string> download(const Release& release, const DownloadProgress& progress) const;

  // Installs verified package bytes of the release `version`; returns the program to start
  // for a restart. A deb or rpm package must itself carry that version.
  Result<std::filesystem::path> install(const std::string& bytes, const std::string& version) const;

 private:
  UpdaterSettings settings_;
};

}  // namespace vantor_desktop::platform
