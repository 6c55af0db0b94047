/*
 * Checks shorten_text, which trims Unicode white space at both ends and counts characters rather
 * than bytes. When the text is over the limit, it keeps max minus one characters and appends an
 * ellipsis. Also checks when skip_code_notification suppresses a Code notice.
 */
#include <gtest/gtest.h>

#include <string>

#include "main/code_notify_command.h"

namespace vantor_desktop {
namespace {

std::string repeat(const std::string& piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Example: 78 a's, a space and bc make 81 characters. Of the 79 kept, the trailing space is
// dropped, so 78 a's and the ellipsis remain.
TEST(ShortenText, TrimsAndCutsByCharacters) {
  const std::string ellipsis = "\u2026";
  struct Case {
    std::string text;
    size_t max;
    std::string expected;
  } cases[] = {
      {"  two words  ", 80, "two words"},
      {"\u00a0\u3000\t text \u2028\n", 80, "text"},  // Unicode white space, not only ASCII
      {"      ", 80, ""},
      {"", 80, ""},
      {repeat("a", 80), 80, repeat("a", 80)},
      {repeat("a", 81), 80, repeat("a", 79) + ellipsis},
      {repeat("a", 78) + " bc", 80, repeat("a", 78) + ellipsis},  // the 79th is a space: dropped
      {repeat("\u00e9", 81), 80, repeat("\u00e9", 79) + ellipsis},  // two-byte letters count once
      {repeat("\u00e9", 80), 80, repeat("\u00e9", 80)},
      {repeat("\U0001F600", 301), 300, repeat("\U0001F600", 299) + ellipsis},
      {"  " + repeat("b", 81) + "  ", 80, repeat("b", 79) + ellipsis},
  };
  for (const auto& c : cases) EXPECT_EQ(shorten_text(c.text, c.max), c.expected) << c.text;
}

TEST(ShortenText, NeverLongerThanMax) {
  std::string text = repeat("x ", 500);
  for (size_t max : {1u, 2u, 3u, 80u, 300u}) {
    std::string out = shorten_text(text, max);
    size_t chars = 0;
    // A byte starts a character unless its top two bits are 10, the UTF-8 continuation pattern, so
    // the ellipsis counts as one character.
    for (unsigned char c : out) chars += (c & 0xC0) != 0x80;
    EXPECT_LE(chars, max) << max;
  }
}

// Per these cases, a caller named code is skipped only when focused and the Code view is shown.
// code-2 is skipped whenever its window is focused, and an unfocused caller is not skipped in any
// case here.
TEST(CodeNotify, FocusRules) {
  // caller, its window focused, main window shows Code -> skipped
  struct Case {
    const char* caller;
    bool focused;
    bool shows_code;
    bool skipped;
  } cases[] = {
      {"code", true, true, true},    {"code", true, false, false},  {"code", false, true, false},
      {"code-2", true, false, true}, {"code-2", true, true, true},  {"code-2", false, true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(skip_code_notification(c.caller, c.focused, c.shows_code), c.skipped) << c.caller;
}

}  // namespace
}  // namespace vantor_desktop
