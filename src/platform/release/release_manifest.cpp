#include "platform/release/release_manifest.h"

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
  if (kind == PackageKind::Unknown) return {};
  return std::string(architecture) + "-" + std::string(package_kind_name(kind));
}

namespace {

Error malformed(const std::string& what) { return make_error("the release manifest is malformed: " + what); }

}  // namespace

Result<std::optional<Release>> read_release_manifest(std::string_view text, const Version& current,
                                                     std::string_view architecture, PackageKind kind,
                                                     const UrlPolicy& policy) {
  json doc = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return malformed("not JSON");
  if (!doc.is_object()) return malformed("not a JSON object");

  auto version_field = doc.find("version");
  if (version_field == doc.end() || !version_field->is_string()) return malformed("\"version\" is missing or not text");
  const std::string version_text = version_field->get<std::string>();
  auto version = Version::parse(version_text);
  if (!version) return malformed("\"version\" is not a semantic version: " + version_text);

  std::optional<std::string> notes;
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

  // Never a downgrade, never the same version again.
  if (!(*version > current)) return std::optional<Release>{};

  // The entry for this machine; the unknown kind only points to the download page, so any
  // package of the architecture will do (the first in key order, for a stable answer).
  json::const_iterator entry = packages->end();
  const std::string target = package_target(architecture, kind);
  if (!target.empty()) {
    entry = packages->find(target);
  } else {
    const std::string prefix = std::string(architecture) + "-";
    for (auto it = packages->begin(); it != packages->end(); ++it)
      if (it.key().rfind(prefix, 0) == 0) {
        entry = it;
        break;
      }
  }
  if (entry == packages->end()) return std::optional<Release>{};

  const std::string key = entry.key();
  if (!entry->is_object()) return malformed("the package \"" + key + "\" is not an object");
  auto url = entry->find("url");
  if (url == entry->end() || !url->is_string()) return malformed("the package \"" + key + "\" has no \"url\" text");
  auto signature = entry->find("signature");
  if (signature == entry->end() || !signature->is_string())
    return malformed("the package \"" + key + "\" has no \"signature\" text");
  if (auto refusal = url_refusal(url->get<std::string>(), policy)) return malformed(*refusal);
  auto signature_text = base64_decode(signature->get<std::string>());
  if (!signature_text) return malformed("the signature of \"" + key + "\" is not base64: " + signature_text.error());
  if (auto parsed = minisign::parse_signature(signature_text.value()); !parsed)
    return malformed("the signature of \"" + key + "\" is not a signature: " + parsed.error());

  Release release;
  release.version = version_text;
  release.notes = std::move(notes);
  release.published = std::move(published);
  release.target = key;
  release.url = url->get<std::string>();
  release.signature = std::move(signature_text.value());
  return std::optional<Release>(std::move(release));
}

}  // namespace vantor_desktop::platform
