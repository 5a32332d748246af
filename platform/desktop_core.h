#pragma once
// What every desktop backend shares: the form's state and its protocols (close, activation,
// placement), the application's form list, run prelude, end and activation queue, and a window
// system over the forms. A backend derives from these and fills in only its native calls, the
// Native* hooks; it never re-implements a protocol.
//
// Frame metrics (the classic theme at 96 dpi, as Wine gives it, which the simulated and GTK
// desktops draw and measure by):
//   WS_THICKFRAME               4 px on each side
//   WS_DLGFRAME, no thick frame 3 px on each side  (so the windowed style 0x80CB0000)
//   WS_BORDER alone             1 px on each side  (so the full-screen style 0x80880000)
//   WS_CAPTION                  a 19 px caption bar below the top frame
// A 756 x 600 windowed placement has a 750 x 575 client area; a full-screen one on 1024 x 768 has
// 1022 x 766.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace velmora::core {

inline constexpr int kThickFrame = 4;
inline constexpr int kFixedFrame = 3;
inline constexpr int kThinBorder = 1;
inline constexpr int kCaptionHeight = 19;

// The style a form has before anything replaces it: a sizeable captioned window without caption
// buttons, clipping its children (and, as user32 adds to every top-level window, its siblings).
inline constexpr std::uint32_t kInitialFormStyle = 0x06C40000;
// The bit user32 reports in a visible window's style.
inline constexpr std::uint32_t kWsVisible = 0x10000000;
inline constexpr std::uint32_t kSwpNoActivate = 0x0010;

struct ClientRect {
  int frame = 0;    // border width on each side
  int caption = 0;  // caption bar height below the top border
  int width = 0;
  int height = 0;
  bool operator==(const ClientRect&) const = default;
};

// The client area of a window with this style and outer size.
ClientRect ClientRectFor(std::uint32_t style, int width, int height);

class CoreApplication;

class CoreForm : public Form {
 public:
  CoreForm(CoreApplication& app, const FormSettings& settings, FormEvents& events);
  CoreForm(const CoreForm&) = delete;
  CoreForm& operator=(const CoreForm&) = delete;

  Hwnd Handle() final;
  std::string Caption() const final { return caption_; }
  void SetCaption(const std::string& caption) final;
  ColorRef Color() const final { return color_; }
  void SetColor(ColorRef color) final;
  int Width() const final { return width_; }
  int Height() const final { return height_; }
  int ClientWidth() const final { return client_.width; }
  int ClientHeight() const final { return client_.height; }
  void Close() final;

  // The window system's side. Hide returns whether the form was visible.
  bool Hide();
  void Show();
  // Returns the previous style as user32 reports it, with WS_VISIBLE when the form is shown. The
  // frame follows the new style at the next placement.
  std::uint32_t ReplaceStyle(std::uint32_t style);
  // SetWindowPos: outer position and size, then showing and activating as flags say.
  void Place(int x, int y, int width, int height, std::uint32_t flags);
  // Makes a shown form the active window; its activation event follows from the loop.
  void Activate();
  // Frees the players and the native window; no event runs.
  void Destroy();

  int Left() const { return left_; }
  int Top() const { return top_; }
  std::uint32_t Style() const { return style_; }
  bool Visible() const { return visible_; }
  bool Active() const { return active_; }
  bool Destroyed() const { return destroyed_; }
  bool HasHandle() const { return handle_ != 0; }
  FormEvents& Events() { return events_; }
  CoreApplication& App() const { return app_; }

 protected:
  // The native side reports: the form became active or lost activation; it now lies at this
  // outer rectangle (moved by the user, maximised, restored).
  void Activated();
  void Deactivated() { active_ = false; }
  void Moved(int x, int y) {
    left_ = x;
    top_ = y;
  }
  void Sized(int x, int y, int width, int height);
  // Moves the form as the backend's own controls ask (maximise, restore): as a placement, without
  // showing or activating.
  void Reposition(int x, int y, int width, int height);
  const ClientRect& Client() const { return client_; }

  virtual Hwnd NativeCreate() = 0;
  // Before the close event runs.
  virtual void NativeClosing() {}
  virtual void NativeCaption() {}
  virtual void NativeColor() {}
  virtual void NativeShow() {}
  // Called at every hide, also of a hidden form (user32 takes each call).
  virtual void NativeHide() {}
  virtual void NativeStyle() {}
  // The outer rectangle changed to the form's; flags are SetWindowPos's, 0 for other moves.
  virtual void NativeMove(std::uint32_t flags) { (void)flags; }
  // Asks the native side to activate; it answers with Activated, now or later.
  virtual void NativeActivate() { Activated(); }
  // The client area as the native frame gives it.
  virtual ClientRect NativeClient() const { return ClientRectFor(style_, width_, height_); }
  // Before the resize event: the client area changed.
  virtual void NativeResized() {}
  virtual void NativeDestroy() {}

 private:
  void Move(int x, int y, int width, int height, std::uint32_t flags);
  void SizeChanged();

  CoreApplication& app_;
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
  // The sizes the last resize event was raised for.
  int reportedWidth_;
  int reportedHeight_;
  bool visible_ = false;
  bool active_ = false;
  bool destroyed_ = false;
};

class CoreApplication : public Application {
 public:
  explicit CoreApplication(std::string title) : title_(std::move(title)) {}

  std::string Title() const override { return title_; }
  void SetTitle(const std::string& title) override;
  Form& CreateForm(const FormSettings& settings, FormEvents& events) final;
  // Throws std::logic_error without a main form, or when it runs or has run.
  void Run() final;
  void Terminate() final;

  CoreForm* MainForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }
  // The live form with this native handle, or null. Makes no handle.
  CoreForm* FormOf(Hwnd window) const;
  const std::vector<std::unique_ptr<CoreForm>>& Forms() const { return forms_; }
  Hwnd NewHandle() { return nextHandle_ += 0x10; }
  bool Running() const { return running_; }
  bool EndRequested() const { return endRequested_; }
  bool Ended() const { return ended_; }

  // The primary screen's size, read afresh.
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;

  void QueueActivation(CoreForm& form);

 protected:
  // Delivers the next queued activation; false when none is waiting or the loop does not run.
  bool DeliverNextActivation();
  // Delivers the queued activations, one at a time also when a handler runs the loop meanwhile.
  void DeliverActivations();
  // Destroys the forms without their close events; the loop has ended.
  void End();

  virtual std::unique_ptr<CoreForm> NativeForm(const FormSettings& settings,
                                               FormEvents& events) = 0;
  virtual void NativeTitle() {}
  // The main form has its handle and is about to be shown.
  virtual void NativeBeforeShow(CoreForm& main) { (void)main; }
  // Dispatches until EndRequested, delivering activations as they come, then calls End.
  virtual void NativeLoop() = 0;
  // Makes a waiting loop look again: an end is requested or an activation queued.
  virtual void NativeWake() {}
  virtual void NativeTerminating() {}
  virtual void NativeDelivering(CoreForm& form) { (void)form; }
  virtual void NativeEnding() {}
  virtual void NativeEnded() {}

 private:
  std::string title_;
  std::vector<std::unique_ptr<CoreForm>> forms_;
  std::deque<CoreForm*> activations_;
  Hwnd nextHandle_ = 0x10000;
  bool running_ = false;
  bool delivering_ = false;
  bool endRequested_ = false;
  bool ended_ = false;
};

// The window system over the application's forms: a handle that names none of them is no window.
class CoreWindowSystem : public WindowSystem {
 public:
  explicit CoreWindowSystem(CoreApplication& app) : app_(app) {}

  bool IsWindow(Hwnd window) override;
  // kSwHide hides; any other command shows and activates, as SW_SHOW does.
  bool ShowWindow(Hwnd window, int command) override;
  std::int32_t SetWindowLongA(Hwnd window, int index, std::int32_t value) override;
  bool SetWindowPos(Hwnd window, Hwnd insertAfter, int x, int y, int width, int height,
                    std::uint32_t flags) override;
  int GetSystemMetrics(int index) override;
  Hwnd SetActiveWindow(Hwnd window) override;

 private:
  CoreApplication& app_;
};

}  // namespace velmora::core
