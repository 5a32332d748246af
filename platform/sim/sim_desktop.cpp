#include "platform/sim/sim_desktop.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/dispatch.h"

namespace velmora::sim {

ClientSize ClientSizeFor(std::uint32_t style, int width, int height) {
  int frame = 0;
  if (style & win::kWsThickFrame)
    frame = kThickFrame;
  else if (style & win::kWsDlgFrame)
    frame = kFixedFrame;
  else if (style & win::kWsBorder)
    frame = kThinBorder;
  const int caption = (style & win::kWsCaption) == win::kWsCaption ? kCaptionHeight : 0;
  return {std::max(0, width - 2 * frame), std::max(0, height - 2 * frame - caption)};
}

// SimForm

SimForm::SimForm(SimDesktop& desktop, const FormSettings& settings, FormEvents& events)
    : desktop_(desktop),
      events_(events),
      color_(settings.color),
      left_(settings.left),
      top_(settings.top),
      width_(settings.width),
      height_(settings.height),
      client_(ClientSizeFor(style_, settings.width, settings.height)) {
  if (settings.desktopCenter) {
    left_ = (desktop.ScreenWidth() - width_) / 2;
    top_ = (desktop.ScreenHeight() - height_) / 2;
  }
}

Hwnd SimForm::Handle() {
  if (handle_ == 0 && !destroyed_) handle_ = desktop_.NewHandle();
  return handle_;
}

int SimForm::ClientWidth() const {
  return client_.width;
}
int SimForm::ClientHeight() const {
  return client_.height;
}

void SimForm::Close() {
  if (destroyed_) return;
  desktop_.Note("close");
  CloseAction action = CloseAction::kHide;
  events_.OnClose(*this, action);
  if (action == CloseAction::kNone) return;
  Hide();
  if (desktop_.MainForm() == this) desktop_.App().Terminate();
}

void SimForm::Show() {
  if (visible_) return;
  visible_ = true;
  desktop_.Note("show");
}

bool SimForm::Hide() {
  const bool was = visible_;
  visible_ = false;
  active_ = false;
  desktop_.Note("hide");
  return was;
}

std::uint32_t SimForm::ReplaceStyle(std::uint32_t style) {
  char entry[32];
  std::snprintf(entry, sizeof entry, "style %08X", static_cast<unsigned>(style));
  desktop_.Note(entry);
  const std::uint32_t old = style_;
  style_ = style;
  return old;
}

void SimForm::Move(int x, int y, int width, int height) {
  desktop_.Note("pos " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) +
                "x" + std::to_string(height));
  left_ = x;
  top_ = y;
  // The frame follows the style at every move (as with SWP_FRAMECHANGED).
  const ClientSize client = ClientSizeFor(style_, width, height);
  const bool resized = width != width_ || height != height_ || client.width != client_.width ||
                       client.height != client_.height;
  width_ = width;
  height_ = height;
  client_ = client;
  if (!resized) return;
  for (auto& player : players_)
    if (!player->Freed()) player->FollowClientArea();
  desktop_.Note("resize");
  DispatchEvent(desktop_.App(), [this] { events_.OnResize(*this); });
}

void SimForm::Activate() {
  if (active_ || !visible_ || destroyed_) return;
  active_ = true;
  desktop_.Sim().QueueActivation(*this);
}

void SimForm::Destroy() {
  if (destroyed_) return;
  for (auto& player : players_) player->Destroy();
  visible_ = false;
  active_ = false;
  destroyed_ = true;
}

// SimWindowSystem

bool SimWindowSystem::IsWindow(Hwnd window) {
  return desktop_.FormOf(window) != nullptr;
}

bool SimWindowSystem::ShowWindow(Hwnd window, int command) {
  SimForm* form = desktop_.FormOf(window);
  if (form == nullptr) return false;
  if (command != win::kSwHide) throw std::logic_error("the simulated ShowWindow only hides");
  return form->Hide();
}

std::int32_t SimWindowSystem::SetWindowLongA(Hwnd window, int index, std::int32_t value) {
  SimForm* form = desktop_.FormOf(window);
  if (form == nullptr) return 0;
  if (index != win::kGwlStyle) throw std::logic_error("the simulated SetWindowLongA sets styles");
  return static_cast<std::int32_t>(form->ReplaceStyle(static_cast<std::uint32_t>(value)));
}

bool SimWindowSystem::SetWindowPos(Hwnd window, Hwnd insertAfter, int x, int y, int width,
                                   int height, std::uint32_t flags) {
  SimForm* form = desktop_.FormOf(window);
  if (form == nullptr) return false;
  if (insertAfter != win::kHwndTop || flags != win::kSwpShowWindow)
    throw std::logic_error("the simulated SetWindowPos takes HWND_TOP and SWP_SHOWWINDOW");
  form->Move(x, y, width, height);
  form->Show();
  // Without SWP_NOACTIVATE the window is also activated.
  form->Activate();
  return true;
}

int SimWindowSystem::GetSystemMetrics(int index) {
  if (index == win::kSmCxScreen) return desktop_.ScreenWidth();
  if (index == win::kSmCyScreen) return desktop_.ScreenHeight();
  return 0;
}

Hwnd SimWindowSystem::SetActiveWindow(Hwnd window) {
  Hwnd previous = 0;
  SimForm* main = desktop_.MainForm();
  if (main != nullptr && main->Active()) previous = main->Handle();
  desktop_.Note("set active");
  if (SimForm* form = desktop_.FormOf(window)) form->Activate();
  return previous;
}

// SimApplication

Form& SimApplication::CreateForm(const FormSettings& settings, FormEvents& events) {
  forms_.push_back(std::make_unique<SimForm>(desktop_, settings, events));
  SimForm& form = *forms_.back();
  desktop_.Note("create");
  DispatchEvent(*this, [&] { events.OnCreate(form); });
  return form;
}

void SimApplication::Run() {
  SimForm* main = MainForm();
  if (main == nullptr || running_ || ended_) throw std::logic_error("nothing to run");
  running_ = true;
  main->Handle();
  main->Show();
  main->Activate();
  Pump();
}

void SimApplication::Terminate() {
  desktop_.Note("terminate");
  endRequested_ = true;
}

void SimApplication::ShowMessage(const std::string& text) {
  desktop_.Note("message");
  messages_.push_back(text);
}

void SimApplication::ShowException(const std::string& text) {
  desktop_.Note("error");
  errors_.push_back({title_, text});
}

void SimApplication::Pump() {
  if (!running_) return;
  // A handler that activates its window again at every activation would never let the loop
  // rest; no real desktop would survive that either.
  constexpr int kMostInARow = 1000;
  int delivered = 0;
  while (!ended_) {
    if (activations_.empty()) {
      if (endRequested_) End();
      return;
    }
    if (++delivered > kMostInARow) throw std::logic_error("the window activates itself forever");
    SimForm* form = activations_.front();
    activations_.pop_front();
    if (form->Destroyed()) continue;
    desktop_.Note("activate");
    DispatchEvent(*this, [form] { form->Events().OnActivate(*form); });
  }
}

void SimApplication::End() {
  desktop_.Note("end");
  for (auto& form : forms_) form->Destroy();
  activations_.clear();
  running_ = false;
  ended_ = true;
}

// SimDesktop

SimDesktop::SimDesktop() : windows_(*this), app_(*this) {}

Player& SimDesktop::CreatePlayer(Form& owner) {
  if (!playerInstalled_) throw std::runtime_error("Class not registered");
  auto& form = static_cast<SimForm&>(owner);
  form.Players().push_back(std::make_unique<SimPlayer>(*this, form, playerFailure_));
  Note("player");
  return *form.Players().back();
}

void SimDesktop::SetScreen(int width, int height) {
  screenWidth_ = width;
  screenHeight_ = height;
}

bool SimDesktop::SendFSCommand(SimPlayer& player, const std::u16string& command,
                               const std::u16string& args) {
  if (!app_.Running() || player.Freed() || !player.HasFSCommandHandler()) return false;
  Note("fscommand");
  DispatchEvent(app_, [&] { player.RaiseFSCommand(command, args); });
  app_.Pump();
  return true;
}

void SimDesktop::UserClose() {
  SimForm* form = MainForm();
  if (!app_.Running() || form == nullptr) return;
  DispatchEvent(app_, [form] { form->Close(); });
  app_.Pump();
}

void SimDesktop::SwitchAwayAndBack() {
  SimForm* form = MainForm();
  if (!app_.Running() || form == nullptr) return;
  Note("deactivate");
  form->Deactivate();
  form->Activate();
  app_.Pump();
}

std::vector<SimPlayer*> SimDesktop::Players() const {
  std::vector<SimPlayer*> all;
  if (SimForm* form = MainForm())
    for (auto& player : form->Players()) all.push_back(player.get());
  return all;
}

SimPlayer* SimDesktop::LatestPlayer() const {
  SimForm* form = MainForm();
  if (form == nullptr || form->Players().empty()) return nullptr;
  return form->Players().back().get();
}

SimForm* SimDesktop::FormOf(Hwnd window) const {
  if (window == 0) return nullptr;
  SimForm* main = MainForm();
  if (main != nullptr && !main->Destroyed() && main->HasHandle() && main->Handle() == window)
    return main;
  return nullptr;
}

}  // namespace velmora::sim
