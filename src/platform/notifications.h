// Desktop notifications over the session bus (org.freedesktop.Notifications).
#pragma once

#include <optional>
#include <string>

#include "platform/app.h"

namespace vantor_desktop::platform {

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
  // reported. Safe to call from any thread.
  void show(const Notification& notification) const;

 private:
  std::string app_name_;
  std::string icon_name_;
  RgbaImage icon_;
  void* bus_ = nullptr;  // GDBusConnection*, none without a session bus
};

}  // namespace vantor_desktop::platform
