/*
 * Runs updates in three steps meant for this order: check, download, install. check validates the
 * endpoint address and the base64 public key, fetches the manifest under size and time limits, and
 * attaches the decoded key text to any release it finds. download fetches the package, verifies
 * its minisign signature against that key, and then checks the signed version. install hands the
 * bytes to the installer that matches the package kind. Address rules and limits come from
 * settings_, and the package kind is asked afresh on each call.
 */
#include "platform/release/updater.h"

#include <cstdlib>

#include "platform/core/crypto.h"
#include "platform/net/http_fetch.h"
#include "platform/release/minisign.h"
#include "platform/release/package_install.h"
#include "platform/core/paths.h"

namespace vantor_desktop::platform {

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

Status Updater::initialize(App&) { return Ok{}; }

PackageKind Updater::package_kind() const {
  // Without a callback the kind is Unknown: check then takes any package of the architecture, and
  // install refuses.
  return settings_.package_kind ? settings_.package_kind() : PackageKind::Unknown;
}

Result<UpdateCheck> Updater::check(const std::string& endpoint, const std::string& public_key_base64,
                                   const Version& current) const {
  if (endpoint.empty()) return make_error("no update endpoint is configured");
  if (auto refusal = url_refusal(endpoint, settings_.urls)) return make_error("the update endpoint is " + *refusal);
  auto key_text = base64_decode(public_key_base64);
  if (!key_text) return make_error("the update key is not base64: " + key_text.error());
  // The key is parsed here only to fail early; the decoded key_text is what is carried in the
  // Release.
  if (auto key = minisign::parse_public_key(key_text.value()); !key)
    return make_error("the update key does not read: " + key.error());

  FetchRequest request;
  request.url = endpoint;
  request.headers = {{"Accept", "application/json"}};
  request.max_bytes = settings_.manifest_max_bytes;
  request.total_timeout = settings_.manifest_timeout;
  // The manifest uses one timeout both as the total limit and as the idle limit.
  request.idle_timeout = settings_.manifest_timeout;
  request.status_failure = "Release manifest request failed with status:";
  // The same address rule that admitted the endpoint is handed to http_get for the addresses it
  // fetches.
  request.check_url = [this](const std::string& url) { return url_refusal(url, settings_.urls); };
  auto body = http_get(request);
  if (!body) return make_error(body.error());

  auto release = read_release_manifest(body.value(), current, machine_architecture(), package_kind(), settings_.urls);
  if (!release) return make_error(release.error());
  UpdateCheck check;
  check.release = std::move(release.value());
  // The key is attached only when a release was found.
  if (check.release) check.release->public_key = key_text.value();
  return check;
}

Result<std::string> Updater::download(const Release& release, const DownloadProgress& progress) const {
  // The address is checked again because a Release is a plain struct that a caller can build or
  // change.
  if (auto refusal = url_refusal(release.url, settings_.urls)) return make_error("the package address is " + *refusal);
  FetchRequest request;
  request.url = release.url;
  request.headers = {{"Accept", "application/octet-stream"}};
  request.max_bytes = settings_.package_max_bytes;
  // Packages get no total timeout; their length is bounded by the minimum rate over each window
  // instead.
  request.idle_timeout = settings_.package_idle_timeout;
  request.min_rate = settings_.package_min_rate;
  request.rate_window = settings_.package_rate_window;
  request.status_failure = "Download request failed with status:";
  request.on_chunk = progress;
  request.check_url = [this](const std::string& url) { return url_refusal(url, settings_.urls); };
  auto bytes = http_get(request);
  if (!bytes) return make_error(bytes.error());
  // The key and the signature are parsed again from the text stored in the Release.
  auto key = minisign::parse_public_key(release.public_key);
  if (!key) return make_error("the package's signature does not verify: public key: " + key.error());
  auto signature = minisign::parse_signature(release.signature);
  if (!signature) return make_error("the package's signature does not verify: signature: " + signature.error());
  if (auto verified = minisign::verify(key.value(), signature.value(), bytes.value()); !verified)
    return make_error("the package's signature does not verify: " + verified.error());
  // Only now is the trusted comment a signed fact; it, not the unsigned manifest, says which
  // release these bytes are.
  if (auto refusal = signed_version_refusal(signature->trusted_comment, release.version)) return make_error(*refusal);
  return std::move(bytes.value());
}

Result<std::filesystem::path> Updater::install(const std::string& bytes, const std::string& version) const {
  const PackageKind kind = package_kind();
  switch (kind) {
    case PackageKind::AppImage: {
      // APPIMAGE names the running AppImage file. It is replaced in place, and its path is
      // returned as the program to restart.
      const char* appimage = std::getenv("APPIMAGE");
      if (!appimage || !*appimage) return make_error("APPIMAGE does not name the running AppImage");
      if (auto replaced = replace_appimage(appimage, bytes); !replaced) return make_error(replaced.error());
      return std::filesystem::path(appimage);
    }
    case PackageKind::Deb:
    case PackageKind::Rpm: {
      // The version goes to the installer, which by the header's contract requires the package to
      // carry it.
      if (auto installed = install_system_package(kind, bytes, version); !installed)
        return make_error(installed.error());
      return executable_path();
    }
    default:
      // Unknown, and any other kind, cannot be installed in place.
      return make_error("this copy was not installed from a package that can be updated in place");
  }
}

}  // namespace vantor_desktop::platform
