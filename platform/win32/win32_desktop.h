#pragma once
// The Win32 desktop: user32 windows, a message loop, MessageBoxW dialogs and the ActiveX player.
#include <windows.h>

#include <memory>
#include <vector>

#include "platform/desktop.h"
#include "platform/win32/activex_player.h"

namespace velmora::win32 {

class Win32Application;

class Win32WindowSystem : public WindowSystem {
 public:
  bool IsWindow(Hwnd window) override;
  bool ShowWindow(Hwnd window, int command) override;
  std::int32_t SetWindowLongA(Hwnd window, int index, std::int32_t value) override;
  // Adds SWP_FRAMECHANGED: a style set just before reaches the frame even at an unchanged size.
  bool SetWindowPos(Hwnd window, Hwnd insertAfter, int x, int y, int width, int height,
                    std::uint32_t flags) override;
  int GetSystemMetrics(int index) override;
  Hwnd SetActiveWindow(Hwnd window) override;
};

class Win32Form : public Form {
 public:
  Win32Form(Win32Application& app, const FormSettings& settings, FormEvents& events);
  ~Win32Form() override;

  Hwnd Handle() override;
  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
  ColorRef Color() const override { return color_; }
  void SetColor(ColorRef color) override;
  int Width() const override;
  int Height() const override;
  int ClientWidth() const override;
  int ClientHeight() const override;
  void Close() override;

  // The players this form owns.
  ActiveXPlayer& CreatePlayer(const CLSID& classId);
  void DestroyPlayer(ActiveXPlayer& player);
  // A keyboard message goes to the control it is for first, as an embedding container does.
  bool TranslateAccelerator(MSG& message);

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
  RECT Outer() const;
  RECT Client() const;

  Win32Application& app_;
  FormSettings settings_;
  FormEvents& events_;
  HWND window_ = nullptr;
  HBRUSH brush_ = nullptr;
  ColorRef color_;
  std::string caption_;
  std::vector<std::unique_ptr<ActiveXPlayer>> players_;
};

class Win32Application : public Application {
 public:
  // OLE (and with it COM as a single-threaded apartment) is initialised here, before any window.
  Win32Application();
  ~Win32Application() override;

  std::string Title() const override { return title_; }
  void SetTitle(const std::string& title) override;
  Form& CreateForm(const FormSettings& settings, FormEvents& events) override;
  void Run() override;
  void Terminate() override;
  void ShowMessage(const std::string& text) override;
  void ShowException(const std::string& text) override;

  // The main form closed: the application ends.
  void MainFormClosed(Win32Form& form);

 private:
  std::string title_;
  HWND wake_ = nullptr;  // a message-only window that wakes the loop
  bool terminated_ = false;
  std::vector<std::unique_ptr<Win32Form>> forms_;
};

class Win32Desktop : public Desktop {
 public:
  explicit Win32Desktop(const CLSID& playerClassId) : playerClassId_(playerClassId) {}

  WindowSystem& Windows() override { return windows_; }
  Application& App() override { return app_; }
  Player& CreatePlayer(Form& owner) override;

 private:
  CLSID playerClassId_;
  Win32WindowSystem windows_;
  Win32Application app_;
};

}  // namespace velmora::win32
