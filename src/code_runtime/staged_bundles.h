// Staged code bundles: validation of the folders that the runtime stages in the code-updates
// folder, and the choice between the newest acceptable one and the built-in runtime.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "code_runtime/launch.h"
#include "platform/core/result.h"
#include "platform/release/semver.h"

namespace vantor_desktop::code_runtime {

// A staged folder that passed every check.
struct StagedRuntime {
  std::filesystem::path folder;  // the code-updates folder joined with the entry's name
  platform::Version version;     // the manifest's version
};

// The entries of the code-updates folder in the file system's order, walked one step at a
// time by next_staged_runtime.
struct StagedListing {
  std::vector<std::filesystem::path> entries;
  size_t next = 0;
};

// What checking one entry found: skip it silently, reject it with a reason, or accept it.
struct SkippedEntry {};
struct RejectedEntry {
  std::string reason;
};
using EntryCheck = std::variant<SkippedEntry, RejectedEntry, StagedRuntime>;

// Checks every staged folder afresh and picks the newest acceptable one, else the built-in
// runtime. Never fails.
RuntimeChoice choose_runtime(const RuntimeLaunch& launch);

// The newest folder of the listing that next_staged_runtime accepts, else the built-in runtime.
RuntimeChoice choose_from_listing(StagedListing& listing, const std::vector<std::string>& bad_list,
                                  const RuntimeLaunch& launch);

// Lists the code-updates folder; none when it cannot be listed (it may not exist yet).
std::optional<StagedListing> list_staged_folders(const std::filesystem::path& updates_dir);

// Checks entries from the listing's position on until one is accepted or the listing ends.
// Each rejected folder is printed as "[code] ignoring staged runtime {folder}: {reason}",
// except for names that begin with ".".
std::optional<StagedRuntime> next_staged_runtime(StagedListing& listing, const std::vector<std::string>& bad_list,
                                                 std::string_view update_key,
                                                 const platform::Version& app_version,
                                                 const platform::Version& builtin_version);

// Checks one entry of the listing, in the order of the checks, without printing anything.
EntryCheck check_staged_entry(const std::filesystem::path& entry, const std::vector<std::string>& bad_list,
                              std::string_view update_key, const platform::Version& app_version,
                              const platform::Version& builtin_version);

// The texts of "bad.json" in the code-updates folder; an empty list on any error.
std::vector<std::string> read_bad_list(const std::filesystem::path& updates_dir);

// Adds a version (its canonical text) to "bad.json" in the code-updates folder unless it is
// listed already. The list is written whole and compactly; errors are ignored.
void add_to_bad_list(const std::filesystem::path& updates_dir, const std::string& version);

// A manifest path as a relative path inside the bundle folder, or none when it could leave it.
std::optional<std::filesystem::path> safe_relative_path(std::string_view text);

// The reason for a listed file that cannot be looked up, with the path as the manifest gives it.
std::string missing_file_error(std::string_view manifest_path);

// Trims Unicode white space, decodes strict base64 and requires UTF-8: the text, or
// "not base64: {}" or "not text".
platform::Result<std::string> decode_base64_text(std::string_view text);

}  // namespace vantor_desktop::code_runtime
