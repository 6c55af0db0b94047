// Update checks and prompts: the update-check thread, the three check tasks, one complete
// check, the ready prompt and the two dialog helpers that every dialog of the self-update uses.
#pragma once

#include <string>

#include "platform/core/app.h"
#include "platform/window/dialogs.h"
#include "updates/updates.h"

namespace vantor_desktop::updates {

// One complete check; blocks its thread for every dialog it shows and every download it
// starts. `manual` is true when the person asked for it.
void check_for_updates(platform::App& app, bool manual);

// Starts the update-check thread: the first check 20 s after start, then one 6 hours after
// each check ends.
void spawn_update_check_thread(platform::App& app);
void update_check_loop(platform::App& app);

// The three checks started on the task runtime; nobody waits for them.
void manual_update_check_task(platform::App& app);
void auto_update_check_task(platform::App& app);
void update_prompt_task(platform::App& app);

void defer_update_prompt(Updates& updates);
bool main_window_visible(platform::App& app);
void remember_declined_version(platform::App& app, const std::string& version);

// Offers to restart into the held update.
void ready_prompt(platform::App& app, const std::string& version);

// An information dialog with two buttons: true only for the confirm button.
bool ask_dialog(platform::App& app, const std::string& title, const std::string& text,
                const std::string& confirm_label, const std::string& cancel_label);
// A dialog with the one button "OK"; returns when it is closed.
void tell_dialog(platform::App& app, const std::string& title, const std::string& text, platform::MessageKind kind);

}  // namespace vantor_desktop::updates
