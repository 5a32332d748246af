// Loaded by the web engine into the player page's process, which it ends with the program. The
// page gets Ruffle's WebAssembly here, read straight from its file: fetched through the program's
// scheme, its 14 MB cross the engine's IPC in 8 KiB pieces, which costs the start-up more than
// compiling it.
#include <errno.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <string>

#include "platform/gtk/page_process/ruffle_wasm.h"

namespace {

// Read into a buffer of the page's own: the engine keeps its buffers in a cage of their own and
// ends the process rather than take memory from outside.
JSCValue* ReadRuffleWasm(const char* name, gpointer data) {
  JSCContext* context = jsc_context_get_current();
  const auto& folder = *static_cast<const std::string*>(data);
  const int fd = name ? velmora::gtk::OpenRuffleWasm(folder, name) : -1;
  if (fd < 0) return jsc_value_new_null(context);
  struct stat info {};
  JSCValue* buffer = nullptr;
  if (fstat(fd, &info) == 0 && info.st_size > 0) {
    g_autoptr(JSCValue) constructor = jsc_context_get_value(context, "ArrayBuffer");
    buffer = jsc_value_constructor_call(constructor, G_TYPE_DOUBLE,
                                        static_cast<double>(info.st_size), G_TYPE_NONE);
    gsize size = 0;
    auto* bytes = static_cast<char*>(jsc_value_array_buffer_get_data(buffer, &size));
    gsize done = 0;
    while (bytes && done < size) {
      const ssize_t n = read(fd, bytes + done, size - done);
      if (n <= 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<gsize>(n);
    }
    if (bytes == nullptr || size != static_cast<gsize>(info.st_size) || done != size)
      g_clear_object(&buffer);
  }
  close(fd);
  return buffer ? buffer : jsc_value_new_null(context);
}

void WindowCleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer data) {
  const char* uri = webkit_frame_get_uri(frame);
  if (!webkit_frame_is_main_frame(frame) || uri == nullptr || !g_str_has_prefix(uri, "velmora:"))
    return;
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
  g_autoptr(JSCValue) function =
      jsc_value_new_function(context, "velmoraRuffleWasm", G_CALLBACK(ReadRuffleWasm), data,
                             nullptr, JSC_TYPE_VALUE, 1, G_TYPE_STRING);
  jsc_context_set_value(context, "velmoraRuffleWasm", function);
}

// The page's process ends with the program, however that ends. The engine would notice only when
// its main loop next runs, which a movie's script can keep busy for as long as it likes, and a
// process killed outright tells it nothing: a thread of its own waits for the program to go.
void EndWithTheProgram() {
  const pid_t program = getppid();
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, program, 0));
  if (fd < 0) return;
  if (getppid() != program) _exit(0);  // gone already
  g_thread_unref(g_thread_new(
      "velmora-watch",
      [](gpointer data) -> gpointer {
        pollfd ended{GPOINTER_TO_INT(data), POLLIN, 0};
        while (poll(&ended, 1, -1) < 0 && errno == EINTR) {
        }
        _exit(0);
      },
      GINT_TO_POINTER(fd)));
}

}  // namespace

// The program hands over Ruffle's folder, or "" where the page fetches the player's WebAssembly
// itself; it lives as long as the process.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension*, const GVariant* data) {
  EndWithTheProgram();
  auto* variant = const_cast<GVariant*>(data);
  if (variant == nullptr || !g_variant_is_of_type(variant, G_VARIANT_TYPE_STRING)) return;
  auto* folder = new std::string(g_variant_get_string(variant, nullptr));
  if (folder->empty()) return;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(WindowCleared), folder);
}
