// Test tool: a small window at (X, Y) that a drag started in it carries the URIs as a
// text/uri-list, as a file manager offers files. It prints "drag-end" or
// "drag-failed N" when the drag is over. Usage: drag-source X Y URI...
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace {

// `uris` is the program's argument list from the first URI on, null-terminated.
void giveUris(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer uris) {
  gtk_selection_data_set_uris(data, static_cast<gchar**>(uris));
}

void ended(GtkWidget*, GdkDragContext*, gpointer) {
  std::printf("drag-end\n");
  std::fflush(stdout);
}

gboolean failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer) {
  std::printf("drag-failed %d\n", static_cast<int>(result));
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: drag-source X Y URI...\n");
    return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag-source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_add_uri_targets(box);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(giveUris), argv + 3);
  g_signal_connect(box, "drag-end", G_CALLBACK(ended), nullptr);
  g_signal_connect(box, "drag-failed", G_CALLBACK(failed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
