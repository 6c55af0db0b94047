// Opens links with the desktop's default browser: GIO's default handler for the URI's scheme,
// or the desktop portal's OpenURI where GIO finds none and a portal answers. No program is
// named. Only http, https, mailto and tel addresses are ever handed over; anything else
// (file:, smb:, javascript:, data:, custom schemes of other programs) opens nothing, so a
// page can never make the desktop run a local file or another program's handler.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/app.h"

namespace vantor_desktop::platform {

class Opener : public Service {
 public:
  Status initialize(App& app) override;
  // Safe from any thread; the launch itself runs on the UI thread.
  Status open_url(const std::string& url);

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
