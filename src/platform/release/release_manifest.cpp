/*
 * Turns the unsigned JSON release manifest into a Release for this machine, into "nothing newer",
 * or into an error, and ties a verified signature to the manifest's version. read_release_manifest
 * checks the top-level fields first. It then runs read_package_entry over every package, so that
 * each address passes url_refusal and each signature decodes and parses, before it compares the
 * version with `current`. Only then does it pick the entry whose key package_target builds from
 * the architecture and package kind. signed_version_refusal is used separately, after a package's
 * signature has verified.
 */
#include "platform/release/release_manifest.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/crypto.h"
#include "platform/release/minisign.h"
#include "platform/net/url.h"

namespace vantor_desktop::platform {

using nlohmann::json;

std::optional<std::string> url_refusal(std::string_view url, const UrlPolicy& policy) {
  auto parsed = parse_url(url);
  if (!parsed || !parsed->host || parsed->host->empty()) return "not an absolute address: " + std::string(url);
  if (parsed->scheme == "https") return std::nullopt;
  if (policy.allow_loopback_http && parsed->scheme == "http" && *parsed->host == "127.0.0.1") return std::nullopt;
  return "not an https address: " + std::string(url);
}

// The answer is fixed at compile time by the target's predefined macros, not detected when the
// program runs.
std::string_view machine_architecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
  return "unknown";
#endif
}

std::string package_target(std::string_view architecture, PackageKind kind) {
  // An empty target tells read_release_manifest to take any entry of the architecture instead of
  // one exact key.
  if (kind == PackageKind::Unknown) return {};
  return std::string(architecture) + "-" + std::string(package_kind_name(kind));
}

namespace {

Error malformed(const std::string& what) { return make_error("the release manifest is malformed: " + what); }

}  // namespace

namespace {

// A package entry as the manifest must give it, whoever it is for.
struct PackageEntry {
  std::string url;
  std::string signature;  // the decoded signature file's text
};

// The checks run in this order: object, "url" text, "signature" text, address policy, base64,
// minisign parse. The parsed signature only validates; the decoded text is what is kept, and
// Updater::download parses it again.
Result<PackageEntry> read_package_entry(const std::string& key, const json& entry, const UrlPolicy& policy) {
  if (!entry.is_object()) return malformed("the package \"" + key + "\" is not an object");
  auto url = entry.find("url");
  if (url == entry.end() || !url->is_string()) return malformed("the package \"" + key + "\" has no \"url\" text");
  auto signature = entry.find("signature");
  if (signature == entry.end() || !signature->is_string())
    return malformed("the package \"" + key + "\" has no \"signature\" text");
  if (auto refusal = url_refusal(url->get<std::string>(), policy))
    return malformed("the package \"" + key + "\" is " + *refusal);
  auto signature_text = base64_decode(signature->get<std::string>());
  if (!signature_text) return malformed("the signature of \"" + key + "\" is not base64: " + signature_text.error());
  if (auto parsed = minisign::parse_signature(signature_text.value()); !parsed)
    return malformed("the signature of \"" + key + "\" is not a signature: " + parsed.error());
  return PackageEntry{url->get<std::string>(), std::move(signature_text.value())};
}

}  // namespace

Result<std::optional<Release>> read_release_manifest(std::string_view text, const Version& current,
                                                     std::string_view architecture, PackageKind kind,
                                                     const UrlPolicy& policy) {
  // With exceptions off, bad JSON comes back as a discarded value instead of throwing, which the
  // next line turns into an error.
  json doc = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return malformed("not JSON");
  if (!doc.is_object()) return malformed("not a JSON object");

  auto version_field = doc.find("version");
  if (version_field == doc.end() || !version_field->is_string()) return malformed("\"version\" is missing or not text");
  const std::string version_text = version_field->get<std::string>();
  // The original text, not Version::to_string, is kept for the release, so the signed-version
  // check compares exactly what the manifest wrote.
  auto version = Version::parse(version_text);
  if (!version) return malformed("\"version\" is not a semantic version: " + version_text);

  std::optional<std::string> notes;
  // A null "notes" counts as absent. A null or absent "published" leaves an empty string.
  if (auto it = doc.find("notes"); it != doc.end() && !it->is_null()) {
    if (!it->is_string()) return malformed("\"notes\" is not text");
    notes = it->get<std::string>();
  }
  std::string published;
  if (auto it = doc.find("published"); it != doc.end() && !it->is_null()) {
    if (!it->is_string()) return malformed("\"published\" is not text");
    published = it->get<std::string>();
  }
  auto packages = doc.find("packages");
  if (packages == doc.end() || !packages->is_object()) return malformed("\"packages\" is missing or not an object");

  // Every entry is checked before the version is looked at, so that a broken manifest fails
  // the check instead of reading as "nothing newer".
  std::vector<std::pair<std::string, PackageEntry>> entries;
  // One bad entry, even one for another architecture, fails the whole read. nlohmann::json objects
  // iterate in sorted key order, which makes the "first in key order" choice below stable.
  for (auto it = packages->begin(); it != packages->end(); ++it) {
    auto entry = read_package_entry(it.key(), it.value(), policy);
    if (!entry) return make_error(entry.error());
    entries.emplace_back(it.key(), std::move(entry.value()));
  }

  // Never a downgrade, never the same release again (build metadata makes no new release).
  if (!(*version > current)) return std::optional<Release>{};

  // The entry for this machine; the unknown kind only points to the download page, so any
  // package of the architecture will do (the first in key order, for a stable answer).
  const std::string target = package_target(architecture, kind);
  // The trailing "-" keeps one architecture from matching a longer name that merely starts with
  // it.
  const std::string prefix = std::string(architecture) + "-";
  // rfind(prefix, 0) == 0 is a starts-with test; with a known kind only the exact key matches.
  auto chosen = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
    return target.empty() ? e.first.rfind(prefix, 0) == 0 : e.first == target;
  });
  // A newer version with no package for this machine reads as nothing newer, not as an error.
  if (chosen == entries.end()) return std::optional<Release>{};

  // public_key stays empty here; Updater::check fills it in from the key it was given.
  Release release;
  release.version = version_text;
  release.notes = std::move(notes);
  release.published = std::move(published);
  release.target = chosen->first;
  release.url = std::move(chosen->second.url);
  release.signature = std::move(chosen->second.signature);
  return std::optional<Release>(std::move(release));
}

// Splits the comment on spaces and tabs and collects the rest of every "version:" token. The
// comment passes only when at least one such token exists and all of them equal `version`. For
// example, "file:x version:0.3.0 version:0.2.0" against "0.3.0" gives "the signature names version
// 0.3.0 and version 0.2.0, but the manifest offers 0.3.0".
std::optional<std::string> signed_version_refusal(std::string_view trusted_comment, std::string_view version) {
  constexpr std::string_view kToken = "version:";
  std::vector<std::string_view> named;
  for (size_t at = 0; at < trusted_comment.size();) {
    // With no further separator find_first_of gives npos, which min clamps so the last token runs
    // to the end. Two separators in a row give an empty token, which matches nothing.
    const size_t end = std::min(trusted_comment.find_first_of(" \t", at), trusted_comment.size());
    std::string_view token = trusted_comment.substr(at, end - at);
    if (token.starts_with(kToken)) named.push_back(token.substr(kToken.size()));
    at = end + 1;
  }
  const bool all_match = std::all_of(named.begin(), named.end(), [&](std::string_view v) { return v == version; });
  if (!named.empty() && all_match) return std::nullopt;
  const std::string offered = ", but the manifest offers " + std::string(version);
  if (named.empty()) {
    // The quoted comment is cut to 200 bytes so that the error text stays bounded.
    std::string comment(trusted_comment.substr(0, 200));
    if (trusted_comment.size() > 200) comment += "…";
    return "the signature names no version (its trusted comment is \"" + comment + "\")" + offered;
  }
  std::string list;
  for (std::string_view v : named) {
    if (!list.empty()) list += " and ";
    // Each named version is cut to 100 bytes, and a bare "version:" shows as "(empty)".
    list += "version " + (v.empty() ? std::string("(empty)") : std::string(v.substr(0, 100)));
  }
  return "the signature names " + list + offered;
}

}  // namespace vantor_desktop::platform
