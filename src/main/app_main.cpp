#include "main/app_main.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "main/chat_url.h"
#include "main/commands.h"
#include "main/context.h"
#include "main/setup.h"
#include "main/states.h"
#include "main/views.h"
#include "platform/window/dialogs.h"
#include "platform/core/fatal.h"
#include "platform/desktop/notifications.h"
#include "platform/desktop/opener.h"
#include "platform/release/package_kind.h"
#include "platform/desktop/single_instance.h"
#include "platform/release/updater.h"
#include "platform/window/theme.h"
#include "platform/window/window_state.h"
#include "updates/updates.h"
#include "code_runtime/supervisor.h"

namespace vantor_desktop {

using platform::App;

namespace {

// Builds the configuration on a thread with an 8 MiB stack and waits for it.
AppContext build_context_on_big_stack() {
  struct Job {
    std::vector<LocalPageSource> pages;
    std::unique_ptr<AppContext> result;
  } job{local_page_sources(), nullptr};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        auto* j = static_cast<Job*>(arg);
        try {
          j->result = std::make_unique<AppContext>(build_context(std::move(j->pages)));
        } catch (...) {
          // Reported below as an abnormal end of the thread.
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) platform::fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.result) {
    platform::print_line("the generated configuration failed during its creation");
    std::fflush(stderr);
    _exit(101);
  }
  return std::move(*job.result);
}

}  // namespace

platform::WindowBuilder set_min_window_size(platform::WindowBuilder builder) {
  builder.min_inner_size = platform::LogicalSize{kMinWindowWidth, kMinWindowHeight};
  return builder;
}

void on_second_instance(App& app, const std::vector<std::string>&, const std::string&) { show_main_window(app); }

void run_event_handler(App& app, const platform::RunEvent& event) {
  if (event.kind != platform::RunEventKind::Exit) return;
  code_runtime::stop_runtime_for_good(app);
  // An install that "Restart now" began goes on to its end: its own stop of the runtime
  // reaps the child, and its package file is removed.
  updates::wait_for_install(app);
}

int app_main() {
  install_build_settings(builtin_settings());
  // Lets the packaging tests see what an installed client answers without an update service
  // to ask it: one line on standard error, and the client runs on as always.
  if (const char* report = std::getenv("VANTOR_REPORT_PACKAGE_KIND"); report && *report) {
    platform::PackageKind kind = platform::package_kind(kPackageName);
    platform::print_line("package kind: " + std::string(platform::package_kind_name(kind)));
  }
  app_main_with_installed_settings();
}

int app_main_with_installed_settings(std::function<void(App&)> on_ready) {
  // 1, 2: the chat URL and the hosts that stay inside the client.
  std::string chat = chat_url();
  std::vector<std::string> hosts = allowed_hosts(chat, build_settings());

  // 3, 4: the application and its platform services, in this order.
  static App app;
  app.add_service(std::make_unique<platform::SingleInstance>(on_second_instance, std::vector<std::string>{}));
  app.add_service(std::make_unique<platform::WindowStateService>(".window-state.json", platform::StateFlags::all()));
  app.add_service(std::make_unique<platform::Opener>());
  app.add_service(std::make_unique<platform::Dialogs>());
  app.add_service(std::make_unique<platform::Notifications>(kProductName, kPackageName));
  platform::UpdaterSettings updater;
  updater.package_kind = build_settings().package_kind;
  updater.urls.allow_loopback_http = build_settings().update_allow_loopback_http;
  updater.package_min_rate = build_settings().update_download_min_rate;
  updater.package_rate_window = build_settings().update_download_rate_window;
  app.add_service(std::make_unique<platform::Updater>(std::move(updater)));
  // Last, so that the theme is followed once every other service is ready.
  app.add_service(std::make_unique<platform::ThemeWatch>());

  // 5: the shared states of start-up.
  app.states().manage<updates::Updates>();
  app.states().manage<Quitting>();
  app.states().manage<ZoomLevel>();
  app.states().manage<PendingSignIn>();
  app.states().manage<ChatTheme>();
  app.states().manage<NotifyLimits>();

  // 6: the command handler and the set-up step, which takes over the URL and the hosts.
  app.set_invoke_handler([&](platform::Invoke& call) { return invoke_handler(app, call); });
  app.set_setup([chat = std::move(chat), hosts = std::move(hosts)](App& a) mutable {
    return setup_app(a, std::move(chat), std::move(hosts));
  });

  // 7: the built-in configuration.
  AppContext context = build_context_on_big_stack();
  platform::ShellConfig shell = context.shell;
  app.states().manage<AppContext>(std::move(context));

  // 8, 9: build and run.
  platform::Status built = app.build(std::move(shell));
  if (!built) platform::fatal("Vantor failed to start: " + built.error());
  app.run([on_ready = std::move(on_ready)](App& a, const platform::RunEvent& event) {
    run_event_handler(a, event);
    if (event.kind == platform::RunEventKind::Ready && on_ready) on_ready(a);
  });
}

}  // namespace vantor_desktop
