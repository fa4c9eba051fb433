#include "platform/gtk/dialogs.h"

#include <algorithm>

#include "app/dialog_text.h"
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

// Answers before destroying: gtk_widget_destroy runs onDestroy, whose false is then ignored. It
// also frees Pending, so `data` must not be used after that call.
void onResponse(GtkDialog* dialog, gint response, gpointer data) {
  static_cast<Pending*>(data)->answer(response == GTK_RESPONSE_OK);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void onDestroy(GtkWidget*, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  pending->answer(false);
  delete pending;
}

// A scrolled, read-only area below the message for the long part of a text, never
// larger than the parent window leaves room for.
void addDetails(GtkMessageDialog* dialog, GtkWindow* parent, const std::string& details) {
  int width = 1100, height = 700;
  if (parent) gtk_window_get_size(parent, &width, &height);
  GtkWidget* view = gtk_text_view_new();
  GtkTextView* text = GTK_TEXT_VIEW(view);
  gtk_text_view_set_editable(text, FALSE);
  gtk_text_view_set_cursor_visible(text, FALSE);
  gtk_text_view_set_wrap_mode(text, GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_monospace(text, TRUE);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(text), details.c_str(), static_cast<gint>(details.size()));
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  GtkScrolledWindow* scrolled = GTK_SCROLLED_WINDOW(scroll);
  gtk_scrolled_window_set_policy(scrolled, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(scrolled, GTK_SHADOW_IN);
  // A short text gets a low area, a long one scrolls: a parent 700 high allows 440, one 300 high
  // gets the floor of 80.
  gtk_scrolled_window_set_propagate_natural_height(scrolled, TRUE);
  // Room for the title, the message and the button row around the details.
  gtk_scrolled_window_set_max_content_height(scrolled, std::max(80, height - 260));
  // A parent 1100 wide gives 940, cut to 640; one 300 wide gives 140, raised to 200.
  gtk_widget_set_size_request(scroll, std::clamp(width - 160, 200, 640), -1);
  gtk_container_add(GTK_CONTAINER(scroll), view);
  gtk_box_pack_start(GTK_BOX(gtk_message_dialog_get_message_area(dialog)), scroll, TRUE, TRUE, 0);
  gtk_widget_show_all(scroll);
}

}  // namespace

void showDialog(GtkWindow* parent, DialogKind kind, const std::string& text, std::function<void(bool)> done) {
  const DialogText parts = splitDialogText(text);
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", parts.head.c_str());
  // The buttons are the reader's own Spanish words, whatever the system's language
  // (GTK's stock buttons follow the locale).
  if (kind == DialogKind::Confirm) gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancelar", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Aceptar", GTK_RESPONSE_OK);
  if (!parts.details.empty()) addDetails(GTK_MESSAGE_DIALOG(dialog), parent, parts.details);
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
