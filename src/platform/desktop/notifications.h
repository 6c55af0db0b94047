// Desktop notifications over the session bus (org.freedesktop.Notifications).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/app.h"

namespace vantor_desktop::platform {

// Both texts are plain text. Where the server reads markup in bodies, the body is escaped on
// the way, so that "<" and "&" arrive as written; the title is never read as markup.
struct Notification {
  std::string title;
  std::string body;
  // A sound theme name ("sound-name" hint), when the notification should make a sound.
  std::optional<std::string> sound;
};

class Notifications : public Service {
 public:
  // `app_name` names the sender to the notification server; `icon_name` is the icon theme's
  // name of the application's icon. The window icon of the configuration goes along as the
  // notification's image, so the mark shows even where no icon theme carries it.
  Notifications(std::string app_name, std::string icon_name);
  ~Notifications() override;
  Status initialize(App& app) override;

  // Hands the notification to the server without waiting; whether it was shown is not
  // reported. Safe to call from any thread. The first one for a server waits, on the main
  // loop, for that server's capabilities.
  void show(const Notification& notification) const;

  struct Server;

 private:
  std::shared_ptr<Server> server_;  // none without a session bus
};

}  // namespace vantor_desktop::platform
