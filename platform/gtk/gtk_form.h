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
#include "platform/desktop_core.h"
#include "platform/player.h"

namespace velmora::gtk {

class GtkDesktop;

// A reference to a GObject, let go with its holder.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectRef = std::unique_ptr<T, GObjectUnref>;

class GtkForm final : public core::CoreForm {
 public:
  GtkForm(GtkDesktop& desktop, const FormSettings& settings, FormEvents& events);
  ~GtkForm() override;

  GtkDesktop& Host() { return desktop_; }
  GtkWindow* Window() const { return window_.get(); }

  // The client area, in which players are placed; children call back when it changes size.
  GtkWidget* ClientArea() const { return client_area_; }
  void OnClientChanged(std::function<void()> listener) {
    clientListeners_.push_back(std::move(listener));
  }

  // The players the form owns: freed with it, unless freed before.
  void Adopt(std::unique_ptr<Player> player);
  void Release(Player& player);

 private:
  Hwnd NativeCreate() override;
  void NativeCaption() override;
  void NativeColor() override;
  void NativeShow() override;
  void NativeHide() override;
  void NativeStyle() override;
  void NativeMove(std::uint32_t flags) override;
  void NativeActivate() override;
  void NativeResized() override;
  void NativeDestroy() override;

  void BuildWidgets();
  void ApplyGeometry();
  void TellWindowManager();
  void ToggleMaximized();
  void ShowSystemMenu(GdkEvent* event);
  // Runs what the user asked for through the event dispatch.
  void Dispatch(void (*action)(GtkForm&));

  GtkDesktop& desktop_;
  bool maximized_ = false;
  // Whether the window manager was told the window is full screen.
  bool wmFullScreen_ = false;
  int restore_[4] = {0, 0, 0, 0};
  // Dragging the caption bar moves the window, also without a window manager.
  bool dragging_ = false;
  double dragX_ = 0, dragY_ = 0;
  int dragLeft_ = 0, dragTop_ = 0;

  GObjectRef<GtkWindow> window_;
  GtkWidget* frame_ = nullptr;
  GtkWidget* caption_bar_ = nullptr;
  GtkWidget* title_ = nullptr;
  GtkWidget* menu_button_ = nullptr;
  GtkWidget* min_button_ = nullptr;
  GtkWidget* max_button_ = nullptr;
  GtkWidget* close_button_ = nullptr;
  GtkWidget* client_area_ = nullptr;
  GObjectRef<GtkCssProvider> frame_css_;
  GObjectRef<GtkCssProvider> client_css_;
  std::vector<std::function<void()>> clientListeners_;
  std::vector<std::unique_ptr<Player>> players_;
};

}  // namespace velmora::gtk
