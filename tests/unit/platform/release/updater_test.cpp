// The updater against the test update server (tests/fixtures/update-server) over real HTTP:
// redirects judged hop by hop, the progress floor of a download, and the signed version.
#include "platform/release/updater.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/prctl.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "minisign_fixture.h"
#include "platform/core/crypto.h"

namespace vantor_desktop::platform {
namespace {

using nlohmann::json;

// One instance of the test update server, ended when its input closes.
class UpdateServer {
 public:
  // Runs the server script under node, with its host in the environment. It then blocks reading
  // the child's stdout up to the first newline, which carries the port.
  explicit UpdateServer(const std::string& host) {
    int out[2], in[2];
    // Both pipes are close-on-exec so they leak into no other child. dup2 onto 0 and 1 clears that
    // flag for the copies the server uses.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) std::abort();
    const std::string script = std::string(VANTOR_SOURCE_DIR) + "/tests/fixtures/update-server/server.js";
    const std::string host_env = "UPDATE_SERVER_HOST=" + host;
    pid_ = fork();
    if (pid_ == 0) {
      // The kernel sends SIGTERM to the server if the test process dies, so a crashed run leaves
      // no server behind.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(in[0], 0);
      dup2(out[1], 1);
      // env sets UPDATE_SERVER_HOST and finds node on PATH. 127 is the exit status if exec fails.
      execlp("env", "env", host_env.c_str(), "node", script.c_str(), nullptr);
      _exit(127);
    }
    // The parent closes its copies of the child's ends. Reading stdout then sees end-of-file if
    // the child exits before printing a port.
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    std::string port;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') port += c;
    close(out[0]);
    url_ = "http://" + host + ":" + port;
  }
  ~UpdateServer() { close(input_); }
  const std::string& url() const { return url_; }
  // An empty port leaves url_ ending in ':', as when the server failed to start or print its port.
  bool started() const { return url_.back() != ':'; }

  // Posts the JSON state to the server's control path and discards the reply.
  void control(const json& state) const { (void)curl("-X POST --data-binary " + test::quoted(state.dump()), "/__control"); }
  std::vector<std::string> log() const {
    // Parsed without exceptions. Anything but a JSON array, including no reply, becomes the single
    // entry "(no log)", which never equals an empty log.
    auto doc = json::parse(curl("", "/__log"), nullptr, false);
    return doc.is_array() ? doc.get<std::vector<std::string>>() : std::vector<std::string>{"(no log)"};
  }

 private:
  std::string curl(const std::string& options, const std::string& path) const {
    // --max-time 5 bounds each request, and the whole output is read through the pipe.
    FILE* p = popen(("curl -s --max-time 5 " + options + " " + test::quoted(url_ + path)).c_str(), "r");
    std::string text;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) text.append(buffer, n);
    pclose(p);
    return text;
  }
  pid_t pid_ = -1;
  int input_ = -1;
  std::string url_;
};

// Percent-encodes each byte that is not a letter or digit as %XX in upper-case hex. For example,
// "/a?b" becomes "%2Fa%3Fb".
std::string encoded(const std::string& url) {
  std::string out;
  for (unsigned char c : url) {
    char hex[4];
    // hex holds '%', two digits and the terminator, so one byte's %02X always fits.
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
  }
  return out;
}
// Nesting via calls chains one redirect hop per call.
std::string via(const std::string& server, const std::string& to) { return server + "/redirect?to=" + encoded(to); }

class UpdaterAgainstServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Every request here goes to this machine. GIO's desktop proxy resolver would look each
    // one up on a thread pool that GLib synchronises with futexes of its own, which
    // ThreadSanitizer cannot see, so it would report races inside the system libraries.
    setenv("GIO_USE_PROXY_RESOLVER", "dummy", 1);
    dir_ = new test::TempDir;
    keys_ = new test::KeyPair(test::make_key_pair(dir_->path() / "key"));
    server_ = new UpdateServer("127.0.0.1");
    refused_ = new UpdateServer("127.0.0.2");
  }
  static void TearDownTestSuite() {
    delete refused_;
    delete server_;
    delete keys_;
    delete dir_;
  }
  void SetUp() override {
    // A server that failed to start fails each test at once, instead of each test trying an
    // address with no port.
    ASSERT_TRUE(server_->started() && refused_->started());
    // Both servers are reset before each test, so a manifest, redirect or pacing set by an earlier
    // test does not carry over.
    server_->control({{"folder", dir_->path().string()}, {"manifestRedirect", nullptr}, {"chunks", 1}, {"pause", 0},
                      {"reset", true}});
    refused_->control({{"reset", true}});
  }

  // Puts a package on the server, signed with this trusted comment, and a manifest of
  // `version` whose entries point at `url` (the package itself when empty).
  void offer(const std::string& version, const std::string& content, const std::string& comment,
             const std::string& url = {}) {
    test::write_text(dir_->path() / "pkg", content);
    const std::string signature =
        base64_encode(test::sign_file(*keys_, dir_->path() / "pkg", test::SignatureForm::Prehashed, comment));
    // Only the appimage entry is offered, which matches the AppImage kind every updater here
    // reports.
    json entry = {{"url", url.empty() ? server_->url() + "/pkg/pkg" : url}, {"signature", signature}};
    server_->control({{"manifest", {{"version", version}, {"packages", {{"x86_64-appimage", entry}}}}}});
  }

  Updater updater(std::function<void(UpdaterSettings&)> change = {}) const {
    UpdaterSettings settings;
    // Every updater here claims an AppImage install and allows loopback http, which the local
    // server needs. `change` can override either before the Updater is built.
    settings.package_kind = [] { return PackageKind::AppImage; };
    settings.urls.allow_loopback_http = true;
    if (change) change(settings);
    return Updater(std::move(settings));
  }
  Result<UpdateCheck> check(const Updater& u) const {
    // The public key is passed as base64. The running version is 0.2.0, so an offered 0.3.0 is
    // newer.
    return u.check(server_->url() + "/download/latest.json", base64_encode(keys_->public_text()),
                   *Version::parse("0.2.0"));
  }

  static test::TempDir* dir_;
  static test::KeyPair* keys_;
  static UpdateServer* server_;
  static UpdateServer* refused_;
};
test::TempDir* UpdaterAgainstServer::dir_ = nullptr;
test::KeyPair* UpdaterAgainstServer::keys_ = nullptr;
UpdateServer* UpdaterAgainstServer::server_ = nullptr;
UpdateServer* UpdaterAgainstServer::refused_ = nullptr;

TEST_F(UpdaterAgainstServer, EveryRedirectHopIsJudgedBeforeItIsAsked) {
  offer("0.3.0", "package", "version:0.3.0");
  // The ?direct form is the target that every redirect chain below ends at.
  const std::string manifest = server_->url() + "/download/latest.json?direct";
  // The refused server is plain http to a host other than 127.0.0.1. The expected error names its
  // /redirect address, the first hop to it.
  const std::string refusal = "redirected to a refused address: not an https address: " + refused_->url() + "/redirect";
  struct Case {
    const char* name;
    std::string redirect;
    std::string error;  // empty: the check finds 0.3.0
  };
  // The manifest's own redirect is the first hop; each "via" adds one.
  std::string ten = manifest, eleven;
  // Nine via wraps plus the manifest's own redirect make ten hops, the most allowed. One more wrap
  // makes eleven.
  for (int i = 0; i < 9; ++i) ten = via(server_->url(), ten);
  eleven = via(server_->url(), ten);
  // The relative Location case shows that a path-only redirect is resolved against the server and
  // then judged like any other.
  for (const Case& c : {
           Case{"through a refused address and back", via(refused_->url(), manifest), refusal},
           Case{"through an allowed address, then a refused one",
                via(server_->url(), via(refused_->url(), manifest)), refusal},
           Case{"a relative Location", "/redirect?to=" + encoded("/download/latest.json?direct"), ""},
           Case{"ten hops", ten, ""},
           Case{"eleven hops", eleven, "too many redirects (more than 10)"},
       }) {
    SCOPED_TRACE(c.name);
    server_->control({{"manifestRedirect", c.redirect}});
    auto result = check(updater());
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error();
      ASSERT_TRUE(result.value().release);
      EXPECT_EQ(result.value().release->version, "0.3.0");
    } else {
      ASSERT_FALSE(result);
      EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
    }
  }
  // The refused server's log stays empty across every case, so each hop to it was refused before
  // any request was sent.
  EXPECT_EQ(refused_->log(), std::vector<std::string>{});

  // And the package's own redirects.
  server_->control({{"manifestRedirect", nullptr}});
  // The package URL now passes through the refused server. check still finds the release from the
  // manifest, and download must refuse that same hop.
  offer("0.3.0", "package", "version:0.3.0", via(server_->url(), via(refused_->url(), server_->url() + "/pkg/pkg")));
  auto found = check(updater());
  ASSERT_TRUE(found && found.value().release);
  auto bytes = updater().download(*found.value().release, {});
  ASSERT_FALSE(bytes);
  EXPECT_NE(bytes.error().find(refusal), std::string::npos) << bytes.error();
  EXPECT_EQ(refused_->log(), std::vector<std::string>{});
}

TEST_F(UpdaterAgainstServer, ADownloadBelowTheProgressFloorEnds) {
  // 40 bytes at 4 a second stays far from the idle limit, and far below 16 bytes a second.
  offer("0.3.0", std::string(40, 'p'), "version:0.3.0");
  auto slow = updater([](UpdaterSettings& s) {
    // The floor is checked per window: at 16 bytes a second, a 1.5 s window needs 24 bytes.
    s.package_min_rate = 16;
    s.package_rate_window = std::chrono::milliseconds(1500);
  });
  auto found = check(slow);
  ASSERT_TRUE(found && found.value().release);
  // The pacing is set only after check has found the release, so only the download runs under it.
  server_->control({{"chunks", 40}, {"pause", 250}});
  auto bytes = slow.download(*found.value().release, {});
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().rfind("the download is too slow: ", 0), 0u) << bytes.error();
  EXPECT_NE(bytes.error().find(" bytes in 1.5 s, less than 16 bytes a second"), std::string::npos) << bytes.error();

  // A package at a pace well above the floor (about 100 bytes a second) arrives whole, over
  // several windows.
  offer("0.3.0", std::string(400, 'p'), "version:0.3.0");
  // 400 bytes in 8 chunks is 50 bytes every 500 ms. Each 1.5 s window then sees about 150 bytes,
  // far above its 24-byte floor.
  server_->control({{"chunks", 8}, {"pause", 500}});
  auto again = check(slow);
  ASSERT_TRUE(again && again.value().release);
  auto whole = slow.download(*again.value().release, {});
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole.value(), std::string(400, 'p'));
}

// download also checks the signature's trusted comment against the offered 0.3.0. A comment with
// no version, or with another version, is refused.
TEST_F(UpdaterAgainstServer, OnlyAPackageSignedAsTheOfferedVersionComesBack) {
  struct Case {
    const char* comment;
    bool accepted;
  };
  for (const Case& c : {
           Case{"timestamp:1765000000 file:vantor-0.3.0.AppImage version:0.3.0", true},
           Case{"timestamp:1765000000 file:vantor-0.1.0.AppImage", false},
           Case{"timestamp:1765000000 file:vantor-0.1.0.AppImage version:0.1.0", false},
       }) {
    SCOPED_TRACE(c.comment);
    offer("0.3.0", "package", c.comment);
    auto found = check(updater());
    ASSERT_TRUE(found && found.value().release);
    auto bytes = updater().download(*found.value().release, {});
    // ok() alone decides the outcome; the error text is read only when there is one.
    EXPECT_EQ(bytes.ok(), c.accepted) << (bytes ? "" : bytes.error());
    if (!c.accepted) {
      EXPECT_EQ(bytes.error().rfind("the signature names ", 0), 0u) << bytes.error();
    }
  }
}

}  // namespace
}  // namespace vantor_desktop::platform
