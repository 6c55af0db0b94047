// Child web views: each with its own user-content manager (so a script message always names
// its web view), an initialisation script in the top frame at document start, explicit
// navigation and new-window decisions, and logical bounds inside its window's overlay.

#include <algorithm>
#include <cstdio>
#include <future>
#include <utility>

#include "platform/core/app.h"
#include "platform/core/gtk_internal.h"
#include "platform/window/window_internal.h"
#include "platform/net/url.h"
#include "platform/web/context_menu.h"
#include "platform/web/local_pages.h"
#include "platform/web/site_warmup_hook.h"
#include "platform/window/window.h"

namespace vantor_desktop::platform {

using detail::WebViewImpl;
using detail::WindowImpl;

namespace {

Error gone() { return make_error("the web view no longer exists"); }

template <class F>
auto on_view(const std::shared_ptr<WebViewImpl>& impl, F fn) -> Result<std::invoke_result_t<F, WebKitWebView*>> {
  using R = std::invoke_result_t<F, WebKitWebView*>;
  if (!impl) return gone();
  auto window = impl->window.lock();
  if (!window) return gone();
  return window->app->run_on_ui([&]() -> Result<R> {
    if (!impl->view) return gone();
    return fn(impl->view);
  });
}

template <class F>
Status do_on_view(const std::shared_ptr<WebViewImpl>& impl, F fn) {
  return on_view(impl, [&](WebKitWebView* v) {
    fn(v);
    return Ok{};
  });
}

// A header of the request as the engine will send it; empty when it has none.
std::string request_header(WebKitURIRequest* request, const char* name) {
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}

NavigationRequest navigation_request(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  NavigationRequest r{uri ? uri : "", webkit_navigation_action_is_user_gesture(action) != FALSE};
  r.redirect = webkit_navigation_action_is_redirect(action) != FALSE;
  return r;
}

// Who asked for the action: its request's Referer names the document that did.
Asker asker_of_action(const WebViewImpl* impl, WebKitNavigationAction* action) {
  return asker_of(request_header(webkit_navigation_action_get_request(action), "Referer"), impl->committed_url);
}

// The engine names no frame for a new window either: a link with the target "_blank", a form
// and a script's window.open reach the view alike, from the page or from any frame of it.
NavigationRequest new_window_request(WebViewImpl* impl, WebKitNavigationAction* action) {
  NavigationRequest r = navigation_request(action);
  r.asked_by_page = impl->navigation.page_asked(r.url, asker_of_action(impl, action), NavigationTracker::Clock::now());
  return r;
}

bool is_local_url(std::string_view url) { return url.rfind(std::string(kLocalScheme) + ":", 0) == 0; }

// Whether a main-frame load of the address gets a response decision. Addresses of documents
// that the engine makes itself (about:blank, about:srcdoc, and data: and blob: ones, which a
// response decision may or may not precede) are treated as having none.
bool has_response(std::string_view url) {
  for (std::string_view scheme : {"about:", "data:", "blob:"})
    if (url.size() >= scheme.size() && g_ascii_strncasecmp(url.data(), scheme.data(), scheme.size()) == 0) return false;
  return true;
}

// Long addresses are cut in the lines on standard error: a page chooses them.
std::string shown(const std::string& url) { return url.size() > 200 ? url.substr(0, 200) + "…" : url; }

// Local pages run without GPU compositing; remote pages get it when the view allows it. A
// change of the policy reaches the page that the view shows at that moment, and also a page
// being set up in a new web process, so the two directions are taken at different times:
// - Off before the view's own load of a local page starts (judged at its decision): its web
//   process sets it up without compositing. An undecided navigation (perhaps a frame's)
//   changes nothing before its commit.
// - On only once a remote page has committed. Switched on at the decision, it would reach the
//   local page still shown during the process swap, and the compositor that page sets up then
//   stays in the local pages' shared process for good (about 25 MB here).
WebKitHardwareAccelerationPolicy acceleration_for(const WebViewImpl* impl, const std::string& url) {
  const bool local = is_local_url(url) || url.rfind("about:", 0) == 0;
  return impl->hardware_acceleration && !local ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                               : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

void set_acceleration(WebViewImpl* impl, WebKitHardwareAccelerationPolicy policy) {
  WebKitSettings* settings = webkit_web_view_get_settings(impl->view);
  if (webkit_settings_get_hardware_acceleration_policy(settings) != policy)
    webkit_settings_set_hardware_acceleration_policy(settings, policy);
}

void acceleration_before_load(WebViewImpl* impl, const std::string& url) {
  if (acceleration_for(impl, url) == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER)
    set_acceleration(impl, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

void acceleration_at_commit(WebViewImpl* impl, const char* uri) {
  if (uri) set_acceleration(impl, acceleration_for(impl, uri));
}

// A load that the client starts itself is the view's own: no page reports it, but its
// redirects (a Code link whose server sends a person who is not signed in to the sign-in
// path) are judged as the view's own at their decisions.
void client_load(WebViewImpl* impl, const std::string& url) {
  if (!impl->on_frame_navigation) return;
  auto parsed = parse_url(url);
  impl->navigation.client_load(parsed ? parsed->text : url, NavigationTracker::Clock::now());
}

// The engine asks about a frame's navigation as it asks about the view's own, without saying
// which it is. The view's own are known at their decisions when the top document reported
// them, or when they are redirects of the main frame's own load (the tracker): those are
// judged there by the navigation hook, before anything is requested. The rest go ahead
// undecided, as far as the hook lets them (never into the other view or the sign-in path),
// and are judged once their response shows whose they are: a frame's under the frame rule, the
// view's own by the hook. So a frame never starts a hand-off.
// Where the decision already names the document that holds a frame, the frame rule judges it
// there, before anything is requested: a frame's redirect (whose Sec-Fetch-Site tells whether
// its whole chain stayed on one site), and a navigation that a document elsewhere asked for.
// A move through the history is left to its response.
bool decide_navigation(WebViewImpl* impl, WebKitNavigationAction* action) {
  using Whose = NavigationTracker::Whose;
  NavigationRequest request = navigation_request(action);
  WebKitURIRequest* uri_request = webkit_navigation_action_get_request(action);
  const std::string referer = request_header(uri_request, "Referer");
  WebKitWebResource* resource = webkit_web_view_get_main_resource(impl->view);
  const char* from = resource ? webkit_web_resource_get_uri(resource) : nullptr;
  const auto now = NavigationTracker::Clock::now();
  const Whose whose = impl->navigation.decision(request.url, request.redirect, request.user_gesture,
                                                from ? from : "", now, asker_of(referer, impl->committed_url));
  const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
  const bool history = type == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD || type == WEBKIT_NAVIGATION_TYPE_RELOAD;
  request.undecided = whose == Whose::Undecided || whose == Whose::MainRedirect;
  if (!impl->on_navigation(request)) return false;
  // A redirect of a main-frame load that was not the view's own is judged like a frame's:
  // nothing of this machine is asked for by a chain that passed through another site.
  const bool judged_before = whose == Whose::Undecided || (whose == Whose::MainRedirect && request.redirect);
  if (judged_before && !history && (request.redirect || !referer.empty())) {
    NavigationRequest frame{request.url};
    frame.before_request = true;
    frame.document_url = request.redirect ? redirect_holder(referer, request_header(uri_request, "Sec-Fetch-Site"), request.url)
                                          : referer;
    if (!impl->on_frame_navigation(frame)) return false;
  }
  impl->navigation.let_through(request.url, whose, request.user_gesture, now, history);
  if (!request.undecided) acceleration_before_load(impl, request.url);
  return true;
}

// Whether the view's back-forward list holds the address as one of its top document's.
bool in_session_history(WebKitWebView* view, const char* uri) {
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view);
  auto holds = [uri](WebKitBackForwardListItem* item) {
    return item && (g_strcmp0(webkit_back_forward_list_item_get_uri(item), uri) == 0 ||
                    g_strcmp0(webkit_back_forward_list_item_get_original_uri(item), uri) == 0);
  };
  if (holds(webkit_back_forward_list_get_current_item(list))) return true;
  bool found = false;
  for (GList* items : {webkit_back_forward_list_get_back_list(list), webkit_back_forward_list_get_forward_list(list)}) {
    for (GList* i = items; i && !found; i = i->next) found = holds(static_cast<WebKitBackForwardListItem*>(i->data));
    g_list_free(items);
  }
  return found;
}

// The view's own navigation, judged at its response or failure.
NavigationRequest judged_late(WebViewImpl* impl, const char* uri) {
  NavigationRequest request{uri, impl->navigation.main_gesture(uri)};
  request.judged_late = true;
  request.unasked = !impl->navigation.main_asked(uri, in_session_history(impl->view, uri));
  return request;
}

// Judges a response once the engine has said whose it is: a frame's under the frame rule, the
// view's own by the navigation hook (a navigation judged at its decision stays in the view, so
// judging it again changes nothing).
// A frame is judged inside the document that holds it, which its request names (the view's
// page only for the page's own frames): a third-party frame that frames an address of this
// machine is judged as a document from elsewhere, wherever it stands itself.
bool response_allowed(WebViewImpl* impl, WebKitURIRequest* request, const char* uri, bool main_frame) {
  if (!impl->on_frame_navigation || !impl->on_navigation) return true;
  if (!main_frame) {
    NavigationRequest frame{uri};
    frame.document_url =
        frame_holder(request_header(request, "Referer"), request_header(request, "Sec-Fetch-Site"), uri);
    return impl->on_frame_navigation(frame);
  }
  return impl->on_navigation(judged_late(impl, uri));
}

// A main-frame load that committed without a response to judge (about:blank, about:srcdoc), that
// no report of the view's own named and that the client did not start: a frame moved the top
// document there (a move through the history included, which a frame can make too). It does
// not stand: the view loads its last page again at once.
bool blanked_by_a_frame(WebViewImpl* impl, const char* uri) {
  return impl->on_frame_navigation && uri && !impl->main_response && !has_response(uri) &&
         !impl->navigation.main_asked(uri, false);
}

void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* impl = static_cast<WebViewImpl*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    impl->navigation.main_load_started();
    impl->main_response = false;
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  const bool blanked = blanked_by_a_frame(impl, uri);
  impl->navigation.main_load_ended();
  // The document's start comes after this (its script runs once the commit has been told),
  // unless it comes back from the back-forward cache, which starts nothing.
  impl->navigation.main_committed();
  const std::string last = std::exchange(impl->committed_url, uri ? uri : "");
  acceleration_at_commit(impl, uri);
  if (!blanked) return;
  std::fprintf(stderr, "refused a page without a response that the view's page did not ask for itself: %s; back to %s\n",
               shown(uri).c_str(), shown(last).c_str());
  if (last.empty() || !has_response(last)) return;
  acceleration_before_load(impl, last);
  client_load(impl, last);
  webkit_web_view_load_uri(view, last.c_str());
}

// The main frame's redirects change the view's address just before their decisions.
void address_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  const char* uri = webkit_web_view_get_uri(view);
  static_cast<WebViewImpl*>(data)->navigation.address_changed(uri ? uri : "");
}

// The view's own navigation failed: judged now, so that an address the view hands off reaches
// its place also when the client cannot load it. A load that was cancelled (by a newer one),
// or that the policy itself stopped, is not judged (again).
gboolean load_failed(WebKitWebView*, WebKitLoadEvent, char* failing_uri, GError* error, gpointer data) {
  auto* impl = static_cast<WebViewImpl*>(data);
  const bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
  const bool judge = failing_uri && impl->on_navigation && impl->on_frame_navigation && error &&
                     error->domain != WEBKIT_POLICY_ERROR && !cancelled;
  const bool stay = judge && !impl->on_navigation(judged_late(impl, failing_uri));
  impl->navigation.main_load_ended();
  // A load that failed leaves the page shown as it was, compositing included. One cancelled
  // by a newer load leaves the policy to that load.
  if (!cancelled && !impl->committed_url.empty()) acceleration_at_commit(impl, impl->committed_url.c_str());
  if (stay) return TRUE;
  const bool failed = failing_uri && error && error->domain != WEBKIT_POLICY_ERROR && !cancelled;
  return failed && impl->on_load_failed && impl->on_load_failed(failing_uri);
}

// No password dialog ever stands over a page: the client uses no HTTP authentication, so every
// challenge goes on without credentials and the server's own answer shows. Only the person's
// proxy keeps the engine's dialog, since a proxy that needs a password must keep working.
gboolean authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
  if (webkit_authentication_request_is_for_proxy(request)) return FALSE;
  const char* host = webkit_authentication_request_get_host(request);
  std::string shown = host ? std::string(host).substr(0, 200) : std::string();
  std::fprintf(stderr, "refused a password request from %s\n", shown.c_str());
  webkit_authentication_request_authenticate(request, nullptr);
  return TRUE;
}

bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  char* disposition = nullptr;
  bool attachment = headers && soup_message_headers_get_content_disposition(headers, &disposition, nullptr) &&
                    disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  return attachment;
}

void decide_navigation_action(WebViewImpl* impl, WebKitWebView* view, WebKitPolicyDecision* decision) {
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  bool allow = true;
  if (impl->on_navigation && impl->on_frame_navigation) {
    allow = decide_navigation(impl, action);
  } else if (impl->on_navigation) {
    NavigationRequest request = navigation_request(action);
    allow = impl->on_navigation(request);
    if (allow && impl->view) acceleration_before_load(impl, request.url);
  }
  allow ? webkit_policy_decision_use(decision) : webkit_policy_decision_ignore(decision);
  if (allow) detail::site_warmup_navigation(view, action);
}

// Every decision is taken explicitly: one left unmade counts as "use".
gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) {
  auto* impl = static_cast<WebViewImpl*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      // The content rules stand before anything but a local page loads: until they are in
      // place, the decision waits for them.
      auto window = impl->window.lock();
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
      if (impl->on_frame_navigation && window && detail::content_rules_pending(*window->app) &&
          !(uri && is_local_url(uri))) {
        g_object_ref(decision);
        detail::after_content_rules(*window->app, [self = impl->self, decision] {
          auto held = self.lock();
          if (held && held->view) decide_navigation_action(held.get(), held->view, decision);
          else webkit_policy_decision_ignore(decision);
          g_object_unref(decision);
        });
        return TRUE;
      }
      decide_navigation_action(impl, view, decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      // The shell never lets the engine open windows of its own.
      if (impl->on_new_window) impl->on_new_window(new_window_request(impl, action));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
      const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
      const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response_decision);
      if (main_frame) impl->main_response = true;
      // A local page is only ever a web view's own page, never a frame of another page: its
      // bridge and its look are the shell's. The engine does not apply the pages'
      // frame-ancestors directive to this scheme, so the frame's load is refused here.
      if (!main_frame && uri && is_local_url(uri)) {
        std::fprintf(stderr, "refused a local page in a frame: %s\n", uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      if (uri && !response_allowed(impl, webkit_response_policy_decision_get_request(response_decision), uri,
                                   main_frame)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      // A page the engine cannot show, or one the server sends as an attachment, is a
      // download (which the download handler lets through only after a click).
      if (main_frame && (!webkit_response_policy_decision_is_mime_type_supported(response_decision) ||
                         is_attachment(response)))
        webkit_policy_decision_download(decision);
      else
        webkit_policy_decision_use(decision);
      return TRUE;
    }
    default:
      webkit_policy_decision_use(decision);
      return TRUE;
  }
}

// window.open() arrives here rather than as a NEW_WINDOW_ACTION decision. No view is returned,
// so nothing opens inside the engine.
GtkWidget* create_view(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* impl = static_cast<WebViewImpl*>(data);
  if (impl->on_new_window) impl->on_new_window(new_window_request(impl, action));
  return nullptr;
}

std::string absolute_url(const std::string& url) {
  if (!url.empty() && url.front() == '/') return std::string(kLocalOrigin) + url;
  return url;
}

}  // namespace

Result<WebViewHandle> WindowHandle::add_webview(const WebViewBuilder& b, Bounds bounds) const {
  if (!impl_) return gone();
  App& app = *impl_->app;
  return app.run_on_ui([&]() -> Result<WebViewHandle> {
    if (!impl_->window) return gone();
    if (app.get_webview(b.label)) return make_error("a web view labelled " + b.label + " already exists");
    const std::string first_url = absolute_url(b.url);
    const bool local_first = is_local_url(first_url);
    // A related view starts in its relative's process, which must then hold local pages only.
    WebKitWebView* related = nullptr;
    if (!b.related_view.empty() && local_first) {
      auto other = app.get_webview(b.related_view);
      WebKitWebView* other_view = other ? other->impl()->view : nullptr;
      const char* other_url = other_view ? webkit_web_view_get_uri(other_view) : nullptr;
      if (other_url && is_local_url(other_url)) related = other_view;
    }
    auto view = std::make_shared<WebViewImpl>();
    view->self = view;
    view->label = b.label;
    view->window_label = impl_->label;
    view->window = impl_;
    view->bounds = bounds;
    view->on_navigation = b.on_navigation;
    view->on_frame_navigation = b.on_frame_navigation;
    view->on_new_window = b.on_new_window;
    view->on_load_failed = b.on_load_failed;

    view->content_manager = webkit_user_content_manager_new();
    // The IPC bridge's script comes first, so that it runs before any other script, ours too.
    if (b.ipc_bridge) detail::attach_ipc_bridge(app, view);
    WebKitSettings* settings = webkit_settings_new();
    if (b.on_frame_navigation) {
      detail::attach_navigation_reports(view, settings);
      detail::content_rules_for_view(app, view);
    }
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // WebKit's default: a script may open a window only from the person's click or key press,
    // so a page cannot hand anything to the desktop by itself through window.open().
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    view->hardware_acceleration = b.hardware_acceleration;
    webkit_settings_set_hardware_acceleration_policy(settings, b.hardware_acceleration && !local_first
                                                                   ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                   : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    auto* widget = related ? static_cast<WebKitWebView*>(g_object_new(
                                 WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                 view->content_manager, "settings", settings, nullptr))
                           : static_cast<WebKitWebView*>(g_object_new(
                                 WEBKIT_TYPE_WEB_VIEW, "web-context", app.internals().web_context,
                                 "user-content-manager", view->content_manager, "settings", settings, nullptr));
    g_object_unref(settings);
    if (!widget) return make_error("could not create the web view " + b.label);
    view->view = widget;

    if (!b.initialization_script.empty()) {
      WebKitUserScript* script =
          webkit_user_script_new(b.initialization_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(view->content_manager, script);
      webkit_user_script_unref(script);
    }
    if (b.background_color) {
      GdkRGBA rgba{b.background_color->r / 255.0, b.background_color->g / 255.0, b.background_color->b / 255.0,
                   b.background_color->a / 255.0};
      webkit_web_view_set_background_color(widget, &rgba);
    }
    WebViewImpl* raw = view.get();
    // Connected first, so that it sees every navigation before the policy decides it.
    detail::watch_view_for_downloads(*raw);
    g_signal_connect(widget, "decide-policy", G_CALLBACK(decide_policy), raw);
    g_signal_connect(widget, "create", G_CALLBACK(create_view), raw);
    g_signal_connect(widget, "load-failed", G_CALLBACK(load_failed), raw);
    g_signal_connect(widget, "load-changed", G_CALLBACK(load_changed), raw);
    g_signal_connect(widget, "notify::uri", G_CALLBACK(address_changed), raw);
    g_signal_connect(widget, "authenticate", G_CALLBACK(authenticate), nullptr);
    detail::attach_context_menu(widget, b.context_menu);
    detail::watch_web_process(view);

    {
      std::lock_guard lock(app.internals().registry_mutex);
      impl_->webviews.push_back(view);
    }
    gtk_overlay_add_overlay(impl_->overlay, GTK_WIDGET(widget));
    detail::frame_view_added(*impl_, GTK_WIDGET(widget));
    gtk_widget_show(GTK_WIDGET(widget));
    client_load(raw, first_url);
    webkit_web_view_load_uri(widget, first_url.c_str());
    return WebViewHandle(view);
  });
}

const std::string& WebViewHandle::label() const {
  static const std::string none;
  return impl_ ? impl_->label : none;
}

const std::string& WebViewHandle::window_label() const {
  static const std::string none;
  return impl_ ? impl_->window_label : none;
}

std::optional<WindowHandle> WebViewHandle::window() const {
  if (!impl_) return std::nullopt;
  auto w = impl_->window.lock();
  if (!w) return std::nullopt;
  return WindowHandle(w);
}

bool WebViewHandle::alive() const {
  return on_view(impl_, [](WebKitWebView*) { return true; }).ok();
}

Status WebViewHandle::set_bounds(Bounds bounds) const {
  return do_on_view(impl_, [&](WebKitWebView* v) {
    impl_->bounds = bounds;
    if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(v))) gtk_widget_queue_resize(parent);
  });
}

Result<Bounds> WebViewHandle::bounds() const {
  return on_view(impl_, [&](WebKitWebView*) { return impl_->bounds; });
}

Status WebViewHandle::show() const { return do_on_view(impl_, [](WebKitWebView* v) { gtk_widget_show(GTK_WIDGET(v)); }); }
Status WebViewHandle::hide() const { return do_on_view(impl_, [](WebKitWebView* v) { gtk_widget_hide(GTK_WIDGET(v)); }); }
Result<bool> WebViewHandle::is_visible() const {
  return on_view(impl_, [](WebKitWebView* v) { return gtk_widget_get_visible(GTK_WIDGET(v)) != FALSE; });
}
Status WebViewHandle::set_focus() const {
  return do_on_view(impl_, [](WebKitWebView* v) { gtk_widget_grab_focus(GTK_WIDGET(v)); });
}
Status WebViewHandle::set_zoom(double factor) const {
  return do_on_view(impl_, [factor](WebKitWebView* v) { webkit_web_view_set_zoom_level(v, factor); });
}
Result<double> WebViewHandle::zoom() const {
  return on_view(impl_, [](WebKitWebView* v) { return webkit_web_view_get_zoom_level(v); });
}
Status WebViewHandle::set_background_color(Rgba c) const {
  return do_on_view(impl_, [c](WebKitWebView* v) {
    GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(v, &rgba);
  });
}
Status WebViewHandle::evaluate(const std::string& script) const {
  return do_on_view(impl_, [&](WebKitWebView* v) {
    webkit_web_view_evaluate_javascript(v, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}
Result<std::string> WebViewHandle::evaluate_for_result(const std::string& script) const {
  if (!impl_) return gone();
  auto window = impl_->window.lock();
  if (!window) return gone();
  if (window->app->on_ui_thread()) return make_error("evaluate_for_result would block the UI thread");
  auto promise = std::make_shared<std::promise<Result<std::string>>>();
  auto future = promise->get_future();
  window->app->post_to_ui([impl = impl_, script, promise] {
    if (!impl->view) return promise->set_value(gone());
    webkit_web_view_evaluate_javascript(
        impl->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<std::promise<Result<std::string>>>> p(
              static_cast<std::shared_ptr<std::promise<Result<std::string>>>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!value) {
            std::string message = error ? error->message : "evaluation failed";
            if (error) g_error_free(error);
            (*p)->set_value(make_error(message));
            return;
          }
          std::string text = "undefined";
          if (!jsc_value_is_undefined(value)) {
            char* json = jsc_value_to_json(value, 0);
            if (json) text = json;
            g_free(json);
          }
          g_object_unref(value);
          (*p)->set_value(text);
        },
        new std::shared_ptr<std::promise<Result<std::string>>>(promise));
  });
  return future.get();
}

Result<std::string> WebViewHandle::url() const {
  auto r = on_view(impl_, [](WebKitWebView* v) -> Result<std::string> {
    const char* uri = webkit_web_view_get_uri(v);
    if (!uri) return make_error("the web view has no URL yet");
    return std::string(uri);
  });
  if (!r) return make_error(r.error());
  return r.value();
}
Status WebViewHandle::navigate(const std::string& url) const {
  return do_on_view(impl_, [&](WebKitWebView* v) {
    const std::string target = absolute_url(url);
    acceleration_before_load(impl_.get(), target);
    client_load(impl_.get(), target);
    webkit_web_view_load_uri(v, target.c_str());
  });
}

}  // namespace vantor_desktop::platform
