// Opens links with the desktop's default browser: GIO's default handler for the URI's scheme,
// or the desktop portal's OpenURI where GIO finds none and a portal answers. No program is
// named. Only http, https, mailto and tel addresses are ever handed over; anything else
// (file:, smb:, javascript:, data:, custom schemes of other programs) opens nothing, so a
// page can never make the desktop run a local file or another program's handler. The portal
// is asked without waiting for it, so that the window goes on painting and answering input
// while a slow or stuck portal makes up its mind.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/core/app.h"

namespace vantor_desktop::platform {

class Opener : public Service {
 public:
  // Told once whether the address was opened, with the reason when it was not: on the UI
  // thread once the desktop's application or its portal has answered. An address that is never
  // opened (may_open) is refused at once, on the calling thread.
  using Done = std::function<void(Status)>;

  Status initialize(App& app) override;
  // Safe from any thread, and never waits: the launch runs on the UI thread, and an answer
  // that has to come from the portal comes to `done` later (at most kPortalTimeoutMs later).
  void open_url(const std::string& url, Done done = {});

  // How long the portal may take to take a request. It answers at once with a request of its
  // own and lets the person pick an application after that, so only a portal that is stuck
  // comes near this.
  static constexpr int kPortalTimeoutMs = 3000;

  // Whether the opener would hand this URL over at all.
  static bool may_open(std::string_view url);

  // A mailto URL with only its address and the to, cc, bcc, subject and body fields (names in
  // any case), in their order, and without a fragment; a mail client is never handed other
  // fields such as attach. Any other URL comes back unchanged.
  static std::string mailto_fields_only(std::string_view url);

 private:
  App* app_ = nullptr;
};

}  // namespace vantor_desktop::platform
