/*
 * Answers the page's requests and passes news between the player and the shared Ruffle code. A GET
 * on the private origin goes to the page server, whose reply is sent at once, except for a /vars
 * request, which may be held under a token until the page object answers it. Messages, property
 * changes and the load timer drive that page object, which calls back through the private
 * ruffle::PageHost side to run scripts, navigate and answer. Held requests belong to one page and
 * are dropped whenever another is loaded.
 */
#include "platform/win32/ruffle_page_host.h"

#include <shlwapi.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "platform/errors.h"
#include "platform/ruffle/page_message.h"
#include "platform/ruffle/page_server.h"
#include "platform/ruffle/player_page.h"
#include "platform/ruffle/scheme_files.h"
#include "platform/text.h"
#include "platform/win32/webview2_player.h"

namespace velmora::win32 {
namespace {

using ruffle::PageReply;

constexpr wchar_t kTimerClass[] = L"VelmoraLoadTimer";

std::string Utf8(const std::wstring& wide) {
  return WideToUtf8(std::u16string(wide.begin(), wide.end()));
}

std::string CurrentFolder() {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    // When the path fits, n is its length without the terminator, otherwise the size needed with
    // it. With the first 261 characters, a path of 300 gives 301, the buffer grows to 302 and the
    // next call returns 300. A failed call gives 0 and so an empty string.
    if (n < buffer.size()) return Utf8(buffer.substr(0, n));
    buffer.resize(n + 1);
  }
}

WebResponse Refusal() {
  return WebResponse{404, "Not Found", {}, {}};
}

// For bodies made on the spot: no-store keeps the browser from reusing an old one. FileResponse
// leaves that header out.
WebResponse Made(const std::string& mimeType, std::string body,
                 std::vector<std::pair<std::string, std::string>> headers = {}) {
  WebResponse response;
  response.headers = {{"Content-Type", mimeType},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Cache-Control", "no-store"}};
  response.headers.insert(response.headers.end(), headers.begin(), headers.end());
  response.body = std::move(body);
  return response;
}

WebResponse FileResponse(const std::string& mimeType, std::string body) {
  WebResponse response;
  response.headers = {{"Content-Type", mimeType}, {"X-Content-Type-Options", "nosniff"}};
  response.body = std::move(body);
  return response;
}

// A one-shot timer on the user-interface thread, in a message-only window of its own.
class LoadTimer {
 public:
  explicit LoadTimer(std::function<void()> ended) : ended_(std::move(ended)) {
    WNDCLASSW type{};
    type.lpfnWndProc = &LoadTimer::WindowProc;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = kTimerClass;
    ::RegisterClassW(&type);  // once a process; again it fails harmlessly
    window_ = ::CreateWindowExW(0, kTimerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                type.hInstance, nullptr);
    // Messages sent during creation come before this pointer is set, which is why WindowProc
    // checks it for null.
    if (window_) ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  LoadTimer(const LoadTimer&) = delete;
  LoadTimer& operator=(const LoadTimer&) = delete;
  ~LoadTimer() {
    if (window_) ::DestroyWindow(window_);
  }

  void Start(std::chrono::milliseconds after) {
    if (window_) ::SetTimer(window_, 1, static_cast<UINT>(after.count()), nullptr);
  }
  void Stop() {
    if (window_) ::KillTimer(window_, 1);
  }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // A window timer repeats until killed. The kill comes before ended_, since the callback may
    // start the timer again and a later kill would end the new run.
    if (message == WM_TIMER) {
      ::KillTimer(window, 1);
      auto* timer = reinterpret_cast<LoadTimer*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
      if (timer) timer->ended_();
      return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  std::function<void()> ended_;
  HWND window_ = nullptr;
};

class RufflePageHost final : public WebPageHost, private ruffle::PageHost {
 public:
  RufflePageHost(WebPageContext& context, const std::string& ruffleFolder, const Trace& trace)
      : context_(context),
        trace_(trace),
        origin_(Utf8(kWebView2Origin)),
        files_(CurrentFolder(), ruffleFolder),
        server_(files_, {origin_, ruffle::PageShim::kWebView2, "webgl", true, true}, trace_),
        page_(*this, origin_, trace_),
        timer_([this] { page_.LoadStalled(); }) {
    page_.SetMovieFilter(ruffle::RepliesMovieFilter(origin_ + ruffle::kVarsPath, trace_));
    page_.OnFSCommand([this](const std::string& command, const std::string& args) {
      context_.FSCommand(Utf8ToWide(command), Utf8ToWide(args));
    });
    page_.OnPlayerLost([this] { context_.PlayerLost(); });
  }

  // Returns none only for a /vars request that is now held; every other path answers at once and
  // leaves later unused.
  std::optional<WebResponse> Respond(const std::string& method, const std::string& uri,
                                     WebPageHost::Answer later) override {
    const auto target = ruffle::ParseRequestUri(uri, origin_);
    if (!target || method != "GET") return Refusal();
    PageReply reply = server_.Serve(target->path);
    if (reply.movie) page_.MovieProgress();
    switch (reply.kind) {
      case PageReply::Kind::kText:
        return Made(reply.mimeType, std::move(reply.body), std::move(reply.headers));
      case PageReply::Kind::kVars:
        return AskReplies(target->query, std::move(later));
      case PageReply::Kind::kRefused:
        return Refusal();
      case PageReply::Kind::kMovie:
        // With no rewrite waiting, a movie is sent like a plain file, by the lines after the
        // switch.
        if (auto rewrite = page_.NextMovie()) return Rewritten(reply, target->path, *rewrite);
        break;
      case PageReply::Kind::kFile:
        break;
    }
    const auto bytes = ruffle::ReadUpTo(reply.file->fd.Get(), reply.file->size);
    return FileResponse(reply.file->file.mimeType, std::string(bytes.begin(), bytes.end()));
  }

  void OnMessage(const std::string& json) override {
    // Text that does not parse as a page message is dropped.
    if (const auto message = ruffle::ParsePageMessage(json)) page_.Received(*message);
  }

  void OnPlayerChanged(Set what) override {
    switch (what) {
      case Set::kMenu:
        page_.SetMenu(context_.Menu());
        break;
      case Set::kFlashVars:
        page_.SetFlashVars(WideToUtf8(context_.FlashVars()));
        break;
      case Set::kMovie:
        page_.LoadMovie(files_.CourseUrlPath(WideToUtf8(context_.Movie())));
        break;
    }
  }

  void OnNewPage() override {
    // The old page's requests are gone with it; the page counts the loss and loads anew.
    held_.clear();
    page_.ProcessEnded();
  }

 private:
  // ruffle::PageHost
  void Evaluate(const std::string& script) override { context_.ExecuteScript(script); }
  void LoadPage(const std::string& url) override {
    // Dropped before navigating, so a late Answer for the old page finds no entry and does
    // nothing.
    held_.clear();
    context_.Navigate(url);
  }
  // The page that follows replaces this one in its process: WebView2's base interfaces end
  // none themselves.
  void EndProcess() override {}
  void StartTimer() override { timer_.Start(ruffle::LoadWatchdog::kLoadPatience); }
  void StopTimer() override { timer_.Stop(); }
  void Answer(ruffle::ReplyQueue::Token request, const std::string& body) override {
    const auto found = held_.find(reinterpret_cast<std::uintptr_t>(request));
    if (found == held_.end()) return;
    // Taken out of the map before the call, so each request is answered once even if the call
    // leads back into this object.
    const WebPageHost::Answer later = std::move(found->second);
    held_.erase(found);
    later(Made("text/plain; charset=utf-8", body));
  }

  std::optional<WebResponse> AskReplies(const std::string& query, WebPageHost::Answer later) {
    // The number itself, cast to a pointer type, is the token; nothing is ever read through it.
    // Counting starts at 1, so the first token is not null.
    const std::uintptr_t id = ++lastRequest_;
    // Stored before asking, so that an Answer arriving while page_.AskReplies still runs finds its
    // request. A refusal takes the entry out again.
    held_.emplace(id, std::move(later));
    const auto asked = page_.AskReplies(reinterpret_cast<ruffle::ReplyQueue::Token>(id), query);
    if (asked != ruffle::PlayerPage::Asked::kRefused) return std::nullopt;
    held_.erase(id);
    return Refusal();
  }

  WebResponse Rewritten(PageReply& reply, const std::string& path,
                        ruffle::PlayerPage::MovieRewrite& rewrite) {
    // The file moves into the job, so from here on it is read through job.file and no longer
    // through reply.
    ruffle::MovieJob job{std::move(*reply.file), std::move(rewrite), path, {}};
    job.Run();
    page_.MovieProgress();
    if (!server_.Deliverable(job)) return Refusal();
    std::string bytes;
    if (job.served.asGiven) {
      const auto whole = ruffle::ReadUpTo(job.file.fd.Get(), job.file.size);
      bytes.assign(whole.begin(), whole.end());
    } else {
      // The body is the new head, then the data from offset from onwards: a head of 10 bytes with
      // 100 bytes of data and from at 8 gives 10 + 92 = 102 bytes.
      bytes.reserve(job.served.Size());
      bytes.append(job.served.head.begin(), job.served.head.end());
      bytes.append(job.served.data.begin() + static_cast<std::ptrdiff_t>(job.served.from),
                   job.served.data.end());
    }
    return FileResponse(job.file.file.mimeType, std::move(bytes));
  }

  // Held by reference, so the context must outlive this host. The members after it are built in
  // the order declared: server_ needs files_ and origin_, and timer_, whose callback uses page_,
  // is destroyed before page_.
  WebPageContext& context_;
  Trace trace_;
  std::string origin_;
  ruffle::SchemeFiles files_;
  ruffle::PageServer server_;
  ruffle::PlayerPage page_;
  LoadTimer timer_;
  std::uintptr_t lastRequest_ = 0;
  // The page's /vars requests not yet answered, by their token.
  std::map<std::uintptr_t, WebPageHost::Answer> held_;
};

}  // namespace

std::unique_ptr<WebPageHost> MakeRufflePageHost(WebPageContext& context,
                                                const std::wstring& ruffleFolder,
                                                const Trace& trace) {
  const std::string folder = Utf8(ruffleFolder);
  // Checked before the host is built, so a missing folder raises here and not as refused requests
  // later.
  if (!::PathIsDirectoryW(ruffleFolder.c_str())) throw EPlayerMissing(folder);
  return std::make_unique<RufflePageHost>(context, folder, trace);
}

}  // namespace velmora::win32
