#include "platform/web/downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <system_error>

#include "platform/core/gtk_internal.h"
#include "platform/window/window_internal.h"
#include "platform/desktop/notifications.h"
#include "platform/core/text.h"

namespace vantor_desktop::platform {

namespace {

constexpr size_t kNameMax = 255;  // bytes in one file name on the usual file systems

// Cuts a UTF-8 text to at most `max` bytes without splitting a character.
std::string cut_utf8(std::string_view text, size_t max) {
  if (text.size() <= max) return std::string(text);
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

// Where the extension starts ("." included), or npos; a dot that starts the name is none.
size_t extension_at(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  std::string text = utf8_lossy(suggested);
  size_t slash = text.find_last_of("/\\");
  if (slash != std::string::npos) text.erase(0, slash + 1);
  std::string clean;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) continue;
    // The bidirectional controls U+202A..U+202E and U+2066..U+2069 can make "txt.exe" read as
    // "exe.txt"; they have no place in a file name.
    if (c == 0xE2 && i + 2 < text.size()) {
      unsigned char b = static_cast<unsigned char>(text[i + 1]), d = static_cast<unsigned char>(text[i + 2]);
      if ((b == 0x80 && d >= 0xAA && d <= 0xAE) || (b == 0x81 && d >= 0xA6 && d <= 0xA9)) {
        i += 2;
        continue;
      }
    }
    clean += static_cast<char>(c);
  }
  // No hidden files, and no names that are only dots or spaces.
  size_t start = clean.find_first_not_of(". ");
  if (start == std::string::npos) return "download";
  size_t end = clean.find_last_not_of(". ");
  clean = clean.substr(start, end - start + 1);
  // A long name is shortened before its extension, so that the file keeps its type.
  size_t ext = extension_at(clean);
  if (ext == std::string::npos || clean.size() - ext > 32) return cut_utf8(clean, kNameMax);
  return cut_utf8(clean.substr(0, ext), kNameMax - (clean.size() - ext)) + clean.substr(ext);
}

std::string numbered_name(std::string_view name, int n) {
  size_t ext = extension_at(name);
  std::string_view stem = ext == std::string_view::npos ? name : name.substr(0, ext);
  std::string_view extension = ext == std::string_view::npos ? std::string_view{} : name.substr(ext);
  const std::string suffix = " (" + std::to_string(n) + ")";
  if (extension.size() > 32) {  // as in safe_download_name: no extension to keep
    stem = name;
    extension = {};
  }
  return cut_utf8(stem, kNameMax - suffix.size() - extension.size()) + suffix + std::string(extension);
}

std::optional<std::filesystem::path> reserve_download_file(const std::filesystem::path& folder,
                                                           std::string_view name) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  for (int n = 0; n < 10000; ++n) {
    std::filesystem::path path = folder / (n == 0 ? std::string(name) : numbered_name(name, n));
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::filesystem::path download_folder() {
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (xdg && *xdg) return xdg;
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

namespace {

using Clock = std::chrono::steady_clock;
// How long a click on a link may take to turn into a download (the server's answer included).
constexpr auto kGestureLifetime = std::chrono::seconds(10);

// What one download that was let through needs until it ends.
struct Transfer {
  App* app = nullptr;
  std::string path;
  bool failed = false;
};

void notify(App& app, const std::string& title, const std::string& path) {
  if (auto* notifications = app.service<Notifications>())
    notifications->show({title, std::filesystem::path(path).filename().string(), std::nullopt});
}

gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* transfer = static_cast<Transfer*>(data);
  auto path = reserve_download_file(download_folder(), safe_download_name(suggested ? suggested : ""));
  if (!path) {
    std::fprintf(stderr, "download cancelled: no file can be made in %s\n", download_folder().c_str());
    webkit_download_cancel(download);
    return TRUE;
  }
  transfer->path = path->string();
  // The file is the empty one made just now for this download, never anybody else's.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, transfer->path.c_str());
  return TRUE;
}

void failed(WebKitDownload*, GError* error, gpointer data) {
  auto* transfer = static_cast<Transfer*>(data);
  transfer->failed = true;
  if (transfer->path.empty()) return;
  // Nothing half-written is left behind.
  std::error_code ignored;
  std::filesystem::remove(transfer->path, ignored);
  if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    notify(*transfer->app, "Download failed", transfer->path);
}

void finished(WebKitDownload*, gpointer data) {
  auto* transfer = static_cast<Transfer*>(data);
  if (transfer->failed || transfer->path.empty()) return;
  struct stat st {};
  if (stat(transfer->path.c_str(), &st) == 0 && (st.st_mode & 0111))
    chmod(transfer->path.c_str(), st.st_mode & ~static_cast<mode_t>(0111) & 07777);
  notify(*transfer->app, "Download finished", transfer->path);
}

std::shared_ptr<detail::WebViewImpl> find_view(App& app, WebKitWebView* widget) {
  if (!widget) return nullptr;
  std::lock_guard lock(app.internals().registry_mutex);
  for (auto& window : app.internals().windows)
    for (auto& view : window->webviews)
      if (view->view == widget) return view;
  return nullptr;
}

void download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  App& app = *static_cast<App*>(data);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  auto view = find_view(app, webkit_download_get_web_view(download));
  // One download per click, from the view that was clicked, soon after the click.
  const bool clicked = view && view->download_allowed_until > Clock::now();
  if (view) view->download_allowed_until = {};
  if (!clicked) {
    std::fprintf(stderr, "download cancelled: it did not come from a click: %.200s\n", uri ? uri : "");
    webkit_download_cancel(download);
    return;
  }
  auto* transfer = new Transfer{&app, {}, false};
  g_object_set_data_full(G_OBJECT(download), "vantor-transfer", transfer,
                         [](gpointer p) { delete static_cast<Transfer*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), transfer);
  g_signal_connect(download, "failed", G_CALLBACK(failed), transfer);
  g_signal_connect(download, "finished", G_CALLBACK(finished), transfer);
}

// Runs before the view's own policy handler and leaves the decision to it.
gboolean note_navigation(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* view = static_cast<detail::WebViewImpl*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // Only the latest navigation counts: one that no person asked for takes the allowance away.
    view->download_allowed_until =
        action && webkit_navigation_action_is_user_gesture(action) ? Clock::now() + kGestureLifetime : Clock::time_point{};
  }
  return FALSE;
}

// A page that loads in place of the one clicked has no allowance left.
void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<detail::WebViewImpl*>(data)->download_allowed_until = {};
}

}  // namespace

void detail::watch_downloads(App& app, WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(download_started), &app);
}

void detail::watch_view_for_downloads(WebViewImpl& view) {
  g_signal_connect(view.view, "decide-policy", G_CALLBACK(note_navigation), &view);
  g_signal_connect(view.view, "load-changed", G_CALLBACK(load_changed), &view);
}

}  // namespace vantor_desktop::platform
