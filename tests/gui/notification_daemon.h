// A notification daemon on the test's private session bus (python3-dbusmock's
// notification_daemon template), and the Notify calls it has received.
#pragma once

#include <nlohmann/json.hpp>

namespace vantor_desktop::testing {

// Starts the daemon and waits until it owns its bus name; true when it does.
bool start_notification_daemon();
void stop_notification_daemon();

// The Notify calls so far, oldest first: [{app, icon, title, body, sound, image}], where
// image tells whether image data came along.
nlohmann::json notifications();
void clear_notifications();

}  // namespace vantor_desktop::testing
