// The application shell's shared states. Each is created once, lives for the whole run in the
// application's state store and is reached by its type. Mutex-guarded parts carry the text
// of their failure message.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "main/notify_rate_limit.h"
#include "platform/core/state_store.h"

namespace vantor_desktop {

// Set by Quit and by an update install; while it is false, closing the main window hides it.
struct Quitting {
  std::atomic<bool> value{false};
};

// The zoom factor of the chat and Code views: 0.5 to 3.0, 1.0 at start.
struct ZoomLevel {
  platform::Guarded<double> level{"zoom level", 1.0};
};

// The state of the browser sign-in in progress.
struct PendingSignIn {
  platform::Guarded<std::optional<std::string>> state{"pending sign-in"};
};

// "dark" or "light" as the chat view last reported it.
struct ChatTheme {
  platform::Guarded<std::optional<std::string>> theme{"theme"};
};

// How many notifications each Code view has shown lately (code_notify).
struct NotifyLimits {
  platform::Guarded<NotifyRateLimit> limit{"notify limit"};
};

enum class ViewKind { Chat, Code };
inline const char* view_kind_name(ViewKind v) { return v == ViewKind::Code ? "code" : "chat"; }

struct CurrentView {
  platform::Guarded<ViewKind> view{"view", ViewKind::Chat};
};

struct SwitchCount {
  std::atomic<uint64_t> count{0};
};

// What the Code views need: the hosts list (with the runtime's "127.0.0.1:{port}" when it
// started), the runtime's URL and its port. Without a URL there is no Code view.
struct CodeSide {
  std::vector<std::string> hosts;
  std::optional<std::string> code_url;
  std::optional<uint16_t> port;
};

// The chat view's start URL, which Reconnect loads again.
struct Shell {
  std::string reconnect_url;
};

}  // namespace vantor_desktop
