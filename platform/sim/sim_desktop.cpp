/*
 * Runs form, window and application logic without a real screen: hooks for showing, moving,
 * closing and the like append short entries to the desktop's journal. A simulated user or movie
 * action first checks that the application is running, then calls into the form or player and runs
 * Pump, so that queued activations and a requested end are dealt with before the call returns.
 * Forms own their players and pass size changes and destruction on to them.
 */
#include "platform/sim/sim_desktop.h"

#include <cstdio>
#include <stdexcept>

#include "platform/dispatch.h"

namespace velmora::sim {

// SimForm

SimForm::SimForm(SimDesktop& desktop, const FormSettings& settings, FormEvents& events)
    : CoreForm(desktop.Sim(), settings, events), desktop_(desktop) {}

Hwnd SimForm::NativeCreate() {
  return desktop_.NewHandle();
}

void SimForm::NativeClosing() {
  desktop_.Note("close");
}

void SimForm::NativeShow() {
  desktop_.Note("show");
}

void SimForm::NativeHide() {
  desktop_.Note("hide");
}

void SimForm::NativeStyle() {
  char entry[32];
  std::snprintf(entry, sizeof entry, "style %08X", static_cast<unsigned>(Style()));
  desktop_.Note(entry);
}

void SimForm::NativeMove(std::uint32_t) {
  desktop_.Note("pos " + std::to_string(Left()) + "," + std::to_string(Top()) + " " +
                std::to_string(Width()) + "x" + std::to_string(Height()));
}

void SimForm::NativeResized() {
  // Players are resized before the entry is written; a freed one keeps its last geometry.
  for (auto& player : players_)
    if (!player->Freed()) player->FollowClientArea();
  desktop_.Note("resize");
}

void SimForm::NativeDestroy() {
  // Marks the players freed without recording a Free operation, so a failure set for Free cannot
  // throw here. The objects stay in the list.
  for (auto& player : players_) player->Destroy();
}

// SimWindowSystem

Hwnd SimWindowSystem::SetActiveWindow(Hwnd window) {
  desktop_.Note("set active");
  return CoreWindowSystem::SetActiveWindow(window);
}

// SimApplication

std::unique_ptr<core::CoreForm> SimApplication::NativeForm(const FormSettings& settings,
                                                           FormEvents& events) {
  auto form = std::make_unique<SimForm>(desktop_, settings, events);
  desktop_.Note("create");
  return form;
}

int SimApplication::ScreenWidth() const {
  return desktop_.ScreenWidth();
}
int SimApplication::ScreenHeight() const {
  return desktop_.ScreenHeight();
}

void SimApplication::NativeTerminating() {
  desktop_.Note("terminate");
}

void SimApplication::NativeDelivering(core::CoreForm&) {
  desktop_.Note("activate");
}

void SimApplication::NativeEnding() {
  desktop_.Note("end");
}

void SimApplication::ShowMessage(const std::string& text) {
  desktop_.Note("message");
  messages_.push_back(text);
}

void SimApplication::ShowException(const std::string& text) {
  desktop_.Note("error");
  errors_.push_back({Title(), text});
}

void SimApplication::Pump() {
  if (!Running()) return;
  // A handler that activates its window again at every activation would never let the loop
  // rest; no real desktop would survive that either.
  constexpr int kMostInARow = 1000;
  // Counts within one call of Pump: 1000 deliveries pass and the 1001st throws.
  int delivered = 0;
  while (DeliverNextActivation()) {
    if (++delivered > kMostInARow) throw std::logic_error("the window activates itself forever");
  }
  // Looked at only after the deliveries have stopped, since a handler run by one of them may have
  // requested the end.
  if (EndRequested()) End();
}

// SimDesktop

SimDesktop::SimDesktop() : app_(*this), windows_(*this, app_) {}

Player& SimDesktop::CreatePlayer(Form& owner) {
  if (!playerInstalled_) throw std::runtime_error("Class not registered");
  auto& form = static_cast<SimForm&>(owner);
  // The failure name is copied into the player, so a later SetPlayerFailure affects only players
  // created after it. The list holds pointers, so the returned reference survives the list's
  // growth.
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
  // A refused command leaves no journal entry and does not run the loop.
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
  // The result may be a freed player, since freeing does not take it off the list.
  if (form == nullptr || form->Players().empty()) return nullptr;
  return form->Players().back().get();
}

}  // namespace velmora::sim
