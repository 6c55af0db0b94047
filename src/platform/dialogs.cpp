/*
 * Shows a message dialog on the UI thread while the calling thread waits for the answer.
 * show_blocking allocates a Pending that holds a promise, posts a closure that builds the GTK
 * dialog and connects on_response to it with that Pending, then blocks on the matching future.
 * on_response settles the promise, frees the Pending and destroys the dialog. Before initialize
 * has stored the App, show_blocking returns false.
 */
#include "platform/dialogs.h"

#include <future>
#include <memory>

#include "platform/gtk_internal.h"

namespace vantor_desktop::platform {

namespace {

constexpr int kConfirm = GTK_RESPONSE_ACCEPT;

struct Pending {
  std::promise<bool> answer;
};

void on_response(GtkDialog* dialog, int response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  // Only the confirm button's response id gives true; any other response gives false.
  pending->answer.set_value(response == kConfirm);
  // The Pending is freed here, right after the answer is set. The waiting caller holds only the
  // future.
  delete pending;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

Status Dialogs::initialize(App& app) {
  app_ = &app;
  return Ok{};
}

bool Dialogs::show_blocking(const MessageDialog& spec) const {
  // On the UI thread the caller would block on a future that only a closure posted to that same
  // thread can fulfil.
  if (!app_ || app_->on_ui_thread()) return false;
  auto* pending = new Pending;
  std::future<bool> answer = pending->answer.get_future();
  app_->post_to_ui([spec, pending] {
    GtkWindow* parent = nullptr;
    // A parent is used only while its handle is alive and has a GTK window; otherwise the dialog
    // is centred on the screen.
    if (spec.parent && spec.parent->alive() && spec.parent->impl()->window) parent = spec.parent->impl()->window;
    GtkWidget* dialog = gtk_message_dialog_new(parent, parent ? GTK_DIALOG_DESTROY_WITH_PARENT : GtkDialogFlags(0),
                                               spec.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_NONE, "%s", spec.title.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", spec.text.c_str());
    // The cancel button first: the desktop's order puts the default button last.
    if (spec.cancel_label) gtk_dialog_add_button(GTK_DIALOG(dialog), spec.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), spec.confirm_label.c_str(), kConfirm);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kConfirm);
    gtk_window_set_position(GTK_WINDOW(dialog), parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_window_present(GTK_WINDOW(dialog));
    // Focus goes to the confirm button so that Enter chooses it.
    if (GtkWidget* confirm = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), kConfirm))
      gtk_widget_grab_focus(confirm);
  });
  return answer.get();
}

}  // namespace vantor_desktop::platform
