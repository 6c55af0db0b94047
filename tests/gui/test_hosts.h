// Sites elsewhere on the network, for tests that need a page or a frame that is not on this
// machine: every host under ".test" is served by the test chat site, which the web views reach
// for them as their proxy. Hosts of this machine are never sent through it.
#pragma once

#include <string>

namespace vantor_desktop::testing {

// Routes the web views' requests through the test chat site; safe to call more than once.
void route_test_hosts();

// "http://NAME.test", served by the test chat site; "https://NAME.test" is served too (for
// chat.test, www.chat.test and widget.test), with a certificate that the views accept.
std::string test_host(const std::string& name);

}  // namespace vantor_desktop::testing
