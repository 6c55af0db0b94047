// Test fixtures signed with the real minisign tool: a fresh key pair per test run, signatures
// in the pre-hashed and the legacy form, and temporary folders that remove themselves.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vantor_desktop::test {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

// Single quotes for the shell; the fixtures' own paths and comments never hold one.
inline std::string quoted(const std::string& text) { return "'" + text + "'"; }

inline void run(const std::string& command) {
  int status = std::system(("(" + command + ") </dev/null >/dev/null 2>&1").c_str());
  ASSERT_EQ(status, 0) << command;
}

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/vantor-test-XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A key pair made with "minisign -G -W" (no password).
struct KeyPair {
  fs::path public_key, secret_key;
  std::string public_text() const { return read_text(public_key); }
};

inline KeyPair make_key_pair(const fs::path& dir) {
  fs::create_directories(dir);
  KeyPair keys{dir / "key.pub", dir / "key.sec"};
  run("minisign -G -W -f -p " + quoted(keys.public_key) + " -s " + quoted(keys.secret_key));
  return keys;
}

enum class SignatureForm { Prehashed, Legacy };

// Signs a file and returns the signature file's text.
inline std::string sign_file(const KeyPair& keys, const fs::path& file, SignatureForm form,
                             const std::string& trusted_comment) {
  fs::path sig = file;
  sig += ".minisig-" + std::to_string(::getpid());
  run("minisign -S " + std::string(form == SignatureForm::Legacy ? "-l " : "") + "-s " + quoted(keys.secret_key) +
      " -m " + quoted(file) + " -x " + quoted(sig) + " -t " + quoted(trusted_comment));
  std::string text = read_text(sig);
  fs::remove(sig);
  return text;
}

}  // namespace vantor_desktop::test
