#include "platform/gtk/dialogs.h"

#include "app/settings.h"

namespace quorin::gtk {
namespace {

struct Pending {
  std::function<void(bool)> done;
  bool answered = false;

  void answer(bool ok) {
    if (answered) return;
    answered = true;
    done(ok);
  }
};

void onResponse(GtkDialog* dialog, gint response, gpointer data) {
  static_cast<Pending*>(data)->answer(response == GTK_RESPONSE_OK);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void onDestroy(GtkWidget*, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  pending->answer(false);
  delete pending;
}

}  // namespace

void showDialog(GtkWindow* parent, DialogKind kind, const std::string& text, std::function<void(bool)> done) {
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_INFO,
      kind == DialogKind::Message ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), settings::kProductName);
  // GTK 3 no longer draws the message type's icon by itself.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-information", GTK_ICON_SIZE_DIALOG);
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), icon);
  gtk_widget_show(icon);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  auto* pending = new Pending{std::move(done)};  // owned by the dialog: freed on "destroy"
  g_signal_connect(dialog, "response", G_CALLBACK(onResponse), pending);
  g_signal_connect(dialog, "destroy", G_CALLBACK(onDestroy), pending);
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace quorin::gtk
