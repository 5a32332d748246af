#include "platform/gtk/ruffle_view.h"

#include <gio/gunixinputstream.h>
#include <glib/gstdio.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include "platform/errors.h"
#include "platform/gtk/glib_ref.h"
#include "platform/ruffle/page_language.h"
#include "platform/ruffle/page_server.h"
#include "platform/ruffle/player_page.h"
#include "platform/ruffle/scheme_files.h"
#include "platform/trace.h"

namespace velmora::gtk {
namespace {

using ruffle::OpenedSchemeFile;

constexpr const char* kScheme = "velmora";
constexpr const char* kHost = "app";
constexpr const char* kOrigin = "velmora://app";
// The web process's memory, in MiB, that the engine's memory pressure rules are set against:
// past 70 % of it (180 MiB, where a still course starts at about 130) it collects.
constexpr unsigned kPageMemoryMiB = 256;
constexpr const char* kFilterId = "velmora-scheme-only-1";

// Blocks every URL but our own scheme.
constexpr const char* kFilterRules =
    R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}},)"
    R"({"trigger":{"url-filter":"^velmora:"},"action":{"type":"ignore-previous-rules"}}])";

using Headers = std::vector<std::pair<std::string, std::string>>;

// Sends size bytes of stream with the Content-Type as a real header, and the extra headers.
void Respond(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size,
             const std::string& mimeType, const Headers& extra = {}) {
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, mimeType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", mimeType.c_str());
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  for (const auto& [name, value] : extra)
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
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

void Refuse(WebKitURISchemeRequest* request) {
  g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
  webkit_uri_scheme_request_finish_error(request, error);
}

// The page's languages from the locale names in force (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
std::vector<std::string> SystemPageLanguages() {
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name)
    names.emplace_back(*name);
  return ruffle::PageLanguages(names);
}

}  // namespace

// A view and the shared page state it hosts.
struct RuffleView::Impl final : ruffle::PageHost {
  RuffleEngine::Impl& engine;
  GlibRef<WebKitWebView> view;
  ruffle::PlayerPage page;
  // The /vars requests the page holds, each with a reference of ours.
  std::map<WebKitURISchemeRequest*, GlibRef<WebKitURISchemeRequest>> held;
  guint loadTimer = 0;  // runs from a movie's load until it plays, restarted as the load goes on

  explicit Impl(RuffleEngine::Impl& e);
  ~Impl();
  void AskReplies(WebKitURISchemeRequest* request);
  void ServeMovie(WebKitURISchemeRequest* request, const std::string& path, OpenedSchemeFile file);

  void Evaluate(const std::string& script) override;
  void LoadPage(const std::string& url) override;
  void EndProcess() override;
  void StartTimer() override;
  void StopTimer() override;
  void Answer(ruffle::ReplyQueue::Token request, const std::string& body) override;
};

void RuffleView::Impl::Answer(ruffle::ReplyQueue::Token token, const std::string& body) {
  auto* request = static_cast<WebKitURISchemeRequest*>(const_cast<void*>(token));
  FinishWithText(request, body, "text/plain; charset=utf-8");
  held.erase(request);
}

void RuffleView::Impl::AskReplies(WebKitURISchemeRequest* request) {
  g_autoptr(GUri) parsed =
      g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_QUERY, nullptr);
  const char* query = parsed ? g_uri_get_query(parsed) : nullptr;
  switch (page.AskReplies(request, query ? query : "")) {
    case ruffle::PlayerPage::Asked::kRefused:
      return Refuse(request);
    case ruffle::PlayerPage::Asked::kHeld:
      // Held until answered: a reference of ours keeps it, and Answer drops it.
      held.emplace(request, GlibRef<WebKitURISchemeRequest>(
                                WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))));
      return;
    case ruffle::PlayerPage::Asked::kAnswered:
      return;
  }
}

struct RuffleEngine::Impl {
  explicit Impl(const Trace& t) : trace(t) {}
  const Trace& trace;
  std::unique_ptr<ruffle::SchemeFiles> files;
  std::unique_ptr<ruffle::PageServer> server;
  GlibRef<WebKitWebContext> context;
  GlibRef<WebKitUserContentFilterStore> filterStore;
  GlibRef<WebKitUserContentFilter, webkit_user_content_filter_unref> filter;
  std::string filterFolder;
  // A view whose player was freed unused (the probe at start-up), its page loaded or loading:
  // the next player takes it, so that the page and Ruffle load while the window is still hidden.
  std::unique_ptr<RuffleView::Impl> spare;

  void Serve(WebKitURISchemeRequest* request);
};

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
  if (host == nullptr || std::strcmp(host, kHost) != 0 || g_uri_get_port(parsed) != -1) {
    server->Refused(uri ? uri : "", "not the program's own host");
    return Refuse(request);
  }
  const gchar* rawPath = webkit_uri_scheme_request_get_path(request);
  g_autofree gchar* decoded = g_uri_unescape_string(rawPath ? rawPath : "", nullptr);
  if (decoded == nullptr) {
    server->Refused(rawPath ? rawPath : "", "not a path");
    return Refuse(request);
  }
  const std::string path = decoded;

  auto* view = ViewOf(request);
  ruffle::PageReply reply = server->Serve(path);
  if (view && reply.movie) view->page.MovieProgress();
  switch (reply.kind) {
    case ruffle::PageReply::Kind::kText:
      return FinishWithText(request, std::move(reply.body), reply.mimeType, reply.headers);
    case ruffle::PageReply::Kind::kVars:
      if (view == nullptr) return Refuse(request);
      return view->AskReplies(request);
    case ruffle::PageReply::Kind::kRefused:
      return Refuse(request);
    case ruffle::PageReply::Kind::kMovie:
      if (view) return view->ServeMovie(request, path, std::move(*reply.file));
      break;
    case ruffle::PageReply::Kind::kFile:
      break;
  }
  FinishWithFile(request, std::move(*reply.file));
}

void RuffleView::Impl::ServeMovie(WebKitURISchemeRequest* request, const std::string& path,
                                  OpenedSchemeFile file) {
  auto rewrite = page.NextMovie();
  if (!rewrite) return FinishWithFile(request, std::move(file));
  auto* job = new ruffle::MovieJob{std::move(file), std::move(*rewrite), path, {}};
  g_autoptr(GTask) task = g_task_new(
      request, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* request = WEBKIT_URI_SCHEME_REQUEST(source);
        auto* job = static_cast<ruffle::MovieJob*>(g_task_get_task_data(G_TASK(result)));
        g_task_propagate_boolean(G_TASK(result), nullptr);
        if (!static_cast<const ruffle::PageServer*>(data)->Deliverable(*job))
          return Refuse(request);
        if (job->served.asGiven) return FinishWithFile(request, std::move(job->file));
        g_autoptr(GInputStream) stream = g_memory_input_stream_new();
        const auto size = static_cast<gint64>(job->served.Size());
        g_autoptr(GBytes) head = TakeBytes(std::move(job->served.head));
        g_autoptr(GBytes) rest = TakeBytes(std::move(job->served.data), job->served.from);
        g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), head);
        g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), rest);
        Respond(request, stream, size, job->file.file.mimeType);
        // The rewrite took its time; the player's own part starts now.
        if (auto* view = ViewOf(request)) view->page.MovieProgress();
      },
      engine.server.get());
  g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<ruffle::MovieJob*>(p); });
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
    static_cast<ruffle::MovieJob*>(data)->Run();
    g_task_return_boolean(task, TRUE);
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
  impl_->files = std::make_unique<ruffle::SchemeFiles>(courseFolder, ruffleFolder);
  ruffle::PageOptions page;
  page.origin = kOrigin;
  page.shim = ruffle::PageShim::kWebKit;
  page.renderer = std::move(renderer);
  // For a machine where leaving frames out shows something wrong.
  page.skipRepeatedFrames = !VariableSet("VELMORA_EVERY_FRAME");
  // For a machine where the sound after a silence comes late or not at all.
  page.quietAudio = !VariableSet("VELMORA_AUDIO_ALWAYS");
  impl_->server = std::make_unique<ruffle::PageServer>(*impl_->files, std::move(page), trace);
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

void RuffleView::Impl::LoadPage(const std::string& url) {
  webkit_web_view_load_uri(view.get(), url.c_str());
}

void RuffleView::Impl::EndProcess() {
  webkit_web_view_terminate_web_process(view.get());
}

void RuffleView::Impl::StartTimer() {
  StopTimer();
  loadTimer = g_timeout_add_seconds(
      static_cast<guint>(ruffle::LoadWatchdog::kLoadPatience.count()),
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        self->loadTimer = 0;
        self->page.LoadStalled();
        return G_SOURCE_REMOVE;
      },
      this);
}

void RuffleView::Impl::StopTimer() {
  if (loadTimer) g_source_remove(loadTimer);
  loadTimer = 0;
}

RuffleView::Impl::Impl(RuffleEngine::Impl& e) : engine(e), page(*this, kOrigin, e.trace) {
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
        static_cast<Impl*>(data)->page.Received(
            ruffle::PageMessage(ruffle::PageMessage::Kind::kReady));
      }),
      this);
  g_signal_connect(
      content, "script-message-received::fscommand",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_array(value)) return;
        ruffle::PageMessage message(ruffle::PageMessage::Kind::kFSCommand);
        message.command = ElementText(value, 0);
        message.args = ElementText(value, 1);
        static_cast<Impl*>(data)->page.Received(message);
      }),
      this);
  g_signal_connect(
      content, "script-message-received::started",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
        static_cast<Impl*>(data)->page.Received(
            ruffle::PageMessage(ruffle::PageMessage::Kind::kStarted));
      }),
      this);
  g_signal_connect(
      content, "script-message-received::failed",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        ruffle::PageMessage message(ruffle::PageMessage::Kind::kFailed);
        g_autofree gchar* why = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
        if (why) message.why = why;
        static_cast<Impl*>(data)->page.Received(message);
      }),
      this);
  for (const char* name : ruffle::kPageMessages)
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
                         g_str_has_prefix(uri, (std::string(kOrigin) + "/").c_str())) {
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
        static_cast<Impl*>(data)->page.ProcessEnded();
      }),
      this);
  // The engine's own menu (reload, inspect...) never shows; Ruffle's shows while Menu is on.
  g_signal_connect(view.get(), "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
}

RuffleView::Impl::~Impl() {
  // Nothing the view or its page still sends may reach the freed state.
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view.get());
  g_signal_handlers_disconnect_by_data(content, this);
  g_signal_handlers_disconnect_by_data(view.get(), this);
  for (const char* name : ruffle::kPageMessages)
    webkit_user_content_manager_unregister_script_message_handler(content, name);
  g_object_set_data(G_OBJECT(view.get()), "velmora-view", nullptr);
  StopTimer();
  // The page goes with the view: what is still held fails.
  for (const auto& [request, reference] : held) Refuse(request);
  held.clear();
  GtkWidget* widget = GTK_WIDGET(view.get());
  if (GtkWidget* parent = gtk_widget_get_parent(widget))
    gtk_container_remove(GTK_CONTAINER(parent), widget);
  gtk_widget_destroy(widget);
}

void RuffleEngine::PreparePlayer() {
  if (impl_->spare || VariableSet("VELMORA_LATE_LOAD")) return;
  impl_->spare = std::make_unique<RuffleView::Impl>(*impl_);
  impl_->spare->page.Preload();
}

RuffleView::RuffleView(RuffleEngine& engine) {
  auto& e = engine.impl();
  if (e.spare && !VariableSet("VELMORA_LATE_LOAD")) {
    impl_ = std::move(e.spare);
  } else {
    impl_ = std::make_unique<Impl>(e);
    if (!VariableSet("VELMORA_LATE_LOAD")) impl_->page.Preload();
  }
}

void RuffleView::Preload() {
  impl_->page.Preload();
}

RuffleView::~RuffleView() {
  auto& e = impl_->engine;
  if (!impl_->page.Used() && !e.spare && !VariableSet("VELMORA_LATE_LOAD")) {
    GtkWidget* widget = GTK_WIDGET(impl_->view.get());
    if (GtkWidget* parent = gtk_widget_get_parent(widget))
      gtk_container_remove(GTK_CONTAINER(parent), widget);
    impl_->page.Park();
    e.spare = std::move(impl_);
  }
}

GtkWidget* RuffleView::Widget() const {
  return GTK_WIDGET(impl_->view.get());
}

void RuffleView::LoadMovie(const std::string& path) {
  // A path outside the course folder cannot be served; the player then shows its load error.
  impl_->page.LoadMovie(impl_->engine.files->CourseUrlPath(path));
}

void RuffleView::SetMenu(bool on) {
  impl_->page.SetMenu(on);
}

void RuffleView::SetFlashVars(const std::string& text) {
  impl_->page.SetFlashVars(text);
}

void RuffleView::OnFSCommand(FSCommandHandler handler) {
  impl_->page.OnFSCommand(std::move(handler));
}

void RuffleView::SetMovieFilter(MovieFilter filter) {
  impl_->page.SetMovieFilter(std::move(filter));
}

void RuffleView::OnPlayerLost(std::function<void()> handler) {
  impl_->page.OnPlayerLost(std::move(handler));
}

void RuffleView::Focus() {
  gtk_widget_grab_focus(GTK_WIDGET(impl_->view.get()));
  impl_->page.Focus();
}

const char* RuffleView::VarsUrl() {
  return "velmora://app/vars";
}

}  // namespace velmora::gtk
