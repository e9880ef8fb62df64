#include <gtk/gtk.h>

#include <future>

#include "core/logging.h"
#include "dialogs/message_dialog.h"

namespace tindlewick::dialogs {
namespace {

TW_LOGGER("tindlewick_lib::dialogs");

GtkMessageType message_type(DialogKind kind) {
  switch (kind) {
    case DialogKind::Warning:
      return GTK_MESSAGE_WARNING;
    case DialogKind::Error:
      return GTK_MESSAGE_ERROR;
    case DialogKind::Info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// One question on its way to the main loop and its answer on the way back.
struct Pending {
  Confirmation question;
  std::promise<bool> answer;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  pending->answer.set_value(response == GTK_RESPONSE_OK);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  delete pending;
}

// Runs on the main loop.
gboolean show(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  const Confirmation& q = pending->question;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, message_type(q.kind),
                                             GTK_BUTTONS_OK_CANCEL, "%s", q.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", q.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), q.title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  return G_SOURCE_REMOVE;
}

class GtkMessageDialogs final : public MessageDialogs {
 public:
  bool confirm(const Confirmation& question) override {
    if (g_main_context_is_owner(g_main_context_default())) {
      log().error("[Dialog] A question was asked on the main loop's own thread; answering Cancel");
      return false;
    }
    auto* pending = new Pending{question, {}};
    auto answer = pending->answer.get_future();
    // Always through a source of the default context, so the dialog is built
    // on whichever thread runs the main loop, never on this one.
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, show, pending, nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
    return answer.get();
  }
};

}  // namespace

std::unique_ptr<MessageDialogs> make_gtk_message_dialogs() { return std::make_unique<GtkMessageDialogs>(); }

}  // namespace tindlewick::dialogs
