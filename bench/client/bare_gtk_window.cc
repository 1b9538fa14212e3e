// The yardstick of the start-up bench: a plain GTK 3 program with a window of the login
// window's size, a title and a few widgets (a heading, two entries, a check box and a
// button), quitting when it is closed. It is what any GTK program must do before its
// first window is on the screen.
#include <gtk/gtk.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Sign in");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 520);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 40);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_box_pack_start(GTK_BOX(box), gtk_label_new("Sign in"), FALSE, FALSE, 0);

  GtkWidget* user = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(user), "Mobile number");
  gtk_box_pack_start(GTK_BOX(box), user, FALSE, FALSE, 0);
  GtkWidget* password = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(password), "Password");
  gtk_entry_set_visibility(GTK_ENTRY(password), FALSE);
  gtk_box_pack_start(GTK_BOX(box), password, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), gtk_check_button_new_with_label("Remember me"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), gtk_button_new_with_label("Sign in"), FALSE, FALSE, 0);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
