/*
 * Checks how parse_accelerator turns accelerator text into four modifier flags and a key name,
 * which texts it refuses, and how menu items built with or without an accelerator keep their text
 * and check state. Each table case runs under SCOPED_TRACE, so a failure names the text that
 * caused it.
 */
#include <gtest/gtest.h>

#include "platform/window/menu.h"

namespace vantor_desktop::platform {
namespace {

TEST(Accelerator, ReadsModifiersAndTheKeyName) {
  struct Case {
    const char* text;
    bool control, shift, alt, super;
    const char* key;
  };
  for (const Case& c : {
           Case{"CmdOrCtrl+N", true, false, false, false, "n"},
           Case{"CmdOrCtrl+Plus", true, false, false, false, "plus"},
           Case{"CmdOrCtrl+-", true, false, false, false, "minus"},
           Case{"CmdOrCtrl++", true, false, false, false, "plus"},
           Case{"CmdOrCtrl+0", true, false, false, false, "0"},
           Case{"Ctrl+Shift+Z", true, true, false, false, "z"},
           Case{"commandorcontrol+alt+super+space", true, false, true, true, "space"},
           Case{"F11", false, false, false, false, "F11"},
           Case{"-", false, false, false, false, "minus"},
           Case{"CmdOrCtrl+=", true, false, false, false, "equal"},
           Case{"CmdOrCtrl+numadd", true, false, false, false, "KP_Add"},
           Case{"CmdOrCtrl+NumSub", true, false, false, false, "KP_Subtract"},
           Case{"CmdOrCtrl+num0", true, false, false, false, "KP_0"},
       }) {
    SCOPED_TRACE(c.text);
    auto a = parse_accelerator(c.text);
    // ASSERT stops the case before a failed result is dereferenced, and prints the parser's error
    // text.
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->control, c.control);
    EXPECT_EQ(a->shift, c.shift);
    EXPECT_EQ(a->alt, c.alt);
    EXPECT_EQ(a->super, c.super);
    EXPECT_EQ(a->key, c.key);
  }
}

TEST(Accelerator, RefusesWhatIsNoAccelerator) {
  // Refused here: empty text, a modifier with no key, an unknown modifier, a two-letter key that
  // is no named key, F0 and F25 (while F11 parses), and a key outside ASCII.
  for (const char* text : {"", "CmdOrCtrl+", "Hyper+N", "CmdOrCtrl+NN", "F0", "F25", "CmdOrCtrl+é"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_accelerator(text));
  }
  // An item with such an accelerator cannot be made; its id is in the error.
  auto item = make_menu_item("zoom_in", "Zoom in", true, "CmdOrCtrl+Sideways");
  ASSERT_FALSE(item);
  EXPECT_NE(item.error().find("zoom_in"), std::string::npos);
  // An empty id is refused even when the item has no accelerator.
  EXPECT_FALSE(make_menu_item("", "No id", true));
}

TEST(MenuItem, KeepsTextAndCheckMarkWithoutWidgets) {
  auto plain = make_menu_item("check_updates", "Check for updates…", true).value();
  // A plain item's is_checked() tests false, while a check item's holds a value that set_checked
  // changes.
  EXPECT_FALSE(plain.is_checked());
  ASSERT_TRUE(plain.set_text("Restart to update to 1.2.3"));
  EXPECT_EQ(plain.text(), "Restart to update to 1.2.3");
  auto check = make_check_item("auto_updates", "Install updates automatically", true, true).value();
  EXPECT_TRUE(check.is_checked().value());
  ASSERT_TRUE(check.set_checked(false));
  EXPECT_FALSE(check.is_checked().value());
}

}  // namespace
}  // namespace vantor_desktop::platform
