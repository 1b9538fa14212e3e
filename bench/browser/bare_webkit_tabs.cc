// The yardstick of the page bench: the least a GTK program with WebKitGTK does for what
// the client does between a click and a page. A sign-in window whose one button opens the
// main window with a web view on HOME_URL; in the main window a bar (as high as the
// client's caption and navigation bar) whose button opens a further view on TAB_URL, on
// top of the others. Only a server certificate that chains to CA_FILE is accepted.
//
//   bare_webkit_tabs HOME_URL TAB_URL CA_FILE
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kBarHeight = 79;  // the client's caption (40) and navigation bar (38), and a line

struct App {
  std::string home_url;
  std::string tab_url;
  GTlsCertificate* anchor = nullptr;
  GtkWidget* login = nullptr;
  GtkWidget* stack = nullptr;
  int views = 0;
};

gboolean OnTlsError(WebKitWebView* view, const char* failing_uri, GTlsCertificate* certificate,
                    GTlsCertificateFlags, gpointer data) {
  auto* app = static_cast<App*>(data);
  GUri* uri = g_uri_parse(failing_uri, G_URI_FLAGS_NONE, nullptr);
  if (!uri || !app->anchor) return FALSE;
  GSocketConnectable* identity = g_network_address_new(g_uri_get_host(uri), 443);
  const bool trusted = g_tls_certificate_verify(certificate, identity, app->anchor) == 0;
  if (trusted) {
    webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), certificate,
                                                      g_uri_get_host(uri));
    webkit_web_view_load_uri(view, failing_uri);
  }
  g_object_unref(identity);
  g_uri_unref(uri);
  return trusted;
}

void OpenView(App* app, const std::string& url) {
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(OnTlsError), app);
  gtk_widget_show(view);
  const std::string name = "view" + std::to_string(++app->views);
  gtk_stack_add_named(GTK_STACK(app->stack), view, name.c_str());
  gtk_stack_set_visible_child(GTK_STACK(app->stack), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
}

void OpenMainWindow(App* app) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare main window");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 760);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_size_request(bar, -1, kBarHeight);
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  GtkWidget* help = gtk_button_new_with_label("Help");
  gtk_widget_set_size_request(help, 100, kBarHeight);
  g_signal_connect(help, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                     auto* self = static_cast<App*>(data);
                     OpenView(self, self->tab_url);
                   }), app);
  gtk_box_pack_start(GTK_BOX(bar), help, FALSE, FALSE, 0);
  app->stack = gtk_stack_new();
  gtk_box_pack_start(GTK_BOX(box), app->stack, TRUE, TRUE, 0);
  gtk_widget_show_all(window);
  OpenView(app, app->home_url);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: bare_webkit_tabs HOME_URL TAB_URL CA_FILE\n");
    return 2;
  }
  App app;
  app.home_url = argv[1];
  app.tab_url = argv[2];
  app.anchor = g_tls_certificate_new_from_file(argv[3], nullptr);

  app.login = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(app.login), "bare sign-in");
  gtk_window_set_default_size(GTK_WINDOW(app.login), 400, 520);
  gtk_window_set_position(GTK_WINDOW(app.login), GTK_WIN_POS_CENTER);
  GtkWidget* sign_in = gtk_button_new_with_label("Sign in");
  g_signal_connect(sign_in, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                     auto* self = static_cast<App*>(data);
                     gtk_widget_destroy(self->login);
                     self->login = nullptr;
                     OpenMainWindow(self);
                   }), &app);
  gtk_container_add(GTK_CONTAINER(app.login), sign_in);
  gtk_widget_show_all(app.login);
  gtk_main();
  if (app.anchor) g_object_unref(app.anchor);
  return 0;
}
