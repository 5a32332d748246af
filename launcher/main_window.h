#pragma once
// The main window: start-up at its first activation, the player over its client area, the size
// stored at its close, and the movie's commands.
#include <array>
#include <exception>
#include <string>

#include "launcher/state.h"
#include "platform/desktop.h"
#include "platform/player.h"

namespace velmora {

// "Не установлен Flash Player. Необходимо произвести установку!"
inline const std::string kNoPlayerMessage =
    "\xCD\xE5 \xF3\xF1\xF2\xE0\xED\xEE\xE2\xEB\xE5\xED Flash Player. "
    "\xCD\xE5\xEE\xE1\xF5\xEE\xE4\xE8\xEC\xEE \xEF\xF0\xEE\xE8\xE7\xE2\xE5\xF1\xF2\xE8 "
    "\xF3\xF1\xF2\xE0\xED\xEE\xE2\xEA\xF3!";
// "Базовый файл start.swf не был найден!"
inline const std::string kNoStartMovieMessage =
    "\xC1\xE0\xE7\xEE\xE2\xFB\xE9 \xF4\xE0\xE9\xEB start.swf \xED\xE5 \xE1\xFB\xEB "
    "\xED\xE0\xE9\xE4\xE5\xED!";

inline const std::string kCaption = "Velmora";
inline const std::string kBackgroundColor = "#000000";
inline const std::string kDefaultWidth = "756";
inline const std::string kDefaultHeight = "600";
inline const std::string kStartMovie = "\\start.swf";  // after the current directory

// clSkyBlue, the colour before the first activation.
inline constexpr ColorRef kSkyBlue = 0xF0CAA6;

// The form settings the window is first shown with.
inline constexpr FormSettings kForm1Settings{
    .left = 334, .top = 205, .width = 669, .height = 406, .desktopCenter = true, .color = kSkyBlue};

// Marked read-only at start-up, in this order.
inline const std::array<std::string, 18> kCourseFiles = {
    "start.exe",       "start.swf",       "data\\1-1.swf",   "data\\1-2.swf", "data\\1-3.swf",
    "data\\1-4.swf",   "data\\1-5.swf",   "data\\1-6.swf",   "data\\1-7.swf", "data\\1-8.swf",
    "data\\1-9.swf",   "data\\1-10.swf",  "data\\1-11.swf",  "data\\kem.cr",  "data\\demo1.swf",
    "data\\demo2.swf", "data\\demo3.swf", "data\\demo4.swf",
};

// "#RRGGBB" as a colour value. Raises EConvertError on a pair that is not hexadecimal.
ColorRef ColorFromText(const std::string& text);

class TForm1 final : public FormEvents {
 public:
  // Creates the window from kForm1Settings; its creation event runs FormCreate.
  TForm1(Desktop& desktop, LauncherState& state);
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  Form& Window() { return *form_; }

  void FormCreate(Form& Sender);
  void FormActivate(Form& Sender);
  void FormResize(Form& Sender);
  void FormClose(Form& Sender, CloseAction& Action);
  void ShPlayerFSCommand(Player& Sender, const std::u16string& command, const std::u16string& args);

 private:
  void OnCreate(Form& sender) override;
  void OnActivate(Form& sender) override { FormActivate(sender); }
  void OnResize(Form& sender) override { FormResize(sender); }
  void OnClose(Form& sender, CloseAction& action) override { FormClose(sender, action); }

  // The line for standard error about a player that could not be made.
  std::string PlayerFailure(std::exception_ptr error) const;
  void StartFailed(const std::string& line);
  // A stored dimension, when it is an integer text that fits the screen's dimension.
  std::string StoredOrDefault(const std::string& stored, int screen, const std::string& fallback);
  void CreatePlayer();
  static bool IsCommand(const std::u16string& command);
  void RunCommand(Player& Sender, const std::u16string& command, const std::u16string& args);
  void SwitchScreenSize(const std::string& mode);
  void Reply(const std::string& text);

  Desktop& desktop_;
  LauncherState& state_;
  Form* form_ = nullptr;
  bool started_ = false;
};

}  // namespace velmora
