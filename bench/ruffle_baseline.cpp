// The benchmark's baseline: Ruffle in WebKitGTK with the engine's default settings and nothing
// else. A window with a web view, a page that loads one movie in Ruffle, each fscommand printed
// ("COMMAND ARGS" a line) and an exit at app_exit. It has only what Ruffle needs to run at all
// in this engine: a scheme of its own (Ruffle cannot load from file: URLs), real Content-Type
// headers (or the wasm is not compiled while it streams), and a language tag (under the C
// locale Ruffle refuses "C").
//
//   ruffle_baseline FOLDER MOVIE RENDERER      plays FOLDER/MOVIE with the Ruffle files of
//                                              FOLDER/ruffle
//   ruffle_baseline --write-movie KIND OUT     writes one of the benchmark's movies
//   (bench_movies.h)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/bench_movies.h"

namespace {

// What the page serves: the folder, its movie, and the renderer Ruffle is asked for.
struct Baseline {
  std::string folder;
  std::string movie;
  std::string renderer;
  std::string page;
};

std::string Page(const std::string& movie, const std::string& renderer) {
  return "<!doctype html><html><head><meta charset='utf-8'><style>html,body{margin:0;height:100%;"
         "overflow:hidden}ruffle-player{width:100%;height:100%;display:block}</style>"
         "<script src='/ruffle/ruffle.js'></script></head><body><script>"
         "window.RufflePlayer.config={publicPath:'/ruffle/',autoplay:'on',splashScreen:false,"
         "unmuteOverlay:'hidden',allowScriptAccess:true,preferredRenderer:'" +
         renderer +
         "'};"
         "const p=window.RufflePlayer.newest().createPlayer();document.body.appendChild(p);"
         "p.onFSCommand=(c,a)=>{window.webkit.messageHandlers.fscommand.postMessage([String(c),"
         "String(a)]);return true;};"
         "p.ruffle().load({url:'/movie/" +
         movie + "',allowScriptAccess:true});</script></body></html>";
}

const char* TypeOf(const std::string& path) {
  if (path.ends_with(".wasm")) return "application/wasm";
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".swf")) return "application/x-shockwave-flash";
  return "text/html";
}

void Serve(WebKitURISchemeRequest* request, gpointer data) {
  const Baseline& baseline = *static_cast<const Baseline*>(data);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  std::string file;
  g_autoptr(GInputStream) stream = nullptr;
  gint64 size = -1;
  if (path == "/") {
    const std::string& page = baseline.page;
    stream =
        g_memory_input_stream_new_from_data(page.data(), static_cast<gssize>(page.size()), nullptr);
    size = static_cast<gint64>(page.size());
  } else {
    file = path.starts_with("/movie/") ? baseline.folder + "/" + baseline.movie
                                       : baseline.folder + path;
    g_autoptr(GFile) gfile = g_file_new_for_path(file.c_str());
    stream = G_INPUT_STREAM(g_file_read(gfile, nullptr, nullptr));
    g_autoptr(GFileInfo) info = g_file_query_info(gfile, G_FILE_ATTRIBUTE_STANDARD_SIZE,
                                                  G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    if (info) size = g_file_info_get_size(info);
  }
  if (stream == nullptr) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const char* type = TypeOf(path == "/" ? ".html" : file);
  webkit_uri_scheme_response_set_content_type(response, type);
  soup_message_headers_replace(headers, "Content-Type", type);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--write-movie") == 0) {
    const auto bytes = velmora::bench::MakeBenchMovie(argv[2]);
    std::ofstream(argv[3], std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: ruffle_baseline FOLDER MOVIE RENDERER | --write-movie KIND OUT\n");
    return 2;
  }
  Baseline baseline{argv[1], argv[2], argv[3], Page(argv[2], argv[3])};
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  const gchar* languages[] = {"en-US", nullptr};
  webkit_web_context_set_preferred_languages(context, languages);
  webkit_web_context_register_uri_scheme(context, "baseline", Serve, &baseline, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(
      content, "script-message-received::fscommand",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        g_autoptr(JSCValue) c = jsc_value_object_get_property_at_index(value, 0);
        g_autoptr(JSCValue) a = jsc_value_object_get_property_at_index(value, 1);
        g_autofree gchar* command = jsc_value_to_string(c);
        g_autofree gchar* args = jsc_value_to_string(a);
        std::printf("%s %s\n", command, args);
        std::fflush(stdout);
        if (std::strcmp(command, "app_exit") == 0) gtk_main_quit();
      }),
      nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "fscommand");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 750, 575);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "baseline://app/");
  gtk_main();
  gtk_widget_destroy(window);
  return 0;
}
