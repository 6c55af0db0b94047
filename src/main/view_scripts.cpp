/*
 * Holds the page scripts of the view_scripts namespace as fixed text: three veil scripts from one
 * macro body, the title-bar key scripts of the chat and Code views, and the two helpers that hand
 * them out. view_key_script returns one of four constants by view and action. theme_literal turns
 * the chat theme last reported into a script value. Nothing is built per call except
 * theme_literal's short string.
 */
#include "main/view_scripts.h"

#include "main/states.h"

namespace vantor_desktop::view_scripts {

namespace {

// The three veil scripts share one body; only the transition and the end opacity differ.
#define VT_VEIL(TRANSITION, OPACITY)                                                                         \
  "(function () {"                                                                                           \
  "var d = document, v = d.getElementById('__vt_veil');"                                                     \
  "if (!v) { v = d.createElement('div'); v.id = '__vt_veil'; v.setAttribute('aria-hidden', 'true');"         \
  "v.setAttribute('style', 'position:fixed;inset:0;z-index:2147483647;pointer-events:none;opacity:0');"      \
  "(d.body || d.documentElement).appendChild(v); }"                                                          \
  "var clear = function (c) { return !c || c === 'transparent' || /rgba\\(.*,\\s*0\\)$/.test(c); };"         \
  "var c = d.body ? getComputedStyle(d.body).backgroundColor : '';"                                         \
  "if (clear(c)) c = d.documentElement ? getComputedStyle(d.documentElement).backgroundColor : '';"         \
  "if (clear(c)) c = matchMedia('(prefers-color-scheme: light)').matches ? '#f5f7f2' : '#09090b';"           \
  "v.style.background = c;"                                                                                  \
  "v.style.transition = matchMedia('(prefers-reduced-motion: reduce)').matches ? 'none' : " TRANSITION ";"  \
  "void v.offsetWidth;"                                                                                      \
  "v.style.opacity = '" OPACITY "';"                                                                        \
  "})()"

// Clicks the first rendered element with one of the labels, or the first one found.
#define VT_PRESS                                                                                   \
  "function press(labels) {"                                                                       \
  "var found = [];"                                                                                \
  "labels.forEach(function (l) { document.querySelectorAll('[aria-label]').forEach(function (e) {" \
  "if (e.getAttribute('aria-label') === l) found.push(e); }); });"                                 \
  "var pick = found.find(function (e) { return e.getClientRects().length > 0; }) || found[0];"     \
  "if (!pick) return false; pick.click(); return true; }"

// Falls back to loading the site's root when no element labelled New chat exists.
constexpr const char* kNewChat = "(function () {" VT_PRESS
                                 "if (!press(['New chat'])) location.assign('/'); })()";
// Labels are searched in this order, and a rendered match wins over earlier hidden ones; with no
// match nothing happens.
constexpr const char* kSidebar = "(function () {" VT_PRESS
                                 "press(['Collapse sidebar', 'Expand sidebar', 'Open conversations']); })()";
// Does nothing when the Code page has not set window.__vtCode.
constexpr const char* kCodeNew = "window.__vtCode && window.__vtCode.newSession()";
constexpr const char* kCodeSidebar = "window.__vtCode && window.__vtCode.toggleSidebar()";

}  // namespace

// Each veil is a fixed, full-view div on top that passes clicks through and takes the page's
// background colour; reading offsetWidth applies the old opacity so the transition starts from it,
// and reduced motion drops the transition.
const char* const kVeilFadeIn = VT_VEIL("'opacity 90ms cubic-bezier(.4,0,1,1)'", "1");
const char* const kVeilInstant = VT_VEIL("'none'", "1");
// Fades the veil back to transparent over 170 ms; the div stays in the page at opacity 0.
const char* const kVeilFadeOut = VT_VEIL("'opacity 170ms cubic-bezier(0,0,.2,1)'", "0");

// An empty theme, or any word but dark or light, gives null: for example "dim" gives null.
std::string theme_literal(platform::App& app) {
  auto theme = app.state<ChatTheme>().theme.get();
  if (theme == "dark") return "'dark'";
  if (theme == "light") return "'light'";
  return "null";
}

// Only "code" selects the Code scripts and only "sidebar" the sidebar ones, so ("chat", "x") gives
// kNewChat.
const char* view_key_script(std::string_view view, std::string_view action) {
  const bool sidebar = action == "sidebar";
  if (view == "code") return sidebar ? kCodeSidebar : kCodeNew;
  return sidebar ? kSidebar : kNewChat;
}

}  // namespace vantor_desktop::view_scripts
