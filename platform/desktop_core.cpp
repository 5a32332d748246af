/*
 * Keeps the toolkit-independent state of forms and the application and calls Native* hooks for the
 * real window work. Setters, moves, Show and Hide store the new state before their hook runs, so
 * the hook can read it. Activation takes a longer path: Activate asks the native side, Activated
 * queues the form, and the loop delivers the event through DeliverNextActivation. Run needs a form
 * from CreateForm first, and End destroys the forms.
 */
#include "platform/desktop_core.h"

#include <algorithm>
#include <stdexcept>

#include "platform/dispatch.h"

namespace velmora::core {

ClientRect ClientRectFor(std::uint32_t style, int width, int height) {
  ClientRect rect;
  // Tested from the widest frame down, because the caption style includes the border and
  // dialog-frame bits. The initial style 0x06C40000 at 800 x 600 gives frame 4 and caption 19, so
  // the client area is 792 x 573.
  if (style & win::kWsThickFrame)
    rect.frame = kThickFrame;
  else if (style & win::kWsDlgFrame)
    rect.frame = kFixedFrame;
  else if (style & win::kWsBorder)
    rect.frame = kThinBorder;
  // The caption style is two bits, so both must be set; a border alone gets no caption bar.
  rect.caption = (style & win::kWsCaption) == win::kWsCaption ? kCaptionHeight : 0;
  // Clamped, as a window narrower than its frame would otherwise get a negative width: 5 - 2 * 4
  // is -3.
  rect.width = std::max(0, width - 2 * rect.frame);
  rect.height = std::max(0, height - 2 * rect.frame - rect.caption);
  return rect;
}

// CoreForm

CoreForm::CoreForm(CoreApplication& app, const FormSettings& settings, FormEvents& events)
    : app_(app),
      events_(events),
      color_(settings.color),
      left_(settings.left),
      top_(settings.top),
      width_(settings.width),
      height_(settings.height),
      client_(ClientRectFor(style_, settings.width, settings.height)),
      reportedWidth_(settings.width),
      reportedHeight_(settings.height) {
  // Centres the outer size: 756 x 600 on 1024 x 768 lands at 134, 84. A form larger than the
  // screen gets negative coordinates.
  if (settings.desktopCenter) {
    left_ = (app.ScreenWidth() - width_) / 2;
    top_ = (app.ScreenHeight() - height_) / 2;
  }
}

Hwnd CoreForm::Handle() {
  // Created on first use. Destroy leaves handle_ as it was, so a form destroyed before it had a
  // handle keeps returning 0.
  if (handle_ == 0 && !destroyed_) handle_ = NativeCreate();
  return handle_;
}

void CoreForm::SetCaption(const std::string& caption) {
  caption_ = caption;
  NativeCaption();
}

void CoreForm::SetColor(ColorRef color) {
  color_ = color;
  NativeColor();
}

void CoreForm::Close() {
  if (destroyed_) return;
  NativeClosing();
  CloseAction action = CloseAction::kHide;
  // The handler may change the action, and kNone keeps the form open. It is called without
  // DispatchEvent, so an exception leaves Close before the form is hidden.
  events_.OnClose(*this, action);
  if (action == CloseAction::kNone) return;
  Hide();
  if (app_.MainForm() == this) app_.Terminate();
}

bool CoreForm::Hide() {
  const bool was = visible_;
  visible_ = false;
  active_ = false;
  if (!destroyed_) NativeHide();
  return was;
}

void CoreForm::Show() {
  if (visible_ || destroyed_) return;
  visible_ = true;
  NativeShow();
}

std::uint32_t CoreForm::ReplaceStyle(std::uint32_t style) {
  // Visibility is merged in from visible_: the first replacement returns 0x06C40000 for a hidden
  // form and 0x16C40000 for a shown one.
  const std::uint32_t previous = style_ | (visible_ ? kWsVisible : 0);
  style_ = style;
  if (!destroyed_) NativeStyle();
  return previous;
}

void CoreForm::Place(int x, int y, int width, int height, std::uint32_t flags) {
  if (destroyed_) return;
  // Moved before showing, so the form appears at its new place; shown before activating, because
  // Activate ignores a hidden form.
  Move(x, y, width, height, flags);
  if (flags & win::kSwpShowWindow) Show();
  if (!(flags & kSwpNoActivate)) Activate();
}

void CoreForm::Reposition(int x, int y, int width, int height) {
  if (!destroyed_) Move(x, y, width, height, 0);
}

void CoreForm::Move(int x, int y, int width, int height, std::uint32_t flags) {
  left_ = x;
  top_ = y;
  width_ = width;
  height_ = height;
  NativeMove(flags);
  SizeChanged();
}

// Unlike Move, this makes no NativeMove call, since the native window already lies there.
void CoreForm::Sized(int x, int y, int width, int height) {
  left_ = x;
  top_ = y;
  width_ = width;
  height_ = height;
  SizeChanged();
}

void CoreForm::SizeChanged() {
  // The frame follows the style at every placement (as with SWP_FRAMECHANGED).
  const ClientRect client = NativeClient();
  // The client area is compared too, because a new style can change it at the same outer size: 800
  // x 600 going from a thick frame with caption to a thin border alone grows from 792 x 573 to 798
  // x 598. A pure move raises no event.
  const bool resized = width_ != reportedWidth_ || height_ != reportedHeight_ ||
                       client.width != client_.width || client.height != client_.height;
  client_ = client;
  if (!resized) return;
  // Stored before the event, so a handler that places the form again at the same size does not
  // raise it once more.
  reportedWidth_ = width_;
  reportedHeight_ = height_;
  NativeResized();
  DispatchEvent(app_, [this] { events_.OnResize(*this); });
}

void CoreForm::Activate() {
  if (active_ || !visible_ || destroyed_) return;
  NativeActivate();
}

void CoreForm::Activated() {
  // A repeated report for an active form queues no second event.
  if (active_ || destroyed_) return;
  active_ = true;
  app_.QueueActivation(*this);
}

void CoreForm::Destroy() {
  if (destroyed_) return;
  // Set before NativeDestroy, so an activation reported during the teardown is ignored.
  destroyed_ = true;
  visible_ = false;
  active_ = false;
  NativeDestroy();
}

// CoreApplication

void CoreApplication::SetTitle(const std::string& title) {
  title_ = title;
  NativeTitle();
}

Form& CoreApplication::CreateForm(const FormSettings& settings, FormEvents& events) {
  // Owned by the list before OnCreate runs, so the handler can already find it. The reference
  // outlasts growth of the vector, which moves only the pointers.
  forms_.push_back(NativeForm(settings, events));
  CoreForm& form = *forms_.back();
  DispatchEvent(*this, [&] { events.OnCreate(form); });
  return form;
}

void CoreApplication::Run() {
  CoreForm* main = MainForm();
  if (main == nullptr || running_ || ended_) throw std::logic_error("nothing to run");
  running_ = true;
  main->Handle();
  NativeBeforeShow(*main);
  main->Show();
  main->Activate();
  NativeLoop();
}

void CoreApplication::Terminate() {
  // Only a request: the forms live on until the loop calls End.
  endRequested_ = true;
  NativeTerminating();
  NativeWake();
}

void CoreApplication::QueueActivation(CoreForm& form) {
  // The raw pointer stays valid because forms_ drops no entry while the application lives;
  // destroyed forms are skipped at delivery.
  activations_.push_back(&form);
  NativeWake();
}

bool CoreApplication::DeliverNextActivation() {
  while (running_ && !ended_ && !activations_.empty()) {
    CoreForm* form = activations_.front();
    // Removed before its handler runs, so a loop nested in the handler cannot deliver it again.
    activations_.pop_front();
    if (form->Destroyed()) continue;
    NativeDelivering(*form);
    DispatchEvent(*this, [form] { form->Events().OnActivate(*form); });
    return true;
  }
  return false;
}

void CoreApplication::DeliverActivations() {
  // A nested call returns at once; what it would have delivered stays queued for the outer loop.
  if (delivering_) return;
  delivering_ = true;
  while (DeliverNextActivation()) {
  }
  delivering_ = false;
}

void CoreApplication::End() {
  if (ended_) return;
  NativeEnding();
  ended_ = true;
  running_ = false;
  activations_.clear();
  for (auto& form : forms_) form->Destroy();
  NativeEnded();
}

CoreForm* CoreApplication::FormOf(Hwnd window) const {
  if (window == 0) return nullptr;
  // HasHandle is asked first, since Handle would create a window for a form that has none.
  for (const auto& form : forms_)
    if (!form->Destroyed() && form->HasHandle() && form->Handle() == window) return form.get();
  return nullptr;
}

// CoreWindowSystem

bool CoreWindowSystem::IsWindow(Hwnd window) {
  return app_.FormOf(window) != nullptr;
}

bool CoreWindowSystem::ShowWindow(Hwnd window, int command) {
  CoreForm* form = app_.FormOf(window);
  if (form == nullptr) return false;
  if (command == win::kSwHide) return form->Hide();
  const bool was = form->Visible();
  form->Show();
  form->Activate();
  return was;
}

std::int32_t CoreWindowSystem::SetWindowLongA(Hwnd window, int index, std::int32_t value) {
  CoreForm* form = app_.FormOf(window);
  if (form == nullptr || index != win::kGwlStyle) return 0;
  return static_cast<std::int32_t>(form->ReplaceStyle(static_cast<std::uint32_t>(value)));
}

bool CoreWindowSystem::SetWindowPos(Hwnd window, Hwnd, int x, int y, int width, int height,
                                    std::uint32_t flags) {
  CoreForm* form = app_.FormOf(window);
  if (form == nullptr) return false;
  form->Place(x, y, width, height, flags);
  return true;
}

int CoreWindowSystem::GetSystemMetrics(int index) {
  if (index == win::kSmCxScreen) return app_.ScreenWidth();
  if (index == win::kSmCyScreen) return app_.ScreenHeight();
  return 0;
}

Hwnd CoreWindowSystem::SetActiveWindow(Hwnd window) {
  Hwnd previous = 0;
  // Read before activating, which may change the active form. An unknown window activates nothing
  // but still gets this result.
  for (const auto& form : app_.Forms())
    if (form->Active() && form->HasHandle()) previous = form->Handle();
  if (CoreForm* form = app_.FormOf(window)) form->Activate();
  return previous;
}

}  // namespace velmora::core
