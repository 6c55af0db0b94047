/*
 * Downloads a release's package, holds it in the shared update state, and installs it.
 * download_update streams the package through the updater service and shows progress in the tray
 * tooltip. It then stores the package as the pending update and either asks for a restart now or
 * marks the prompt as waiting. install_update takes the pending update out under the `installing`
 * mutex, marks the app as quitting, stops the code runtime and installs. On failure it clears the
 * quitting mark and relaunches the runtime. wait_for_install blocks on the same mutex until any
 * running install releases it.
 */
#include "updates/download_install.h"

#include <thread>

#include "code_runtime/supervisor.h"
#include "main/context.h"
#include "main/settings.h"
#include "main/states.h"
#include "platform/core/fatal.h"
#include "platform/desktop/tray.h"
#include "platform/release/updater.h"
#include "updates/update_check.h"
#include "updates/update_rules.h"
#include "updates/updates.h"

namespace vantor_desktop::updates {

using platform::App;

namespace {
// Gives the runtime's old supervisor time to see that it was stopped before a failed install
// relaunches it.
constexpr std::chrono::milliseconds kPauseBeforeInstall{1500};
}  // namespace

// The App is not used: the icon is looked up by its id, and a missing icon or a failed set is
// ignored.
void set_tray_text(App&, const std::string& text) {
  if (auto icon = platform::find_tray_icon("main")) (void)icon->set_tooltip(text);
}

void set_update_menu_text(App& app, const std::string& text) {
  // The check item is copied out of the state first; when there is none, the menu is left as it
  // is.
  auto item = app.state<Updates>().state.with([](UpdateState& s) { return s.check_item; });
  if (item) (void)item->set_text(text);
}

void download_update(App& app, const platform::Release& release, bool manual) {
  const std::string version = release.version;
  set_tray_text(app, DownloadTooltip::kDownloading);
  DownloadTooltip tooltip;
  auto* updater = app.service<platform::Updater>();
  // Without an updater service the result is an error, so it takes the same path as a failed
  // download.
  platform::Result<std::string> bytes =
      updater ? updater->download(release,
                                  [&](size_t length, std::optional<uint64_t> total) {
                                    // on_chunk returns text only for some chunks; when it returns
                                    // nothing, the tooltip keeps its current text.
                                    if (auto text = tooltip.on_chunk(length, total)) set_tray_text(app, *text);
                                  })
              : platform::Result<std::string>(platform::make_error("the updater is not available"));
  // The product name comes back whether the download succeeded or failed.
  set_tray_text(app, kProductName);

  if (!bytes) {
    platform::print_line("[updates] download failed: " + bytes.error());
    // Only a check the person asked for shows the failure; a background check only logs it.
    if (manual)
      tell_dialog(app, "The update could not be downloaded", download_failed_text(build_settings().service_domain),
                  platform::MessageKind::Warning);
    return;
  }

  auto& updates = app.state<Updates>();
  // The bytes are moved into the pending update, replacing any package held before.
  updates.state.with([&](UpdateState& s) { s.pending = PendingUpdate{release, std::move(bytes.value())}; });
  set_update_menu_text(app, restart_menu_text(version));
  if (manual || main_window_visible(app))
    ready_prompt(app, version);
  else
    defer_update_prompt(updates);
}

void install_update(App& app, bool restart) {
  auto& updates = app.state<Updates>();
  // Taken before the update, so that an exit that finds nothing held has no install to wait
  // for either. Nothing below waits for the UI thread while it is held.
  std::unique_lock installing(updates.installing);
  // std::exchange empties `pending` as it takes it, so a second call finds nothing and returns at
  // once.
  auto held = updates.state.with([](UpdateState& s) { return std::exchange(s.pending, std::nullopt); });
  if (!held) return;
  app.state<Quitting>().value.exchange(true);
  const std::string version = held->update.version;
  code_runtime::stop_runtime(app);
  // The wait happens while the update is held and the mutex is locked.
  std::this_thread::sleep_for(kPauseBeforeInstall);

  auto* updater = app.service<platform::Updater>();
  auto installed = updater ? updater->install(held->bytes, version)
                           : platform::Result<std::filesystem::path>(platform::make_error("the updater is not available"));
  // The bytes are freed and the mutex released before restarting or reporting, so wait_for_install
  // can return.
  held.reset();
  installing.unlock();
  if (installed) {
    if (restart) app.restart(installed.value());
    return;
  }
  platform::print_line("[updates] install failed: " + installed.error());
  // On failure the pending slot stays empty, so a later check must download the package again.
  app.state<Quitting>().value.exchange(false);
  code_runtime::relaunch_runtime(app);
  set_update_menu_text(app, kCheckMenuText);
  // The notice runs as a blocking task, so this call returns without waiting for the dialog.
  if (restart) (void)app.tasks().spawn_blocking([&app, version] { install_failed_notice(app, version); });
}

void wait_for_install(App& app) {
  // Locks and at once releases `installing`. It returns immediately when no install is running,
  // and does nothing when the Updates state was never created.
  if (auto* updates = app.states().try_get<Updates>()) std::lock_guard wait(updates->installing);
}

void install_failed_notice(App& app, const std::string& version) {
  tell_dialog(app, "The update could not be installed", install_failed_text(version, build_settings().service_domain),
              platform::MessageKind::Warning);
}

bool installs_at_quit(App& app) {
  auto* updater = app.service<platform::Updater>();
  if (!updater) return false;
  const platform::PackageKind kind = updater->package_kind();
  // Every kind other than Deb and Rpm installs at quit, Unknown included; without an updater
  // nothing does.
  return kind != platform::PackageKind::Deb && kind != platform::PackageKind::Rpm;
}

}  // namespace vantor_desktop::updates
