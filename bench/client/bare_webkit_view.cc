// The web yardstick of the idle and page benchmarks: a plain GTK 3 window with one
// WebKitGTK view showing the address given, quitting when it is closed. Only a server
// certificate that chains to the CA file given is accepted (the benches' stand-in service
// uses a test CA).
//
//   bare_webkit_view URL [CA_FILE]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

GTlsCertificate* g_anchor = nullptr;

gboolean OnTlsError(WebKitWebView* view, const char* failing_uri, GTlsCertificate* certificate,
                    GTlsCertificateFlags, gpointer) {
  if (!g_anchor) return FALSE;
  GUri* uri = g_uri_parse(failing_uri, G_URI_FLAGS_NONE, nullptr);
  if (!uri) return FALSE;
  GSocketConnectable* identity = g_network_address_new(g_uri_get_host(uri), 443);
  const bool trusted = g_tls_certificate_verify(certificate, identity, g_anchor) == 0;
  WebKitWebContext* context = webkit_web_view_get_context(view);
  if (trusted) webkit_web_context_allow_tls_certificate_for_host(context, certificate, g_uri_get_host(uri));
  g_object_unref(identity);
  g_uri_unref(uri);
  if (trusted) webkit_web_view_load_uri(view, failing_uri);
  return trusted;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bare_webkit_view URL [CA_FILE]\n");
    return 2;
  }
  if (argc > 2) g_anchor = g_tls_certificate_new_from_file(argv[2], nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare web view");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 760);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(OnTlsError), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_main();
  if (g_anchor) g_object_unref(g_anchor);
  return 0;
}
