// Message dialogs: a title, a text, a kind (information or warning) and one or two buttons
// with labels of the caller's choice. The dialog is built and shown on the UI thread; the
// caller waits on its own thread until the person answers.
#pragma once

#include <optional>
#include <string>

#include "platform/app.h"
#include "platform/window.h"

namespace vantor_desktop::platform {

enum class MessageKind { Info, Warning };

struct MessageDialog {
  std::string title;  // the window title and the dialog's primary text
  std::string text;   // the secondary text
  MessageKind kind = MessageKind::Info;
  std::string confirm_label = "OK";           // the default button
  std::optional<std::string> cancel_label;    // a second button; Escape answers with it
  std::optional<WindowHandle> parent;         // kept above this window
};

class Dialogs : public Service {
 public:
  Status initialize(App& app) override;

  // Shows the dialog and waits for the answer: true only when the confirm button was chosen
  // (Escape, closing the window or the cancel button give false). Must not be called on the UI
  // thread, which shows the dialog; there it returns false at once.
  bool show_blocking(const MessageDialog& dialog) const;

 private:
  App* app_ = nullptr;
};

}  // namespace vantor_desktop::platform
