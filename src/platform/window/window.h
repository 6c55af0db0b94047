// Windows and their child web views, found by label. Handles are cheap to copy and may be
// used from any thread: the shell carries every operation out on the UI thread. An operation
// on a window or web view that no longer exists fails.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/result.h"
#include "platform/core/types.h"

namespace vantor_desktop::platform {

namespace detail {
struct WindowImpl;
struct WebViewImpl;
}  // namespace detail

class WebViewHandle;

struct WindowBuilder {
  std::string label;
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  bool visible = true;
  bool decorations = true;
  bool resizable = true;
};

enum class WindowEventKind { Resized, ScaleFactorChanged, CloseRequested, ThemeChanged, Moved, Focused, Destroyed };

class WindowEvent {
 public:
  WindowEventKind kind;
  // Resized: the new inner size in physical pixels. Focused: whether focus came or went.
  PhysicalSize size{};
  bool focused = false;
  Theme theme = Theme::Dark;

  // Only meaningful for CloseRequested: keeps the window open.
  void prevent_close() const {
    if (prevented_) *prevented_ = true;
  }

  explicit WindowEvent(WindowEventKind k, bool* prevented = nullptr) : kind(k), prevented_(prevented) {}

 private:
  bool* prevented_;
};

// What a web view is asked to open: the engine's serialisation of the URL, and whether the
// engine counts the request as the person's own doing (a click or a key press, not a script
// acting by itself).
struct NavigationRequest {
  std::string url;
  bool user_gesture = false;
  // Not known to be the view's own: a frame's or the view's, asked before the engine has said
  // which. true lets it go ahead, to be judged as the view's own once its response or its
  // failure shows that it is; false stops it at once, before anything is requested. Such a
  // question never leads to a hand-off.
  bool undecided = false;
  // A redirect of an earlier request (the engine keeps that request's gesture for it).
  bool redirect = false;
  // The view's own, but known as such only from its response or its failure: nothing
  // reported it before it began, so a frame may have started it (a link that targets the top
  // document). Such a navigation starts no sign-in.
  bool judged_late = false;
  // For a judged late navigation: nothing of the view's own asked for it (no report of the
  // page's, no load of the client's, no redirect of either, no move through the history). A
  // frame that moved the top document did.
  bool unasked = false;
  // For a frame: the document that holds it, as far as the engine names it (empty when
  // nothing does).
  std::string document_url{};
  // For a frame: asked at a navigation's decision, before anything is requested, because the
  // decision already names the holder (a redirect, or a request whose Referer names a
  // document). The navigation may also be the main frame's; only the frame rule's stops for
  // this machine's addresses apply then, the rest waits for the response.
  bool before_request = false;
  // For a new window: whether the view's page asked for it itself, rather than a frame: the
  // top document's report names it, or the page holds no frame and the request names the
  // page, or names nobody while the person's click or key press in the top document is under
  // way.
  bool asked_by_page = false;
};
using NavigationHandler = std::function<bool(const NavigationRequest& request)>;
// Whether a frame of the view's page may load the URL.
using FrameHandler = std::function<bool(const NavigationRequest& request)>;
enum class NewWindowResponse { Allow, Deny };
using NewWindowHandler = std::function<NewWindowResponse(const NavigationRequest& request)>;
// The view's own main-frame load of the URL failed before any page came (no network, no
// answer, a dropped connection); not called for a load that a newer one cancelled or that a
// policy decision stopped. true: the view shows no error page of the engine's own (the
// handler has something better to show).
using LoadFailedHandler = std::function<bool(const std::string& url)>;

struct WebViewBuilder {
  std::string label;
  // Either a path on the local pages' host ("/index.html") or an absolute URL.
  std::string url;
  // Run at document start in every top-level document the view loads, never in frames.
  std::string initialization_script;
  // Asked about the view's own navigations (leaving its page), not about its frames'.
  NavigationHandler on_navigation;
  // Asked about its frames' loads; without one, frames are judged as the view's own
  // navigations.
  FrameHandler on_frame_navigation;
  NewWindowHandler on_new_window;
  LoadFailedHandler on_load_failed;
  std::optional<Rgba> background_color;
  // Whether remote pages get GPU compositing. Local pages never do: they need none, and
  // without it a web process costs about half the memory.
  bool hardware_acceleration = true;
  // The label of a web view whose web process this one starts in. Only views on local pages
  // are related: when this view's first page is not a local page, or the other view does not
  // show one, this view starts in a process of its own, so that a local page never starts in
  // a process that renders another site. (The engine moves either view to another process
  // when it navigates to another site.)
  std::string related_view;
  // Whether the page-side IPC object is injected. Every view of the client has it; a view
  // that shows pages which must never reach the host can go without.
  bool ipc_bridge = true;
  // Whether the page gets a context menu: the engine's edit, spelling, copy and media items,
  // never its browser items (history, new windows, downloads, opening links). A view that is
  // chrome, not content, goes without.
  bool context_menu = true;
};

class WindowHandle {
 public:
  WindowHandle() = default;
  explicit WindowHandle(std::shared_ptr<detail::WindowImpl> impl) : impl_(std::move(impl)) {}

  const std::string& label() const;
  bool alive() const;

  Status show() const;
  Status hide() const;
  Status set_focus() const;
  Status minimize() const;
  Status unminimize() const;
  Status maximize() const;
  Status unmaximize() const;
  Status close() const;  // as if the person closed it: a close request first
  Status destroy() const;
  Status set_fullscreen(bool on) const;
  Result<bool> is_fullscreen() const;
  Result<bool> is_maximized() const;
  Result<bool> is_minimized() const;
  Result<bool> is_visible() const;
  Result<bool> is_focused() const;
  Result<double> scale_factor() const;
  Result<PhysicalSize> inner_size() const;
  Result<Theme> theme() const;
  Result<std::string> title() const;
  Result<bool> is_decorated() const;
  // A window move driven by the pointer, as a press on a native title bar gives: while the
  // primary button that pressed the window is still held, the move begins once the pointer
  // passes the drag threshold; after the release it does nothing.
  Status start_dragging() const;

  Result<WebViewHandle> add_webview(const WebViewBuilder& builder, Bounds bounds) const;
  std::vector<WebViewHandle> webviews() const;

  // Replaces the window's event handler; it is called on the UI thread.
  void on_event(std::function<void(const WindowEvent&)> handler) const;

  const std::shared_ptr<detail::WindowImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::WindowImpl> impl_;
};

class WebViewHandle {
 public:
  WebViewHandle() = default;
  explicit WebViewHandle(std::shared_ptr<detail::WebViewImpl> impl) : impl_(std::move(impl)) {}

  const std::string& label() const;
  const std::string& window_label() const;
  std::optional<WindowHandle> window() const;
  bool alive() const;

  Status set_bounds(Bounds bounds) const;
  Result<Bounds> bounds() const;
  Status show() const;
  Status hide() const;
  Result<bool> is_visible() const;
  Status set_focus() const;
  Status set_zoom(double factor) const;
  Result<double> zoom() const;
  Status set_background_color(Rgba color) const;
  // Fire and forget: the script's result is never read.
  Status evaluate(const std::string& script) const;
  // Runs the script and waits for its result, as JSON text ("undefined" for no value). For
  // tests and tools; never call it on the UI thread, which must stay free to answer.
  Result<std::string> evaluate_for_result(const std::string& script) const;
  Result<std::string> url() const;
  Status navigate(const std::string& url) const;

  const std::shared_ptr<detail::WebViewImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::WebViewImpl> impl_;
};

}  // namespace vantor_desktop::platform
