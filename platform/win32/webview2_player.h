#pragma once
// The player on Windows with a WebView2 runtime: a WebView2 controller over the form's client
// area, its page served through WebResourceRequested on one private host name and heard through
// WebMessageReceived, both handed to a WebPageHost; a lost browser process gets one new page.
#include <windows.h>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/win32/com_ptr.h"
#include "platform/win32/web_page_host.h"
#include "platform/win32/webview2_api.h"
#include "platform/win32/webview2_environment.h"
#include "platform/win32/win32_player.h"

namespace velmora {
class Application;
}

namespace velmora::win32 {

class Win32Form;

// The private host name the page and everything it loads come from; nothing else is reached.
inline constexpr wchar_t kWebView2Origin[] = L"https://app.velmora.invalid";

class WebView2Player final : public Win32Player, private WebPageContext {
 public:
  // Makes the controller in the owner's window, waiting in the message loop for the runtime;
  // raises Error when it cannot be made.
  WebView2Player(WebView2Environment& environment, Application& app, Win32Form& owner,
                 const WebPageHostFactory& makeHost);
  ~WebView2Player() override;

  void Free() override;
  void SetLeft(int left) override;
  void SetTop(int top) override;
  void SetWidth(int width) override;
  void SetHeight(int height) override;
  void SetParent(Form& parent) override;
  void SetAlign(Align align) override;
  void SetVisible(bool visible) override;
  void SetMovie(const std::u16string& movie) override;
  void SetMenu(bool menu) override;
  void SetFlashVars(const std::u16string& flashVars) override;
  void SetOnFSCommand(FSCommandHandler handler) override;
  void DoVerb(int verb) override;

  void ParentResized() override;
  bool TranslateAccelerator(MSG&) override { return false; }

 private:
  // WebPageContext
  const std::u16string& Movie() const override { return movie_; }
  const std::u16string& FlashVars() const override { return flashVars_; }
  bool Menu() const override { return menu_; }
  void FSCommand(const std::u16string& command, const std::u16string& args) override;
  void PostJson(const std::string& json) override;
  void ExecuteScript(const std::string& script) override;
  void Navigate(const std::string& url) override;
  void PlayerLost() override;

  // A held request: its event's arguments and the deferral the runtime waits on.
  struct Held {
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
  };

  void MakeController(HWND parent);
  void CloseController();
  void Place();
  void NewPage(const std::wstring& url);
  void OnResourceRequested(ICoreWebView2WebResourceRequestedEventArgs& args);
  void Answer(ICoreWebView2WebResourceRequestedEventArgs& args, const WebResponse& response);
  void AnswerHeld(unsigned long id, const WebResponse& response);
  void EndHeld();
  void OnProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

  WebView2Environment& environment_;
  Application& app_;
  Win32Form& owner_;
  Win32Form* parent_ = nullptr;
  Align align_ = Align::alNone;
  RECT bounds_{};
  bool visible_ = false;
  bool focused_ = false;
  std::u16string movie_;
  std::u16string flashVars_;
  bool menu_ = true;
  FSCommandHandler onFSCommand_;
  std::deque<std::pair<std::u16string, std::u16string>> commands_;
  bool dispatching_ = false;

  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webView_;
  bool navigated_ = false;
  // Each page's number: an answer held for an older page does nothing.
  unsigned long page_ = 0;
  unsigned long nextHeld_ = 0;
  unsigned long responding_ = 0;  // the request the host is asked about now
  std::optional<WebResponse> early_;
  std::map<unsigned long, Held> held_;
  std::optional<std::chrono::steady_clock::time_point> lastLoss_;

  std::unique_ptr<WebPageHost> host_;
  // Handlers and held answers that outlive this (the runtime, a message box) look here first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora::win32
