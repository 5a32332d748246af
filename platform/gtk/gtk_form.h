#pragma once
// The form on GTK: an undecorated GtkWindow that draws its own frame and, in a captioned style,
// its own caption bar (title, system menu, minimise, maximise, close), so that it looks and
// measures the same with a window manager and without one. Its outer size is exactly what
// SetWindowPos gave; the client area is the rest. Nothing resizes it by dragging.
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/player.h"

namespace velmora::gtk {

class GtkDesktop;

// Frame metrics, the classic theme's at 96 dpi (the same as the other desktops').
inline constexpr int kThickFrame = 4;
inline constexpr int kFixedFrame = 3;
inline constexpr int kThinBorder = 1;
inline constexpr int kCaptionHeight = 19;
// Before anything replaces it: a sizeable captioned window without caption buttons.
inline constexpr std::uint32_t kInitialFormStyle = 0x06C40000;

struct ClientRect {
  int frame = 0;    // border width on each side
  int caption = 0;  // caption bar height below the top border
  int width = 0;
  int height = 0;
};
ClientRect ClientRectFor(std::uint32_t style, int width, int height);

class GtkForm final : public Form {
 public:
  GtkForm(GtkDesktop& desktop, const FormSettings& settings, FormEvents& events);
  ~GtkForm() override;
  GtkForm(const GtkForm&) = delete;
  GtkForm& operator=(const GtkForm&) = delete;

  Hwnd Handle() override;
  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& caption) override;
  ColorRef Color() const override { return color_; }
  void SetColor(ColorRef color) override;
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  int ClientWidth() const override { return client_.width; }
  int ClientHeight() const override { return client_.height; }
  void Close() override;

  // The window system's side.
  bool Hide();
  void Show();
  std::uint32_t ReplaceStyle(std::uint32_t style);
  void Move(int x, int y, int width, int height);
  void Activate();
  bool Active() const { return active_; }
  bool Visible() const { return visible_; }
  void Destroy();
  bool Destroyed() const { return destroyed_; }
  FormEvents& Events() { return events_; }
  GtkDesktop& Host() { return desktop_; }
  GtkWindow* Window() const { return window_; }

  // The client area, in which players are placed; children call back when it changes size.
  GtkWidget* ClientArea() const { return client_area_; }
  void OnClientChanged(std::function<void()> listener) {
    clientListeners_.push_back(std::move(listener));
  }

  // The players the form owns: freed with it, unless freed before.
  void Adopt(std::unique_ptr<Player> player);
  void Release(Player& player);

 private:
  void BuildWidgets();
  void ApplyStyle();
  void ApplyGeometry();
  void TellWindowManager();
  void ClientMaybeChanged();
  void ToggleMaximized();
  void ShowSystemMenu(GdkEvent* event);

  GtkDesktop& desktop_;
  FormEvents& events_;
  Hwnd handle_ = 0;
  std::string caption_;
  ColorRef color_;
  int left_;
  int top_;
  int width_;
  int height_;
  std::uint32_t style_ = kInitialFormStyle;
  ClientRect client_;
  ClientRect reported_;  // the client size the last resize event was raised for
  bool visible_ = false;
  bool active_ = false;
  bool destroyed_ = false;
  bool maximized_ = false;
  // Whether the window manager was told the window is full screen.
  bool wmFullScreen_ = false;
  int restore_[4] = {0, 0, 0, 0};
  // Dragging the caption bar moves the window, also without a window manager.
  bool dragging_ = false;
  double dragX_ = 0, dragY_ = 0;
  int dragLeft_ = 0, dragTop_ = 0;

  GtkWindow* window_ = nullptr;
  GtkWidget* frame_ = nullptr;
  GtkWidget* caption_bar_ = nullptr;
  GtkWidget* title_ = nullptr;
  GtkWidget* menu_button_ = nullptr;
  GtkWidget* min_button_ = nullptr;
  GtkWidget* max_button_ = nullptr;
  GtkWidget* close_button_ = nullptr;
  GtkWidget* client_area_ = nullptr;
  GtkCssProvider* frame_css_ = nullptr;
  GtkCssProvider* client_css_ = nullptr;
  std::vector<std::function<void()>> clientListeners_;
  std::vector<std::unique_ptr<Player>> players_;
};

}  // namespace velmora::gtk
