#pragma once
// A headless desktop on which the launcher's logic runs in tests: a screen of settable size,
// windows whose client area follows their style with the core's classic fixed frame, an
// application whose message loop runs whenever the test has delivered something, a recording
// player, and dialogs that record their texts instead of waiting for a user.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/desktop_core.h"
#include "platform/sim/sim_player.h"

namespace velmora::sim {

class SimDesktop;

class SimForm final : public core::CoreForm {
 public:
  SimForm(SimDesktop& desktop, const FormSettings& settings, FormEvents& events);

  std::vector<std::unique_ptr<SimPlayer>>& Players() { return players_; }
  // The user switches to another program: the form loses activation.
  void Deactivate() { Deactivated(); }

 private:
  Hwnd NativeCreate() override;
  void NativeClosing() override;
  void NativeShow() override;
  void NativeHide() override;
  void NativeStyle() override;
  void NativeMove(std::uint32_t flags) override;
  void NativeResized() override;
  void NativeDestroy() override;

  SimDesktop& desktop_;
  std::vector<std::unique_ptr<SimPlayer>> players_;
};

class SimWindowSystem final : public core::CoreWindowSystem {
 public:
  SimWindowSystem(SimDesktop& desktop, core::CoreApplication& app)
      : CoreWindowSystem(app), desktop_(desktop) {}

  Hwnd SetActiveWindow(Hwnd window) override;

 private:
  SimDesktop& desktop_;
};

// What the standard error box showed.
struct ErrorBox {
  std::string caption;
  std::string text;
};

class SimApplication final : public core::CoreApplication {
 public:
  explicit SimApplication(SimDesktop& desktop) : CoreApplication("start"), desktop_(desktop) {}

  // Run shows the main form, queues its activation and runs the loop until nothing is waiting;
  // the test then delivers what a user or a movie does, and the loop runs again after each.
  void ShowMessage(const std::string& text) override;
  void ShowException(const std::string& text) override;

  const std::vector<std::string>& Messages() const { return messages_; }
  const std::vector<ErrorBox>& Errors() const { return errors_; }
  SimForm* MainForm() const { return static_cast<SimForm*>(CoreApplication::MainForm()); }
  SimForm* FormOf(Hwnd window) const {
    return static_cast<SimForm*>(CoreApplication::FormOf(window));
  }

  int ScreenWidth() const override;
  int ScreenHeight() const override;

  // The message loop: takes a pending end, else delivers what is queued, until nothing is left.
  void Pump();

 private:
  std::unique_ptr<core::CoreForm> NativeForm(const FormSettings& settings,
                                             FormEvents& events) override;
  void NativeLoop() override { Pump(); }
  void NativeTerminating() override;
  void NativeDelivering(core::CoreForm& form) override;
  void NativeEnding() override;

  SimDesktop& desktop_;
  std::vector<std::string> messages_;
  std::vector<ErrorBox> errors_;
};

class SimDesktop final : public Desktop {
 public:
  SimDesktop();
  SimDesktop(const SimDesktop&) = delete;
  SimDesktop& operator=(const SimDesktop&) = delete;

  WindowSystem& Windows() override { return windows_; }
  Application& App() override { return app_; }
  // Raises std::runtime_error when no player is installed.
  Player& CreatePlayer(Form& owner) override;

  // The test's side.
  void SetScreen(int width, int height);
  int ScreenWidth() const { return screenWidth_; }
  int ScreenHeight() const { return screenHeight_; }
  void SetPlayerInstalled(bool installed) { playerInstalled_ = installed; }
  // Players created from now on raise std::runtime_error from the named operation.
  void SetPlayerFailure(std::optional<std::string> operation) { playerFailure_ = operation; }

  // The movie in player sends a command; the loop runs afterwards. False when it cannot be
  // delivered: the application has ended, the player is freed or has no handler.
  bool SendFSCommand(SimPlayer& player, const std::u16string& command, const std::u16string& args);
  // The user closes the main window with its close button.
  void UserClose();
  // The user switches to another program and back: the main window is activated again.
  void SwitchAwayAndBack();

  SimApplication& Sim() { return app_; }
  SimForm* MainForm() const { return app_.MainForm(); }
  // Every player created, in order, freed ones included.
  std::vector<SimPlayer*> Players() const;
  SimPlayer* LatestPlayer() const;

  // What happened, in order: "create", "show", "activate", "hide", "style 80CB0000",
  // "pos 134,84 756x600", "resize", "active", "close", "message", "error", "terminate", "end".
  const std::vector<std::string>& Journal() const { return journal_; }
  void Note(const std::string& entry) { journal_.push_back(entry); }

  Hwnd NewHandle() { return app_.NewHandle(); }
  SimForm* FormOf(Hwnd window) const { return app_.FormOf(window); }

 private:
  SimApplication app_;
  SimWindowSystem windows_;
  int screenWidth_ = 1024;
  int screenHeight_ = 768;
  bool playerInstalled_ = true;
  std::optional<std::string> playerFailure_;
  std::vector<std::string> journal_;
};

}  // namespace velmora::sim
