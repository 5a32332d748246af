#pragma once
// The Win32 desktop: user32 windows, a message loop, MessageBoxW dialogs and the ActiveX player.
#include <windows.h>

#include <memory>
#include <vector>

#include "platform/desktop.h"
#include "platform/desktop_core.h"
#include "platform/win32/activex_player.h"

namespace velmora::win32 {

class Win32Application;

class Win32Form final : public core::CoreForm {
 public:
  Win32Form(Win32Application& app, const FormSettings& settings, FormEvents& events);
  ~Win32Form() override;

  // The players this form owns.
  ActiveXPlayer& CreatePlayer(const CLSID& classId);
  void DestroyPlayer(ActiveXPlayer& player);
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
  std::vector<std::unique_ptr<ActiveXPlayer>> players_;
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

class Win32Desktop final : public Desktop {
 public:
  explicit Win32Desktop(const CLSID& playerClassId) : playerClassId_(playerClassId) {}

  WindowSystem& Windows() override { return windows_; }
  Application& App() override { return app_; }
  Player& CreatePlayer(Form& owner) override;

 private:
  CLSID playerClassId_;
  Win32Application app_;
  core::CoreWindowSystem windows_{app_};
};

}  // namespace velmora::win32
