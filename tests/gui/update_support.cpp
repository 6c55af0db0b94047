/*
 * Backs the shared helpers of the self-update GUI tests. It makes two minisign key pairs under the
 * test folder and starts a node update server, then points the client at both through environment
 * variables. Over curl it drives that server's control and log paths, and it signs packages into
 * the folder the server serves. It reads GTK message dialogs on the UI thread to report on them,
 * or clicks them through xdotool. start_update_server has to run first, because server_url, the
 * keys and the packages folder that the other calls build on are set up there.
 */
#include "update_support.h"

#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "panel.h"
#include "pointer.h"
#include "platform/core/crypto.h"

namespace vantor_desktop::testing {

namespace {

// Empty until start_update_server fills it in; update_server, the log helpers and manifest_for all
// build their addresses on it.
std::string server_url;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A failed setup step ends the whole process with status 1, since every later test would depend on
// it. Output is discarded, so only the exit status counts.
void must(const std::string& command) {
  if (sh("(" + command + ") </dev/null >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// Returns the command's standard output, or an empty string when popen fails. The exit status is
// not looked at, so a failed curl just reads as empty text.
std::string run_text(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {};
  std::string text;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, p)) text.append(buffer, n);
  pclose(p);
  return text;
}

std::string packages_dir() { return test_tmp() + "/packages"; }
std::string key_dir(bool other) { return test_tmp() + (other ? "/other-key" : "/update-key"); }

// `other` selects the second key, the one the client is never given. -W makes a key without a
// password so signing needs no input, and -f overwrites a key left in the folder.
void make_key(bool other) {
  const std::string dir = key_dir(other);
  must("mkdir -p '" + dir + "' && minisign -G -W -f -p '" + dir + "/key.pub' -s '" + dir + "/key.sec'");
}

// The GTK message dialog with this title that is on screen, on the UI thread.
GtkWidget* find_dialog(const std::string& title) {
  // Unmapped dialogs are skipped, and when several mapped ones share the title the last in the
  // toplevel list wins. This must run on the UI thread.
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_mapped(GTK_WIDGET(l->data))) continue;
    const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
    if (t && title == t) found = GTK_WIDGET(l->data);
  }
  g_list_free(all);
  return found;
}

// Keeps only the GtkButton children, in the container's child order, which the callers report as
// screen order.
std::vector<GtkWidget*> dialog_buttons(GtkWidget* dialog) {
  std::vector<GtkWidget*> out;
  // The message dialog keeps its buttons in the action area; GTK 3 still fills it.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* area = gtk_dialog_get_action_area(GTK_DIALOG(dialog));
  G_GNUC_END_IGNORE_DEPRECATIONS
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* l = children; l; l = l->next)
    if (GTK_IS_BUTTON(l->data)) out.push_back(GTK_WIDGET(l->data));
  g_list_free(children);
  return out;
}

}  // namespace

// Without VANTOR_TEST_TMP every key, package and control file lands directly in /tmp.
std::string test_tmp() {
  const char* tmp = std::getenv("VANTOR_TEST_TMP");
  return tmp ? tmp : "/tmp";
}

void start_update_server() {
  make_key(false);
  make_key(true);
  must("mkdir -p '" + packages_dir() + "'");
  const std::string key_text = read_file(key_dir(false) + "/key.pub");
  // The client is handed the public key as base64 of the whole key.pub text.
  setenv("VANTOR_TEST_UPDATE_PUBKEY", platform::base64_encode(key_text).c_str(), 1);
  std::string port =
      start_helper({"node", std::string(VANTOR_SOURCE_DIR) + "/tests/fixtures/update-server/server.js"});
  // start_helper gives an empty port when the helper did not come up.
  if (port.empty()) {
    std::fprintf(stderr, "the test update server did not start\n");
    std::exit(1);
  }
  server_url = "http://127.0.0.1:" + port;
  setenv("VANTOR_TEST_UPDATE_URL", (server_url + "/download/latest.json").c_str(), 1);
  // The first state push tells the server which folder to serve packages from.
  update_server({{"folder", packages_dir()}});
}

std::string update_server_url() { return server_url; }

// The JSON is written to control.json, overwritten on each call, and posted with --data-binary so
// it arrives unchanged. The reply and curl's status are ignored.
void update_server(const nlohmann::json& state) {
  const std::string file = test_tmp() + "/control.json";
  std::ofstream(file) << state.dump();
  run_text("curl -s --max-time 5 -X POST --data-binary @'" + file + "' '" + server_url + "/__control'");
}

// The paths that the update server at `url` was asked for.
static std::vector<std::string> server_log(const std::string& url) {
  // Parsing with exceptions off turns a failed or non-JSON reply into a discarded value, so the
  // log comes back empty instead of throwing.
  auto doc = nlohmann::json::parse(run_text("curl -s --max-time 5 '" + url + "/__log'"), nullptr, false);
  std::vector<std::string> out;
  if (doc.is_array())
    for (auto& p : doc) out.push_back(p.get<std::string>());
  return out;
}

std::vector<std::string> update_server_log() { return server_log(server_url); }

void reset_update_server_log() { update_server({{"reset", true}}); }

// rfind(prefix, 0) == 0 is a starts-with test whose bool adds 0 or 1. For example, the log
// "/pkg/a", "/pkg/b", "/download/latest.json" with the prefix "/pkg/" counts 2.
size_t requests_for(const std::string& prefix) {
  size_t n = 0;
  for (auto& p : update_server_log()) n += p.rfind(prefix, 0) == 0;
  return n;
}

namespace {
// `comment` becomes minisign's trusted comment, and the signature is written beside the package as
// <name>.minisig. The result is base64 of that signature file's text, the form the manifest
// carries.
std::string sign_package(const std::string& name, const std::string& content, const std::string& comment,
                         bool other_key) {
  const std::string file = packages_dir() + "/" + name;
  std::ofstream(file, std::ios::binary) << content;
  must("minisign -S -s '" + key_dir(other_key) + "/key.sec' -m '" + file + "' -x '" + file + ".minisig' -t '" +
       comment + "'");
  return platform::base64_encode(read_file(file + ".minisig"));
}
// Set by start_refused_server and read by refused_server_log.
std::string refused_url;
}  // namespace

std::string add_package(const std::string& name, const std::string& content, const std::string& version,
                        bool other_key) {
  // The timestamp is the current time in seconds since the Unix epoch.
  return sign_package(name, content,
                      "timestamp:" + std::to_string(::time(nullptr)) + " file:" + name + " version:" + version,
                      other_key);
}

std::string add_package_with_comment(const std::string& name, const std::string& content,
                                     const std::string& trusted_comment) {
  return sign_package(name, content, trusted_comment, false);
}

// Each version gets its own build folder. --root-owner-group makes the archived files owned by
// root, and the function returns the built .deb's bytes.
std::string make_deb(const std::string& version) {
  const std::string root = test_tmp() + "/deb-" + version;
  must("mkdir -p '" + root + "/DEBIAN' && printf 'Package: vantor-desktop\\nVersion: " + version +
       "\\nArchitecture: all\\nMaintainer: Tests <tests@example.invalid>\\nDescription: a test package\\n' > '" +
       root + "/DEBIAN/control' && dpkg-deb --build --root-owner-group '" + root + "' '" + root + ".deb'");
  return read_file(root + ".deb");
}

std::string start_refused_server() {
  std::string port = start_helper({"env", "UPDATE_SERVER_HOST=127.0.0.2", "node",
                                   std::string(VANTOR_SOURCE_DIR) + "/tests/fixtures/update-server/server.js"});
  if (port.empty()) {
    std::fprintf(stderr, "the second test update server did not start\n");
    std::exit(1);
  }
  refused_url = "http://127.0.0.2:" + port;
  return refused_url;
}

std::vector<std::string> refused_server_log() { return server_log(refused_url); }

std::string redirect_via(const std::string& server, const std::string& to) {
  std::string encoded;
  for (unsigned char c : to) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  return server + "/redirect?to=" + encoded;
}

nlohmann::json manifest_for(const std::string& version, const std::string& name, const std::string& signature,
                            std::optional<std::string> notes) {
  // All three package kinds share this one entry, so whichever kind the client picks, it downloads
  // the same file.
  nlohmann::json entry = {{"url", server_url + "/pkg/" + name}, {"signature", signature}};
  nlohmann::json doc = {{"version", version},
                        {"published", "2026-12-01T00:00:00Z"},
                        {"packages", {{"x86_64-deb", entry}, {"x86_64-rpm", entry}, {"x86_64-appimage", entry}}}};
  // Without notes the key is left out of the manifest altogether.
  if (notes) doc["notes"] = *notes;
  return doc;
}

// Polls every 50 ms. On the UI thread it copies the dialog's title, secondary text, warning type,
// button labels, default button, and whether its parent window is titled "Vantor". Once GTK shows
// the dialog, the window manager must also list a window with that title, or the result is still
// nullopt.
std::optional<SeenDialog> wait_dialog(const std::string& title, std::chrono::milliseconds timeout) {
  std::optional<SeenDialog> seen;
  wait_until(
      [&] {
        seen = app().run_on_ui([&]() -> std::optional<SeenDialog> {
          GtkWidget* dialog = find_dialog(title);
          if (!dialog) return std::nullopt;
          SeenDialog d;
          d.title = gtk_window_get_title(GTK_WINDOW(dialog));
          gchar* text = nullptr;
          GtkMessageType type;
          // g_object_get hands back its own copy of the string, which is freed once it has been
          // copied.
          g_object_get(dialog, "secondary-text", &text, "message-type", &type, nullptr);
          d.text = text ? text : "";
          g_free(text);
          d.warning = type == GTK_MESSAGE_WARNING;
          for (GtkWidget* b : dialog_buttons(dialog)) {
            d.buttons.push_back(gtk_button_get_label(GTK_BUTTON(b)));
            if (gtk_widget_has_default(b)) d.default_button = d.buttons.back();
          }
          GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
          d.transient_for_main = parent && gtk_window_get_title(parent) &&
                                 std::string(gtk_window_get_title(parent)) == "Vantor";
          return d;
        });
        return seen.has_value();
      },
      timeout, 50ms);
  if (!seen) return seen;
  // And the window manager shows it under that title.
  if (x_window(title).empty()) return std::nullopt;
  return seen;
}

bool any_dialog_open() {
  // Counts any mapped message dialog, whatever its title.
  return app().run_on_ui([] {
    bool open = false;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
      open |= GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data));
    g_list_free(all);
    return open;
  });
}

void press_button(const std::string& title, const std::string& label) {
  // The window manager has the dialog in its place and focused before its button is looked for.
  ASSERT_TRUE(activate_window(title));
  // Where the button lies on the screen.
  auto where = app().run_on_ui([&]() -> std::optional<std::pair<int, int>> {
    GtkWidget* dialog = find_dialog(title);
    if (!dialog) return std::nullopt;
    for (GtkWidget* b : dialog_buttons(dialog)) {
      if (label != gtk_button_get_label(GTK_BUTTON(b))) continue;
      GtkAllocation a;
      gtk_widget_get_allocation(b, &a);
      // The button's centre is converted into dialog coordinates, then shifted by the dialog
      // window's screen origin to get the root coordinates xdotool needs.
      int x = 0, y = 0, ox = 0, oy = 0;
      gtk_widget_translate_coordinates(b, dialog, a.width / 2, a.height / 2, &x, &y);
      gdk_window_get_origin(gtk_widget_get_window(dialog), &ox, &oy);
      return std::make_pair(ox + x, oy + y);
    }
    return std::nullopt;
  });
  ASSERT_TRUE(where) << "no button \"" << label << "\" in \"" << title << "\"";
  // Off the dialog first: a move that needs no movement would wait in vain.
  ASSERT_EQ(sh("xdotool mousemove --sync 1 1 mousemove --sync " + std::to_string(where->first) + " " +
               std::to_string(where->second) + " sleep 0.2 click 1"),
            0);
}

void press_key_in(const std::string& title, const std::string& key) {
  ASSERT_TRUE(activate_window(title));
  // The short sleep gives the focus change time to take effect. --clearmodifiers keeps held
  // modifier keys out of the press.
  ASSERT_EQ(sh("xdotool sleep 0.2 key --clearmodifiers " + key), 0);
}

bool wait_dialog_gone(const std::string& title, std::chrono::milliseconds timeout) {
  // find_dialog only sees mapped dialogs, so a hidden dialog already counts as gone.
  return wait_until([&] { return !app().run_on_ui([&] { return find_dialog(title) != nullptr; }); }, timeout);
}

void screenshot(const std::string& name) {
  const char* dir = std::getenv("VANTOR_TEST_SHOTS");
  // Screenshots are skipped unless VANTOR_TEST_SHOTS is set and non-empty. ImageMagick's import
  // grabs the root window, and any failure is ignored.
  if (!dir || !*dir) return;
  sh("mkdir -p '" + std::string(dir) + "' && import -window root '" + std::string(dir) + "/" + name + ".png'");
}

std::string tray_check_item_label() {
  auto panel = Panel::find();
  if (!panel) return {};
  auto items = panel->menu();
  // The tray's update item sits right before "Install updates automatically".
  for (size_t i = 1; i < items.size(); ++i)
    if (items[i].label == "Install updates automatically") return items[i - 1].label;
  return {};
}

std::string tray_tooltip() {
  auto panel = Panel::find();
  // Reads the tray's Title property, or an empty string when no panel is found.
  return panel ? panel->property("Title") : std::string();
}

void verify_after_exit(std::function<int(int)> verify) {
  // Flushing before fork keeps buffered output from being written twice, once by each process.
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) std::abort();
  // The child returns and carries on as the client, while the parent waits for it to end.
  if (child == 0) return;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  std::fflush(nullptr);
  // _exit returns verify's result without running the exit handlers and static destructors the
  // parent inherited.
  _exit(verify(status));
}

}  // namespace vantor_desktop::testing
