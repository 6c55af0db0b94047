#include "platform/core/crypto.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "minisign_fixture.h"
#include "platform/core/text.h"

namespace vantor_desktop::platform {
namespace {

using test::TempDir;
using test::write_text;

TEST(Sha256, KnownAnswersForBytesAndFiles) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  TempDir dir;
  // Larger than one read block, and not a multiple of it.
  std::string big(700 * 1024 + 3, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + (i >> 9));
  write_text(dir.path() / "big", big);
  write_text(dir.path() / "empty", "");
  auto file = file_sha256_hex(dir.path() / "big");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file.value(), sha256_hex(big));
  // The same digest as the system's own tool.
  test::run("sha256sum " + test::quoted(dir.path() / "big") + " | cut -c1-64 > " + test::quoted(dir.path() / "sum"));
  EXPECT_EQ(test::read_text(dir.path() / "sum"), file.value() + "\n");
  EXPECT_EQ(file_sha256_hex(dir.path() / "empty").value(), sha256_hex(""));

  auto missing = file_sha256_hex(dir.path() / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (dir.path() / "none").string() + ": No such file or directory");
  auto folder = file_sha256_hex(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), dir.path().string() + ": Is a directory");
  // Only regular files: a named pipe or a device is refused, never read.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  auto pipe = file_sha256_hex(dir.path() / "pipe");
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error(), (dir.path() / "pipe").string() + ": not a regular file");
  auto device = file_sha256_hex("/dev/zero");
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error(), "/dev/zero: not a regular file");
}

TEST(Base64, DecodesOnlyCanonicalPaddedText) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;  // none: refused
  };
  std::vector<Case> cases = {
      {"", ""},           {"Zg==", "f"},       {"Zm8=", "fo"},     {"Zm9v", "foo"},    {"Zm9vYmFy", "foobar"},
      {"+/+/", "\xfb\xff\xbf"},
      {"Zg", std::nullopt},        // padding is required
      {"Zh==", std::nullopt},      // unused bits set
      {"Zm9=", std::nullopt},      // unused bits set
      {"Z===", std::nullopt},      // three padding characters
      {"====", std::nullopt},
      {"Zg==Zg==", std::nullopt},  // padding in the middle
      {"Zg=a", std::nullopt},
      {" Zg==", std::nullopt},     // no white space at this level
      {"Zm9v\n", std::nullopt},
      {"-_-_", std::nullopt},      // the URL alphabet is another encoding
  };
  for (const auto& c : cases) {
    auto decoded = base64_decode(c.text);
    if (c.bytes) {
      ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
      EXPECT_EQ(decoded.value(), *c.bytes) << c.text;
      EXPECT_EQ(base64_encode(*c.bytes), c.text);
    } else {
      EXPECT_FALSE(decoded) << c.text;
    }
  }
}

TEST(Utf8, ValidatesTrimsAndReplaces) {
  EXPECT_TRUE(is_utf8("plain é € \xF0\x9F\x98\x80"));
  for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\xFF", "a\x80"})
    EXPECT_FALSE(is_utf8(bad)) << bad;

  EXPECT_EQ(trim_unicode_space(" \t\n\u00A0\u3000key\u2029\r\n\u0085"), "key");
  EXPECT_EQ(trim_unicode_space("a b"), "a b");
  EXPECT_EQ(trim_unicode_space(" \u200B"), "\u200B");  // a zero-width space is not white space
  EXPECT_EQ(trim_unicode_space("  "), "");
  EXPECT_EQ(trim_unicode_space(" \xFF "), "\xFF");

  EXPECT_EQ(utf8_lossy("a\xFF" "b\xE2\x82"), "a\uFFFDb\uFFFD");
  EXPECT_EQ(utf8_lossy("ok €"), "ok €");
}

}  // namespace
}  // namespace vantor_desktop::platform
