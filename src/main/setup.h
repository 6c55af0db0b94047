// The set-up step: turns the assembled application into the running client.
#pragma once

#include <string>
#include <vector>

#include "platform/core/app.h"

namespace vantor_desktop {

platform::Status setup_app(platform::App& app, std::string chat_url, std::vector<std::string> allowed_hosts);

}  // namespace vantor_desktop
