#include "platform/window/dialogs.h"

#include <algorithm>
#include <future>
#include <mutex>
#include <vector>

#include "platform/window/window_internal.h"

namespace vantor_desktop::platform {

namespace {

constexpr int kConfirm = GTK_RESPONSE_ACCEPT;
constexpr const char* kWaitKey = "vantor-dialog-wait";

// One caller of show_blocking, waiting for its answer.
struct Wait {
  std::promise<bool> answer;
  bool answered = false;        // under Waits' mutex
  GtkWidget* dialog = nullptr;  // once shown; on the UI thread only
};

}  // namespace

// The callers still waiting. The first answer a wait gets is the one it keeps, so a dialog
// that is answered and then destroyed, or closed at Quit while its answer is on the way,
// answers once.
struct Dialogs::Waits {
  std::mutex mutex;
  bool closed = false;
  std::vector<std::shared_ptr<Wait>> open;

  // A new wait; none once the dialogs are closed.
  std::shared_ptr<Wait> add() {
    std::lock_guard lock(mutex);
    if (closed) return nullptr;
    return open.emplace_back(std::make_shared<Wait>());
  }

  bool answered(const Wait& wait) {
    std::lock_guard lock(mutex);
    return wait.answered;
  }

  void answer(const std::shared_ptr<Wait>& wait, bool value) {
    {
      std::lock_guard lock(mutex);
      if (wait->answered) return;
      wait->answered = true;
      std::erase(open, wait);
    }
    wait->answer.set_value(value);
  }

  std::vector<std::shared_ptr<Wait>> close() {
    std::lock_guard lock(mutex);
    closed = true;
    return open;
  }
};

namespace {

// What a shown dialog's signal handlers reach; freed with the dialog.
struct Shown {
  std::shared_ptr<Dialogs::Waits> waits;
  std::shared_ptr<Wait> wait;
};

void on_response(GtkDialog* dialog, int response, gpointer data) {
  auto* shown = static_cast<Shown*>(data);
  shown->waits->answer(shown->wait, response == kConfirm);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// However the dialog goes (its parent destroyed with it, or closed at Quit), a caller still
// waiting gets "cancelled".
void on_destroy(GtkWidget*, gpointer data) {
  auto* shown = static_cast<Shown*>(data);
  shown->wait->dialog = nullptr;
  shown->waits->answer(shown->wait, false);
}

void show(const std::shared_ptr<Dialogs::Waits>& waits, const std::shared_ptr<Wait>& wait, const MessageDialog& spec) {
  // Answered before it could be shown: the dialogs were closed.
  if (waits->answered(*wait)) return;
  GtkWindow* parent = nullptr;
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
  wait->dialog = dialog;
  auto* shown = new Shown{waits, wait};
  // The object's data outlives its "destroy" handlers.
  g_object_set_data_full(G_OBJECT(dialog), kWaitKey, shown, [](gpointer data) { delete static_cast<Shown*>(data); });
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), shown);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), shown);
  gtk_window_present(GTK_WINDOW(dialog));
  if (GtkWidget* confirm = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), kConfirm))
    gtk_widget_grab_focus(confirm);
}

}  // namespace

Dialogs::Dialogs() : waits_(std::make_shared<Waits>()) {}
Dialogs::~Dialogs() = default;

Status Dialogs::initialize(App& app) {
  app_ = &app;
  return Ok{};
}

void Dialogs::on_exit(App&) { close_all(); }

bool Dialogs::show_blocking(const MessageDialog& spec) const {
  if (!app_ || app_->on_ui_thread()) return false;
  expect_no_guarded_lock("a message dialog");
  std::shared_ptr<Wait> wait = waits_->add();
  if (!wait) return false;
  std::future<bool> answer = wait->answer.get_future();
  app_->post_to_ui([waits = waits_, wait, spec] { show(waits, wait, spec); });
  return answer.get();
}

void Dialogs::close_all() {
  bool destroyed = false;
  for (const std::shared_ptr<Wait>& wait : waits_->close()) {
    waits_->answer(wait, false);
    if (GtkWidget* dialog = wait->dialog) {
      gtk_widget_destroy(dialog);
      destroyed = true;
    }
  }
  // Sent at once: Quit goes on to block the UI thread while the runtime stops.
  if (destroyed) gdk_display_flush(gdk_display_get_default());
}

}  // namespace vantor_desktop::platform
