/*
 * Checks that automatic updates stay on unless the text is one JSON object whose automatic member
 * is the boolean false; other value types, a missing key, non-objects, empty text, two objects in
 * a row or truncated JSON all leave them on.
 */
#include <gtest/gtest.h>

#include "updates/auto_setting.h"

namespace vantor_desktop::updates {
namespace {

TEST(AutomaticUpdatesSetting, OnlyAnObjectWithAutomaticFalseTurnsItOff) {
  struct Case {
    const char* text;
    bool on;
  };
  for (const Case& c : {
           Case{"{\"automatic\":false}\n", false},
           Case{" {\"other\": 1, \"automatic\": false} ", false},
           Case{"{\"automatic\":true}\n", true},
           Case{"{\"automatic\":\"false\"}", true},
           Case{"{\"automatic\":0}", true},
           Case{"{\"automatic\":null}", true},
           Case{"{\"automatic\":[false]}", true},
           Case{"{}", true},
           Case{"false", true},
           Case{"[false]", true},
           Case{"", true},
           Case{"{\"automatic\":false}{\"automatic\":false}", true},
           Case{"{\"automatic\":false", true},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(automatic_setting_from_text(c.text), c.on);
  }
}

}  // namespace
}  // namespace vantor_desktop::updates
