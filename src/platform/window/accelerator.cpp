// Reading accelerators from their text form. Pure, so that it is tested without a display.

#include <cctype>
#include <string>

#include "platform/window/menu.h"

namespace vantor_desktop::platform {

namespace {

// Lowercases byte by byte through unsigned char, so modifier and key names match whatever their
// case.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The key part of an accelerator, spelt as the desktop's key tables name it.
std::optional<std::string> key_name(std::string_view key) {
  // A single character is either a letter or digit, lowercased ("A" gives "a"), or one of the
  // punctuation keys spelt by its name; any other single character is refused.
  if (key.size() == 1) {
    unsigned char c = static_cast<unsigned char>(key[0]);
    if (std::isalnum(c)) return std::string(1, static_cast<char>(std::tolower(c)));
    switch (c) {
      case '-': return "minus";
      case '+': return "plus";
      case '=': return "equal";
      case ',': return "comma";
      case '.': return "period";
      case '/': return "slash";
      case ';': return "semicolon";
      case '\'': return "apostrophe";
      case '[': return "bracketleft";
      case ']': return "bracketright";
      case '\\': return "backslash";
      case '`': return "grave";
      default: return std::nullopt;
    }
  }
  const std::string k = lower(key);
  // Function keys are "f" then a digit and at most one more character: "F12" gives n = 12 and
  // "F12", while "f0" or "f25" fall outside 1 to 24 and are refused.
  if (k.size() >= 2 && k.size() <= 3 && k[0] == 'f' && std::isdigit(static_cast<unsigned char>(k[1]))) {
    int n = std::stoi(k.substr(1));
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
    return std::nullopt;
  }
  struct Named {
    const char* text;
    const char* name;
  };
  static const Named named[] = {
      {"plus", "plus"},       {"minus", "minus"},       {"space", "space"},     {"tab", "Tab"},
      {"enter", "Return"},    {"return", "Return"},     {"escape", "Escape"},   {"esc", "Escape"},
      {"backspace", "BackSpace"}, {"delete", "Delete"}, {"insert", "Insert"},   {"home", "Home"},
      {"end", "End"},         {"pageup", "Page_Up"},    {"pagedown", "Page_Down"}, {"up", "Up"},
      {"down", "Down"},       {"left", "Left"},         {"right", "Right"},
      // The keypad's keys, by the names the usual accelerator texts give them.
      {"numadd", "KP_Add"},   {"numsub", "KP_Subtract"}, {"nummult", "KP_Multiply"}, {"numdiv", "KP_Divide"},
      {"numdec", "KP_Decimal"}, {"num0", "KP_0"},       {"num1", "KP_1"},       {"num2", "KP_2"},
      {"num3", "KP_3"},       {"num4", "KP_4"},         {"num5", "KP_5"},       {"num6", "KP_6"},
      {"num7", "KP_7"},       {"num8", "KP_8"},         {"num9", "KP_9"},
  };
  // A linear search of the table after lowercasing, so "PageUp" and "pageup" both give "Page_Up";
  // a name not in the table gives nullopt.
  for (const auto& n : named)
    if (k == n.text) return std::string(n.name);
  return std::nullopt;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  const std::string whole(text);
  // Each failure reports the whole text as given, copied before the loop cuts text down.
  auto bad = [&] { return make_error("not an accelerator: \"" + whole + "\""); };
  if (text.empty()) return bad();
  Accelerator accel;
  // The key comes last; it may itself be "+" or "-", so split on a '+' that has text after it.
  while (true) {
    size_t plus = text.find('+');
    // A '+' that ends the text is the key itself: "Ctrl++" splits off "Ctrl", leaves "+", then
    // stops because that '+' is last, and key_name gives "plus".
    if (plus == std::string_view::npos || plus + 1 == text.size()) break;
    std::string modifier = lower(text.substr(0, plus));
    // Drops the modifier and its '+', so when the loop ends text holds only the key.
    text.remove_prefix(plus + 1);
    // Several spellings set one flag, and a repeated modifier just sets it again; an empty part,
    // as in "+A", matches nothing and is refused.
    if (modifier == "cmdorctrl" || modifier == "commandorcontrol" || modifier == "ctrl" || modifier == "control")
      accel.control = true;
    else if (modifier == "shift")
      accel.shift = true;
    else if (modifier == "alt" || modifier == "option")
      accel.alt = true;
    else if (modifier == "super" || modifier == "meta" || modifier == "cmd" || modifier == "command")
      accel.super = true;
    else
      return bad();
  }
  // "Ctrl" alone reaches here whole and fails, since it is not a key name.
  auto key = key_name(text);
  if (!key) return bad();
  accel.key = *key;
  return accel;
}

}  // namespace vantor_desktop::platform
