#include "code_runtime/staged_bundles.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <thread>

#include "platform/core/crypto.h"
#include "platform/core/fatal.h"
#include "platform/release/minisign.h"
#include "platform/core/paths.h"
#include "platform/core/read_file.h"
#include "platform/core/text.h"

namespace vantor_desktop::code_runtime {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::Version;

namespace {

// The components of a path as the platform splits it: repeated slashes count as one, a
// trailing slash is ignored and a "." after the first component is dropped.
std::vector<std::string_view> path_components(std::string_view text) {
  std::vector<std::string_view> components;
  size_t at = 0;
  while (at < text.size()) {
    size_t slash = text.find('/', at);
    std::string_view part = text.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (!part.empty() && !(part == "." && !components.empty())) components.push_back(part);
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return components;
}

bool is_main_js(std::string_view manifest_path) {
  auto components = path_components(manifest_path);
  return components.size() == 1 && components[0] == "main.js";
}

// nlohmann's messages begin with an identifier in brackets that means nothing to a reader.
std::string json_error_text(const json::exception& e) {
  std::string_view text = e.what();
  if (text.starts_with("[json.exception.")) {
    if (size_t end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

std::optional<uint64_t> file_size_value(const json& size) {
  if (size.is_number_unsigned()) return size.get<uint64_t>();
  if (size.is_number_integer() && size.get<int64_t>() >= 0) return static_cast<uint64_t>(size.get<int64_t>());
  return std::nullopt;
}

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A listed file whose look-up and length passed; its content is hashed afterwards.
struct HashJob {
  fs::path full_path;
  std::string expected_sha256;  // lowered
  uint64_t size;                // as the manifest gives it
  std::string manifest_path;
};

// Hashes the files on several threads and returns the reason of the first file, in manifest
// order, whose content cannot be read or does not match; none when all match. Files are
// handed out in order, so once a failure is known no later file needs hashing: every earlier
// file has already been taken by some thread and still decides the result if it fails too.
std::optional<std::string> first_hash_failure(const std::vector<HashJob>& jobs, uint64_t total_bytes) {
  if (jobs.empty()) return std::nullopt;
  constexpr size_t kNone = SIZE_MAX;
  std::vector<std::string> reasons(jobs.size());
  std::atomic<size_t> next{0};
  std::atomic<size_t> first_failure{kNone};

  auto work = [&] {
    for (;;) {
      size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= jobs.size() || i > first_failure.load(std::memory_order_acquire)) return;
      // The file had the listed size when it was looked up, but it may have grown since, or
      // give bytes without end: one byte past the listed size is enough to refuse it.
      auto digest = platform::file_sha256_prefix(jobs[i].full_path, jobs[i].size + 1);
      std::string reason;
      if (!digest)
        reason = digest.error();
      else if (digest->size != jobs[i].size || digest->sha256_hex != jobs[i].expected_sha256)
        reason = jobs[i].manifest_path + " does not match the manifest";
      else
        continue;
      reasons[i] = std::move(reason);
      size_t seen = first_failure.load(std::memory_order_relaxed);
      while (i < seen && !first_failure.compare_exchange_weak(seen, i, std::memory_order_acq_rel)) {
      }
    }
  };

  // One thread per half mebibyte of content, up to the machine's cores (at most eight): small
  // bundles are hashed on the calling thread alone, where starting threads would cost more
  // than it saves.
  constexpr uint64_t kBytesPerThread = 512 * 1024;
  size_t cores = std::max(1u, std::thread::hardware_concurrency());
  size_t wanted = std::min<uint64_t>({cores, 8, jobs.size(), total_bytes / kBytesPerThread + 1});
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < wanted; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads only make it slower; the calling thread works in any case
    }
  }
  work();
  for (auto& helper : helpers) helper.join();
  size_t failed = first_failure.load();
  if (failed == kNone) return std::nullopt;
  return reasons[failed];
}

// The bundle's own files, which the manifest does not list.
bool is_bundle_file(std::string_view name) { return name == "manifest.json" || name == "manifest.json.sig"; }

// The first entry in the folder's tree that the manifest does not list, as the reason to
// reject the folder; none when every entry is a listed path, a folder that a listed path
// passes through, or one of the bundle's own two files. The runtime loads modules by looking
// for files (a name without its extension, a package's "main"), so a file that no hash covers
// could decide what runs. Entries are taken as they are: a symbolic link is an entry of its
// own, never the folder it may point to. Only folders that listed paths pass through are
// entered, so the walk is bounded by the manifest.
std::optional<std::string> first_unlisted_entry(const fs::path& folder, const json& files) {
  std::set<std::string> listed, passed_through;
  for (const json& file : files) {
    // Every path is text that the path rule accepted by now.
    std::string joined;
    for (std::string_view component : path_components(file["path"].get_ref<const std::string&>())) {
      if (!joined.empty()) passed_through.insert(joined);
      if (!joined.empty()) joined += '/';
      joined.append(component);
    }
    listed.insert(std::move(joined));
  }
  std::vector<std::string> folders = {""};  // relative to the bundle folder
  while (!folders.empty()) {
    const std::string at = std::move(folders.back());
    folders.pop_back();
    std::error_code ec;
    fs::directory_iterator it(at.empty() ? folder : folder / at, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().native();
      const std::string path = at.empty() ? name : at + "/" + name;
      if (at.empty() && is_bundle_file(name)) continue;
      if (listed.contains(path)) continue;
      std::error_code type_ec;
      if (passed_through.contains(path) && it->symlink_status(type_ec).type() == fs::file_type::directory) {
        folders.push_back(path);
        continue;
      }
      return platform::utf8_lossy(path) + " is not in the manifest";
    }
    if (ec) return (at.empty() ? std::string("the folder") : platform::utf8_lossy(at)) + " cannot be listed: " + ec.message();
  }
  return std::nullopt;
}

// The checks from the manifest's "files" on: paths, sizes and hashes, then that nothing
// unlisted lies beside them.
std::optional<std::string> check_files(const fs::path& folder, const json& files) {
  std::vector<HashJob> jobs;
  uint64_t total_bytes = 0;
  bool lists_main = false;
  std::optional<std::string> pending;  // the first failure found before any hashing
  for (const json& file : files) {
    const json* path = file.is_object() && file.contains("path") ? &file["path"] : nullptr;
    if (!path || !path->is_string()) {
      pending = "a file path leaves the folder";
      break;
    }
    const std::string& manifest_path = path->get_ref<const std::string&>();
    auto relative = safe_relative_path(manifest_path);
    if (!relative) {
      pending = "a file path leaves the folder";
      break;
    }
    auto sha256 = file.find("sha256");
    if (sha256 == file.end() || !sha256->is_string()) {
      pending = "a file has no sha256";
      break;
    }
    auto size_entry = file.find("size");
    std::optional<uint64_t> size = size_entry == file.end() ? std::nullopt : file_size_value(*size_entry);
    if (!size) {
      pending = "a file has no size";
      break;
    }
    fs::path full_path = folder / *relative;
    struct stat st {};
    // A path with a NUL byte names no file at all; the system call would see a shorter one.
    if (manifest_path.find('\0') != std::string::npos || ::stat(full_path.c_str(), &st) != 0) {
      pending = missing_file_error(manifest_path);
      break;
    }
    // Named pipes and devices are never opened: one could block the start for good, another
    // give bytes without end. A folder is left to the hashing, which cannot read it.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      pending = manifest_path + " is not a regular file";
      break;
    }
    if (static_cast<uint64_t>(st.st_size) != *size) {
      pending = manifest_path + " does not match the manifest";
      break;
    }
    total_bytes += *size;
    jobs.push_back({std::move(full_path), lower_ascii(sha256->get<std::string>()), *size, manifest_path});
    if (is_main_js(manifest_path)) lists_main = true;
  }
  if (auto failure = first_hash_failure(jobs, total_bytes)) return failure;
  if (pending) return pending;
  if (!lists_main) return "manifest has no main.js";
  return first_unlisted_entry(folder, files);
}

// What is read before the signature is checked is bounded: a staged folder is not trusted
// until it verifies, and its files could be anything.
constexpr size_t kManifestLimit = 1024 * 1024;
constexpr size_t kSignatureLimit = 4 * 1024;
constexpr size_t kBadListLimit = 1024 * 1024;

// The bytes of one of a bundle's own files, or as the error the reason for rejecting the
// bundle: "no {name}" when it cannot be read, and reasons of their own for a file that is not
// regular or is too large.
platform::Result<std::string> read_bundle_file(const fs::path& folder, const char* name, size_t limit,
                                               const char* limit_text) {
  auto read = platform::read_file(folder / name, limit);
  if (auto* bytes = std::get_if<std::string>(&read)) return std::move(*bytes);
  switch (std::get<platform::ReadFailure>(read).kind) {
    case platform::ReadFailure::Kind::NotRegular:
      return platform::make_error(std::string(name) + " is not a regular file");
    case platform::ReadFailure::Kind::TooLarge:
      return platform::make_error(std::string(name) + " is larger than " + limit_text);
    case platform::ReadFailure::Kind::Unreadable:
      break;
  }
  return platform::make_error(std::string("no ") + name);
}

}  // namespace

EntryCheck check_staged_entry(const fs::path& entry, const std::vector<std::string>& bad_list,
                              std::string_view update_key, const Version& app_version,
                              const Version& builtin_version) {
  std::error_code ec;
  fs::file_status status = fs::status(entry, ec);
  if (ec || !fs::is_directory(status)) return SkippedEntry{};
  const std::string name = entry.filename().native();
  if (platform::is_utf8(name) && std::find(bad_list.begin(), bad_list.end(), name) != bad_list.end())
    return SkippedEntry{};

  auto reject = [](std::string reason) -> EntryCheck { return RejectedEntry{std::move(reason)}; };

  auto manifest_bytes = read_bundle_file(entry, "manifest.json", kManifestLimit, "1 MiB");
  if (!manifest_bytes) return reject(manifest_bytes.error());
  auto signature_file = read_bundle_file(entry, "manifest.json.sig", kSignatureLimit, "4 KiB");
  if (!signature_file) return reject(signature_file.error());
  if (!platform::is_utf8(signature_file.value())) return reject("no manifest.json.sig");

  auto key_text = decode_base64_text(update_key);
  if (!key_text) return reject(key_text.error());
  auto key = platform::minisign::parse_public_key(key_text.value());
  if (!key) return reject("public key: " + key.error());
  auto signature_text = decode_base64_text(signature_file.value());
  if (!signature_text) return reject(signature_text.error());
  auto signature = platform::minisign::parse_signature(signature_text.value());
  if (!signature) return reject("signature: " + signature.error());
  if (auto verified = platform::minisign::verify(key.value(), signature.value(), manifest_bytes.value()); !verified)
    return reject("signature does not verify: " + verified.error());

  json manifest;
  try {
    manifest = json::parse(manifest_bytes.value());
  } catch (const json::exception& e) {
    return reject("manifest is not JSON: " + json_error_text(e));
  }

  std::optional<Version> version;
  if (manifest.is_object()) {
    auto v = manifest.find("version");
    if (v != manifest.end() && v->is_string()) version = Version::parse(v->get_ref<const std::string&>());
  }
  if (!version) return reject("manifest has no version");
  const std::string canonical = version->to_string();
  if (name != canonical) return reject("folder is not named for its version " + canonical);
  if (!(*version > builtin_version))
    return reject(canonical + " is not newer than the app's own " + builtin_version.to_string());

  if (auto min_app = manifest.find("minApp"); min_app != manifest.end() && min_app->is_string()) {
    auto needed = Version::parse(min_app->get_ref<const std::string&>());
    if (!needed) return reject("minApp is not a version");
    if (app_version < *needed)
      return reject("needs Vantor " + needed->to_string() + "; this is " + app_version.to_string());
  }

  auto files = manifest.find("files");
  if (files == manifest.end() || !files->is_array()) return reject("manifest lists no files");
  if (files->empty()) return reject("manifest has no main.js");
  if (auto failure = check_files(entry, *files)) return reject(std::move(*failure));

  return StagedRuntime{entry, std::move(*version)};
}

std::optional<StagedRuntime> next_staged_runtime(StagedListing& listing, const std::vector<std::string>& bad_list,
                                                 std::string_view update_key, const Version& app_version,
                                                 const Version& builtin_version) {
  while (listing.next < listing.entries.size()) {
    const fs::path& entry = listing.entries[listing.next++];
    EntryCheck check = check_staged_entry(entry, bad_list, update_key, app_version, builtin_version);
    if (auto* accepted = std::get_if<StagedRuntime>(&check)) return std::move(*accepted);
    if (auto* rejected = std::get_if<RejectedEntry>(&check)) {
      // A folder whose name begins with "." is one the runtime is still writing; it can never
      // be a version, and saying so at every start would only be noise.
      if (!entry.filename().native().starts_with('.'))
        platform::print_line("[code] ignoring staged runtime " + platform::utf8_lossy(entry.native()) + ": " +
                             rejected->reason);
    }
  }
  return std::nullopt;
}

std::optional<StagedListing> list_staged_folders(const fs::path& updates_dir) {
  std::error_code ec;
  fs::directory_iterator it(updates_dir, ec);
  if (ec) return std::nullopt;
  StagedListing listing;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    listing.entries.push_back(it->path());
  }
  return listing;
}

RuntimeChoice choose_from_listing(StagedListing& listing, const std::vector<std::string>& bad_list,
                                  const RuntimeLaunch& launch) {
  // Every folder is checked, not just until the first acceptable one, so that every rejection
  // is reported and the newest acceptable version wins whatever the listing order.
  std::vector<StagedRuntime> accepted;
  while (auto staged =
             next_staged_runtime(listing, bad_list, launch.update_key, launch.app_version, launch.builtin_version))
    accepted.push_back(std::move(*staged));
  if (accepted.empty()) return RuntimeChoice{launch.builtin_main, launch.builtin_version, false};
  // Versions that differ only in build metadata are the same release; the folder names (the
  // versions' full texts) then decide, so that the choice never depends on the listing order.
  auto newest = std::max_element(accepted.begin(), accepted.end(), [](const StagedRuntime& a, const StagedRuntime& b) {
    if (a.version != b.version) return a.version < b.version;
    return a.folder.filename() < b.folder.filename();
  });
  return RuntimeChoice{newest->folder / "main.js", newest->version, true};
}

RuntimeChoice choose_runtime(const RuntimeLaunch& launch) {
  if (!launch.updates_dir) return RuntimeChoice{launch.builtin_main, launch.builtin_version, false};
  std::vector<std::string> bad_list = read_bad_list(*launch.updates_dir);
  auto listing = list_staged_folders(*launch.updates_dir);
  if (!listing) return RuntimeChoice{launch.builtin_main, launch.builtin_version, false};
  return choose_from_listing(*listing, bad_list, launch);
}

std::vector<std::string> read_bad_list(const fs::path& updates_dir) {
  // A list too large or not a regular file reads as unreadable: empty.
  auto bytes = platform::read_file(updates_dir / "bad.json", kBadListLimit);
  if (!std::holds_alternative<std::string>(bytes)) return {};
  json list = json::parse(std::get<std::string>(bytes), nullptr, /*allow_exceptions=*/false);
  if (!list.is_array()) return {};  // a parse failure gives a "discarded" value, which is no array
  std::vector<std::string> versions;
  for (const json& item : list) {
    if (!item.is_string()) return {};
    versions.push_back(item.get<std::string>());
  }
  return versions;
}

void add_to_bad_list(const fs::path& updates_dir, const std::string& version) {
  std::vector<std::string> list = read_bad_list(updates_dir);
  if (std::find(list.begin(), list.end(), version) == list.end()) list.push_back(version);
  std::error_code ec;
  fs::create_directories(updates_dir, ec);
  // Written whole (a temporary file, then a rename) so that a crash never leaves a torn list,
  // which would read as empty and lift every exclusion. Compact: no spaces, no line feed.
  (void)platform::write_file_atomically(updates_dir / "bad.json",
                                        json(list).dump(-1, ' ', false, json::error_handler_t::replace));
}

std::optional<fs::path> safe_relative_path(std::string_view text) {
  if (text.empty() || text.front() == '/' || text.find('\\') != std::string_view::npos) return std::nullopt;
  auto components = path_components(text);
  if (components.empty()) return std::nullopt;
  for (size_t i = 0; i < components.size(); ++i) {
    if (components[i] == "..") return std::nullopt;
    if (components[i] == "." && i == 0) return std::nullopt;
  }
  return fs::path(std::string(text));
}

std::string missing_file_error(std::string_view manifest_path) {
  return std::string(manifest_path) + " is missing";
}

platform::Result<std::string> decode_base64_text(std::string_view text) {
  auto bytes = platform::base64_decode(platform::trim_unicode_space(text));
  if (!bytes) return platform::make_error("not base64: " + bytes.error());
  if (!platform::is_utf8(bytes.value())) return platform::make_error("not text");
  return bytes;
}

}  // namespace vantor_desktop::code_runtime
