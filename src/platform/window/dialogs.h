// Message dialogs: a title, a text, a kind (information or warning) and one or two buttons
// with labels of the caller's choice. The dialog is built and shown on the UI thread; the
// caller waits on its own thread until the person answers.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/app.h"
#include "platform/window/window.h"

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
  Dialogs();
  ~Dialogs() override;

  Status initialize(App& app) override;
  // The event loop has ended: every dialog still waited for answers as cancelled.
  void on_exit(App& app) override;

  // Shows the dialog and waits for the answer: true only when the confirm button was chosen
  // (Escape, closing the window or the cancel button give false). A dialog that goes without
  // an answer (destroyed with its parent, or never shown because the application is quitting)
  // also gives false. Must not be called on the UI thread, which shows the dialog; there it
  // returns false at once.
  bool show_blocking(const MessageDialog& dialog) const;

  // The application is quitting: the open dialogs close and answer as cancelled, and every
  // later one answers so at once, without being shown. On the UI thread.
  void close_all();

  // The callers still waiting; shared with the dialogs on screen.
  struct Waits;

 private:
  App* app_ = nullptr;
  std::shared_ptr<Waits> waits_;
};

}  // namespace vantor_desktop::platform
