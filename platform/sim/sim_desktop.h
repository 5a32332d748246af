#pragma once
// A headless desktop on which the launcher's logic runs in tests: a screen of settable size,
// windows whose client area follows their style with a classic fixed frame, an application whose
// message loop runs whenever the test has delivered something, a recording player, and dialogs
// that record their texts instead of waiting for a user.
//
// Frame metrics (Wine's classic theme at 96 dpi, as the Win32 backend meets them under Wine):
//   WS_THICKFRAME               4 px on each side
//   WS_DLGFRAME, no thick frame 3 px on each side  (so the windowed style 0x80CB0000)
//   WS_BORDER alone             1 px on each side  (so the full-screen style 0x80880000)
//   WS_CAPTION                  a 19 px caption bar below the top frame
// A 756 x 600 windowed placement has a 750 x 575 client area; a full-screen one on 1024 x 768 has
// 1022 x 766.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/sim/sim_player.h"

namespace velmora::sim {

struct ClientSize {
  int width = 0;
  int height = 0;
};

// The client area of a window with this style and outer size.
ClientSize ClientSizeFor(std::uint32_t style, int width, int height);

inline constexpr int kThickFrame = 4;
inline constexpr int kFixedFrame = 3;
inline constexpr int kThinBorder = 1;
inline constexpr int kCaptionHeight = 19;

// The style a form has before anything replaces it: a sizeable captioned window without caption
// buttons, clipping its children.
inline constexpr std::uint32_t kInitialFormStyle = 0x06C40000;

class SimDesktop;

class SimForm final : public Form {
 public:
  SimForm(SimDesktop& desktop, const FormSettings& settings, FormEvents& events);

  Hwnd Handle() override;
  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& caption) override { caption_ = caption; }
  ColorRef Color() const override { return color_; }
  void SetColor(ColorRef color) override { color_ = color; }
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  int ClientWidth() const override;
  int ClientHeight() const override;
  void Close() override;

  // For tests and the simulated window system.
  int Left() const { return left_; }
  int Top() const { return top_; }
  std::uint32_t Style() const { return style_; }
  bool Visible() const { return visible_; }
  bool Active() const { return active_; }
  bool Destroyed() const { return destroyed_; }
  bool HasHandle() const { return handle_ != 0; }
  FormEvents& Events() { return events_; }
  std::vector<std::unique_ptr<SimPlayer>>& Players() { return players_; }

  void Show();
  bool Hide();
  std::uint32_t ReplaceStyle(std::uint32_t style);
  void Move(int x, int y, int width, int height);
  void Activate();
  void Deactivate() { active_ = false; }
  void Destroy();

 private:
  SimDesktop& desktop_;
  FormEvents& events_;
  Hwnd handle_ = 0;
  std::string caption_;
  ColorRef color_;
  int left_;
  int top_;
  int width_;
  int height_;
  std::uint32_t style_ = kInitialFormStyle;
  ClientSize client_;
  bool visible_ = false;
  bool active_ = false;
  bool destroyed_ = false;
  std::vector<std::unique_ptr<SimPlayer>> players_;
};

class SimWindowSystem final : public WindowSystem {
 public:
  explicit SimWindowSystem(SimDesktop& desktop) : desktop_(desktop) {}

  bool IsWindow(Hwnd window) override;
  bool ShowWindow(Hwnd window, int command) override;
  std::int32_t SetWindowLongA(Hwnd window, int index, std::int32_t value) override;
  bool SetWindowPos(Hwnd window, Hwnd insertAfter, int x, int y, int width, int height,
                    std::uint32_t flags) override;
  int GetSystemMetrics(int index) override;
  Hwnd SetActiveWindow(Hwnd window) override;

 private:
  SimDesktop& desktop_;
};

// What the standard error box showed.
struct ErrorBox {
  std::string caption;
  std::string text;
};

class SimApplication final : public Application {
 public:
  explicit SimApplication(SimDesktop& desktop) : desktop_(desktop) {}

  std::string Title() const override { return title_; }
  void SetTitle(const std::string& title) override { title_ = title; }
  Form& CreateForm(const FormSettings& settings, FormEvents& events) override;
  // Shows the main form, queues its activation and runs the loop until nothing is waiting; the
  // test then delivers what a user or a movie does, and the loop runs again after each.
  void Run() override;
  void Terminate() override;
  void ShowMessage(const std::string& text) override;
  void ShowException(const std::string& text) override;

  const std::vector<std::string>& Messages() const { return messages_; }
  const std::vector<ErrorBox>& Errors() const { return errors_; }
  bool Running() const { return running_; }
  bool EndRequested() const { return endRequested_; }
  bool Ended() const { return ended_; }
  SimForm* MainForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }

  void QueueActivation(SimForm& form) { activations_.push_back(&form); }
  // The message loop: takes a pending end, else delivers what is queued, until nothing is left.
  void Pump();

 private:
  void End();

  SimDesktop& desktop_;
  std::string title_ = "start";
  std::vector<std::unique_ptr<SimForm>> forms_;
  std::deque<SimForm*> activations_;
  std::vector<std::string> messages_;
  std::vector<ErrorBox> errors_;
  bool running_ = false;
  bool endRequested_ = false;
  bool ended_ = false;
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

  Hwnd NewHandle() { return nextHandle_ += 0x10; }
  SimForm* FormOf(Hwnd window) const;

 private:
  SimWindowSystem windows_;
  SimApplication app_;
  int screenWidth_ = 1024;
  int screenHeight_ = 768;
  bool playerInstalled_ = true;
  std::optional<std::string> playerFailure_;
  Hwnd nextHandle_ = 0x10000;
  std::vector<std::string> journal_;
};

}  // namespace velmora::sim
