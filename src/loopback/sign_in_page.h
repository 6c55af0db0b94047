// The page that the loopback listener answers the browser with, and the whole HTTP response.
#pragma once

#include <string>

namespace vantor_desktop {

// The HTML page: "You're signed in" when the request brought a token and a state, else
// "That didn't complete". It has no script and loads nothing.
std::string sign_in_page(bool with_reply);

// The response with its status line and headers, then the page.
std::string sign_in_response(bool with_reply);

}  // namespace vantor_desktop
