// The release manifest that the update endpoint serves, and the rules that turn it into an
// answer: a newer release for this machine, no newer release, or an error.
//
//   {"version": "0.3.0", "notes": "…", "published": "2026-12-01T00:00:00Z",
//    "packages": {"x86_64-deb": {"url": "https://…", "signature": "<base64 of the .minisig text>"},
//                 "x86_64-rpm": {…}, "x86_64-appimage": {…}}}
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/release/package_kind.h"
#include "platform/core/result.h"
#include "platform/release/semver.h"

namespace vantor_desktop::platform {

// A newer release, as far as this machine is concerned.
struct Release {
  std::string version;               // the manifest's text, e.g. "0.3.0"
  std::optional<std::string> notes;  // absent when the manifest has none
  std::string published;             // empty when absent
  std::string target;                // the package entry chosen, e.g. "x86_64-deb"
  std::string url;                   // where the package is
  std::string signature;             // the minisign signature file's text
  std::string public_key;            // the minisign public-key text it must verify against
};

// Which addresses the updater may fetch: https only, or in a test build also plain http to
// 127.0.0.1.
struct UrlPolicy {
  bool allow_loopback_http = false;
};
// Empty when the address may be fetched, else what is wrong with it.
std::optional<std::string> url_refusal(std::string_view url, const UrlPolicy& policy);

// This machine's architecture as the manifest names it ("x86_64", "aarch64", …).
std::string_view machine_architecture();

// The manifest's package key for an architecture and kind ("x86_64-appimage"); empty for the
// unknown kind, which takes any entry of the architecture.
std::string package_target(std::string_view architecture, PackageKind kind);

// Reads a manifest. The whole manifest is checked first: anything malformed (not JSON, a
// missing or wrong-typed field, any package entry with a bad address or a signature that is
// not base64 of a signature text) is an error, whatever its version. Then a release is
// returned only when its version is greater than `current` by semantic versioning's precedence
// (build metadata ignored) and the packages hold an entry for the machine (for the unknown
// kind, any entry of the architecture). Nothing newer gives an empty optional.
Result<std::optional<Release>> read_release_manifest(std::string_view text, const Version& current,
                                                     std::string_view architecture, PackageKind kind,
                                                     const UrlPolicy& policy);

// The manifest is not signed, so its version alone could pass an old signed package off as a
// new release. A release is signed with its version in the trusted comment, as the token
// "version:V" among tokens separated by spaces or tabs (minisign -t "timestamp:… file:…
// version:0.3.0"). Empty when the comment names `version` exactly, and nothing else; else the
// reason, which says what the signature names and what the manifest offers.
std::optional<std::string> signed_version_refusal(std::string_view trusted_comment, std::string_view version);

}  // namespace vantor_desktop::platform
