#include "platform/win32/webview2_player.h"

#include <shlwapi.h>

#include "platform/desktop.h"
#include "platform/dispatch.h"
#include "platform/errors.h"
#include "platform/ruffle/load_watchdog.h"
#include "platform/text.h"
#include "platform/win32/browser_keys.h"
#include "platform/win32/win32_desktop.h"

namespace velmora::win32 {

namespace {

std::wstring ToWide(const std::string& utf8) {
  const std::u16string wide = Utf8ToWide(utf8);
  return std::wstring(wide.begin(), wide.end());
}

// Text the runtime handed out, freed as it asks.
std::string TakeText(LPWSTR text) {
  if (!text) return {};
  const std::wstring wide = text;
  ::CoTaskMemFree(text);
  return WideToUtf8(std::u16string(wide.begin(), wide.end()));
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The page's own origin, and a path on it: "https://app.velmora.invalid/..." but not
// "https://app.velmora.invalid.example/".
bool OnPrivateHost(const std::wstring& uri) {
  return StartsWith(uri, std::wstring(kWebView2Origin) + L"/");
}

void Check(HRESULT result, const char* what) {
  if (FAILED(result)) throw Error(std::string("The WebView2 control failed: ") + what);
}

}  // namespace

WebView2Player::WebView2Player(WebView2Environment& environment, Application& app, Win32Form& owner,
                               const WebPageHostFactory& makeHost)
    : environment_(environment), app_(app), owner_(owner) {
  if (!makeHost) throw Error("This program has no player page for the WebView2 control");
  host_ = makeHost(*this);
  MakeController(reinterpret_cast<HWND>(owner_.Handle()));
}

WebView2Player::~WebView2Player() {
  // The runtime's handlers and the host's held answers see that this is gone.
  alive_.reset();
  EndHeld();
  CloseController();
}

void WebView2Player::MakeController(HWND parent) {
  controller_ = AwaitMade(
      [&](ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
        return environment_.Get().CreateCoreWebView2Controller(parent, handler);
      },
      "The WebView2 control could not be made");
  Check(controller_->get_CoreWebView2(webView_.Out()), "no web view");

  ComPtr<ICoreWebView2Settings> settings;
  Check(webView_->get_Settings(settings.Out()), "no settings");
  // A player, not a browser: the movie's own menu shows while Menu is on (the page's), the
  // browser's never; no status bar, zoom, developer tools, script dialogs or error pages.
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_AreDefaultScriptDialogsEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_IsBuiltInErrorPageEnabled(FALSE);
  settings->put_IsWebMessageEnabled(TRUE);
  settings->put_IsScriptEnabled(TRUE);

  const std::weak_ptr<bool> alive = alive_;
  EventRegistrationToken token;
  // Everything the page loads comes from the private host, through the host's hands.
  const std::wstring filter = std::wstring(kWebView2Origin) + L"/*";
  Check(webView_->AddWebResourceRequestedFilter(filter.c_str(),
                                                COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
        "no resource filter");
  webView_->add_WebResourceRequested(
      WebView2Handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                      ICoreWebView2WebResourceRequestedEventArgs*>::
          Make([this, alive](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            if (!alive.expired() && args) OnResourceRequested(*args);
          }).Get(),
      &token);
  webView_->add_WebMessageReceived(
      WebView2Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                      ICoreWebView2WebMessageReceivedEventArgs*>::
          Make([this, alive](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            if (alive.expired() || !args) return;
            LPWSTR source = nullptr;
            LPWSTR json = nullptr;
            // Only the page's own messages: a frame from elsewhere has no say.
            if (FAILED(args->get_Source(&source)) || !source ||
                !OnPrivateHost(ToWide(TakeText(source))))
              return;
            if (FAILED(args->get_WebMessageAsJson(&json))) return;
            const std::string text = TakeText(json);
            DispatchEvent(app_, [&] { host_->OnMessage(text); });
          }).Get(),
      &token);
  // No navigation away from the page, and no new windows.
  webView_->add_NavigationStarting(
      WebView2Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                      ICoreWebView2NavigationStartingEventArgs*>::
          Make([](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            LPWSTR uri = nullptr;
            if (!args) return;
            const bool ours =
                SUCCEEDED(args->get_Uri(&uri)) && uri && OnPrivateHost(ToWide(TakeText(uri)));
            if (!ours) args->put_Cancel(TRUE);
          }).Get(),
      &token);
  webView_->add_NewWindowRequested(
      WebView2Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                      ICoreWebView2NewWindowRequestedEventArgs*>::
          Make([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            if (args) args->put_Handled(TRUE);
          }).Get(),
      &token);
  controller_->add_AcceleratorKeyPressed(
      WebView2Handler<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
                      ICoreWebView2AcceleratorKeyPressedEventArgs*>::
          Make([](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            COREWEBVIEW2_KEY_EVENT_KIND kind;
            UINT key = 0;
            if (!args || FAILED(args->get_KeyEventKind(&kind)) ||
                FAILED(args->get_VirtualKey(&key)))
              return;
            if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN &&
                kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN)
              return;
            const KeyStroke stroke{key, ::GetKeyState(VK_CONTROL) < 0, ::GetKeyState(VK_SHIFT) < 0,
                                   ::GetKeyState(VK_MENU) < 0};
            if (IsBrowserAcceleratorKey(stroke)) args->put_Handled(TRUE);
          }).Get(),
      &token);
  webView_->add_ProcessFailed(
      WebView2Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                      ICoreWebView2ProcessFailedEventArgs*>::
          Make([this, alive](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind;
            if (alive.expired() || !args || FAILED(args->get_ProcessFailedKind(&kind))) return;
            OnProcessFailed(kind);
          }).Get(),
      &token);

  controller_->put_IsVisible(visible_ ? TRUE : FALSE);
  Place();
}

void WebView2Player::CloseController() {
  if (controller_) controller_->Close();
  webView_.Reset();
  controller_.Reset();
}

void WebView2Player::Free() {
  owner_.DestroyPlayer(*this);
}

void WebView2Player::Place() {
  if (!controller_) return;
  if (align_ == Align::alClient && parent_) {
    RECT client{};
    ::GetClientRect(reinterpret_cast<HWND>(parent_->Handle()), &client);
    bounds_ = client;
  }
  controller_->put_Bounds(bounds_);
}

void WebView2Player::SetLeft(int left) {
  bounds_.right = left + (bounds_.right - bounds_.left);
  bounds_.left = left;
  Place();
}

void WebView2Player::SetTop(int top) {
  bounds_.bottom = top + (bounds_.bottom - bounds_.top);
  bounds_.top = top;
  Place();
}

void WebView2Player::SetWidth(int width) {
  bounds_.right = bounds_.left + width;
  Place();
}

void WebView2Player::SetHeight(int height) {
  bounds_.bottom = bounds_.top + height;
  Place();
}

void WebView2Player::SetParent(Form& parent) {
  parent_ = &dynamic_cast<Win32Form&>(parent);
  if (controller_) controller_->put_ParentWindow(reinterpret_cast<HWND>(parent_->Handle()));
  Place();
}

void WebView2Player::SetAlign(Align align) {
  align_ = align;
  Place();
}

void WebView2Player::ParentResized() {
  if (align_ == Align::alClient) Place();
}

void WebView2Player::SetVisible(bool visible) {
  visible_ = visible;
  if (!controller_) return;
  controller_->put_IsVisible(visible ? TRUE : FALSE);
  // The keys go to the movie from the start, as the Flash control has them.
  if (visible && !focused_) {
    focused_ = true;
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
}

void WebView2Player::SetMovie(const std::u16string& movie) {
  movie_ = movie;
  // The host may load its page for the movie itself.
  host_->OnPlayerChanged(WebPageHost::Set::kMovie);
  if (!navigated_) NewPage(std::wstring(kWebView2Origin) + L"/");
}

void WebView2Player::SetMenu(bool menu) {
  menu_ = menu;
  host_->OnPlayerChanged(WebPageHost::Set::kMenu);
}

void WebView2Player::SetFlashVars(const std::u16string& flashVars) {
  flashVars_ = flashVars;
  host_->OnPlayerChanged(WebPageHost::Set::kFlashVars);
}

void WebView2Player::SetOnFSCommand(FSCommandHandler handler) {
  onFSCommand_ = std::move(handler);
}

void WebView2Player::DoVerb(int verb) {
  if (verb != kOleiverbShow || !controller_) return;
  Place();
  controller_->NotifyParentWindowPositionChanged();
}

void WebView2Player::FSCommand(const std::u16string& command, const std::u16string& args) {
  // One command at a time, in the order sent: the page runs on in its own process while a
  // handler waits, in a message box say, so what it sends meanwhile waits its turn.
  commands_.emplace_back(command, args);
  if (dispatching_) return;
  dispatching_ = true;
  const std::weak_ptr<bool> alive = alive_;
  while (!alive.expired() && !commands_.empty()) {
    const auto next = std::move(commands_.front());
    commands_.pop_front();
    // A handler may end the player, and this handler with it: only a copy runs.
    if (const FSCommandHandler handler = onFSCommand_)
      DispatchEvent(app_, [&] { handler(*this, next.first, next.second); });
  }
  if (!alive.expired()) dispatching_ = false;
}

void WebView2Player::PostJson(const std::string& json) {
  if (webView_) webView_->PostWebMessageAsJson(ToWide(json).c_str());
}

void WebView2Player::ExecuteScript(const std::string& script) {
  if (webView_) webView_->ExecuteScript(ToWide(script).c_str(), nullptr);
}

void WebView2Player::Navigate(const std::string& url) {
  const std::wstring target = ToWide(url);
  if (OnPrivateHost(target)) NewPage(target);
}

void WebView2Player::NewPage(const std::wstring& url) {
  EndHeld();
  ++page_;
  navigated_ = true;
  if (webView_) webView_->Navigate(url.c_str());
}

void WebView2Player::OnResourceRequested(ICoreWebView2WebResourceRequestedEventArgs& args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  LPWSTR uri = nullptr;
  LPWSTR method = nullptr;
  if (FAILED(args.get_Request(request.Out())) || !request || FAILED(request->get_Uri(&uri)) ||
      FAILED(request->get_Method(&method))) {
    ::CoTaskMemFree(uri);
    ::CoTaskMemFree(method);
    return;
  }
  const std::string uriText = TakeText(uri);
  const std::string methodText = TakeText(method);
  if (!OnPrivateHost(ToWide(uriText))) return;
  const unsigned long id = ++nextHeld_;
  const unsigned long page = page_;
  const std::weak_ptr<bool> alive = alive_;
  std::optional<WebResponse> now;
  responding_ = id;
  const bool responded = DispatchEvent(app_, [&] {
    now = host_->Respond(methodText, uriText, [this, alive, id, page](WebResponse response) {
      if (alive.expired() || page != page_) return;
      if (id == responding_)
        early_ = std::move(response);
      else
        AnswerHeld(id, response);
    });
  });
  responding_ = 0;
  if (early_ && !now) now = std::move(early_);
  early_.reset();
  // The host's error was shown; the page hears of it as a server's.
  if (!responded) now = WebResponse{500, "Internal Server Error", {}, {}};
  if (now) {
    Answer(args, *now);
    return;
  }
  // Held: the runtime waits for the deferral, and the page with it.
  Held held;
  held.args = ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::Share(&args);
  if (FAILED(args.GetDeferral(held.deferral.Out())) || !held.deferral) return;
  held_.emplace(id, std::move(held));
}

void WebView2Player::Answer(ICoreWebView2WebResourceRequestedEventArgs& args,
                            const WebResponse& response) {
  std::string headers;
  for (const auto& [name, value] : response.headers) headers += name + ": " + value + "\r\n";
  const auto* bytes = reinterpret_cast<const BYTE*>(response.body.data());
  const auto content =
      ComPtr<IStream>::Adopt(::SHCreateMemStream(bytes, static_cast<UINT>(response.body.size())));
  ComPtr<ICoreWebView2WebResourceResponse> made;
  if (SUCCEEDED(environment_.Get().CreateWebResourceResponse(content.Get(), response.status,
                                                             ToWide(response.reason).c_str(),
                                                             ToWide(headers).c_str(), made.Out())))
    args.put_Response(made.Get());
}

void WebView2Player::AnswerHeld(unsigned long id, const WebResponse& response) {
  const auto it = held_.find(id);
  if (it == held_.end()) return;
  const Held held = it->second;
  held_.erase(it);
  Answer(*held.args.Get(), response);
  held.deferral->Complete();
}

void WebView2Player::EndHeld() {
  // The requests of a page that is gone get nothing; the runtime stops waiting for them.
  const auto ending = std::move(held_);
  held_.clear();
  for (const auto& [id, held] : ending) held.deferral->Complete();
}

void WebView2Player::OnProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  // Only a loss of the page counts; the runtime brings its other helpers back itself.
  if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED &&
      kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
      kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE)
    return;
  const auto now = std::chrono::steady_clock::now();
  if (lastLoss_ && now - *lastLoss_ < std::chrono::minutes(1)) {
    PlayerLost();
    return;
  }
  lastLoss_ = now;
  EndHeld();
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    // The controller and its environment died with their browser: new ones, in the same place.
    try {
      CloseController();
      environment_.Restart();
      MakeController(reinterpret_cast<HWND>((parent_ ? parent_ : &owner_)->Handle()));
    } catch (const std::exception&) {
      PlayerLost();
      return;
    }
  }
  navigated_ = false;
  const std::weak_ptr<bool> alive = alive_;
  host_->OnNewPage();
  if (!alive.expired() && !navigated_) NewPage(std::wstring(kWebView2Origin) + L"/");
}

void WebView2Player::PlayerLost() {
  // The player, and this handler with it, may be gone once the box is closed.
  const std::weak_ptr<bool> alive = alive_;
  Win32Form& form = parent_ ? *parent_ : owner_;
  DispatchEvent(app_, [] { throw Error(Utf8ToAnsi(ruffle::LoadWatchdog::kLostMessage)); });
  // Closed as the pupil would close it, so that the window's size is kept.
  if (!alive.expired()) form.Close();
}

}  // namespace velmora::win32
