#pragma once
// The form on GTK. Under a window manager a captioned window gets the manager's own decorations,
// and its outer size, frame included, is still exactly what SetWindowPos gave: the client area is
// what the frame extents the manager reports (_NET_FRAME_EXTENTS) leave. Without one, and in the
// full-screen style, it is an undecorated GtkWindow that draws its own frame and caption bar
// (title, system menu, minimise, maximise, close). Nothing resizes it by dragging.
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
  core::ClientRect NativeClient() const override;

  // Whether the window manager decorates the window in its current style.
  bool ManagerFrame() const;
  // The window manager told the frame's size.
  void FrameExtentsChanged();

  void BuildWidgets();
  void ApplyGeometry();
  void TellWindowManager();
  void ToggleMaximized();
  void ShowSystemMenu(GdkEvent* event);
  // Runs what the user asked for through the event dispatch.
  void Dispatch(void (*action)(GtkForm&));

  GtkDesktop& desktop_;
  bool maximized_ = false;
  // The window manager's frame: left, right, top, bottom, as it last reported them; until it
  // does, those of our own frame and caption.
  int extents_[4] = {core::kFixedFrame, core::kFixedFrame, core::kFixedFrame + core::kCaptionHeight,
                     core::kFixedFrame};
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
