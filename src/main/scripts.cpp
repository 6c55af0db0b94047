#include "main/scripts.h"

#include <array>
#include <cstddef>

namespace vantor_desktop {

namespace {

// Joins string literals at compile time, so that the longer scripts share their common parts
// without building anything at run time.
template <size_t... N>
constexpr auto concat(const char (&... parts)[N]) {
  std::array<char, (N + ...) - sizeof...(N) + 1> out{};
  size_t at = 0;
  auto append = [&](const char* part, size_t size) {
    for (size_t i = 0; i + 1 < size; ++i) out[at++] = part[i];
  };
  (append(parts, N), ...);
  out[at] = '\0';
  return out;
}

}  // namespace

std::string js_string_literal(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xf];
        } else {
          // Bytes of multi-byte characters (U+2028 and U+2029 included) pass unchanged: the
          // result is UTF-8 like its input, and script string literals may hold them.
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string theme_literal(platform::App& app) {
  return app.state<ChatTheme>().theme.with([](const std::optional<std::string>& theme) -> std::string {
    if (theme == "dark") return "'dark'";
    if (theme == "light") return "'light'";
    return "null";
  });
}

std::string fill_script(std::string_view templ, std::initializer_list<std::string_view> args) {
  std::string out;
  size_t extra = 0;
  for (auto a : args) extra += a.size();
  out.reserve(templ.size() + extra);
  auto next = args.begin();
  size_t i = 0;
  while (i < templ.size()) {
    if (next != args.end() && templ[i] == '{' && i + 1 < templ.size() && templ[i + 1] == '}') {
      out += *next++;
      i += 2;
    } else {
      out += templ[i++];
    }
  }
  return out;
}

const char* const kChatInitTemplate = "window.__VANTOR_APP_URL__ = {};\n{}";
const char* const kMainTitleBarInitTemplate =
    "window.__VT_TITLE__ = { view: 'chat', code: {}, maximized: false, theme: null };";
const char* const kCodeWindowTitleBarInitTemplate =
    "window.__VT_TITLE__ = { view: 'code', code: true, maximized: false, single: true, theme: {} };";
const char* const kCodeViewInitTemplate = "window.__VT_THEME__ = {}; window.__VT_CODE_URL__ = {};";

const char* const kTitleBarStatePushTemplate =
    "window.__vtTitle && window.__vtTitle({ view: '{}', code: {}, maximized: {} })";
const char* const kTitleBarThemePushTemplate = "window.__vtTitle && window.__vtTitle({ theme: '{}' })";
const char* const kCodeThemePushTemplate = "window.__vtTheme && window.__vtTheme('{}')";
const char* const kCodeWindowMaximizedPushTemplate = "window.__vtTitle && window.__vtTitle({ maximized: {} })";

// The theme report keeps the last theme it told the host, so that only real changes are
// sent; a refused call forgets it, so that the next trigger tries again. The page-side IPC
// object is looked up at each report: the script must not depend on the order in which
// document-start scripts run.
const char* const kThemeReportScript = R"JS((function () {
  var last = null;
  var light = typeof window.matchMedia === 'function' ? window.matchMedia('(prefers-color-scheme: light)') : null;
  function current() {
    var root = document.documentElement;
    var pinned = root ? root.getAttribute('data-theme') : null;
    if (pinned === 'light' || pinned === 'dark') return pinned;
    return light && light.matches ? 'light' : 'dark';
  }
  function report() {
    var ipc = window.__vtIpc;
    var theme = current();
    if (!ipc || typeof ipc.invoke !== 'function' || theme === last) return;
    last = theme;
    var forget = function () { last = null; };
    try {
      Promise.resolve(ipc.invoke('chat_theme', { theme: theme })).then(null, forget);
    } catch (e) {
      forget();
    }
  }
  function start() {
    report();
    if (typeof MutationObserver === 'function' && document.documentElement) {
      new MutationObserver(function () { report(); })
        .observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme', 'class'] });
    }
    if (light && typeof light.addEventListener === 'function') light.addEventListener('change', report);
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();)JS";

// press(labels): the first rendered element among those whose aria-label is exactly one of
// the labels (label order first, then document order), else the first of them; clicked with
// a script click. Sites hide one of two copies of a control depending on the layout, hence
// the preference for the rendered one.
constexpr char kPressFunction[] = R"JS(function press(labels) {
    var found = [];
    labels.forEach(function (label) {
      var all = document.querySelectorAll('[aria-label]');
      for (var i = 0; i < all.length; i++) {
        if (all[i].getAttribute('aria-label') === label) found.push(all[i]);
      }
    });
    var pick = null;
    for (var j = 0; j < found.length && !pick; j++) {
      if (found[j].getClientRects().length > 0) pick = found[j];
    }
    if (!pick) pick = found.length ? found[0] : null;
    if (!pick) return false;
    if (typeof pick.click === 'function') pick.click();
    else pick.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, view: window }));
    return true;
  }
  )JS";

constexpr auto kNewChatPress =
    concat("(function () {\n  ", kPressFunction, "if (!press(['New chat'])) window.location.assign('/');\n})()");
constexpr auto kSidebarPress = concat("(function () {\n  ", kPressFunction,
                                      "press(['Collapse sidebar', 'Expand sidebar', 'Open conversations']);\n})()");
const char* const kNewChatPressScript = kNewChatPress.data();
const char* const kSidebarPressScript = kSidebarPress.data();

const char* const kCodeNewSessionScript = "window.__vtCode && window.__vtCode.newSession()";
const char* const kCodeToggleSidebarScript = "window.__vtCode && window.__vtCode.toggleSidebar()";

std::string_view view_key_script(ViewKind view, std::string_view action) {
  const bool sidebar = action == "sidebar";
  if (view == ViewKind::Code) return sidebar ? kCodeToggleSidebarScript : kCodeNewSessionScript;
  return sidebar ? kSidebarPressScript : kNewChatPressScript;
}

// The veil: one element per document, made on first use and reused, covering the page in
// its own background colour. Its inline style is set through the style object, not the style
// attribute, so that it also works on the local pages, whose policy admits no style
// attributes. Reading offsetWidth flushes the styles so far, so that a transition starts
// from the opacity the veil has now.
constexpr char kVeilHead[] = R"JS((function () {
  var doc = document, root = doc.documentElement, body = doc.body;
  var veil = doc.getElementById('__vt_veil');
  if (!veil) {
    veil = doc.createElement('div');
    veil.id = '__vt_veil';
    veil.setAttribute('aria-hidden', 'true');
    veil.style.cssText = 'position:fixed;inset:0;z-index:2147483647;pointer-events:none;opacity:0';
    (body || root).appendChild(veil);
  }
  var media = function (query) { return typeof window.matchMedia === 'function' && window.matchMedia(query).matches; };
  var clear = function (c) { return !c || c === 'transparent' || /rgba\(.*,\s*0\)$/.test(c); };
  var colour = body ? getComputedStyle(body).backgroundColor : '';
  if (clear(colour)) colour = root ? getComputedStyle(root).backgroundColor : '';
  if (clear(colour)) colour = media('(prefers-color-scheme: light)') ? '#f5f7f2' : '#09090b';
  veil.style.background = colour;
  veil.style.transition = media('(prefers-reduced-motion: reduce)') ? 'none' : )JS";
constexpr char kVeilMiddle[] = R"JS(;
  void veil.offsetWidth;
  veil.style.opacity = )JS";
constexpr char kVeilTail[] = ";\n})()";

constexpr auto kInstantVeil = concat(kVeilHead, "'none'", kVeilMiddle, "'1'", kVeilTail);
constexpr auto kFadeInVeil = concat(kVeilHead, "'opacity 90ms cubic-bezier(.4,0,1,1)'", kVeilMiddle, "'1'", kVeilTail);
constexpr auto kFadeOutVeil = concat(kVeilHead, "'opacity 170ms cubic-bezier(0,0,.2,1)'", kVeilMiddle, "'0'", kVeilTail);
const char* const kInstantVeilScript = kInstantVeil.data();
const char* const kFadeInVeilScript = kFadeInVeil.data();
const char* const kFadeOutVeilScript = kFadeOutVeil.data();

}  // namespace vantor_desktop
