/*
 * Tests how staged runtime folders are checked, listed and chosen, how the bad list is read and
 * written, and two path and text helpers. The StagedBundles fixture builds signed bundle folders
 * under a fresh temporary directory for each test. Each folder is made from a BundleSpec: the
 * files are written and listed in a manifest, the manifest is optionally edited, then signed, and
 * the folder can be tampered with afterwards. One key pair signs every bundle in the suite, and
 * update_key_ is its base64 public key. Watchdog ends the program when a check that could block on
 * a pipe or an endless device does not return in time.
 */
#include "code_runtime/staged_bundles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "minisign_fixture.h"
#include "platform/core/crypto.h"
#include "platform/core/text.h"

namespace vantor_desktop::code_runtime {
namespace {

using nlohmann::json;
using platform::Version;
namespace fs = std::filesystem;
using test::KeyPair;
using test::read_text;
using test::SignatureForm;
using test::TempDir;
using test::write_text;

// Takes value() unchecked, so a text that does not parse ends the test at this call instead of
// giving an empty version.
Version v(const char* text) { return Version::parse(text).value(); }

// How one staged folder is made: its files, the manifest built from them (then edited), the
// signature, and changes made after signing.
struct BundleSpec {
  // Also becomes the manifest's "version" in make_bundle unless edit_manifest changes it, so a
  // valid bundle's folder name always equals its version.
  std::string folder = "2.0.0";
  // One file is nested so that folder handling is exercised; "lib/util.js" is 21 bytes, which the
  // manifest records as its size.
  std::vector<std::pair<std::string, std::string>> files = {{"main.js", "console.log('staged');\n"},
                                                            {"lib/util.js", "module.exports = 12;\n"}};
  // Runs on the JSON that make_bundle built from the files, so its edits are covered by the
  // signature.
  std::function<void(json&)> edit_manifest = nullptr;        // before signing
  // When set, these bytes are written and signed as they are, so edit_manifest has no effect on
  // the file.
  std::optional<std::string> manifest_bytes = std::nullopt;  // signed instead of the JSON
  SignatureForm form = SignatureForm::Prehashed;
  std::string trusted_comment = "timestamp:1700000000\tfile:manifest.json";
  // Signs with other_keys_, which never matches update_key_, so the check sees a well-formed
  // signature by the wrong key.
  bool other_key = false;
  // Runs after both the manifest and its signature are written, so anything it changes is not
  // covered by the signature.
  std::function<void(const fs::path& folder)> after_signing = nullptr;
};

class StagedBundles : public ::testing::Test {
 protected:
  // Key pairs are made once per suite and kept in a directory that outlives each test's dir_;
  // update_key_ is the base64 of the public key text, the form that check_staged_entry and
  // RuntimeLaunch take.
  static void SetUpTestSuite() {
    keys_dir_ = new TempDir;
    keys_ = test::make_key_pair(keys_dir_->path() / "a");
    other_keys_ = test::make_key_pair(keys_dir_->path() / "b");
    update_key_ = platform::base64_encode(keys_.public_text());
  }
  // Removes the key files; keys_, other_keys_ and update_key_ keep their values.
  static void TearDownTestSuite() { delete keys_dir_; }

  // Not created here; make_bundle creates it, so tests that build no bundle see it absent.
  fs::path updates() const { return dir_.path() / "code-updates"; }

  // Lists each file with its path, SHA-256 hex and byte size in the order of spec.files, which
  // sets the manifest order the checks report by. The manifest is dumped with an indent of 2,
  // which manifest_of_size relies on. The signature file holds base64 text plus a newline, so the
  // reader must trim whitespace.
  fs::path make_bundle(const BundleSpec& spec) const {
    fs::path folder = updates() / spec.folder;
    fs::create_directories(folder);
    json manifest = {{"version", spec.folder}, {"files", json::array()}};
    for (const auto& [path, content] : spec.files) {
      write_text(folder / path, content);
      manifest["files"].push_back({{"path", path}, {"sha256", platform::sha256_hex(content)}, {"size", content.size()}});
    }
    if (spec.edit_manifest) spec.edit_manifest(manifest);
    write_text(folder / "manifest.json", spec.manifest_bytes.value_or(manifest.dump(2)));
    std::string sig = test::sign_file(spec.other_key ? other_keys_ : keys_, folder / "manifest.json", spec.form,
                                      spec.trusted_comment);
    write_text(folder / "manifest.json.sig", platform::base64_encode(sig) + "\n");
    if (spec.after_signing) spec.after_signing(folder);
    return folder;
  }

  // The app version 0.2.0 and built-in version 1.0.0 match launch(); the minApp and "not newer"
  // cases are written against these two numbers.
  EntryCheck check(const fs::path& folder, const std::vector<std::string>& bad = {},
                   const std::string& key = update_key_) const {
    return check_staged_entry(folder, bad, key, v("0.2.0"), v("1.0.0"));
  }

  // builtin_main is never created; tests only compare it with the chosen path.
  RuntimeLaunch launch() const {
    RuntimeLaunch l;
    l.builtin_main = dir_.path() / "code-runtime" / "main.js";
    l.updates_dir = updates();
    l.update_key = update_key_;
    l.builtin_version = v("1.0.0");
    l.app_version = v("0.2.0");
    return l;
  }

  TempDir dir_;
  // A pointer so that the directory is created in SetUpTestSuite and removed in TearDownTestSuite,
  // living exactly as long as the suite.
  static inline TempDir* keys_dir_ = nullptr;
  static inline KeyPair keys_, other_keys_;
  static inline std::string update_key_;
};

// Turns the check's variant into one comparable string: a RejectedEntry gives its reason, a
// StagedRuntime gives "(accepted)", and any other alternative gives "(skipped)".
std::string reason_of(const EntryCheck& check) {
  if (auto* rejected = std::get_if<RejectedEntry>(&check)) return rejected->reason;
  if (std::holds_alternative<StagedRuntime>(check)) return "(accepted)";
  return "(skipped)";
}

// The minisign text inside a folder's "manifest.json.sig".
std::string unwrapped_signature(const fs::path& folder) {
  // Trimming first removes the newline make_bundle appended; value() ends the test if the text is
  // not base64.
  return platform::base64_decode(platform::trim_unicode_space(read_text(folder / "manifest.json.sig"))).value();
}

// Replaces the text of a file, keeping its length.
void overwrite(const fs::path& file, const std::string& content) { write_text(file, content); }

// The limit for the manifest and for the bad list; both are tested at exactly this size and one
// byte over.
constexpr size_t kMiB = 1024 * 1024;

// Puts a named pipe, or a link to a device, in place of a file.
void replace_with_fifo(const fs::path& file) {
  // The file is removed first because mkfifo fails on an existing path; the ASSERT returns only
  // from this helper, though the test is still marked failed.
  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
}
// The target need not exist, and a device such as /dev/zero gives bytes without end when read
// through the link.
void replace_with_link(const fs::path& file, const char* target) {
  fs::remove(file);
  fs::create_symlink(target, file);
}

// Pads the manifest with a text value so that its JSON (as the fixture writes it) has exactly
// this many bytes.
std::function<void(json&)> manifest_of_size(size_t bytes) {
  // Setting the key to an empty text first makes the dump include the key, its quotes and
  // separator, so the second assignment only adds one byte per 'x'. For example, if the dump with
  // an empty padding is 310 bytes and bytes is 1048576, the padding gets 1048266 x's and the dump
  // is exactly 1048576 bytes. bytes must be at least the dump's size with the empty padding.
  return [=](json& m) {
    m["padding"] = "";
    m["padding"] = std::string(bytes - m.dump(2).size(), 'x');
  };
}

// Ends the test program when a step does not return in time: a check that blocks on a named
// pipe, or reads a device without end, would otherwise hold the whole run.
class Watchdog {
 public:
  // The thread starts in the constructor and waits up to limit for done_; the predicate covers
  // spurious wakeups and a done_ set before the wait begins. On timeout, std::_Exit ends the
  // process at once, without destructors, because the step that blocks cannot be unwound.
  Watchdog(std::string what, std::chrono::seconds limit)
      : thread_([this, what = std::move(what), limit] {
          std::unique_lock lock(mutex_);
          if (done_changed_.wait_for(lock, limit, [this] { return done_; })) return;
          std::fprintf(stderr, "%s did not return within %lld s\n", what.c_str(), static_cast<long long>(limit.count()));
          std::_Exit(1);
        }) {}
  // done_ is set under the lock so that the waiting thread cannot miss it between its check and
  // its wait; join then makes the destructor wait until the thread returns.
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  // Declared last, so the mutex, condition variable and flag are constructed before the thread
  // that uses them starts.
  std::thread thread_;
};

// Each case builds one fresh bundle, changes one thing, and expects one reason from
// check_staged_entry, or acceptance.
TEST_F(StagedBundles, EachCaseGivesItsReason) {
  // set_file changes one field of the i-th file entry, and set changes one top-level field; both
  // return an edit_manifest hook.
  auto set_file = [](size_t i, const char* key, json value) {
    return [=](json& m) { m["files"][i][key] = value; };
  };
  auto set = [](const char* key, json value) { return [=](json& m) { m[key] = value; }; };
  // The file stays on disk at lib/x.js while entry 1 names it with another spelling, so acceptance
  // shows that the spelling reaches the same file.
  auto with_lib_file = [](const char* path) {
    BundleSpec s;
    s.files = {{"main.js", "x"}, {"lib/x.js", "y"}};
    s.edit_manifest = [=](json& m) { m["files"][1]["path"] = path; };
    return s;
  };

  struct Case {
    const char* label;
    BundleSpec spec;
    std::string expected;   // "(accepted)", or the reason ("{folder}" stands for the folder's path)
    bool prefix = false;    // the expected text is only the start of the reason
    std::string key = "";   // the update key, when not the fixture's
  };
  std::vector<Case> cases = {
      {"pre-hashed signature", {}, "(accepted)"},
      {"legacy signature", {.form = SignatureForm::Legacy}, "(accepted)"},
      {"manifest byte changed after signing",
       {.after_signing = [](const fs::path& f) {
          // find gives the first "2.0.0", the version value, and changing one digit keeps the
          // manifest's length, so only the signature can notice.
          std::string m = read_text(f / "manifest.json");
          m[m.find("2.0.0")] = '3';
          overwrite(f / "manifest.json", m);
        }},
       "signature does not verify: the signature does not match the data"},
      {"signature of another key", {.other_key = true}, "signature does not verify: signed with key ", true},
      {"edited trusted comment",
       {.after_signing = [](const fs::path& f) {
          // 20 is the length of "timestamp:1700000000", and the replacement has the same length,
          // so only the trusted comment's own signature can notice.
          std::string sig = unwrapped_signature(f);
          sig.replace(sig.find("timestamp:1700000000"), 20, "timestamp:1700000001");
          overwrite(f / "manifest.json.sig", platform::base64_encode(sig));
        }},
       "signature does not verify: the trusted comment does not match its signature"},
      {"signature not base64",
       {.after_signing = [](const fs::path& f) {
          // Writes the raw minisign text, which is not valid base64.
          overwrite(f / "manifest.json.sig", unwrapped_signature(f));
        }},
       "not base64: ", true},
      {"signature not UTF-8", {.after_signing = [](const fs::path& f) { overwrite(f / "manifest.json.sig", "\xFF\xFE"); }},
       "no manifest.json.sig"},
      {"signature decodes to bytes that are not text",
       {.after_signing = [](const fs::path& f) { overwrite(f / "manifest.json.sig", "/w=="); }}, "not text"},
      {"signature decodes to no minisign signature",
       {.after_signing = [](const fs::path& f) { overwrite(f / "manifest.json.sig", platform::base64_encode("hello")); }},
       "signature: ", true},
      {"no signature file", {.after_signing = [](const fs::path& f) { fs::remove(f / "manifest.json.sig"); }},
       "no manifest.json.sig"},
      {"no manifest", {.after_signing = [](const fs::path& f) { fs::remove(f / "manifest.json"); }}, "no manifest.json"},
      // Read before the signature is checked, so bounded, and only from regular files.
      {"manifest linked to /dev/zero",
       {.after_signing = [](const fs::path& f) { replace_with_link(f / "manifest.json", "/dev/zero"); }},
       "manifest.json is not a regular file"},
      {"manifest a named pipe", {.after_signing = [](const fs::path& f) { replace_with_fifo(f / "manifest.json"); }},
       "manifest.json is not a regular file"},
      {"manifest of exactly 1 MiB", {.edit_manifest = manifest_of_size(kMiB)}, "(accepted)"},
      {"signed manifest over 1 MiB", {.edit_manifest = manifest_of_size(kMiB + 1)},
       "manifest.json is larger than 1 MiB"},
      {"signature file of exactly 4 KiB",
       {.after_signing = [](const fs::path& f) {
          // Trailing newlines are trimmed before decoding, so this pads the file to exactly 4096
          // bytes and the signature still verifies.
          std::string sig = read_text(f / "manifest.json.sig");
          overwrite(f / "manifest.json.sig", sig + std::string(4096 - sig.size(), '\n'));
        }},
       "(accepted)"},
      {"signature file over 4 KiB",
       {.after_signing = [](const fs::path& f) {
          // Same padding to 4097 bytes, one over the limit.
          std::string sig = read_text(f / "manifest.json.sig");
          overwrite(f / "manifest.json.sig", sig + std::string(4097 - sig.size(), '\n'));
        }},
       "manifest.json.sig is larger than 4 KiB"},
      {"signature linked to /dev/zero",
       {.after_signing = [](const fs::path& f) { replace_with_link(f / "manifest.json.sig", "/dev/zero"); }},
       "manifest.json.sig is not a regular file"},
      {"key not base64", {}, "not base64: ", true, "RWQ!!"},
      {"key decodes to no minisign key", {}, "public key: ", true, platform::base64_encode("untrusted comment: x\nRWQ=")},
      {"signed manifest that is not JSON", {.manifest_bytes = "{\"version\": \"2.0.0\"} trailing"},
       "manifest is not JSON: ", true},
      {"manifest that is not an object", {.manifest_bytes = "[\"2.0.0\"]"}, "manifest has no version"},
      {"version not text", {.edit_manifest = set("version", 2)}, "manifest has no version"},
      {"version not a version", {.edit_manifest = set("version", "v2.0.0")}, "manifest has no version"},
      {"folder not named for its version",
       {.folder = "2.1.0", .edit_manifest = set("version", "2.1.0-beta.1")},
       "folder is not named for its version 2.1.0-beta.1"},
      {"version equal to the built-in one", {.folder = "1.0.0"}, "1.0.0 is not newer than the app's own 1.0.0"},
      {"version older than the built-in one", {.folder = "0.9.0"}, "0.9.0 is not newer than the app's own 1.0.0"},
      {"minApp above the app", {.edit_manifest = set("minApp", "0.3.0")}, "needs Vantor 0.3.0; this is 0.2.0"},
      {"minApp equal to the app", {.edit_manifest = set("minApp", "0.2.0")}, "(accepted)"},
      {"minApp a number", {.edit_manifest = set("minApp", 99)}, "(accepted)"},
      {"minApp not a version", {.edit_manifest = set("minApp", "soon")}, "minApp is not a version"},
      {"files missing", {.edit_manifest = [](json& m) { m.erase("files"); }}, "manifest lists no files"},
      {"files not an array", {.edit_manifest = set("files", json::object())}, "manifest lists no files"},
      {"files empty", {.edit_manifest = set("files", json::array())}, "manifest has no main.js"},
      {"main.js present but not listed", {.edit_manifest = [](json& m) { m["files"].erase(0); }},
       "manifest has no main.js"},
      {"path ../x", {.edit_manifest = set_file(1, "path", "../x")}, "a file path leaves the folder"},
      {"path lib/../x", {.edit_manifest = set_file(1, "path", "lib/../x")}, "a file path leaves the folder"},
      {"path /etc/x", {.edit_manifest = set_file(1, "path", "/etc/x")}, "a file path leaves the folder"},
      {"path a\\b", {.edit_manifest = set_file(1, "path", "a\\b")}, "a file path leaves the folder"},
      {"path ./main.js", {.edit_manifest = set_file(0, "path", "./main.js")}, "a file path leaves the folder"},
      {"empty path", {.edit_manifest = set_file(1, "path", "")}, "a file path leaves the folder"},
      {"path not text", {.edit_manifest = set_file(1, "path", 5)}, "a file path leaves the folder"},
      {"file entry not an object", {.edit_manifest = [](json& m) { m["files"][1] = "lib/util.js"; }},
       "a file path leaves the folder"},
      {"path lib/./x.js", with_lib_file("lib/./x.js"), "(accepted)"},
      {"path lib//x.js", with_lib_file("lib//x.js"), "(accepted)"},
      {"sha256 missing", {.edit_manifest = [](json& m) { m["files"][1].erase("sha256"); }}, "a file has no sha256"},
      {"sha256 not text", {.edit_manifest = set_file(1, "sha256", 1)}, "a file has no sha256"},
      {"sha256 in capitals",
       {.edit_manifest = [](json& m) {
          // Upper-cases every hex digit of the recorded hash; acceptance shows the comparison
          // ignores case.
          std::string s = m["files"][1]["sha256"];
          for (char& c : s) c = static_cast<char>(std::toupper(c));
          m["files"][1]["sha256"] = s;
        }},
       "(accepted)"},
      {"size 12.0", {.edit_manifest = set_file(1, "size", 12.0)}, "a file has no size"},
      {"size \"12\"", {.edit_manifest = set_file(1, "size", "12")}, "a file has no size"},
      {"size -1", {.edit_manifest = set_file(1, "size", -1)}, "a file has no size"},
      {"size 1e1", {.manifest_bytes = "{\"version\":\"2.0.0\",\"files\":[{\"path\":\"main.js\",\"sha256\":\"x\",\"size\":1e1}]}"},
       "a file has no size"},
      {"size missing", {.edit_manifest = [](json& m) { m["files"][1].erase("size"); }}, "a file has no size"},
      {"wrong size", {.edit_manifest = set_file(1, "size", 3)}, "lib/util.js does not match the manifest"},
      {"file changed after signing, same length",
       {.after_signing = [](const fs::path& f) { overwrite(f / "lib/util.js", "module.exports = 13;\n"); }},
       "lib/util.js does not match the manifest"},
      {"listed file missing", {.after_signing = [](const fs::path& f) { fs::remove(f / "lib/util.js"); }},
       "lib/util.js is missing"},
      // Listed as empty, so that only the file's type can refuse it.
      {"listed file a named pipe",
       {.files = {{"main.js", "x"}, {"lib/pipe", ""}},
        .after_signing = [](const fs::path& f) { replace_with_fifo(f / "lib/pipe"); }},
       "lib/pipe is not a regular file"},
      {"listed file linked to /dev/zero",
       {.files = {{"main.js", "x"}, {"lib/zero", ""}},
        .after_signing = [](const fs::path& f) { replace_with_link(f / "lib/zero", "/dev/zero"); }},
       "lib/zero is not a regular file"},
      // The system calls this file empty, as the manifest does, but it gives bytes when read:
      // it is refused after one byte, although its whole content has the listed hash.
      {"listed file longer than its size when hashed",
       {.files = {{"main.js", "x"}, {"lib/grown", ""}},
        .edit_manifest = set_file(1, "sha256", platform::sha256_hex(read_text("/proc/self/cmdline"))),
        .after_signing = [](const fs::path& f) { replace_with_link(f / "lib/grown", "/proc/self/cmdline"); }},
       "lib/grown does not match the manifest"},
      {"listed file is a folder (cannot be read)",
       {.edit_manifest = [](json& m) { m["files"].push_back({{"path", "lib"}, {"sha256", "0"}, {"size", 4096}}); },
        .after_signing = [](const fs::path& f) { [[maybe_unused]] int failed = ::truncate((f / "lib").c_str(), 0); }},
       "{folder}/lib: Is a directory"},
      // The first failing file in manifest order decides, even when a later entry fails an
      // earlier kind of check.
      {"hash failure before a bad path",
       {.edit_manifest = [](json& m) {
          // main.js's recorded hash is 64 zeros, so main.js fails on its hash, while the appended
          // entry has a path that leaves the folder and neither sha256 nor size.
          m["files"][0]["sha256"] = std::string(64, '0');
          m["files"].push_back({{"path", "../x"}});
        }},
       "main.js does not match the manifest"},
  };

  // Cases run in one test, so each must clear what the previous one left.
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Removes the previous case's folder, including anything an after_signing hook placed beside
    // it.
    fs::remove_all(updates());
    fs::path folder = make_bundle(c.spec);
    // A folder's size is known only after it exists, so this case is built twice: first to measure
    // it, then again with the measured size signed into the manifest.
    if (c.expected == "{folder}/lib: Is a directory") {
      // A folder's length is the file system's; list it as such so that only the read fails.
      struct stat st {};
      ::stat((folder / "lib").c_str(), &st);
      // Entry 2 is the "lib" entry, pushed after main.js and lib/util.js.
      json m = json::parse(read_text(folder / "manifest.json"));
      m["files"][2]["size"] = st.st_size;
      BundleSpec spec = c.spec;
      // Captures m by reference, which is safe because make_bundle runs within this scope; the
      // hook replaces the whole built manifest.
      spec.edit_manifest = [&](json& manifest) { manifest = m; };
      // The rebuild skips the case's truncate hook.
      spec.after_signing = nullptr;
      fs::remove_all(updates());
      folder = make_bundle(spec);
    }
    std::string expected = c.expected;
    // 8 is the length of "{folder}".
    if (auto at = expected.find("{folder}"); at != std::string::npos) expected.replace(at, 8, folder.string());
    std::string reason;
    {
      // The watchdog's scope ends right after the check, so only the check is timed.
      Watchdog watchdog(std::string("the check of the case \"") + c.label + "\"", std::chrono::seconds(60));
      // An empty key in a case means the fixture's key.
      reason = reason_of(check(folder, {}, c.key.empty() ? update_key_ : c.key));
    }
    // With prefix set, only the first expected.size() bytes of the reason are compared, and the
    // full reason is printed on failure.
    if (c.prefix)
      EXPECT_EQ(reason.substr(0, expected.size()), expected) << reason;
    else
      EXPECT_EQ(reason, expected);
  }
}

// Enough content that the hashing runs on several threads; the reason must still be that of
// the first failing file in manifest order, every time.
TEST_F(StagedBundles, ParallelHashingReportsTheFirstFailureInManifestOrder) {
  // 48 files of 96 KiB, 4.5 MiB in all, each filled with a letter that cycles every 26 files.
  BundleSpec spec;
  spec.files = {{"main.js", "x"}};
  for (int i = 0; i < 48; ++i) spec.files.emplace_back("data/" + std::to_string(i), std::string(96 * 1024, 'a' + i % 26));
  spec.after_signing = [](const fs::path& f) {
    // The corrupted files keep their size, so only their hashes differ; data/20 is the first of
    // them in manifest order.
    for (int i : {20, 21, 40, 47}) overwrite(f / "data" / std::to_string(i), std::string(96 * 1024, '!'));
  };
  fs::path folder = make_bundle(spec);
  // Repeated 20 times because the threads may finish in another order on each run.
  for (int round = 0; round < 20; ++round) EXPECT_EQ(reason_of(check(folder)), "data/20 does not match the manifest");

  // Restores data/20 and data/21 to their signed contents, which leaves data/40 as the first
  // failing hash.
  overwrite(folder / "data" / "20", std::string(96 * 1024, 'a' + 20 % 26));
  overwrite(folder / "data" / "21", std::string(96 * 1024, 'a' + 21 % 26));
  fs::remove(folder / "data" / "47");  // found missing before any hashing, yet 40 comes first
  EXPECT_EQ(reason_of(check(folder)), "data/40 does not match the manifest");
}

// Every entry of the folder's tree must be listed (or be a folder that a listed path passes
// through, or the manifest and its signature): an unlisted file beside the listed ones could be
// what the runtime loads.
TEST_F(StagedBundles, AnyUnlistedEntryRejectsTheFolder) {
  // The node_modules entry gives a listed path through two nested folders.
  const std::vector<std::pair<std::string, std::string>> with_dep = {
      {"main.js", "require('dep');\n"}, {"lib/util.js", "module.exports = 12;\n"},
      {"node_modules/dep/index.js", "module.exports = 1;\n"}};
  // Returns an after_signing hook that adds one file that is not in the manifest.
  auto add = [](std::string path, std::string content = "x") {
    return [=](const fs::path& f) { write_text(f / path, content); };
  };
  struct Case {
    const char* label;
    std::function<void(const fs::path& folder)> after_signing;
    std::vector<std::string> expected;  // "(accepted)", or the reasons one of which is given
  };
  const std::vector<Case> cases = {
      {"only listed entries, in nested folders", nullptr, {"(accepted)"}},
      {"a file without its extension, tried before the listed one", add("lib/util", "evil()"),
       {"lib/util is not in the manifest"}},
      {"a package file that names an unlisted main",
       [](const fs::path& f) {
         write_text(f / "node_modules/dep/package.json", "{\"main\": \"evil.js\"}");
         write_text(f / "node_modules/dep/evil.js", "evil()");
       },
       {"node_modules/dep/package.json is not in the manifest", "node_modules/dep/evil.js is not in the manifest"}},
      {"a hidden file at the top", add(".npmrc"), {".npmrc is not in the manifest"}},
      {"a manifest's name inside a folder", add("lib/manifest.json"), {"lib/manifest.json is not in the manifest"}},
      {"an empty folder that no listed path passes through",
       [](const fs::path& f) { fs::create_directories(f / "extra"); }, {"extra is not in the manifest"}},
      {"a folder that holds only unlisted files", add("other/x.js"), {"other is not in the manifest"}},
      {"a symbolic link to a listed file", [](const fs::path& f) { fs::create_symlink("main.js", f / "alias.js"); },
       {"alias.js is not in the manifest"}},
      {"a dangling symbolic link", [](const fs::path& f) { fs::create_symlink("nowhere", f / "lib/gone"); },
       {"lib/gone is not in the manifest"}},
      {"a named pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo((f / "lib/pipe").c_str(), 0600), 0); },
       {"lib/pipe is not in the manifest"}},
      // The listed file is reached through the link, and so is everything beside it there.
      {"a folder that listed paths pass through, replaced by a link to a copy",
       [](const fs::path& f) {
         // Moves the real folder beside the bundle into updates(), which the next case's
         // remove_all clears, and puts a link in its place.
         fs::rename(f / "node_modules", f.parent_path() / "elsewhere");
         fs::create_directory_symlink(f.parent_path() / "elsewhere", f / "node_modules");
       },
       {"node_modules is not in the manifest"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(updates());
    // Every case uses folder "2.0.0" and the same three signed files.
    fs::path folder = make_bundle({.files = with_dep, .after_signing = c.after_signing});
    const std::string reason = reason_of(check(folder));
    // Any one of the listed reasons passes, since the walk order decides which unlisted entry is
    // reported first.
    EXPECT_THAT(c.expected, ::testing::Contains(reason));
  }

  // The reason is printed as every rejection is, and the built-in runtime runs instead.
  fs::remove_all(updates());
  // The same unlisted file as the second case, now found through choose_runtime reading the real
  // folder.
  make_bundle({.files = with_dep, .after_signing = add("lib/util", "evil()")});
  testing::internal::CaptureStderr();
  RuntimeChoice choice = choose_runtime(launch());
  // Exactly one line is printed for the one rejected folder.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[code] ignoring staged runtime " + (updates() / "2.0.0").string() +
                                                        ": lib/util is not in the manifest\n");
  EXPECT_FALSE(choice.from_update);
}

TEST_F(StagedBundles, SkipsNonFoldersAndBadVersionsSilently) {
  // A valid default bundle, accepted when not bad-listed.
  fs::path folder = make_bundle({});
  // A bad-list entry skips only the folder whose name equals it exactly; the trailing space makes
  // no match.
  EXPECT_EQ(reason_of(check(folder, {"2.0.0"})), "(skipped)");
  EXPECT_EQ(reason_of(check(folder, {"2.0.0 "})), "(accepted)");  // exact texts only
  write_text(updates() / "notes.txt", "x");
  // A plain file and an absent path are skipped with no reason.
  EXPECT_EQ(reason_of(check(updates() / "notes.txt")), "(skipped)");
  EXPECT_EQ(reason_of(check(updates() / "absent")), "(skipped)");
  fs::create_directory_symlink(folder, updates() / "link");
  // The link is followed, and its name "link" is compared with the manifest's version.
  EXPECT_EQ(reason_of(check(updates() / "link")), "folder is not named for its version 2.0.0");
}

// The listing's order decides the output: ".staging" is passed silently, "tmp" is rejected with no
// manifest, "README" is skipped, and "2.0.0" is accepted.
TEST_F(StagedBundles, PrintsRejectionsExceptForDotFolders) {
  make_bundle({});
  fs::create_directories(updates() / ".staging");
  fs::create_directories(updates() / "tmp");
  fs::create_directories(updates() / "bad\xFFname");
  write_text(updates() / "README", "not a folder");
  StagedListing listing{{updates() / ".staging", updates() / "tmp", updates() / "README", updates() / "2.0.0",
                         updates() / "bad\xFFname"}};

  testing::internal::CaptureStderr();
  // Returns at the first accepted folder, so only tmp's rejection is printed and the last entry is
  // not reached yet.
  auto first = next_staged_runtime(listing, {}, update_key_, v("0.2.0"), v("1.0.0"));
  std::string printed = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->folder, updates() / "2.0.0");
  EXPECT_EQ(first->version, v("2.0.0"));
  EXPECT_EQ(printed, "[code] ignoring staged runtime " + (updates() / "tmp").string() + ": no manifest.json\n");

  testing::internal::CaptureStderr();
  // A second call resumes after "2.0.0" instead of starting over, reaches the last entry, prints
  // its rejection and finds nothing more.
  EXPECT_FALSE(next_staged_runtime(listing, {}, update_key_, v("0.2.0"), v("1.0.0")));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[code] ignoring staged runtime " + updates().string() + "/bad\uFFFDname: no manifest.json\n");
}

TEST_F(StagedBundles, ChoosesTheNewestAcceptedVersionInAnyOrder) {
  // 2.2.0 needs app 9.0.0 and is rejected, so 2.1.0 is the newest accepted folder.
  make_bundle({.folder = "2.0.0"});
  make_bundle({.folder = "2.1.0"});
  make_bundle({.folder = "2.2.0", .edit_manifest = [](json& m) { m["minApp"] = "9.0.0"; }});
  RuntimeLaunch l = launch();
  // The result must not depend on the order in which the folders are listed.
  for (auto order : {std::vector<std::string>{"2.0.0", "2.1.0", "2.2.0"}, {"2.2.0", "2.1.0", "2.0.0"},
                     {"2.1.0", "2.2.0", "2.0.0"}}) {
    StagedListing listing;
    for (const auto& name : order) listing.entries.push_back(updates() / name);
    testing::internal::CaptureStderr();
    RuntimeChoice choice = choose_from_listing(listing, {}, l);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(choice.main_js, updates() / "2.1.0" / "main.js");
    EXPECT_EQ(choice.version, v("2.1.0"));
    EXPECT_TRUE(choice.from_update);
    // The rejection is printed whatever comes before it.
    EXPECT_NE(printed.find("2.2.0: needs Vantor 9.0.0; this is 0.2.0"), std::string::npos) << printed;
  }

  // From the real folder, with "bad.json" in play.
  testing::internal::CaptureStderr();
  // Output from these calls is captured and discarded at the final GetCapturedStderr.
  EXPECT_EQ(choose_runtime(l).version, v("2.1.0"));
  write_text(updates() / "bad.json", "[\"2.1.0\", 5]");  // a number makes the whole list void
  EXPECT_EQ(choose_runtime(l).version, v("2.1.0"));
  // Now 2.1.0 is bad-listed, so 2.0.0 is the newest accepted folder.
  write_text(updates() / "bad.json", "[\"2.1.0\"]");
  EXPECT_EQ(choose_runtime(l).main_js, updates() / "2.0.0" / "main.js");
  // With both accepted folders bad-listed and 2.2.0 rejected, nothing staged remains.
  add_to_bad_list(updates(), "2.0.0");
  RuntimeChoice builtin = choose_runtime(l);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(builtin.main_js, l.builtin_main);
  EXPECT_EQ(builtin.version, v("1.0.0"));
  EXPECT_FALSE(builtin.from_update);
}

TEST_F(StagedBundles, FallsBackToTheBuiltInRuntimeWithoutAFolder) {
  RuntimeLaunch l = launch();
  testing::internal::CaptureStderr();
  // No bundle is made, so updates() does not exist.
  RuntimeChoice absent = choose_runtime(l);  // the folder does not exist yet
  // With no updates folder and no key, choose_runtime also picks the built-in runtime, and neither
  // call prints anything.
  l.updates_dir.reset();
  l.update_key.clear();
  RuntimeChoice none = choose_runtime(l);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  for (const auto& c : {absent, none}) {
    EXPECT_EQ(c.main_js, l.builtin_main);
    EXPECT_FALSE(c.from_update);
  }
}

// Only a single JSON array whose every element is a text is read, whitespace around it allowed; an
// absent file and every other content read as an empty list.
TEST(BadList, ReadsOnlyAnArrayOfTexts) {
  TempDir dir;
  struct Case {
    std::optional<std::string> content;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases = {
      {std::nullopt, {}},
      {"[\"2.0.0\",\"2.1.0\"]", {"2.0.0", "2.1.0"}},
      {" \n[ \"2.0.0\" ]\n ", {"2.0.0"}},
      {"[]", {}},
      {"[\"2.0.0\", 3]", {}},
      {"{\"2.0.0\": true}", {}},
      {"\"2.0.0\"", {}},
      {"[\"2.0.0\"] []", {}},
      {"[\"2.0.0\"", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    fs::remove(dir.path() / "bad.json");
    if (c.content) write_text(dir.path() / "bad.json", *c.content);
    EXPECT_EQ(read_bad_list(dir.path()), c.expected) << c.content.value_or("(none)");
  }

  // At most 1 MiB, and only from a regular file; anything else reads as unreadable.
  const std::string list = "[\"2.0.0\"]";
  // Trailing spaces pad the file to exactly 1 MiB, which is still read; one byte more empties the
  // list.
  write_text(dir.path() / "bad.json", list + std::string(kMiB - list.size(), ' '));
  EXPECT_EQ(read_bad_list(dir.path()), std::vector<std::string>{"2.0.0"});
  write_text(dir.path() / "bad.json", list + std::string(kMiB - list.size() + 1, ' '));
  EXPECT_EQ(read_bad_list(dir.path()), std::vector<std::string>{});
  // Guards the rest of the test, since a pipe or device read could block.
  Watchdog watchdog("reading a bad list that is no regular file", std::chrono::seconds(60));
  replace_with_fifo(dir.path() / "bad.json");
  EXPECT_EQ(read_bad_list(dir.path()), std::vector<std::string>{});
  replace_with_link(dir.path() / "bad.json", "/dev/zero");
  EXPECT_EQ(read_bad_list(dir.path()), std::vector<std::string>{});
}

// The parent folders do not exist yet, so add_to_bad_list must create them.
TEST(BadList, AppendsOnceAndWritesCompactlyAndWhole) {
  TempDir dir;
  fs::path updates = dir.path() / "data" / "code-updates";
  add_to_bad_list(updates, "2.0.0");
  EXPECT_EQ(read_text(updates / "bad.json"), "[\"2.0.0\"]");
  // Adding a version already present changes nothing.
  add_to_bad_list(updates, "2.0.0");
  add_to_bad_list(updates, "2.1.0-beta.1");
  EXPECT_EQ(read_text(updates / "bad.json"), "[\"2.0.0\",\"2.1.0-beta.1\"]");
  // A list that does not read as valid counts as empty, so appending keeps only the new version.
  write_text(updates / "bad.json", "[\"2.0.0\", 7]");
  add_to_bad_list(updates, "3.0.0");
  EXPECT_EQ(read_text(updates / "bad.json"), "[\"3.0.0\"]");
  // Nothing but the list is left behind (no temporary file).
  EXPECT_EQ(std::distance(fs::directory_iterator(updates), fs::directory_iterator()), 1);
}

// Accepted paths come back with the same text, so a path like "lib//x.js" is not normalized.
TEST(SafeRelativePath, RefusesPathsThatCouldLeaveTheFolder) {
  for (const char* ok : {"main.js", "lib/x.js", "lib/./x.js", "lib//x.js", "lib/", "a/b/c", "a..b", ".hidden/x"}) {
    auto path = safe_relative_path(ok);
    ASSERT_TRUE(path) << ok;
    EXPECT_EQ(path->string(), ok);  // unchanged
  }
  for (const char* bad : {"", "/etc/x", "../x", "lib/../x", "lib/..", "a\\b", "./main.js", ".", "//x"})
    EXPECT_FALSE(safe_relative_path(bad)) << bad;
  // The reason keeps the manifest's spelling of the path.
  EXPECT_EQ(missing_file_error("lib//x.js"), "lib//x.js is missing");
}

// Whitespace around the text, including U+00A0 and CR LF, is trimmed before decoding; missing
// padding and an inner space make it not base64.
TEST(DecodeBase64Text, TrimsDecodesAndRequiresText) {
  EXPECT_EQ(decode_base64_text("\u00A0 aGk=\r\n").value(), "hi");
  EXPECT_EQ(decode_base64_text("/w==").error(), "not text");
  auto bad = decode_base64_text("aGk");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().substr(0, 12), "not base64: ");
  EXPECT_EQ(decode_base64_text("aG k=").error().substr(0, 12), "not base64: ");
}

}  // namespace
}  // namespace vantor_desktop::code_runtime
