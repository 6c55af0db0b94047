// The engine's content rules in the views that show remote pages: lists of rules that the
// engine applies to every request before it is sent, judged by the URL of the frame that makes
// it (and of the top document), so a rule can name the document that asked. Each list is
// compiled once into the application's cache folder and loaded from there at later starts.
#pragma once

#include <string>
#include <vector>

#include "platform/core/app.h"

namespace vantor_desktop::platform {

struct ContentRuleList {
  // The list's name in the store: letters, digits and "-". A list whose rules change needs a
  // new name (the store keeps what it compiled under the old one).
  std::string identifier;
  // The rules, in the engine's JSON format.
  std::string json;
};

// Puts the lists in place in every web view that has a frame handler, those that exist and
// those made later. Until every list is in place, such a view holds its navigations to
// anything but a local page, so that the rules stand before its first remote load. A list
// that cannot be loaded or compiled is reported on standard error and left out. Call it on
// the UI thread or any other; once only.
void install_content_rules(App& app, std::vector<ContentRuleList> lists);

}  // namespace vantor_desktop::platform
