/*
 * Serves a Code view's request for a desktop notification. code_notify checks the caller's label
 * and whether its window is focused. For the main "code" view it also checks whether the Code view
 * is showing, and skips the notification when the person is already looking. Surviving requests
 * pass the shared NotifyLimits rate limit before title and body are shortened. shorten_text counts
 * the characters that characters() decodes, so its limits are in scalar values, not bytes.
 */
#include "main/code_notify_command.h"

#include <cstdio>
#include <vector>

#include "main/chat_theme_command.h"
#include "main/states.h"
#include "platform/desktop/notifications.h"

namespace vantor_desktop {

namespace {

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Splits UTF-8 text into its characters as byte ranges. A byte that starts no valid sequence
// counts as one character of its own, so that nothing is lost or split further.
struct Char {
  size_t begin, size;
  char32_t code;
};

std::vector<Char> characters(std::string_view text) {
  std::vector<Char> out;
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    // The lead byte picks the length: 110xxxxx two, 1110xxxx three, 11110xxx four; any other byte
    // of 0x80 or above stays one byte.
    size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text keeps only its lead byte, and each following byte
    // is read on its own.
    if (i + len > text.size()) len = 1;
    // 0x7F >> len keeps the lead byte's payload bits: for len 3 the mask is 0x0F.
    char32_t code = len == 1 ? b : b & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) {
        len = 1;
        code = b;
        break;
      }
      code = (code << 6) | (c & 0x3F);
    }
    out.push_back({i, len, code});
    i += len;
  }
  return out;
}

}  // namespace

std::string shorten_text(std::string_view text, size_t max) {
  auto chars = characters(text);
  size_t first = 0, last = chars.size();
  while (first < last && is_white_space(chars[first].code)) ++first;
  while (last > first && is_white_space(chars[last - 1].code)) --last;
  auto slice = [&](size_t from, size_t to) {
    if (from >= to) return std::string();
    return std::string(text.substr(chars[from].begin, chars[to - 1].begin + chars[to - 1].size - chars[from].begin));
  };
  if (last - first <= max) return slice(first, last);
  // Without this, first + max - 1 below would fall under first.
  if (max == 0) return std::string();
  // With max 5 and eight characters after trimming, end is first + 4: four characters, less
  // trailing white space, plus the ellipsis.
  size_t end = first + max - 1;
  while (end > first && is_white_space(chars[end - 1].code)) --end;
  return slice(first, end) + "\u2026";
}

bool skip_code_notification(const std::string& caller_label, bool window_focused, bool main_shows_code) {
  if (caller_label == "code") return window_focused && main_shows_code;
  return window_focused;
}

void code_notify(platform::App& app, const platform::WebViewHandle& caller, const std::string& title,
                 const std::string& body) {
  const std::string& caller_label = caller.label();
  if (!is_label_family(caller_label, "code")) return;
  // A focus question that cannot be answered counts as not focused.
  bool focused = false;
  if (auto window = caller.window()) {
    auto answer = window->is_focused();
    focused = answer.ok() && answer.value();
  }
  bool shows_code = false;
  // The current view is read only for "code" and only when focused, the one case where
  // skip_code_notification uses it.
  if (caller_label == "code" && focused) shows_code = app.state<CurrentView>().view.get() == ViewKind::Code;
  if (skip_code_notification(caller_label, focused, shows_code)) return;
  // A page that calls this in a loop would flood the desktop.
  auto verdict = app.state<NotifyLimits>().limit.with(
      [&](NotifyRateLimit& limit) { return limit.admit(caller_label, NotifyRateLimit::Clock::now()); });
  // Only DropFirst prints the warning; like every verdict other than Show, it then drops the
  // request.
  if (verdict == NotifyRateLimit::Verdict::DropFirst)
    std::fprintf(stderr, "[notify] %s asked for more than %zu notifications in %lld s; dropping them for now\n",
                 caller_label.c_str(), kNotifyBurst, static_cast<long long>(kNotifyWindow.count()));
  if (verdict != NotifyRateLimit::Verdict::Show) return;
  // Without a Notifications service the request ends without a notification.
  if (auto* notifications = app.service<platform::Notifications>())
    notifications->show({shorten_text(title, kNotifyTitleMax), shorten_text(body, kNotifyBodyMax), "Default"});
}

}  // namespace vantor_desktop
