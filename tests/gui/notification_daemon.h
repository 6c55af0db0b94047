// A notification daemon on the test's private session bus (python3-dbusmock's
// notification_daemon template), and the Notify calls it has received.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace vantor_desktop::testing {

// Starts the daemon and waits until it owns its bus name; true when it does. The daemon lists
// the template's default capabilities (body markup among them), or the given ones, separated
// by spaces.
bool start_notification_daemon(const std::string& capabilities = "");
void stop_notification_daemon();

// The Notify calls so far, oldest first: [{app, icon, title, body, sound, image}], where
// image tells whether image data came along.
nlohmann::json notifications();
void clear_notifications();

}  // namespace vantor_desktop::testing
