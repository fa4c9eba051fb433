/*
 * Shows a native open dialog for a page's file input and passes the outcome back to WebKit.
 * runFileChooser returns at once; onFileChosen later selects the files or cancels the request. A
 * heap-allocated FileChoice links the two and is freed by the response handler.
 */
#include "platform/gtk/file_chooser.h"

#include <memory>
#include <vector>

#include "app/formats.h"
#include "platform/gtk/gobject_ptr.h"

namespace quorin::gtk {
namespace {

// A file choice under way: the page's request and where picked files are noted.
struct FileChoice {
  // Our own reference, since the request is answered long after the call that brought it has
  // returned.
  GObjectPtr<WebKitFileChooserRequest> request;
  ChosenFiles* chosen;
};

void onFileChosen(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back what runFileChooser released, so the choice is freed on both branches.
  const std::unique_ptr<FileChoice> choice(static_cast<FileChoice*>(data));
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    std::vector<const char*> paths;
    for (GSList* l = files; l; l = l->next) {
      paths.push_back(static_cast<const char*>(l->data));
      // Noted before WebKit gets the selection, so the host already knows the file when the page
      // can first ask about it.
      if (choice->chosen) choice->chosen->add(paths.back());
    }
    // WebKit expects a null-terminated array. Its pointers borrow the strings in the list, which
    // is therefore freed only after the call.
    paths.push_back(nullptr);
    webkit_file_chooser_request_select_files(choice->request.get(), paths.data());
    g_slist_free_full(files, g_free);
  } else {
    webkit_file_chooser_request_cancel(choice->request.get());
  }
  // A native dialog is not owned by its parent window, so the reference from its creation is
  // dropped here.
  g_object_unref(dialog);
}

}  // namespace

void runFileChooser(GtkWindow* parent, WebKitFileChooserRequest* request, ChosenFiles* chosen) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new("Abrir documento", parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Abrir", "_Cancelar");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, webkit_file_chooser_request_get_select_multiple(request));
  GtkFileFilter* documents = gtk_file_filter_new();
  gtk_file_filter_set_name(documents, documentsFilterName().c_str());
  for (const auto& pattern : documentPatterns()) gtk_file_filter_add_pattern(documents, pattern.c_str());
  gtk_file_chooser_add_filter(chooser, documents);
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, "Todos los archivos");
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(chooser, all);
  auto choice = std::make_unique<FileChoice>(
      FileChoice{GObjectPtr<WebKitFileChooserRequest>(WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request))), chosen});
  g_signal_connect(dialog, "response", G_CALLBACK(&onFileChosen), choice.release());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace quorin::gtk
