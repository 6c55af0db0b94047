/*
 * Tests reading a release manifest. read_release_manifest takes the JSON text, the running
 * version, the machine's architecture, the package kind and a URL policy. It returns an error, no
 * release, or the newer release for this machine. The helpers build one valid manifest that puts
 * the same signed entry under three x86_64 keys, then read it as a running 0.2.0. The cases vary
 * the version, the package keys and each field's type, and check that a malformed entry is an
 * error whatever the version. signed_version_refusal and url_refusal are checked on their own;
 * each returns a refusal text only when it refuses.
 */
#include "platform/release/release_manifest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "minisign_fixture.h"
#include "platform/core/crypto.h"

namespace vantor_desktop::platform {
namespace {

using nlohmann::json;

// One real signature text, made once for the whole suite.
const std::string& signature_b64() {
  // The lambda runs once, on the first call. The folder is static, so it outlives the lambda and
  // stays until the program ends.
  static const std::string value = [] {
    static test::TempDir dir;
    auto keys = test::make_key_pair(dir.path());
    test::write_text(dir.path() / "pkg", "package");
    // Signs the file holding "package" in the prehashed form, with the trusted comment "t". It is
    // stored as base64, the form the manifest's signature field holds.
    return base64_encode(test::sign_file(keys, dir.path() / "pkg", test::SignatureForm::Prehashed, "t"));
  }();
  return value;
}

// The default 0.3.0 is above the 0.2.0 that read() runs as, so an unchanged manifest offers a
// newer release. Every package entry is the same https URL with the shared signature.
json manifest(const std::string& version = "0.3.0") {
  json entry = {{"url", "https://halvex.ai/download/pkg"}, {"signature", signature_b64()}};
  return {{"version", version},
          {"notes", "Faster start."},
          {"published", "2026-12-01T00:00:00Z"},
          {"packages", {{"x86_64-deb", entry}, {"x86_64-rpm", entry}, {"x86_64-appimage", entry}}}};
}

// Reads as a running 0.2.0 on x86_64. The kind defaults to Deb and the URL policy to its default,
// which the malformed-URL cases show refuses plain http.
Result<std::optional<Release>> read(const json& doc, PackageKind kind = PackageKind::Deb, UrlPolicy policy = {}) {
  return read_release_manifest(doc.dump(), *Version::parse("0.2.0"), "x86_64", kind, policy);
}

TEST(ReleaseManifest, OnlyAGreaterVersionWithAPackageForThisMachineIsNewer) {
  // target is the package key the release should come from. It is empty where no release is
  // expected.
  struct Case {
    const char* name;
    json doc;
    PackageKind kind;
    bool newer;
    const char* target;
  };
  json aarch64_only = manifest();
  // Keeps only an aarch64 entry, so an x86_64 machine has nothing to install even though 0.3.0 is
  // newer.
  aarch64_only["packages"] = {{"aarch64-deb", manifest()["packages"]["x86_64-deb"]}};
  json rpm_only = manifest();
  // Keeps only the rpm entry. A Deb machine then finds none, while an Unknown kind takes it.
  rpm_only["packages"] = {{"x86_64-rpm", manifest()["packages"]["x86_64-rpm"]}};
  for (const Case& c : {
           // 0.2.0-rc.1 ranks below the running 0.2.0, and 0.2.0+build.7 equals it because build
           // metadata is ignored. 0.10.0 beats 0.2.0 because minor 10 > 2 as numbers, although "1"
           // < "2" as text.
           Case{"newer deb", manifest(), PackageKind::Deb, true, "x86_64-deb"},
           Case{"newer appimage", manifest(), PackageKind::AppImage, true, "x86_64-appimage"},
           Case{"same version", manifest("0.2.0"), PackageKind::Deb, false, ""},
           Case{"older version", manifest("0.1.9"), PackageKind::Deb, false, ""},
           Case{"pre-release of the running version", manifest("0.2.0-rc.1"), PackageKind::Deb, false, ""},
           Case{"build metadata of the running version", manifest("0.2.0+build.7"), PackageKind::Deb, false, ""},
           Case{"build metadata of a newer version", manifest("0.2.1+build.7"), PackageKind::Deb, true, "x86_64-deb"},
           Case{"minor above, numerically", manifest("0.10.0"), PackageKind::Deb, true, "x86_64-deb"},
           Case{"no entry for the architecture", aarch64_only, PackageKind::Deb, false, ""},
           Case{"no entry for the kind", rpm_only, PackageKind::Deb, false, ""},
           Case{"unknown kind takes any entry of the architecture", rpm_only, PackageKind::Unknown, true,
                "x86_64-rpm"},
           Case{"unknown kind, other architecture only", aarch64_only, PackageKind::Unknown, false, ""},
       }) {
    SCOPED_TRACE(c.name);
    auto result = read(c.doc, c.kind);
    // A manifest with nothing newer is still a success. Only the inner optional tells whether a
    // release was found.
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result.value().has_value(), c.newer);
    if (c.newer) {
      // target is the key the release was taken from. This checks that an AppImage machine gets
      // the appimage entry and not another of its architecture.
      EXPECT_EQ(result.value()->target, c.target);
    }
  }
}

TEST(ReleaseManifest, ANewerReleaseCarriesItsTextsAndTheDecodedSignature) {
  auto result = read(manifest());
  ASSERT_TRUE(result && result.value());
  const Release& r = *result.value();
  EXPECT_EQ(r.version, "0.3.0");
  EXPECT_EQ(r.notes, "Faster start.");
  EXPECT_EQ(r.published, "2026-12-01T00:00:00Z");
  EXPECT_EQ(r.url, "https://halvex.ai/download/pkg");
  // The release holds the decoded signature bytes, so they are compared with the decoded base64,
  // not with the manifest's text.
  EXPECT_EQ(r.signature, base64_decode(signature_b64()).value());

  json without_notes = manifest();
  // notes and published are optional. With both gone the release is still found, and notes tests
  // false.
  without_notes.erase("notes");
  without_notes.erase("published");
  auto bare = read(without_notes);
  ASSERT_TRUE(bare && bare.value());
  EXPECT_FALSE(bare.value()->notes);
}

TEST(ReleaseManifest, MalformedManifestsAreErrors) {
  // Builds manifest text from the valid manifest with one change, so each case below breaks
  // exactly one rule.
  auto with = [](const std::function<void(json&)>& change) {
    json doc = manifest();
    change(doc);
    return doc.dump();
  };
  struct Case {
    const char* name;
    std::string text;
  };
  for (const Case& c : {
           // The two signature cases differ. "%%" is not base64 at all, while base64 of "hello"
           // decodes but is not a signature, so the entry's signature is parsed, not just decoded.
           Case{"not JSON", "<html>not found</html>"},
           Case{"not an object", "[]"},
           Case{"no version", with([](json& d) { d.erase("version"); })},
           Case{"version a number", with([](json& d) { d["version"] = 3; })},
           Case{"version not semver", with([](json& d) { d["version"] = "v0.3"; })},
           Case{"notes a number", with([](json& d) { d["notes"] = 1; })},
           Case{"published an object", with([](json& d) { d["published"] = json::object(); })},
           Case{"no packages", with([](json& d) { d.erase("packages"); })},
           Case{"packages a list", with([](json& d) { d["packages"] = json::array(); })},
           Case{"entry not an object", with([](json& d) { d["packages"]["x86_64-deb"] = "x"; })},
           Case{"no url", with([](json& d) { d["packages"]["x86_64-deb"].erase("url"); })},
           Case{"url a number", with([](json& d) { d["packages"]["x86_64-deb"]["url"] = 1; })},
           Case{"plain http url", with([](json& d) { d["packages"]["x86_64-deb"]["url"] = "http://halvex.ai/p"; })},
           Case{"relative url", with([](json& d) { d["packages"]["x86_64-deb"]["url"] = "/download/p"; })},
           Case{"no signature", with([](json& d) { d["packages"]["x86_64-deb"].erase("signature"); })},
           Case{"signature not base64", with([](json& d) { d["packages"]["x86_64-deb"]["signature"] = "%%"; })},
           Case{"signature not a signature",
                with([](json& d) { d["packages"]["x86_64-deb"]["signature"] = base64_encode("hello"); })},
       }) {
    SCOPED_TRACE(c.name);
    auto result = read_release_manifest(c.text, *Version::parse("0.2.0"), "x86_64", PackageKind::Deb, {});
    ASSERT_FALSE(result);
    // rfind at position 0 checks that the error starts with the fixed prefix, whatever detail
    // follows.
    EXPECT_EQ(result.error().rfind("the release manifest is malformed: ", 0), 0u) << result.error();
  }
}

// Every entry is checked, for any kind and architecture, before the version is compared: a
// broken manifest never reads as "nothing newer".
TEST(ReleaseManifest, AMalformedEntryFailsWhateverTheVersion) {
  struct Entry {
    const char* name;
    json value;
  };
  const std::string good_signature = signature_b64();
  for (const Entry& e : {
           // The first row breaks both the URL and the signature, so the read fails whichever
           // check runs first.
           Entry{"ftp address and no base64", {{"url", "ftp://elsewhere/x"}, {"signature", "not base64!"}}},
           Entry{"ftp address", {{"url", "ftp://elsewhere/x"}, {"signature", good_signature}}},
           Entry{"signature not base64", {{"url", "https://halvex.ai/p"}, {"signature", "not base64!"}}},
           Entry{"no signature", {{"url", "https://halvex.ai/p"}}},
           Entry{"not an object", "x"},
       }) {
    // Each bad entry goes under an appimage key of the same architecture and under an aarch64 key,
    // with versions below, equal to and above 0.2.0. That makes 30 reads in all, and every one
    // must fail.
    for (const char* key : {"x86_64-appimage", "aarch64-deb"}) {
      for (const char* version : {"0.1.0", "0.2.0", "0.3.0"}) {
        SCOPED_TRACE(std::string(e.name) + ", " + key + ", " + version);
        json doc = manifest(version);
        doc["packages"][key] = e.value;
        // The machine's own entry (a deb) is sound; the broken one is another's.
        auto result = read(doc, PackageKind::Deb);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().rfind("the release manifest is malformed: ", 0), 0u) << result.error();
        // The error names the offending package key, so it shows which entry broke.
        EXPECT_NE(result.error().find(key), std::string::npos) << result.error();
      }
    }
  }
}

// A comment is accepted only when it holds exactly one token starting with "version:", separated
// by spaces or tabs in any order, whose text equals the offered version character for character.
// Otherwise the refusal says which versions it found.
TEST(SignedVersion, TheTrustedCommentMustNameTheOfferedVersion) {
  struct Case {
    const char* comment;
    const char* version;
    const char* refusal;  // null: accepted
  };
  for (const Case& c : {
           // Tokens may sit in any order.
           Case{"timestamp:1765000000 file:vantor-0.3.0.AppImage version:0.3.0", "0.3.0", nullptr},
           Case{"version:0.3.0", "0.3.0", nullptr},
           Case{"file:x\tversion:0.3.0\ttimestamp:1", "0.3.0", nullptr},
           Case{"version:0.3.0+build.7", "0.3.0+build.7", nullptr},
           Case{"timestamp:1765000000 file:vantor-0.1.0.AppImage", "99.0.0",
                "the signature names no version (its trusted comment is \"timestamp:1765000000 "
                "file:vantor-0.1.0.AppImage\"), but the manifest offers 99.0.0"},
           Case{"timestamp:1 version:0.1.0", "99.0.0", "the signature names version 0.1.0, but the manifest offers 99.0.0"},
           // The text must be the manifest's exactly: another spelling is another release text.
           Case{"version:0.3.0+build.7", "0.3.0", "the signature names version 0.3.0+build.7, but the manifest offers 0.3.0"},
           Case{"version:0.3.0 version:0.1.0", "0.3.0",
                "the signature names version 0.3.0 and version 0.1.0, but the manifest offers 0.3.0"},
           Case{"file:vantor-version:0.3.0", "0.3.0",
                "the signature names no version (its trusted comment is \"file:vantor-version:0.3.0\"), but the "
                "manifest offers 0.3.0"},
           Case{"version: 0.3.0", "0.3.0", "the signature names version (empty), but the manifest offers 0.3.0"},
           Case{"", "0.3.0", "the signature names no version (its trusted comment is \"\"), but the manifest offers 0.3.0"},
       }) {
    SCOPED_TRACE(c.comment);
    auto refusal = signed_version_refusal(c.comment, c.version);
    if (!c.refusal) {
      // gtest evaluates the streamed text only when the expectation fails, which is exactly when a
      // refusal exists to dereference.
      EXPECT_FALSE(refusal) << *refusal;
    } else {
      ASSERT_TRUE(refusal);
      EXPECT_EQ(*refusal, c.refusal);
    }
  }
}

TEST(ReleaseManifest, PlainHttpOnlyToTheLoopbackAddressAndOnlyWhenAllowed) {
  struct Case {
    const char* url;
    bool allow_loopback_http;
    bool fetched;
  };
  for (const Case& c : {
           Case{"https://halvex.ai/x", false, true},
           Case{"http://halvex.ai/x", false, false},
           Case{"http://127.0.0.1:8080/x", false, false},
           Case{"http://127.0.0.1:8080/x", true, true},
           Case{"http://localhost:8080/x", true, false},
           Case{"http://halvex.ai/x", true, false},
           Case{"ftp://halvex.ai/x", true, false},
           Case{"file:///etc/passwd", true, false},
       }) {
    SCOPED_TRACE(c.url);
    // url_refusal returns something only when it refuses, so its negation says whether the address
    // would be fetched.
    EXPECT_EQ(!url_refusal(c.url, UrlPolicy{c.allow_loopback_http}), c.fetched);
  }
}

}  // namespace
}  // namespace vantor_desktop::platform
