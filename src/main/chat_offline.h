// The chat view when the chat site cannot be reached: it never rests on the engine's error
// page, but on the start page's offline notice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/app.h"
#include "platform/window/window.h"

namespace vantor_desktop {

// The start page's address for a chat view whose load of the chat site failed: the start page
// that shows its offline notice at once, without a probe of its own, and that starts a new
// attempt only when the person asks (Try again, New chat, Reconnect). A network that comes and
// goes therefore never moves the view between the start page and the site by itself.
std::string offline_start_page(const std::string& reconnect_url);

// Whether a failed load of the URL in the chat view takes it to the offline start page: an
// address of the chat site (or another allowed host) over http or https.
bool falls_back_to_start_page(const std::string& url, const std::vector<std::string>& hosts,
                              std::optional<uint16_t> port);

// The chat view's handler of failed loads.
platform::LoadFailedHandler chat_load_failed_handler(platform::App& app, std::vector<std::string> hosts,
                                                     std::optional<uint16_t> port);

// Whether the chat view shows one of the local pages (the start page) rather than the site.
bool chat_view_on_start_page(platform::App& app);

}  // namespace vantor_desktop
