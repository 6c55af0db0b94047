#include "platform/core/app.h"

#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>

#include "platform/core/fatal.h"
#include "platform/core/gtk_internal.h"

namespace vantor_desktop::platform {

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace {
std::atomic<App*> the_app{nullptr};

// GLib hands a posted closure to the UI thread under its own futex-based lock, which
// ThreadSanitizer cannot see; without this pairing every closure would read as a race between
// the thread that built it and the UI thread that runs it.
void handing_over(void* closure) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(closure);
#else
  (void)closure;
#endif
}
void taken_over(void* closure) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(closure);
#else
  (void)closure;
#endif
}

gboolean run_posted(gpointer data) {
  taken_over(data);
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }
}  // namespace

App::App() : internals_(std::make_unique<Internals>()) {
  App* expected = nullptr;
  if (!the_app.compare_exchange_strong(expected, this)) fatal("only one application per process");
}

App::~App() = default;

App* App::current() { return the_app.load(); }

TaskRuntime& App::tasks() {
  if (!internals_->tasks) fatal("the task runtime is used before the application is built");
  return *internals_->tasks;
}

void App::post_to_ui(std::function<void()> fn) {
  auto* closure = new std::function<void()>(std::move(fn));
  handing_over(closure);
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, closure, free_posted);
}

Status App::build(ShellConfig config) {
  config_ = std::move(config);
  ui_thread_ = std::this_thread::get_id();
  // The code runtime's pipes must never kill the client when the child goes away.
  signal(SIGPIPE, SIG_IGN);

  // The identifier names the program, so that every window reports it as both parts of its
  // X11 class (and as its Wayland application id): desktops match it with the desktop entry,
  // whatever the executable is called. GTK's start-up derives a capitalised class from the
  // program name, so the class is set after it.
  g_set_prgname(config_.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display (is DISPLAY set?)");
  gdk_set_program_class(config_.identifier.c_str());
  g_set_application_name(config_.product_name.c_str());

  internals_->loop = g_main_loop_new(nullptr, FALSE);
  internals_->tasks = std::make_unique<TaskRuntime>();

  if (!config_.default_icon.pixels.empty()) {
    const auto& icon = config_.default_icon;
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                 icon.width * 4, nullptr, nullptr);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
  }

  // One web context for the whole client, configured before any web process exists. It swaps
  // a view's web process on every navigation to another site (the engine's default context
  // never does), so that a process that renders the chat site or the code runtime's pages
  // never also holds a local page, whose bridge is privileged. Local pages may share
  // processes among themselves: the title bars are made related to one another.
  auto* context = static_cast<WebKitWebContext*>(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "process-swap-on-cross-site-navigation-enabled", TRUE, nullptr));
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  // The cache model is one setting for every web process of the client (setting it on one
  // context sets it for all). The local pages need no cache at all; the document-viewer
  // model would also turn the HTTP disk cache off, so that the chat site's assets were
  // fetched again at every start. The document-browser model keeps the disk cache, with
  // smaller memory caches than the web-browser model; at rest the three models measure the
  // same here (bench/startup.sh).
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  detail::register_local_scheme(*this, context);
  detail::watch_downloads(*this, context);
  internals_->web_context = context;

  for (auto& service : services_) {
    Status status = service->initialize(*this);
    if (!status) return status;
  }
  return Ok{};
}

void App::run(std::function<void(App&, const RunEvent&)> handler) {
  internals_->run_handler = std::move(handler);
  post_to_ui([this] {
    if (setup_) {
      Status status = setup_(*this);
      if (!status) fatal("Vantor failed to set up: " + status.error());
    }
    internals_->run_handler(*this, RunEvent{RunEventKind::Ready});
  });
  internals_->running = true;
  g_main_loop_run(internals_->loop);
  internals_->running = false;

  const int code = internals_->exit_code;
  internals_->run_handler(*this, RunEvent{RunEventKind::Exit, code});
  for (auto& service : services_) service->on_exit(*this);
  if (internals_->restart_program) detail::start_program(*internals_->restart_program);
  std::fflush(stdout);
  std::fflush(stderr);
  // Detached threads may still run; end the process without running static destructors
  // under their feet.
  _exit(code);
}

bool App::exit(int code) {
  auto quit = [this, code] {
    if (!internals_->running) return false;
    internals_->exit_code = code;
    g_main_loop_quit(internals_->loop);
    return true;
  };
  return run_on_ui(quit);
}

}  // namespace vantor_desktop::platform
