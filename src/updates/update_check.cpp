/*
 * Runs update checks and the dialogs they lead to. Every check, whether the person asked for it,
 * it is periodic, or it comes from the settings toggle, ends in check_for_updates on a thread of
 * its own. A held package is offered again without asking the service. Otherwise only one check at
 * a time asks the updater service, and decide_offer chooses whether a newer release is skipped,
 * sent to the download page, asked about or downloaded. UpdateState holds the shared facts: the
 * held package, the `checking` flag, the declined version and the waiting prompt.
 */
#include "updates/update_check.h"

#include <thread>
#include <utility>

#include "main/context.h"
#include "main/settings.h"
#include "platform/core/fatal.h"
#include "platform/desktop/opener.h"
#include "platform/core/task_runtime.h"
#include "platform/release/updater.h"
#include "updates/auto_setting.h"
#include "updates/download_install.h"
#include "updates/update_rules.h"

namespace vantor_desktop::updates {

using platform::App;
using platform::MessageKind;

namespace {

// A check waits for dialogs and downloads, so it runs on a thread of its own rather than on
// one of the few task workers, which would otherwise sit idle behind an open dialog.
void start_check(App& app, bool manual) {
  (void)app.tasks().spawn_blocking([&app, manual] { check_for_updates(app, manual); });
}

// The endpoint and key passed to the updater's check; either one may be empty.
struct CheckInputs {
  std::string endpoint;
  std::string public_key;
};

// Only the first entry of plugins.updater.endpoints counts, and only when it is a string. For
// example, {"endpoints":[42,"x"]} leaves the endpoint empty. A missing public key leaves the key
// empty.
CheckInputs check_inputs(App& app) {
  const AppContext& context = app.state<AppContext>();
  CheckInputs inputs;
  auto updater = context.plugins.find("updater");
  if (updater != context.plugins.end() && updater->is_object()) {
    auto endpoints = updater->find("endpoints");
    if (endpoints != updater->end() && endpoints->is_array() && !endpoints->empty() && (*endpoints)[0].is_string())
      inputs.endpoint = (*endpoints)[0].get<std::string>();
  }
  inputs.public_key = context.updater_pubkey().value_or("");
  return inputs;
}

// Clears `checking` however the check ends.
struct CheckingGuard {
  Updates& updates;
  // The guard is built only after this check has set `checking`, so a check that found another one
  // busy never clears that other check's flag.
  ~CheckingGuard() {
    updates.state.with([](UpdateState& s) { s.checking = false; });
  }
};

platform::MessageDialog build_dialog(App& app, const std::string& title, const std::string& text, MessageKind kind,
                                     std::string confirm, std::optional<std::string> cancel) {
  platform::MessageDialog dialog;
  dialog.title = title;
  dialog.text = text;
  dialog.kind = kind;
  dialog.confirm_label = std::move(confirm);
  dialog.cancel_label = std::move(cancel);
  // When the main window is hidden, the dialog has no parent.
  if (main_window_visible(app)) dialog.parent = app.get_window("main");
  return dialog;
}

// Runs the dialog service's blocking call as a job of its own and waits for it; a job that
// fails counts as refused.
bool run_dialog(App& app, platform::MessageDialog dialog) {
  auto* dialogs = app.service<platform::Dialogs>();
  if (!dialogs) return false;
  auto answer = app.tasks().spawn_blocking([dialogs, dialog = std::move(dialog)] { return dialogs->show_blocking(dialog); });
  try {
    // A job that throws counts as a refusal, just as a missing dialog service does.
    return answer.get();
  } catch (...) {
    return false;
  }
}

void act_on_release(App& app, bool manual, const platform::Release& release, const std::string& current) {
  auto& updates = app.state<Updates>();
  const std::string& version = release.version;
  // Only the exact version that was declined is skipped; any other version is offered again.
  const bool not_declined =
      updates.state.with([&](UpdateState& s) { return !(s.declined && *s.declined == version); });
  auto* updater = app.service<platform::Updater>();
  // Without an updater, or with an unknown package kind, the offer cannot be an in-place install.
  const bool unknown = !updater || updater->package_kind() == platform::PackageKind::Unknown;
  const bool automatic = automatic_updates_enabled(app);
  const OfferKind kind = decide_offer(not_declined, manual, unknown, automatic);
  // A deferred offer only sets prompt_waiting; nothing is asked now.
  if (defer_offer(kind, manual, main_window_visible(app))) {
    defer_update_prompt(updates);
    return;
  }
  const std::string suffix = release_notes_suffix(release.notes);
  const std::string& domain = build_settings().service_domain;
  switch (kind) {
    case OfferKind::Skip:
      break;
    case OfferKind::DownloadPage:
      if (ask_dialog(app, offer_title(version), download_page_text(current, domain, suffix), "Open download page",
                     "Not now")) {
        // A missing opener opens nothing, and the version still does not count as declined.
        if (auto* opener = app.service<platform::Opener>()) opener->open_url("https://" + domain + "/download");
      } else {
        // Only one declined version is kept; declining a newer one replaces it.
        remember_declined_version(app, version);
      }
      break;
    case OfferKind::Ask:
      if (ask_dialog(app, offer_title(version), ask_text(current, suffix), "Update", "Not now"))
        download_update(app, release, /*manual=*/true);
      else
        remember_declined_version(app, version);
      break;
    case OfferKind::Automatic:
      // The manual flag is passed through: a background download only logs a failure and defers
      // its prompt while the main window is hidden.
      download_update(app, release, manual);
      break;
  }
}

}  // namespace

void check_for_updates(App& app, bool manual) {
  auto& updates = app.state<Updates>();

  // 1. A held update is offered again; the service is not asked.
  auto held = updates.state.with([](UpdateState& s) -> std::optional<std::string> {
    if (!s.pending) return std::nullopt;
    return s.pending->update.version;
  });
  // A held package skips the service and leaves `checking` untouched.
  if (held) {
    if (manual || main_window_visible(app))
      ready_prompt(app, *held);
    else
      defer_update_prompt(updates);
    return;
  }

  // 2. One check at a time talks to the service.
  const bool busy = updates.state.with([](UpdateState& s) { return std::exchange(s.checking, true); });
  if (busy) {
    if (manual)
      tell_dialog(app, "Checking for updates", "Vantor is already checking. It will say when it is done.",
                  MessageKind::Info);
    return;
  }
  CheckingGuard done{updates};

  // 3, 4.
  const std::string current = app.state<AppContext>().version.to_string();
  const CheckInputs inputs = check_inputs(app);
  auto* updater = app.service<platform::Updater>();
  platform::Result<platform::UpdateCheck> answer =
      updater ? updater->check(inputs.endpoint, inputs.public_key, app.state<AppContext>().version)
              : platform::Result<platform::UpdateCheck>(platform::make_error("the updater is not available"));

  // 5. Failure.
  if (!answer) {
    platform::print_line("[updates] check failed: " + answer.error());
    if (manual)
      tell_dialog(app, "Could not check for updates", check_failed_text(build_settings().service_domain),
                  MessageKind::Warning);
    return;
  }
  // 6. Nothing newer.
  if (!answer->release) {
    // An empty release in a successful answer means the running version is current.
    if (manual) tell_dialog(app, "Vantor is up to date", up_to_date_text(current), MessageKind::Info);
    return;
  }
  // 7. A newer release.
  act_on_release(app, manual, *answer->release, current);
}

// Never returns: it waits the first delay, then checks in the background at each interval. A
// failure is only logged, since these checks are not manual.
void update_check_loop(App& app) {
  std::this_thread::sleep_for(build_settings().update_first_check_delay);
  for (;;) {
    check_for_updates(app, false);
    std::this_thread::sleep_for(build_settings().update_check_interval);
  }
}

void spawn_update_check_thread(App& app) {
  // The thread holds `app` by reference for as long as the loop runs.
  platform::TaskRuntime::start_thread([&app] { update_check_loop(app); });
}

void manual_update_check_task(App& app) { start_check(app, true); }
void auto_update_check_task(App& app) { start_check(app, false); }
// A waiting prompt is a background check: with a package held it asks for a restart when the main
// window is visible, and otherwise defers again.
void update_prompt_task(App& app) { start_check(app, false); }

void defer_update_prompt(Updates& updates) {
  updates.state.with([](UpdateState& s) { s.prompt_waiting = true; });
}

bool main_window_visible(App& app) {
  auto main = app.get_window("main");
  if (!main) return false;
  auto visible = main->is_visible();
  // An error from is_visible counts as hidden.
  return visible.ok() && visible.value();
}

void remember_declined_version(App& app, const std::string& version) {
  app.state<Updates>().state.with([&](UpdateState& s) { s.declined = version; });
}

void ready_prompt(App& app, const std::string& version) {
  // Choosing "Later" leaves the package held, so the next check offers it again.
  if (ask_dialog(app, ready_title(version), kReadyText, "Restart now", "Later")) install_update(app, true);
}

bool ask_dialog(App& app, const std::string& title, const std::string& text, const std::string& confirm_label,
                const std::string& cancel_label) {
  return run_dialog(app, build_dialog(app, title, text, MessageKind::Info, confirm_label, cancel_label));
}

// The answer is ignored; the dialog has only an OK button.
void tell_dialog(App& app, const std::string& title, const std::string& text, MessageKind kind) {
  (void)run_dialog(app, build_dialog(app, title, text, kind, "OK", std::nullopt));
}

}  // namespace vantor_desktop::updates
