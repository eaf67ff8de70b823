// The anchor of the first-paint benchmark: a bare WebKitGTK window of the program's size and
// background that loads the interface's page shell and entry script from files, through a
// custom scheme of the same name as ours (so the page's module scripts load as they do in the
// program). No bridge, no services, no single instance.
//
//   bare_page FOLDER
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// main stores its folder argument here, ties on_request to the custom scheme and loads the page
// through it. For each request, on_request appends the path to this string, reads that file whole
// and has content_type label the reply by the path's ending. The string must be set before the
// main loop starts, because requests are answered from that loop. Closing the window ends the loop
// and the process.
std::string folder;

// The match is case-sensitive, so "/a.PNG" falls through to the generic type. The script type
// matters most: WebKit refuses a module script that lacks a JavaScript type.
const char* content_type(std::string_view path) {
  auto ends = [&](std::string_view suffix) { return path.ends_with(suffix); };
  if (ends(".html")) return "text/html";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".json")) return "application/json";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".jpg") || ends(".jpeg")) return "image/jpeg";
  if (ends(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  // The path brings its own leading slash: "/tmp/p" and "/a.js" give "/tmp/p/a.js".
  std::string file = folder + path;
  gchar* bytes = nullptr;
  gsize size = 0;
  // The ".." test runs first and short-circuits, so such a path is never opened, not even a plain
  // name like "/a..b.js".
  if (path.find("..") != std::string::npos ||
      !g_file_get_contents(file.c_str(), &bytes, &size, nullptr)) {
    // Like the program, an unknown path gets the page shell.
    file = folder + "/index.html";
    // content_type must see the shell's name: for a missing "/x.js" the HTML would otherwise go
    // out as text/javascript.
    path = "/index.html";
    if (!g_file_get_contents(file.c_str(), &bytes, &size, nullptr)) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
  }
  // Takes over the buffer without copying, so there is no g_free here; it is released with the
  // last reference to the GBytes.
  GBytes* data = g_bytes_new_take(bytes, size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, content_type(path));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: bare_page FOLDER\n", stderr);
    return 2;
  }
  // Read before gtk_init, which may remove arguments it recognises from argv.
  folder = argv[1];
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "kavrin-app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kavrin-app");
  webkit_web_context_register_uri_scheme(context, "kavrin-app", on_request, nullptr, nullptr);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  g_object_unref(context);
  // The same colour as the window's CSS below and as kBackground in first_paint_bench.cpp, which
  // counts exact matches; change all three together.
  GdkRGBA background{0x1d / 255.0, 0x1d / 255.0, 0x1f / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &background);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "kavrin");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: #1d1d1f; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "kavrin-app://localhost/index.html");
  gtk_main();
  return 0;
}
