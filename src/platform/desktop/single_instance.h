// Single-instance hand-off over the session bus. The first instance owns a bus name derived
// from the application identifier; a later launch hands it its arguments and working folder
// and ends with status 0 while the application is being built.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/app.h"

namespace vantor_desktop::platform {

class SingleInstance : public Service {
 public:
  // Called on the service's own session-bus thread.
  using Callback = std::function<void(App&, const std::vector<std::string>& arguments, const std::string& cwd)>;

  SingleInstance(Callback callback, std::vector<std::string> arguments);
  Status initialize(App& app) override;
  // Gives the name up, so that a program started in this one's place becomes the instance.
  void on_exit(App& app) override;

  static std::string bus_name(const std::string& identifier);

 private:
  Callback callback_;
  std::vector<std::string> arguments_;
  void* bus_ = nullptr;  // GDBusConnection* while this process owns the name
  std::string name_;
};

}  // namespace vantor_desktop::platform
