/*
 * Builds the web views for the page tests: one window labelled "page-tests", made on first use and
 * shared by every view, gets one view per label, loaded with an initialisation script that is
 * usually the recorder from fake_ipc_script. call_count reads that recorder back through js, and
 * the two preference setters change the default GTK settings from the UI thread.
 */
#include "page_support.h"

#include <gtk/gtk.h>

namespace vantor_desktop::testing {

std::string fake_ipc_script(const std::string& answer) {
  // Besides command and args, each recorded call keeps its performance.now() time in `at`, and an
  // answer of undefined resolves as null; the setter of __vtIpc silently drops any assignment.
  std::string script = R"JS((function () {
  var calls = [];
  var fake = {
    invoke: function (command, args) {
      calls.push({ command: command, args: args, at: performance.now() });
      var answer = typeof window.__fakeAnswer === 'function' ? window.__fakeAnswer(command, args) : null;
      if (answer && answer.__reject) return Promise.reject(new Error('refused'));
      return Promise.resolve(answer === undefined ? null : answer);
    }
  };
  Object.defineProperty(window, '__vtIpc', { get: function () { return fake; }, set: function () {}, configurable: false });
  Object.defineProperty(window, '__calls', { get: function () { return calls; }, configurable: false });
})();
)JS";
  // `answer` is pasted in as JavaScript source after the recorder, so it must be an expression,
  // such as "function (c) { return c === 'x' ? 1 : null; }".
  if (!answer.empty()) script += "window.__fakeAnswer = " + answer + ";\n";
  return script;
}

platform::WebViewHandle open_view(const std::string& label, const std::string& url, const std::string& init) {
  // The window is looked up by label first, so only the first call creates it.
  auto window = app().get_window("page-tests");
  if (!window) {
    platform::WindowBuilder b;
    b.label = "page-tests";
    b.title = "page tests";
    b.inner_size = {1000, 700};
    b.visible = true;
    auto made = app().create_window(b);
    EXPECT_TRUE(made) << made.error();
    window = made.value();
  }
  platform::WebViewBuilder b;
  b.label = label;
  b.url = url;
  b.initialization_script = init;
  b.hardware_acceleration = false;
  // These views stand in for the host with a recording IPC object of their own.
  b.ipc_bridge = false;
  // Every view takes the same 1000x700 rectangle at the origin, so a later view covers the earlier
  // ones.
  auto view = window->add_webview(b, {0, 0, 1000, 700});
  EXPECT_TRUE(view) << view.error();
  EXPECT_TRUE(wait_loaded(label)) << label;
  return view.value();
}

int call_count(const std::string& label, const std::string& command) {
  // `command` is pasted into a single-quoted JavaScript string; a document without the recorder
  // gives -1.
  auto n = js(label, "window.__calls ? window.__calls.filter(function (c) { return c.command === '" + command +
                         "'; }).length : -1");
  return n.is_number() ? n.get<int>() : -1;
}

namespace {
void set_on_ui(const char* property, gboolean value) {
  app().run_on_ui([&] { g_object_set(gtk_settings_get_default(), property, value, nullptr); });
}
}  // namespace

void set_system_prefers_light(bool light) {
  // A light preference is expressed by turning the dark-theme preference off.
  set_on_ui("gtk-application-prefer-dark-theme", light ? FALSE : TRUE);
}

// Reduced motion is expressed by turning GTK's animations off.
void set_reduced_motion(bool reduced) { set_on_ui("gtk-enable-animations", reduced ? FALSE : TRUE); }

}  // namespace vantor_desktop::testing
