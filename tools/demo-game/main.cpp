// The demo game of `./dev run`: a small window titled after the game, so that starting it from
// the file manager or a terminal is seen by the program's game detection (the foreground
// window and its process), as a real game would be.
#include <gtk/gtk.h>

namespace {

constexpr const char* kTitle = "Sessiz Liman";

void on_activate(GtkApplication* app, gpointer) {
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), kTitle);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 360);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  GtkWidget* title = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(title), "<span size='xx-large' weight='bold'>Sessiz Liman</span>");
  GtkWidget* note = gtk_label_new(
      "Kavrin'in demo oyunu: Kavrin \"OYUN ARANIYOR...\" gösterirken başlatıldığında algılanır.");
  gtk_label_set_line_wrap(GTK_LABEL(note), TRUE);
  gtk_label_set_justify(GTK_LABEL(note), GTK_JUSTIFY_CENTER);
  GtkWidget* quit = gtk_button_new_with_label("Oyundan Çık");
  gtk_widget_set_halign(quit, GTK_ALIGN_CENTER);
  g_signal_connect_swapped(quit, "clicked", G_CALLBACK(gtk_widget_destroy), window);
  gtk_box_pack_start(GTK_BOX(box), title, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), note, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), quit, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
  // Every start is a game of its own: no hand-over to a copy that already runs.
  GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
