#include "platform/gtk/ruffle_view.h"

#include <gio/gunixinputstream.h>
#include <glib/gstdio.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <utility>

#include "platform/embedded_file.h"
#include "platform/errors.h"
#include "platform/gtk/glib_ref.h"
#include "platform/gtk/page_language.h"
#include "platform/gtk/reply_queue.h"
#include "platform/gtk/scheme_files.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "swf/swf_reader.h"

namespace velmora {
extern const EmbeddedFile kPageScripts[];  // repeated_frames.js, quiet_audio.js
}  // namespace velmora

namespace velmora::gtk {
namespace {

constexpr const char* kScheme = "velmora";
constexpr const char* kHost = "app";
constexpr const char* kOrigin = "velmora://app";
constexpr const char* kPagePath = "/player.html";
constexpr const char* kVarsPath = "/vars";
// The web process's memory, in MiB, that the engine's memory pressure rules are set against:
// past 70 % of it (180 MiB, where a still course starts at about 130) it collects.
constexpr unsigned kPageMemoryMiB = 256;
constexpr const char* kCourseUrl = "velmora://app/course/";
// Replies kept for a movie that asks late; one command brings at most one.
constexpr std::size_t kKeptReplies = 256;
// Requests held open at once; beyond it the oldest is answered so that it asks again.
constexpr std::size_t kHeldRequests = 32;
constexpr const char* kFilterId = "velmora-scheme-only-1";
// From a movie's load, or its last step (its request, the end of its rewrite), until it plays: a
// page normally plays within seconds, and one that has not by now never will (the engine left a
// load unfinished, or its script engine stalled while starting Ruffle).
constexpr guint kLoadPatienceSeconds = 20;
// What the page posts to the program.
constexpr const char* kMessages[] = {"ready", "fscommand", "started", "failed"};
// Stalled loads in a row that a new page is tried for; one more and the player counts as lost.
constexpr int kStallRetries = 2;

struct PageScripts {
  bool skipRepeatedFrames;  // repeated_frames.js
  bool quietAudio;          // quiet_audio.js
};

std::string PageScript(std::size_t index, const std::string& nonceAttribute) {
  const std::string_view text(reinterpret_cast<const char*>(kPageScripts[index].data),
                              kPageScripts[index].size);
  return "<script " + nonceAttribute + ">\n" + std::string(text) + "</script>\n";
}

// Ruffle over the whole page: no splash, no unmute overlay, autoplay, Flash's own scaling (show
// all). Keyboard focus goes to the player, and a right click is swallowed before Ruffle sees it
// while the menu is off.
std::string PageHtml(const std::string& renderer, const std::string& nonce, PageScripts scripts) {
  const std::string n = "nonce=\"" + nonce + "\"";
  const std::string frames = (scripts.skipRepeatedFrames ? PageScript(0, n) : "") +
                             (scripts.quietAudio ? PageScript(1, n) : "");
  return R"(<!doctype html>
<html><head><meta charset="utf-8">
<style>html,body{margin:0;width:100%;height:100%;overflow:hidden;background:#000}
ruffle-player,ruffle-object,ruffle-embed{position:fixed;left:0;top:0;width:100%;height:100%;display:block}</style>
)" + frames +
         "<script " + n + R"(>
"use strict";
// Ruffle's WebAssembly from the page's own process where it can (the program's module there),
// else fetched as any other file. Bytes at hand compile at once on all cores; compiled as a
// stream, they would take twice as long.
(() => {
  const read = window.velmoraRuffleWasm;
  delete window.velmoraRuffleWasm;
  if (typeof read !== "function") return;
  const ours = new WeakMap();
  const fetch = window.fetch;
  window.fetch = function (resource, options) {
    const url = new URL(resource instanceof Request ? resource.url : String(resource), location.href);
    const name = /^\/ruffle\/([^/]+\.wasm)$/.exec(url.pathname);
    const bytes = name && url.origin === location.origin ? read(name[1]) : null;
    if (!bytes) return fetch.apply(this, arguments);
    // The body is the bytes themselves, not a copy of them, should anyone read it.
    const body = new ReadableStream({
      start(controller) {
        controller.enqueue(new Uint8Array(bytes));
        controller.close();
      }
    });
    const response = new Response(body, {headers: {"Content-Type": "application/wasm"}});
    ours.set(response, bytes);
    return Promise.resolve(response);
  };
  const instantiateStreaming = WebAssembly.instantiateStreaming;
  WebAssembly.instantiateStreaming = async function (source, imports) {
    const response = await source;
    const bytes = ours.get(response);
    if (!bytes) return instantiateStreaming.call(this, response, imports);
    ours.delete(response);
    const result = await WebAssembly.instantiate(bytes, imports);
    // The engine has its own copy by now; this one goes at once, not at the next collection.
    if (typeof bytes.transfer === "function" && !response.bodyUsed) bytes.transfer(0);
    return result;
  };
})();
</script>
<script )" +
         n + R"( src="/ruffle/ruffle.js"></script></head><body><script )" + n + R"(>
"use strict";
(() => {
  let menuOn = true;
  window.RufflePlayer = window.RufflePlayer || {};
  window.RufflePlayer.config = {publicPath: "/ruffle/", polyfills: false, autoplay: "on",
    splashScreen: false, unmuteOverlay: "hidden", letterbox: "off", scale: "showAll",
    allowScriptAccess: true, allowNetworking: "all", showSwfDownload: false,
    warnOnUnsupportedContent: false, openUrlMode: "deny",
    preferredRenderer: ")" +
         renderer + R"(", logLevel: "error"};
  const player = window.RufflePlayer.newest().createPlayer();
  player.tabIndex = 0;
  document.body.appendChild(player);
  player.onFSCommand = (command, args) => {
    window.webkit.messageHandlers.fscommand.postMessage([String(command), String(args)]);
    return true;
  };
  window.addEventListener("contextmenu", (e) => {
    if (!menuOn) { e.preventDefault(); e.stopImmediatePropagation(); }
  }, true);
  window.velmoraMenu = (on) => { menuOn = on; };
  // Ruffle gives the movie the keys while its own container holds the focus, and learns of it
  // only when the focus comes from outside the player; a press on the movie does not move it.
  // So the container takes it, from outside, when a movie loads and whenever the page gets
  // the keyboard back: as in Flash, the movie has the keyboard from the start.
  const takeFocus = () => {
    const container = player.shadowRoot && player.shadowRoot.getElementById("container");
    if (!container) return player.focus({preventScroll: true});
    if (!container.hasAttribute("tabindex")) container.tabIndex = -1;
    if (document.activeElement === player) player.blur();
    container.focus({preventScroll: true});
  };
  // Ruffle listens for the focus only once its instance runs, a little after the metadata.
  player.addEventListener("loadedmetadata", () => {
    for (const ms of [0, 100, 500]) setTimeout(takeFocus, ms);
  });
  window.addEventListener("focus", takeFocus);
  window.velmoraFocus = takeFocus;
  // The program waits until the movie runs, or the player has shown why it cannot: a load the
  // web engine leaves unfinished now and then shows neither, and gets a new page.
  let settled = true;
  const settle = () => {
    if (settled) return;
    settled = true;
    window.webkit.messageHandlers.started.postMessage(1);
  };
  player.addEventListener("loadedmetadata", settle);
  new MutationObserver(() => {
    if (player.shadowRoot.getElementById("panic")) settle();
  }).observe(player.shadowRoot, {childList: true, subtree: true});
  // A trap in the player's WebAssembly leaves it unable to go on, often with nothing on screen
  // (its next frame never comes): the program treats it as a crash of the player.
  const failed = (error) => {
    if (error instanceof WebAssembly.RuntimeError)
      window.webkit.messageHandlers.failed.postMessage(String(error.message).split(" (evaluating")[0]);
  };
  window.addEventListener("error", (e) => failed(e.error));
  window.addEventListener("unhandledrejection", (e) => failed(e.reason));
  // A movie's relative URLs ("data/1-1.swf") resolve against the course folder, as they do
  // against the start movie's folder in Flash.
  window.velmoraLoad = (url, parameters, menu) => {
    menuOn = menu;
    settled = false;
    player.ruffle().load({url, parameters, base: ")" +
         std::string(kCourseUrl) + R"(", allowScriptAccess: true,
                          contextMenu: menu ? "on" : "off"});
    takeFocus();
  };
  window.webkit.messageHandlers.ready.postMessage(1);
})();
</script></body></html>
)";
}

// Blocks every URL but our own scheme.
constexpr const char* kFilterRules =
    R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}},)"
    R"({"trigger":{"url-filter":"^velmora:"},"action":{"type":"ignore-previous-rules"}}])";

using Headers = std::vector<std::pair<const char*, std::string>>;

// Sends size bytes of stream with the Content-Type as a real header, and the extra headers.
void Respond(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size,
             const std::string& mimeType, const Headers& extra = {}) {
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, mimeType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", mimeType.c_str());
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  for (const auto& [name, value] : extra)
    soup_message_headers_replace(headers, name, value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

template <typename Container>
GBytes* TakeBytes(Container&& owned, std::size_t from = 0) {
  auto* held = new std::decay_t<Container>(std::forward<Container>(owned));
  return g_bytes_new_with_free_func(
      held->data() + from, held->size() - from,
      [](gpointer p) { delete static_cast<std::decay_t<Container>*>(p); }, held);
}

void FinishWithText(WebKitURISchemeRequest* request, std::string text, const std::string& mimeType,
                    const Headers& extra = {}) {
  const auto size = static_cast<gint64>(text.size());
  g_autoptr(GBytes) bytes = TakeBytes(std::move(text));
  // Made for this request alone: never to be kept and given again.
  Headers headers{{"Cache-Control", "no-store"}};
  headers.insert(headers.end(), extra.begin(), extra.end());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  Respond(request, stream, size, mimeType, headers);
}

// Streams the file from its descriptor, as large as it is.
void FinishWithFile(WebKitURISchemeRequest* request, OpenedSchemeFile file) {
  g_autoptr(GInputStream) stream = g_unix_input_stream_new(file.fd.Release(), TRUE);
  Respond(request, stream, static_cast<gint64>(file.size), file.file.mimeType);
}

// A fresh nonce for each page: only the page's own script tags carry it.
std::string NewNonce() {
  std::random_device random;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string nonce;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t word = random();
    for (int shift = 0; shift < 32; shift += 4) nonce += kHex[(word >> shift) & 15];
  }
  return nonce;
}

// Script runs from our own files and the page's tagged scripts only: not from a javascript:
// URL, an inline handler or a text turned into code, which a movie could otherwise bring
// (getURL("javascript:..."), ExternalInterface.call). Ruffle compiles its wasm and runs its
// background timer in a blob worker.
std::string ContentSecurityPolicy(const std::string& nonce) {
  return "script-src 'self' 'nonce-" + nonce +
         "' 'wasm-unsafe-eval'; worker-src blob:; object-src 'none'; base-uri 'none'; "
         "form-action 'none'";
}

// Each of the engine settings below that trades something away has a variable: set to 1, it
// turns the setting back to the engine's default, for a machine where it misbehaves.
bool VariableSet(const char* variable) {
  const char* value = g_getenv(variable);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// The render node the engine names to the web process: the first in /dev/dri (renderD128 before
// renderD129), or, where there is none, a name that is no device, as an empty one has the engine
// ask GL for one.
std::string RenderNode() {
  std::vector<std::string> nodes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("renderD")) nodes.push_back(std::move(name));
  }
  const auto first = std::min_element(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) {
    return std::pair(a.size(), a) < std::pair(b.size(), b);
  });
  return "/dev/dri/" + (first == nodes.end() ? std::string("none") : *first);
}

// The element at index of a script's array, as text.
std::string ElementText(JSCValue* array, guint index) {
  g_autoptr(JSCValue) element = jsc_value_object_get_property_at_index(array, index);
  g_autofree gchar* text = jsc_value_to_string(element);
  return text ? text : "";
}

std::string TooLarge(const std::string& why) {
  return "too large for the player (" + why + ")";
}

void Refuse(WebKitURISchemeRequest* request) {
  g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
  webkit_uri_scheme_request_finish_error(request, error);
}

}  // namespace

struct RuffleView::Impl {
  RuffleEngine::Impl& engine;
  GlibRef<WebKitWebView> view;
  bool pageRequested = false;
  bool pageReady = false;
  bool used = false;  // given a movie, menu or FlashVars: no longer a spare for another player
  bool menu = true;
  std::optional<std::string> pendingLoad;  // a movie URL waiting for the page
  std::string flashVars;
  ReplyQueue replies{kKeptReplies, kHeldRequests};
  // The requests that replies holds, each with a reference of ours.
  std::map<WebKitURISchemeRequest*, GlibRef<WebKitURISchemeRequest>> held;
  FSCommandHandler onFSCommand;
  MovieFilter movieFilter;
  std::optional<std::string> movieUrl;  // of the movie loaded last, to load again after a crash
  std::optional<std::chrono::steady_clock::time_point> lastCrash;
  std::function<void()> onPlayerLost;
  guint loadTimer = 0;  // runs from a movie's load until it plays, restarted as the load goes on
  int stalls = 0;       // loads given up as stalled since a movie last played

  explicit Impl(RuffleEngine::Impl& e);
  ~Impl();
  void Preload();
  void Evaluate(const std::string& script);
  void StartLoad(const std::string& url);
  void ServeMovie(WebKitURISchemeRequest* request, const std::string& path, OpenedSchemeFile file);
  void AskReplies(WebKitURISchemeRequest* request);
  void Finish(const std::vector<ReplyQueue::Answer>& answers);
  void WebProcessEnded();
  void NewPage();
  void WatchLoad();
  void StopWatching();
};

void RuffleView::Impl::Finish(const std::vector<ReplyQueue::Answer>& answers) {
  for (const auto& answer : answers) {
    auto* request = static_cast<WebKitURISchemeRequest*>(const_cast<void*>(answer.request));
    FinishWithText(request, answer.body, "text/plain; charset=utf-8");
    held.erase(request);
  }
}

void RuffleView::Impl::AskReplies(WebKitURISchemeRequest* request) {
  std::optional<long> after;
  bool first = false;
  std::string instance;
  g_autoptr(GUri) parsed =
      g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_QUERY, nullptr);
  const char* query = parsed ? g_uri_get_query(parsed) : nullptr;
  g_autoptr(GHashTable) params =
      query ? g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr) : nullptr;
  if (params) {
    auto* a = static_cast<const char*>(g_hash_table_lookup(params, "after"));
    if (a && *a && std::strlen(a) <= 18 && std::strspn(a, "0123456789") == std::strlen(a))
      after = std::strtol(a, nullptr, 10);
    auto* f = static_cast<const char*>(g_hash_table_lookup(params, "first"));
    first = f && std::strcmp(f, "1") == 0;
    if (auto* i = static_cast<const char*>(g_hash_table_lookup(params, "id"))) instance = i;
  }
  if (!after) return Refuse(request);
  // Held until answered: a reference of ours keeps it, and Finish drops it.
  held.emplace(request,
               GlibRef<WebKitURISchemeRequest>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))));
  Finish(replies.Ask(request, instance, *after, first));
}

struct RuffleEngine::Impl {
  explicit Impl(const Trace& t) : trace(t) {}
  const Trace& trace;
  std::unique_ptr<SchemeFiles> files;
  std::string renderer;
  bool skipRepeatedFrames = true;
  bool quietAudio = true;
  GlibRef<WebKitWebContext> context;
  GlibRef<WebKitUserContentFilterStore> filterStore;
  GlibRef<WebKitUserContentFilter, webkit_user_content_filter_unref> filter;
  std::string filterFolder;
  // A view whose player was freed unused (the probe at start-up), its page loaded or loading:
  // the next player takes it, so that the page and Ruffle load while the window is still hidden.
  std::unique_ptr<RuffleView::Impl> spare;

  void Serve(WebKitURISchemeRequest* request);
  void Refused(WebKitURISchemeRequest* request, const std::string& path, const std::string& why);
};

void RuffleEngine::Impl::Refused(WebKitURISchemeRequest* request, const std::string& path,
                                 const std::string& why) {
  if (trace.On()) trace.Line("refused " + Trace::Quoted(path) + ": " + why);
  Refuse(request);
}

// The view whose page asked, while it is there.
RuffleView::Impl* ViewOf(WebKitURISchemeRequest* request) {
  WebKitWebView* webView = webkit_uri_scheme_request_get_web_view(request);
  return webView
             ? static_cast<RuffleView::Impl*>(g_object_get_data(G_OBJECT(webView), "velmora-view"))
             : nullptr;
}

void RuffleEngine::Impl::Serve(WebKitURISchemeRequest* request) {
  // The page and its movies live at velmora://app alone: another host is another origin, which
  // would get the course's files and the replies without sharing the page's.
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  g_autoptr(GUri) parsed = g_uri_parse(uri ? uri : "", G_URI_FLAGS_ENCODED, nullptr);
  const char* host = parsed ? g_uri_get_host(parsed) : nullptr;
  if (host == nullptr || std::strcmp(host, kHost) != 0 || g_uri_get_port(parsed) != -1)
    return Refused(request, uri ? uri : "", "not the program's own host");
  const gchar* rawPath = webkit_uri_scheme_request_get_path(request);
  g_autofree gchar* decoded = g_uri_unescape_string(rawPath ? rawPath : "", nullptr);
  if (decoded == nullptr) return Refused(request, rawPath ? rawPath : "", "not a path");
  const std::string path = decoded;

  auto* view = ViewOf(request);
  if (path == kPagePath) {
    const std::string nonce = NewNonce();
    return FinishWithText(request, PageHtml(renderer, nonce, {skipRepeatedFrames, quietAudio}),
                          "text/html; charset=utf-8",
                          {{"Content-Security-Policy", ContentSecurityPolicy(nonce)}});
  }
  if (path == kVarsPath) {
    if (view == nullptr) return Refuse(request);
    return view->AskReplies(request);
  }
  auto file = files->Open(path);
  if (!file) return Refused(request, path, "no such file, or outside its folder");
  const bool courseFile = path.starts_with("/course/");
  // The player's WebAssembly comes this way only where the page's process could not read it.
  const bool wasm = path.starts_with("/ruffle/") && path.ends_with(".wasm");
  if ((courseFile || wasm) && trace.On()) trace.Line("load " + Trace::Quoted(path));
  // Every course movie, whatever loads it into whichever level, so that replies reach the one
  // that plays in level 0 now.
  const bool movie = courseFile && file->file.mimeType == SchemeFiles::MimeTypeFor(".swf");
  if (view && movie && view->loadTimer) view->WatchLoad();
  // The player would hold it whole: a file that large is refused, and the player shows it could
  // not load it.
  if (movie && file->size > swf::kMaxMovieSize) {
    try {
      swf::CheckFileSize(file->size);
    } catch (const swf::MovieTooLarge& error) {
      return Refused(request, path, TooLarge(error.what()));
    }
  }
  if (view && view->movieFilter && movie) return view->ServeMovie(request, path, std::move(*file));
  FinishWithFile(request, std::move(*file));
}

namespace {

// A movie read and rewritten on a worker thread; the request is finished back on the main loop.
struct MovieJob {
  OpenedSchemeFile file;
  RuffleView::MovieFilter filter;
  int latestReply = 0;
  std::string instance;
  const Trace& trace;
  std::string path;
  swf::ServedMovie served;
};

}  // namespace

void RuffleView::Impl::ServeMovie(WebKitURISchemeRequest* request, const std::string& path,
                                  OpenedSchemeFile file) {
  auto* job = new MovieJob{std::move(file),
                           movieFilter,
                           static_cast<int>(replies.Latest()),
                           replies.NewInstance(),
                           engine.trace,
                           path,
                           {}};
  g_autoptr(GTask) task = g_task_new(
      request, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        auto* request = WEBKIT_URI_SCHEME_REQUEST(source);
        auto* job = static_cast<MovieJob*>(g_task_get_task_data(G_TASK(result)));
        // A movie that cannot be read is not there for the player, as with any missing file.
        if (!g_task_propagate_boolean(G_TASK(result), nullptr)) {
          if (job->trace.On())
            job->trace.Line("refused " + Trace::Quoted(job->path) + ": cannot be read");
          return Refuse(request);
        }
        if (!job->served.refused.empty()) {
          if (job->trace.On())
            job->trace.Line("refused " + Trace::Quoted(job->path) + ": " +
                            TooLarge(job->served.refused));
          return Refuse(request);
        }
        if (job->served.asGiven) return FinishWithFile(request, std::move(job->file));
        g_autoptr(GInputStream) stream = g_memory_input_stream_new();
        const auto size = static_cast<gint64>(job->served.Size());
        g_autoptr(GBytes) head = TakeBytes(std::move(job->served.head));
        g_autoptr(GBytes) rest = TakeBytes(std::move(job->served.data), job->served.from);
        g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), head);
        g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), rest);
        Respond(request, stream, size, job->file.file.mimeType);
        // The rewrite took its time; the player's own part starts now.
        if (auto* view = ViewOf(request); view && view->loadTimer) view->WatchLoad();
      },
      nullptr);
  g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<MovieJob*>(p); });
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<MovieJob*>(data);
    try {
      const int fd = job->file.fd.Get();
      job->served = job->filter(LimitedReader(fd, job->file.size), job->file.size, job->latestReply,
                                job->instance);
      if (job->served.asGiven && ::lseek(fd, 0, SEEK_SET) != 0)
        throw Error("The movie cannot be read again");
      g_task_return_boolean(task, TRUE);
    } catch (const std::exception& error) {
      g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", error.what());
    }
  });
}

namespace {

// The engine's context, ephemeral: nothing of the page is kept on disk. A movie left playing
// makes garbage at up to a megabyte a second that the page's script engine does not see: Ruffle
// draws each shape with a DOMMatrix and each mask with a Path2D of its own, small objects on the
// script heap with the engine's memory beside them, so the script engine collects only after
// hundreds of megabytes. Under the engine's memory pressure rules the web process collects once
// it is past the strict threshold, at its next check; one that stays above it after that gets
// no other collection from them (PrepareProcess has the script engine collect every 5 s).
WebKitWebContext* NewContext() {
  g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new_ephemeral();
  WebKitMemoryPressureSettings* pressure = nullptr;
  if (!VariableSet("VELMORA_ENGINE_MEMORY")) {
    pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kPageMemoryMiB);
    // The strict threshold first: the conservative one must stay below it, 0.5 to start with.
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.7);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.5);
    webkit_memory_pressure_settings_set_poll_interval(pressure, 5);
  }
  auto* context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                      "memory-pressure-settings", pressure, nullptr));
  if (pressure) webkit_memory_pressure_settings_free(pressure);
  return context;
}

}  // namespace

void RuffleEngine::PrepareProcess() {
  // The web process inherits all of this; a user's own value wins. With the engine's threshold
  // the optimising wasm tier compiles much of Ruffle's 14 MB while it starts, on the cores the
  // start needs; ten times the threshold leaves that to the code that stays hot, at full speed.
  if (!VariableSet("VELMORA_OMG_JIT"))
    g_setenv("JSC_thresholdForOMGOptimizeAfterWarmUp", "500000", FALSE);
  // The script engine counts little of the page's garbage (NewContext), so it would collect only
  // after hundreds of megabytes, and the memory pressure rules collect only as the process
  // crosses a threshold: one that stays above it then grew by 30-75 MiB a minute. A collection
  // every 5 s (of the young objects, as the engine chooses; about 1.5 ms) frees the engine's
  // objects while they are young.
  if (!VariableSet("VELMORA_ENGINE_MEMORY")) {
    g_setenv("JSC_collectContinuously", "1", FALSE);
    g_setenv("JSC_collectContinuouslyPeriodMS", "5000", FALSE);
  }
  if (VariableSet("VELMORA_COMPOSITING") || VariableSet("VELMORA_DMABUF")) return;
  // Painted without compositing, the page never hands the window a DMA-BUF; the engine's check
  // for that renderer sets up a second GL stack here while the context is made, a tenth of a
  // second before the web process can start.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  // Nor does the window then draw with GL, yet GTK (to choose its visuals) and the engine (to
  // find the render node it names to the web process) would each set up Mesa here: 20 MiB of
  // the program's memory and a tenth of a second of its start. The web process has its own.
  if (VariableSet("VELMORA_WINDOW_GL")) return;
  g_setenv("GDK_GL", "disable", FALSE);
  g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", RenderNode().c_str(), FALSE);
}

RuffleEngine::RuffleEngine(const std::string& courseFolder, const std::string& ruffleFolder,
                           const std::string& pageProcessFolder, std::string renderer,
                           const Trace& trace)
    : impl_(std::make_unique<Impl>(trace)) {
  impl_->files = std::make_unique<SchemeFiles>(courseFolder, ruffleFolder);
  impl_->renderer = std::move(renderer);
  // For a machine where leaving frames out shows something wrong.
  impl_->skipRepeatedFrames = !VariableSet("VELMORA_EVERY_FRAME");
  // For a machine where the sound after a silence comes late or not at all.
  impl_->quietAudio = !VariableSet("VELMORA_AUDIO_ALWAYS");
  if (gdk_display_get_default() == nullptr) throw Error("No display for the web view");
  impl_->context.reset(NewContext());
  const std::vector<std::string> tags = SystemPageLanguages();
  std::vector<const gchar*> languages;
  std::string named;
  for (const std::string& tag : tags) {
    languages.push_back(tag.c_str());
    named += (named.empty() ? "" : ", ") + tag;
  }
  languages.push_back(nullptr);
  if (trace.On()) trace.Line("player page language " + named);
  webkit_web_context_set_preferred_languages(impl_->context.get(), languages.data());
  webkit_web_context_set_cache_model(impl_->context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (!pageProcessFolder.empty()) {
    // The module also ends the page's process with the program: loaded either way.
    webkit_web_context_set_web_extensions_directory(impl_->context.get(),
                                                    pageProcessFolder.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        impl_->context.get(),
        g_variant_new_string(VariableSet("VELMORA_WASM_FETCH") ? "" : ruffleFolder.c_str()));
  }
  webkit_web_context_register_uri_scheme(
      impl_->context.get(), kScheme,
      [](WebKitURISchemeRequest* request, gpointer data) {
        static_cast<Impl*>(data)->Serve(request);
      },
      impl_.get(), nullptr);

  // The filter is compiled once per run into a private folder.
  g_autofree gchar* folder = g_dir_make_tmp("velmora-filter-XXXXXX", nullptr);
  if (folder == nullptr) throw Error("The web engine cannot start");
  impl_->filterFolder = folder;
  impl_->filterStore.reset(webkit_user_content_filter_store_new(impl_->filterFolder.c_str()));
  g_autoptr(GBytes) rules = g_bytes_new_static(kFilterRules, strlen(kFilterRules));
  struct Wait {
    WebKitUserContentFilter* filter = nullptr;
    GError* error = nullptr;
    bool done = false;
  } wait;
  webkit_user_content_filter_store_save(
      impl_->filterStore.get(), kFilterId, rules, nullptr,
      [](GObject* store, GAsyncResult* result, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        w->filter = webkit_user_content_filter_store_save_finish(
            WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &w->error);
        w->done = true;
      },
      &wait);
  while (!wait.done) g_main_context_iteration(nullptr, TRUE);
  impl_->filter.reset(wait.filter);
  if (wait.error && trace.On())
    trace.Line(std::string("failed: the content filter (") + wait.error->message + ")");
  g_clear_error(&wait.error);
  if (!impl_->filter) throw Error("The web engine cannot start");
}

const Trace& RuffleEngine::trace() const {
  return impl_->trace;
}

RuffleEngine::~RuffleEngine() {
  impl_->spare.reset();
  impl_->filter.reset();
  if (impl_->filterStore) {
    // The compiled filter is only needed while views use it; leave no trace behind.
    webkit_user_content_filter_store_remove(
        impl_->filterStore.get(), kFilterId, nullptr, [](GObject*, GAsyncResult*, gpointer) {},
        nullptr);
    impl_->filterStore.reset();
  }
  if (!impl_->filterFolder.empty()) {
    if (GDir* dir = g_dir_open(impl_->filterFolder.c_str(), 0, nullptr)) {
      while (const gchar* name = g_dir_read_name(dir)) {
        g_autofree gchar* child = g_build_filename(impl_->filterFolder.c_str(), name, nullptr);
        g_remove(child);
      }
      g_dir_close(dir);
    }
    g_rmdir(impl_->filterFolder.c_str());
  }
}

void RuffleView::Impl::Evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(view.get(), script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void RuffleView::Impl::StartLoad(const std::string& url) {
  Evaluate("velmoraLoad(" + JsonString(url) + ", " + JsonString(flashVars) + ", " +
           (menu ? "true" : "false") + ")");
}

RuffleView::Impl::Impl(RuffleEngine::Impl& e) : engine(e) {
  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  webkit_user_content_manager_add_filter(content, e.filter.get());
  g_autoptr(WebKitWebsitePolicies) policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // Without a GPU, compositing redraws every frame in software even for a still picture: painting
  // without it costs a still movie a third of the CPU and draws a busy one six times faster.
  g_autoptr(WebKitSettings) settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "media-playback-requires-user-gesture", FALSE,
      "enable-webaudio", TRUE, "enable-webgl", TRUE, "enable-javascript", TRUE,
      "javascript-can-open-windows-automatically", FALSE, "enable-back-forward-navigation-gestures",
      FALSE, "hardware-acceleration-policy",
      VariableSet("VELMORA_COMPOSITING") ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                         : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
      nullptr);
  view.reset(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", e.context.get(),
                                          "user-content-manager", content, "settings", settings,
                                          "website-policies", policies, nullptr)));
  g_object_ref_sink(view.get());
  g_object_set_data(G_OBJECT(view.get()), "velmora-view", this);

  GdkRGBA black{0, 0, 0, 1};
  webkit_web_view_set_background_color(view.get(), &black);

  g_signal_connect(
      content, "script-message-received::ready",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->pageReady = true;
        if (self->pendingLoad) {
          self->StartLoad(*self->pendingLoad);
          self->pendingLoad.reset();
        }
      }),
      this);
  g_signal_connect(
      content, "script-message-received::fscommand",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_array(value) || !self->onFSCommand) return;
        const std::string commandText = ElementText(value, 0);
        const std::string argsText = ElementText(value, 1);
        self->onFSCommand(commandText, argsText);
      }),
      this);
  g_signal_connect(
      content, "script-message-received::started",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->StopWatching();
        self->stalls = 0;
      }),
      this);
  g_signal_connect(
      content, "script-message-received::failed",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (self->engine.trace.On()) {
          g_autofree gchar* why =
              jsc_value_to_string(webkit_javascript_result_get_js_value(result));
          self->engine.trace.Line(std::string("failed: the player stopped (") + (why ? why : "") +
                                  ")");
        }
        webkit_web_view_terminate_web_process(self->view.get());
        self->WebProcessEnded();
      }),
      this);
  for (const char* name : kMessages)
    webkit_user_content_manager_register_script_message_handler(content, name);

  // The page stays on our scheme: other navigations and new windows go nowhere.
  g_signal_connect(view.get(), "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) -> gboolean {
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     auto* action = webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const gchar* uri =
                         webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri &&
                         g_str_has_prefix(uri, "velmora://app/")) {
                       return FALSE;
                     }
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(
      view.get(), "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
        auto* self = static_cast<Impl*>(data);
        if (self->engine.trace.On()) self->engine.trace.Line("failed: the player's process ended");
        self->WebProcessEnded();
      }),
      this);
  // The engine's own menu (reload, inspect...) never shows; Ruffle's shows while Menu is on.
  g_signal_connect(view.get(), "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
}

void RuffleView::Impl::WebProcessEnded() {
  // The dead page's load is over either way: watched on, it would load a page behind the box
  // that says the player is lost.
  StopWatching();
  const auto now = std::chrono::steady_clock::now();
  if (lastCrash && now - *lastCrash < std::chrono::minutes(1)) {
    // The handler may end the view, and this state with it: it runs from a copy, and nothing
    // here is touched after it.
    if (const auto lost = onPlayerLost) lost();
    return;
  }
  lastCrash = now;
  NewPage();
}

void RuffleView::Impl::NewPage() {
  // The page starts again from nothing; the movie comes back with the replies set so far as
  // its FlashVars.
  pageReady = false;
  replies.ClearReplies();
  Finish(replies.EndAll());
  pendingLoad = movieUrl;
  const std::string page = std::string(kOrigin) + kPagePath;
  pageRequested = true;
  webkit_web_view_load_uri(view.get(), page.c_str());
  if (movieUrl) WatchLoad();
}

void RuffleView::Impl::WatchLoad() {
  StopWatching();
  loadTimer = g_timeout_add_seconds(
      kLoadPatienceSeconds,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        self->loadTimer = 0;
        // A stalled page is ended and the movie loaded again in a new one; a stall is not a
        // crash, but a page that stalls each time is as lost as one that dies each time.
        if (self->engine.trace.On())
          self->engine.trace.Line("failed: the movie did not start within " +
                                  std::to_string(kLoadPatienceSeconds) + " s");
        webkit_web_view_terminate_web_process(self->view.get());
        if (++self->stalls > kStallRetries) {
          if (const auto lost = self->onPlayerLost) lost();
        } else {
          self->NewPage();
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

void RuffleView::Impl::StopWatching() {
  if (loadTimer) g_source_remove(loadTimer);
  loadTimer = 0;
}

RuffleView::Impl::~Impl() {
  // Nothing the view or its page still sends may reach the freed state.
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view.get());
  g_signal_handlers_disconnect_by_data(content, this);
  g_signal_handlers_disconnect_by_data(view.get(), this);
  for (const char* name : kMessages)
    webkit_user_content_manager_unregister_script_message_handler(content, name);
  g_object_set_data(G_OBJECT(view.get()), "velmora-view", nullptr);
  StopWatching();
  // The page goes with the view: what is still held fails.
  for (const auto& [request, reference] : held) Refuse(request);
  held.clear();
  GtkWidget* widget = GTK_WIDGET(view.get());
  if (GtkWidget* parent = gtk_widget_get_parent(widget))
    gtk_container_remove(GTK_CONTAINER(parent), widget);
  gtk_widget_destroy(widget);
}

void RuffleView::Impl::Preload() {
  if (pageRequested) return;
  pageRequested = true;
  const std::string page = std::string(kOrigin) + kPagePath;
  webkit_web_view_load_uri(view.get(), page.c_str());
}

void RuffleEngine::PreparePlayer() {
  if (impl_->spare || VariableSet("VELMORA_LATE_LOAD")) return;
  impl_->spare = std::make_unique<RuffleView::Impl>(*impl_);
  impl_->spare->Preload();
}

RuffleView::RuffleView(RuffleEngine& engine) {
  auto& e = engine.impl();
  if (e.spare && !VariableSet("VELMORA_LATE_LOAD")) {
    impl_ = std::move(e.spare);
  } else {
    impl_ = std::make_unique<Impl>(e);
    if (!VariableSet("VELMORA_LATE_LOAD")) impl_->Preload();
  }
}

void RuffleView::Preload() {
  impl_->Preload();
}

RuffleView::~RuffleView() {
  auto& e = impl_->engine;
  if (!impl_->used && !e.spare && !VariableSet("VELMORA_LATE_LOAD")) {
    GtkWidget* widget = GTK_WIDGET(impl_->view.get());
    if (GtkWidget* parent = gtk_widget_get_parent(widget))
      gtk_container_remove(GTK_CONTAINER(parent), widget);
    impl_->onFSCommand = nullptr;
    impl_->movieFilter = nullptr;
    impl_->onPlayerLost = nullptr;
    impl_->StopWatching();
    e.spare = std::move(impl_);
  }
}

GtkWidget* RuffleView::Widget() const {
  return GTK_WIDGET(impl_->view.get());
}

void RuffleView::LoadMovie(const std::string& path) {
  impl_->used = true;
  const auto urlPath = impl_->engine.files->CourseUrlPath(path);
  // The new movie gets the replies so far as FlashVars; the old one's requests go unanswered
  // no longer.
  impl_->replies.ClearReplies();
  impl_->Finish(impl_->replies.EndAll());
  // A path outside the course folder cannot be served; the player then shows its load error.
  const std::string url = std::string(kOrigin) + (urlPath ? *urlPath : "/course/");
  impl_->movieUrl = url;
  impl_->WatchLoad();
  if (impl_->pageReady) {
    impl_->StartLoad(url);
  } else {
    impl_->pendingLoad = url;
    Preload();
  }
}

void RuffleView::SetMenu(bool on) {
  impl_->used = true;
  impl_->menu = on;
  if (impl_->pageReady)
    impl_->Evaluate(std::string("velmoraMenu(") + (on ? "true" : "false") + ")");
}

void RuffleView::SetFlashVars(const std::string& text) {
  impl_->used = true;
  impl_->flashVars = text;
  impl_->Finish(impl_->replies.Add(text));
}

void RuffleView::OnFSCommand(FSCommandHandler handler) {
  impl_->onFSCommand = std::move(handler);
}

void RuffleView::SetMovieFilter(MovieFilter filter) {
  impl_->movieFilter = std::move(filter);
}

void RuffleView::OnPlayerLost(std::function<void()> handler) {
  impl_->onPlayerLost = std::move(handler);
}

void RuffleView::Focus() {
  gtk_widget_grab_focus(GTK_WIDGET(impl_->view.get()));
  if (impl_->pageReady) impl_->Evaluate("velmoraFocus()");
}

const char* RuffleView::VarsUrl() {
  return "velmora://app/vars";
}

}  // namespace velmora::gtk
