#include "platform/web/site_warmup.h"

#include <algorithm>
#include <utility>

#include "platform/core/gtk_internal.h"
#include "platform/window/window_internal.h"
#include "platform/web/site_warmup_hook.h"
#include "platform/web/spare_process.h"

namespace vantor_desktop::platform {

namespace {

constexpr const char* kWarmupKey = "vantor-site-warmup";

struct Warmup {
  Warmup(WebKitWebContext* c, std::string site_address, std::chrono::milliseconds patience)
      : context(c), address(std::move(site_address)), state(patience) {}

  WebKitWebContext* context = nullptr;
  std::string address;
  SpareProcess state;
  // The hidden view, held until it closes.
  WebKitWebView* hidden = nullptr;
  // Its one navigation, to the empty document, has been let through.
  bool hidden_navigated = false;
  // The view that is to take the process; not held (its window holds it).
  WebKitWebView* view = nullptr;
  guint timer = 0;
  std::optional<SpareProcess::Clock::time_point> timer_for;
};

SpareProcess::Clock::time_point now() { return SpareProcess::Clock::now(); }

gboolean destroy_later(gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  gtk_widget_destroy(GTK_WIDGET(view));
  g_object_unref(view);
  return G_SOURCE_REMOVE;
}

// Closes the hidden view. Closed the ordinary way, its process goes into the engine's keeping
// for the site; discarded, the process is ended first. The view itself goes on the next turn
// of the loop, never inside one of its own signals.
void close_hidden(Warmup* w, bool discard) {
  if (!w->hidden) return;
  WebKitWebView* hidden = std::exchange(w->hidden, nullptr);
  g_signal_handlers_disconnect_by_data(hidden, w);
  if (discard) webkit_web_view_terminate_web_process(hidden);
  g_idle_add(destroy_later, hidden);
}

void finish(Warmup* w) {
  close_hidden(w, true);
  if (w->timer) g_source_remove(w->timer);
  if (w->view) {
    g_signal_handlers_disconnect_by_data(w->view, w);
    g_object_set_data(G_OBJECT(w->view), kWarmupKey, nullptr);
  }
  delete w;
}

gboolean on_deadline(gpointer data);

// Carries out what the state asks for and keeps its deadline. Frees `w` once the state has
// ended: nothing may use it after this call.
void apply(Warmup* w, SpareProcess::Action action) {
  switch (action) {
    case SpareProcess::Action::CloseView:
      close_hidden(w, false);
      break;
    case SpareProcess::Action::DiscardView:
      close_hidden(w, true);
      break;
    case SpareProcess::Action::LetGo:
      // The engine lets go of the processes it keeps for sites when website data that web
      // processes hold is cleared; the memory cache is the least of that data.
      webkit_website_data_manager_clear(webkit_web_context_get_website_data_manager(w->context),
                                        WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr, nullptr, nullptr);
      break;
    case SpareProcess::Action::None:
      break;
  }
  if (w->state.ended()) return finish(w);
  const auto deadline = w->state.deadline();
  if (deadline == w->timer_for) return;
  if (w->timer) g_source_remove(std::exchange(w->timer, 0));
  w->timer_for = deadline;
  if (!deadline) return;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now()).count();
  w->timer = g_timeout_add(static_cast<guint>(std::max<long long>(wait, 0)), on_deadline, w);
}

gboolean on_deadline(gpointer data) {
  auto* w = static_cast<Warmup*>(data);
  w->timer = 0;
  w->timer_for.reset();
  apply(w, w->state.expired());
  return G_SOURCE_REMOVE;
}

// The hidden view loads its empty document and nothing else: every other navigation, window
// and response is refused.
gboolean hidden_decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* w = static_cast<Warmup*>(data);
  bool allow = false;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    allow = !w->hidden_navigated && uri && w->address == uri;
    w->hidden_navigated = true;
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
    allow = uri && w->address == uri;
  }
  allow ? webkit_policy_decision_use(decision) : webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* hidden_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean hidden_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
  webkit_authentication_request_cancel(request);
  return TRUE;
}

void hidden_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Warmup*>(data);
  if (event == WEBKIT_LOAD_FINISHED) apply(w, w->state.loaded(now()));
}

void hidden_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* w = static_cast<Warmup*>(data);
  apply(w, w->state.view_failed());
}

void view_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Warmup*>(data);
  if (event == WEBKIT_LOAD_STARTED) apply(w, w->state.load_started(now()));
  else if (event == WEBKIT_LOAD_COMMITTED) apply(w, w->state.committed(now()));
  else if (event == WEBKIT_LOAD_FINISHED) apply(w, w->state.load_finished());
}

void view_destroyed(GtkWidget*, gpointer data) {
  auto* w = static_cast<Warmup*>(data);
  apply(w, w->state.view_gone());
}

// Starts hearing about the loads and navigations of the view that is to take the process, in
// the same turn of the loop as the hidden view's load: the view's first commit, which starts
// the patience, cannot come before.
void attach_view(Warmup* w, WebKitWebView* view) {
  w->view = view;
  g_object_set_data(G_OBJECT(view), kWarmupKey, w);
  g_signal_connect(view, "load-changed", G_CALLBACK(view_load_changed), w);
  g_signal_connect(view, "destroy", G_CALLBACK(view_destroyed), w);
}

}  // namespace

void detail::site_warmup_navigation(WebKitWebView* view, WebKitNavigationAction* action) {
  auto* w = static_cast<Warmup*>(g_object_get_data(G_OBJECT(view), kWarmupKey));
  if (!w) return;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  apply(w, w->state.navigation(uri && goes_to_site(w->address, uri), now()));
}

Status warm_up_site_process(App& app, const SiteWarmup& warmup) {
  auto address = spare_process_address(warmup.site_url);
  if (!address) return make_error("no process is readied for " + warmup.site_url + ": not an http or https address");
  return app.run_on_ui([&]() -> Status {
    auto handle = app.get_webview(warmup.for_view);
    auto impl = handle ? handle->impl() : nullptr;
    if (!impl || !impl->view)
      return make_error("no process is readied for " + warmup.site_url + ": there is no web view " + warmup.for_view);
    auto* w = new Warmup(app.internals().web_context, *address, warmup.patience);
    attach_view(w, impl->view);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, FALSE);
    // Set up without compositing, which readies the process sooner (by about 0.1 s here) and
    // costs the page nothing: a view turns compositing on once its remote page has committed.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // A user-content manager of its own, empty: no script and no message handler, so no bridge.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Not related to any view: a process of its own, apart from the local pages'.
    w->hidden = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", w->context,
                                                               "settings", settings, "user-content-manager",
                                                               content, nullptr)));
    g_object_unref(settings);
    g_object_unref(content);
    g_signal_connect(w->hidden, "decide-policy", G_CALLBACK(hidden_decide), w);
    g_signal_connect(w->hidden, "create", G_CALLBACK(hidden_create), w);
    g_signal_connect(w->hidden, "authenticate", G_CALLBACK(hidden_authenticate), w);
    g_signal_connect(w->hidden, "load-changed", G_CALLBACK(hidden_load_changed), w);
    g_signal_connect(w->hidden, "web-process-terminated", G_CALLBACK(hidden_ended), w);
    // An empty document at the site's address: nothing is requested from the site.
    webkit_web_view_load_html(w->hidden, "", w->address.c_str());
    return Ok{};
  });
}

}  // namespace vantor_desktop::platform
