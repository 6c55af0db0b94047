// The top document's reports of the navigations it makes, so that the view's own navigations
// are known at their decisions and judged there, before anything is requested.
//
// A script of a script world of our own, in the top frame only, listens for the document's
// `navigate` events (the Navigation API) and posts each destination to a message handler
// registered in that world alone: page scripts cannot post to it, and a navigation that a frame
// of another origin asks for fires no event in the top document. The engine delivers the
// message before the navigation's decision, on the same channel; a navigation that the page
// cancels withdraws its report. Addresses of other programs (mailto:, tel:) fire no `navigate`
// event, nor do new windows, so a person's click on a link to one or into a new window, and the
// top document's own form sent to a new window, are reported from the same world instead, with
// their exact addresses; and every click and key press of the person's in the top document,
// from its start to the end of its task, for the handlers that move the document to such an
// address and for the new windows that only the page may open. A script of the same world in
// every frame says that the page holds a frame, unless its document has the top document's own
// origin: while it does, no click vouches for anything that a report does not name, since a
// frame may act with the click's gesture.
// Navigations through the history and redirects are never reported; the tracker judges those
// otherwise.
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/core/gtk_internal.h"
#include "platform/window/window_internal.h"

namespace vantor_desktop::platform {

namespace {

constexpr const char* kHandlerName = "vtNavigation";
constexpr const char* kReportWorld = "vantor-navigation";
// The longest address reported; a longer one is left undecided.
constexpr size_t kMaxReportLength = 1024 * 1024;

std::string report_script() {
  return R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.)JS" +
         std::string(kHandlerName) + R"JS(;
  if (!handler) return;
  var limit = )JS" + std::to_string(kMaxReportLength) + R"JS(;
  // Each message is one letter and its address: "n" a navigation the document is about to
  // make, "x" one that is over without a decision (cancelled or intercepted by the page), "l"
  // a clicked link to another program's address, "w" a new window that a clicked link or the
  // document's form is about to ask for, "t" the document's start with its origin, "a" a
  // person's click, Enter or space beginning, "e" its end.
  function post(kind, url) {
    if (typeof url === 'string' && url.length <= limit) handler.postMessage(kind + url);
  }
  // What the press's task set off at once runs before the second of two timers set in it (a
  // location change is a timer of its own), and the decision of a navigation comes in the task
  // of its `navigate` event.
  function afterTask(fn) { setTimeout(function () { setTimeout(fn, 0); }, 0); }
  if (window.navigation) {
    navigation.addEventListener('navigate', function (event) {
      if (!event.isTrusted || event.navigationType === 'traverse' || event.destination.sameDocument) return;
      var url = event.destination.url;
      post('n', url);
      // A navigation that the page cancels aborts the event's signal; one that it intercepts
      // gets no decision at all. Either way the report goes with it.
      var signal = event.signal;
      if (signal) signal.addEventListener('abort', function () { post('x', url); });
      afterTask(function () { post('x', url); });
    });
  }
  post('t', self.origin);
  function began() {
    post('a', '');
    afterTask(function () { post('e', ''); });
  }
  addEventListener('keydown', function (event) {
    if (!event.isTrusted || (event.key !== 'Enter' && event.key !== ' ')) return;
    began();
  }, true);
  // Whether a link or form with this target opens a new window: "_blank", or a name that may
  // be no frame's (one that is a frame's makes no new window, and its report ends with the
  // click unused). An HTML link or form without a target of its own takes the document's base
  // target; an SVG link does not.
  function opensWindow(attribute, svg) {
    var base = !svg && document.querySelector('base[target]');
    var target = (attribute || (base && base.target) || '').toLowerCase();
    return target !== '' && !/^_(self|parent|top)$/.test(target);
  }
  // The link that a click activates, with its address and target: an HTML link, or an SVG one
  // (its href, else its xlink:href, against the document's base; xlink:show="new" without a
  // target opens a new window, as the engine has it).
  var xlink = 'http://www.w3.org/1999/xlink';
  function linkOf(event) {
    var path = event.composedPath();
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if ((node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) && node.hasAttribute('href'))
        return {href: node.href, opens: opensWindow(node.getAttribute('target'), false)};
      if (node instanceof SVGAElement && (node.hasAttribute('href') || node.hasAttributeNS(xlink, 'href'))) {
        var target = node.target.baseVal;
        if (!target && node.getAttributeNS(xlink, 'show') === 'new') target = '_blank';
        try {
          return {href: new URL(node.href.baseVal.trim(), node.baseURI).href, opens: opensWindow(target, true)};
        } catch (e) { return null; }
      }
    }
    return null;
  }
  // A new window that the top document itself is about to ask for, named exactly.
  function newWindow(url) {
    post('w', url);
    afterTask(function () { post('x', url); });
  }
  // The link a click activates is reported too, HTML or SVG: the first one with an address on
  // its way up, through open shadow roots too. Addresses that a document fetches fire
  // `navigate` events themselves, unless the link opens a new window.
  addEventListener('click', function (event) {
    if (!event.isTrusted) return;
    began();
    var link = event.button === 0 && linkOf(event);
    if (!link) return;
    if (link.opens || event.ctrlKey || event.shiftKey || event.metaKey) newWindow(link.href);
    else if (!/^(https?|about|blob|data|file|javascript):/i.test(link.href)) post('l', link.href);
  }, true);
  // A middle click on a link opens it in a new window.
  addEventListener('auxclick', function (event) {
    var link = event.isTrusted && event.button === 1 && linkOf(event);
    if (link) newWindow(link.href);
  }, true);
  // The top document's own form sent to a new window, with the address that its sending makes.
  addEventListener('submit', function (event) {
    var form = event.target, submitter = event.submitter || null;
    if (!event.isTrusted || !(form instanceof HTMLFormElement)) return;
    function attribute(name, own) {
      return submitter && submitter.hasAttribute('form' + name) ? submitter['form' + own] : form[name];
    }
    if (!opensWindow(submitter && submitter.hasAttribute('formtarget') ? submitter.formTarget : form.getAttribute('target'), false)) return;
    try {
      var url = new URL(attribute('action', 'Action')), method = attribute('method', 'Method');
      if (!/^https?:$/.test(url.protocol) || method === 'dialog') return;
      if (method !== 'get') return newWindow(url.href);
      var hash = url.hash;
      url.hash = '';
      url.search = '';
      newWindow(url.href + '?' + new URLSearchParams(new FormData(form, submitter)).toString() + hash);
    } catch (e) {}
  }, true);
})();
)JS";
}

// Every frame of the page says that it is there, and of which origin, as its document starts,
// before any script of its own runs, and as it comes back from the back-forward cache:
// sandboxed, srcdoc and about:blank frames and frames in closed shadow roots too.
std::string frame_script() {
  return R"JS((function () {
  if (window === window.top) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.)JS" +
         std::string(kHandlerName) + R"JS(;
  if (!handler) return;
  // With the origin of the frame's own document, which no script of the frame's can change.
  var origin = self.origin;
  handler.postMessage('f' + origin);
  // Back from the back-forward cache; the frame's own listeners can stop this one.
  addEventListener('pageshow', function (event) { if (event.persisted) handler.postMessage('f' + origin); });
})();
)JS";
}

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto webview = static_cast<std::weak_ptr<detail::WebViewImpl>*>(data)->lock();
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!webview || !jsc_value_is_string(value)) return;
  std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value), &g_free);
  const auto now = NavigationTracker::Clock::now();
  if (!text || *text.get() == '\0' || std::strlen(text.get()) > 3 * kMaxReportLength) return;
  NavigationTracker& navigation = webview->navigation;
  const char* url = text.get() + 1;
  switch (*text.get()) {
    case 'n': navigation.reported(url, now); break;
    case 'x': navigation.withdrawn(url); break;
    case 'l': navigation.link_reported(url, now); break;
    case 'w': navigation.new_window_reported(url, now); break;
    case 't': navigation.document_started(url); break;
    case 'f': navigation.frame_started(url); break;
    case 'a': navigation.activated(now); break;
    case 'e': navigation.activation_ended(); break;
    default: break;
  }
}

// The Navigation API is a feature that the engine ships switched off.
bool enable_navigation_api(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  bool found = false;
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), "NavigationAPI") != 0) continue;
    webkit_settings_set_feature_enabled(settings, feature, TRUE);
    found = true;
  }
  webkit_feature_list_unref(features);
  return found;
}

}  // namespace

void detail::attach_navigation_reports(const std::shared_ptr<WebViewImpl>& webview, WebKitSettings* settings) {
  if (!enable_navigation_api(settings)) {
    static bool said = false;
    if (!std::exchange(said, true))
      std::fprintf(stderr, "this WebKit has no Navigation API: a page's own navigations are not known at their decisions\n");
  }
  WebKitUserContentManager* manager = webview->content_manager;
  std::string signal = std::string("script-message-received::") + kHandlerName;
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_report), new std::weak_ptr<WebViewImpl>(webview),
                        [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<WebViewImpl>*>(data); },
                        GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_in_world(manager, kHandlerName, kReportWorld);
  std::string source = report_script();
  WebKitUserScript* script =
      webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kReportWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  source = frame_script();
  script = webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kReportWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace vantor_desktop::platform
