/*
 * Tests minisign signature parsing and verification with keys that the fixture makes once in a
 * temporary folder shared by the whole suite. Each test signs a file and checks what
 * parse_signature reads from it. It then runs verify over bytes and verify_file over a path, and
 * compares the exact error text for changed data, another key, an edited trusted comment, and
 * malformed key or signature texts.
 */
#include "platform/release/minisign.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "minisign_fixture.h"

namespace vantor_desktop::platform::minisign {
namespace {

namespace fs = std::filesystem;
using test::KeyPair;
using test::read_text;
using test::sign_file;
using test::TempDir;
using test::write_text;

class Minisign : public ::testing::Test {
 protected:
  // Runs once per suite; two key pairs let a test sign with one key and verify with the other, and
  // the folder lives until TearDownTestSuite deletes it.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    keys_ = test::make_key_pair(dir_->path() / "a");
    other_keys_ = test::make_key_pair(dir_->path() / "b");
  }
  static void TearDownTestSuite() { delete dir_; }

  static fs::path file(const std::string& name, const std::string& content) {
    write_text(dir_->path() / name, content);
    return dir_->path() / name;
  }

  static inline TempDir* dir_ = nullptr;
  static inline KeyPair keys_, other_keys_;
};

TEST_F(Minisign, VerifiesBothFormsOverBytesAndFiles) {
  // Over 300 KiB of 'x' plus a distinct tail, so a single changed byte at offset 1000 must still
  // be caught over bytes and over the file.
  std::string message(300 * 1024, 'x');
  message += "end\n";
  fs::path path = file("message", message);
  for (auto form : {test::SignatureForm::Prehashed, test::SignatureForm::Legacy}) {
    std::string sig = sign_file(keys_, path, form, "timestamp:1\tfile:message");
    auto parsed = parse_signature(sig);
    ASSERT_TRUE(parsed) << parsed.error();
    // The fixture's form enum and the library's are separate types, so the expected form is mapped
    // across.
    EXPECT_EQ(parsed->form, form == test::SignatureForm::Legacy ? SignatureForm::Legacy : SignatureForm::Prehashed);
    EXPECT_EQ(parsed->trusted_comment, "timestamp:1\tfile:message");

    Status ok = verify(keys_.public_text(), sig, message);
    EXPECT_TRUE(ok) << ok.error();
    Status file_ok = verify_file(keys_.public_text(), sig, path);
    EXPECT_TRUE(file_ok) << file_ok.error();

    std::string changed = message;
    changed[1000] = 'y';
    EXPECT_EQ(verify(keys_.public_text(), sig, changed).error(), "the signature does not match the data");
    EXPECT_EQ(verify_file(keys_.public_text(), sig, file("changed", changed)).error(),
              "the signature does not match the data");
  }
}

TEST_F(Minisign, ChecksKeyIdAndTrustedComment) {
  fs::path path = file("m", "manifest");
  std::string sig = sign_file(keys_, path, test::SignatureForm::Prehashed, "release 2");

  // The key identifier as minisign prints it in the key's comment line.
  std::string pub = keys_.public_text();
  // Takes the text after "public key " up to the end of that line; 11 is the length of "public key
  // ".
  auto id_of = [](const std::string& text) {
    size_t at = text.find("public key ") + 11;
    return text.substr(at, text.find('\n', at) - at);
  };
  std::string shown = id_of(pub);
  EXPECT_EQ(key_id_text(parse_public_key(pub)->key_id), shown);
  std::string other_pub = other_keys_.public_text();
  std::string other_shown = id_of(other_pub);
  // The error names the key id the signature was made with, then the id of the key it was checked
  // against.
  EXPECT_EQ(verify(other_pub, sig, "manifest").error(), "signed with key " + shown + ", not with key " + other_shown);

  std::string edited = sig;
  // 9 is the length of "release 2"; the new comment no longer matches the signature made over the
  // old one.
  edited.replace(edited.find("release 2"), 9, "release 3");
  EXPECT_EQ(verify(pub, edited, "manifest").error(), "the trusted comment does not match its signature");

  // Line endings written by other systems are accepted.
  std::string crlf;
  for (char c : sig) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(verify(pub, crlf, "manifest"));
}

TEST_F(Minisign, RefusesMalformedTexts) {
  std::string pub = keys_.public_text();
  std::string sig = sign_file(keys_, file("m", "x"), test::SignatureForm::Prehashed, "c");
  // Returns line n of text, counting from 0, without its newline.
  auto line = [](const std::string& text, int n) {
    size_t start = 0;
    for (int i = 0; i < n; ++i) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
  };

  // Refused keys: empty text, a first line without the untrusted comment label, the key line
  // alone, the key line missing its first four characters, a body too short, and a trailing space.
  for (const std::string& bad_key : std::vector<std::string>{std::string(""), "comment\n" + line(pub, 1), line(pub, 1),
                                     "untrusted comment: k\n" + line(pub, 1).substr(4),
                                     "untrusted comment: k\nRWQ=\n", "untrusted comment: k\n" + line(pub, 1) + " \n"})
    EXPECT_FALSE(parse_public_key(bad_key)) << bad_key;
  EXPECT_TRUE(parse_public_key(pub));

  std::string unsupported = line(sig, 1);
  // Changes the leading base64 characters, which carry the algorithm bytes, to an algorithm the
  // parser does not accept.
  unsupported.replace(0, 3, "RXh");  // algorithm bytes "Ex"
  // Refused signatures: the last two lines missing, the trusted comment line missing, an unknown
  // algorithm, a cut global signature, and a first line without the label.
  for (const std::string& bad_sig : std::vector<std::string>{line(sig, 0) + "\n" + line(sig, 1) + "\n", line(sig, 0) + "\n" + line(sig, 1) + "\n" + line(sig, 3) + "\n",
        line(sig, 0) + "\n" + unsupported + "\n" + line(sig, 2) + "\n" + line(sig, 3) + "\n",
        line(sig, 0) + "\n" + line(sig, 1) + "\n" + line(sig, 2) + "\n" + line(sig, 3).substr(4) + "\n",
        "x\n" + line(sig, 1) + "\n" + line(sig, 2) + "\n" + line(sig, 3) + "\n"})
    EXPECT_FALSE(parse_signature(bad_sig)) << bad_sig;
  EXPECT_TRUE(parse_signature(sig));
  // Each error starts with the name of the text that failed; 11 and 12 are the lengths of the two
  // prefixes.
  EXPECT_EQ(verify(pub, "nonsense", "x").error().substr(0, 11), "signature: ");
  EXPECT_EQ(verify("nonsense", sig, "x").error().substr(0, 12), "public key: ");
}

}  // namespace
}  // namespace vantor_desktop::platform::minisign
