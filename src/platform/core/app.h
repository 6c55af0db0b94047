// The window shell's application: the GTK main loop on the UI thread, the state store, the
// registries of windows and web views by label, the platform services, the ready and exit
// events, and the way other threads reach the UI thread.
#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/web/ipc.h"
#include "platform/core/result.h"
#include "platform/core/state_store.h"
#include "platform/core/task_runtime.h"
#include "platform/core/types.h"
#include "platform/window/window.h"

namespace vantor_desktop::platform {

class App;
class PermissionTable;

// The shell's part of the built-in configuration.
struct ShellConfig {
  std::string identifier;    // reverse-domain application identifier
  std::string product_name;  // default window title, application name
  std::string version;
  std::string package_name;  // names the resource folder of an installed client
  std::string content_security_policy;
  std::vector<LocalPage> pages;
  RgbaImage default_icon;
  std::shared_ptr<const PermissionTable> permissions;
};

// A platform service: initialised in order of registration when the application is built.
class Service {
 public:
  virtual ~Service() = default;
  virtual Status initialize(App& app) = 0;
  virtual void on_window_created(const WindowHandle&) {}
  virtual void on_window_destroyed(const WindowHandle&) {}
  // Called on the UI thread after the exit event, before the process ends.
  virtual void on_exit(App&) {}
};

enum class RunEventKind { Ready, Exit };
struct RunEvent {
  RunEventKind kind;
  int exit_code = 0;
};

class App {
 public:
  App();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // --- assembling (before build) ---
  template <class S>
  S& add_service(std::unique_ptr<S> service) {
    S& ref = *service;
    services_.push_back(std::move(service));
    return ref;
  }
  void set_invoke_handler(InvokeHandler handler) { invoke_handler_ = std::move(handler); }
  void set_setup(std::function<Status(App&)> setup) { setup_ = std::move(setup); }

  // Opens the display, prepares the web engine and initialises the services in order.
  Status build(ShellConfig config);
  // Runs the event loop; the process ends when it does.
  [[noreturn]] void run(std::function<void(App&, const RunEvent&)> handler);

  // --- running ---
  StateStore& states() { return states_; }
  template <class T>
  T& state() {
    return states_.get<T>();
  }
  TaskRuntime& tasks();
  const ShellConfig& config() const { return config_; }
  const InvokeHandler& invoke_handler() const { return invoke_handler_; }

  template <class S>
  S* service() {
    for (auto& s : services_)
      if (auto* p = dynamic_cast<S*>(s.get())) return p;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Service>>& services() const { return services_; }

  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }
  // Queues work on the UI thread.
  void post_to_ui(std::function<void()> fn);
  // Runs fn on the UI thread and waits for its result; inline when already there. Never
  // called with a Guarded lock held (state_store.h), on the UI thread either: the same code
  // run from a worker would wait for the UI thread with the lock held.
  template <class F>
  auto run_on_ui(F&& fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    expect_no_guarded_lock("run_on_ui");
    if (on_ui_thread()) return fn();
    std::packaged_task<R()> task(std::forward<F>(fn));
    auto future = task.get_future();
    post_to_ui([&task] { task(); });
    return future.get();
  }

  Result<WindowHandle> create_window(const WindowBuilder& builder);
  std::optional<WindowHandle> get_window(std::string_view label);
  std::optional<WebViewHandle> get_webview(std::string_view label);
  std::vector<WindowHandle> windows();
  std::vector<WebViewHandle> webviews();

  // Asks the event loop to end with this exit code. Returns false when it is not running.
  bool exit(int code);
  // Ends this process through the ordinary exit (exit event, services' clean-up, which gives
  // up the single-instance name) and starts `program` in its place. Does not return.
  [[noreturn]] void restart(const std::filesystem::path& program);

  // The one application of this process, once constructed.
  static App* current();

  struct Internals;
  Internals& internals() { return *internals_; }

 private:
  StateStore states_;
  ShellConfig config_;
  std::vector<std::unique_ptr<Service>> services_;
  InvokeHandler invoke_handler_;
  std::function<Status(App&)> setup_;
  std::thread::id ui_thread_;
  std::unique_ptr<Internals> internals_;
};

}  // namespace vantor_desktop::platform
