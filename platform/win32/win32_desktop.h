#pragma once
// The Win32 desktop: user32 windows, a message loop, MessageBoxW dialogs, and the player: Ruffle
// in the WebView2 control, or the Flash ActiveX control.
#include <windows.h>

#include <memory>
#include <vector>

#include "platform/desktop.h"
#include "platform/desktop_core.h"
#include "platform/trace.h"
#include "platform/win32/activex_player.h"
#include "platform/win32/player_choice.h"
#include "platform/win32/web_page_host.h"
#include "platform/win32/webview2_environment.h"
#include "platform/win32/win32_player.h"

namespace velmora::win32 {

class Win32Application;

class Win32Form final : public core::CoreForm {
 public:
  Win32Form(Win32Application& app, const FormSettings& settings, FormEvents& events);
  ~Win32Form() override;

  // The players this form owns.
  Win32Player& AddPlayer(std::unique_ptr<Win32Player> player);
  void DestroyPlayer(Win32Player& player);
  // A keyboard message goes to the control it is for first, as an embedding container does.
  bool TranslateAccelerator(MSG& message);

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  Hwnd NativeCreate() override;
  void NativeCaption() override;
  void NativeColor() override;
  void NativeShow() override;
  void NativeHide() override;
  void NativeStyle() override;
  // Adds SWP_FRAMECHANGED: a style set just before reaches the frame even at an unchanged size.
  void NativeMove(std::uint32_t flags) override;
  void NativeActivate() override;
  core::ClientRect NativeClient() const override;
  void NativeDestroy() override;

  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);

  Win32Application& app_;
  HWND window_ = nullptr;
  HBRUSH brush_ = nullptr;
  std::vector<std::unique_ptr<Win32Player>> players_;
};

class Win32Application final : public core::CoreApplication {
 public:
  // OLE (and with it COM as a single-threaded apartment) is initialised here, before any window.
  Win32Application();
  ~Win32Application() override;

  void ShowMessage(const std::string& text) override;
  void ShowException(const std::string& text) override;
  int ScreenWidth() const override;
  int ScreenHeight() const override;

 private:
  std::unique_ptr<core::CoreForm> NativeForm(const FormSettings& settings,
                                             FormEvents& events) override;
  void NativeTitle() override;
  void NativeLoop() override;
  void NativeWake() override;

  HWND wake_ = nullptr;  // a message-only window that wakes the loop
};

// What decides the player, and what it needs.
struct Win32PlayerSettings {
  CLSID flashClassId{};  // the Flash control's, or a compatible one's
  PlayerAsked asked = PlayerAsked::kAny;
  PlayerRules rules;
  WebPageHostFactory pageHost;  // none: no page for Ruffle in this program
  std::wstring programFolder;   // where a "webview2" folder may hold a fixed-version runtime
  Trace trace;
};

// A program's settings: the Flash control's class id (braced text), the switches on its command
// line, its own folder, the trace; Ruffle in WebView2 first or not is the caller's to set.
// Raises Error for a class id that is not one.
Win32PlayerSettings ProgramPlayerSettings(const std::string& flashClassId, const Trace& trace);

class Win32Desktop final : public Desktop {
 public:
  explicit Win32Desktop(const CLSID& flashClassId);
  explicit Win32Desktop(Win32PlayerSettings settings);

  WindowSystem& Windows() override { return windows_; }
  Application& App() override { return app_; }
  // Ruffle in WebView2 or the Flash control, as the settings choose; raises ENoPlayer, with
  // where a school gets the runtime, when neither can be made and the runtime would have done.
  Player& CreatePlayer(Form& owner) override;

 private:
  std::unique_ptr<Win32Player> MakeWebView2Player(Win32Form& form,
                                                  const std::optional<WebView2Runtime>& runtime,
                                                  bool& runtimeAtFault);

  Win32PlayerSettings settings_;
  Win32Application app_;
  core::CoreWindowSystem windows_{app_};
  // Started for the first WebView2 player, and kept for the next; let go before the
  // application ends COM.
  std::unique_ptr<WebView2Environment> webView2_;
};

}  // namespace velmora::win32
