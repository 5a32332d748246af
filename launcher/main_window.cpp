#include "launcher/main_window.h"

#include "launcher/place_window.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"
#include "store/write_files.h"

namespace velmora {

ColorRef ColorFromText(const std::string& text) {
  auto pair = [&](std::size_t at) {
    std::string hex = "$";  // built in place: GCC 12 warns wrongly on "$" + substr at -O3
    hex.append(text, at, 2);
    return static_cast<ColorRef>(StrToInt(hex) & 0xFF);
  };
  if (text.size() != 7 || text[0] != '#') throw EConvertError(text);
  return pair(1) | pair(3) << 8 | pair(5) << 16;
}

TForm1::TForm1(Desktop& desktop, LauncherState& state) : desktop_(desktop), state_(state) {
  form_ = &desktop_.App().CreateForm(kForm1Settings, *this);
}

void TForm1::OnCreate(Form& sender) {
  form_ = &sender;
  FormCreate(sender);
}

void TForm1::FormCreate(Form& Sender) {
  try {
    desktop_.CreatePlayer(Sender).Free();
  } catch (...) {
    // Whatever went wrong, the course cannot play without the control.
    StartFailed(PlayerFailure(std::current_exception()));
    desktop_.App().ShowMessage(kNoPlayerMessage);
    // Then what would give it one, where the desktop knows.
    try {
      throw;
    } catch (const ENoPlayer& missing) {
      if (!missing.Advice().empty()) desktop_.App().ShowMessage(missing.Advice());
    } catch (...) {
      // Told already, by the box above and the start failure.
    }
    desktop_.App().Terminate();
  }
}

void TForm1::FormActivate(Form& Sender) {
  // The window is activated again each time it is placed or the user comes back to it; the
  // start-up steps run once.
  if (started_) return;
  started_ = true;

  WindowSystem& windows = desktop_.Windows();
  Application& app = desktop_.App();
  const Hwnd handle = Sender.Handle();
  windows.ShowWindow(handle, win::kSwHide);

  if (!files::FileExists(files::CurrentDirectory() + kStartMovie)) {
    StartFailed(NoStartMovieLine(state_.Language, files::DisplayPath(files::CurrentDirectory())));
    app.ShowMessage(kNoStartMovieMessage);
    app.Terminate();
  }

  std::string storedWidth = "nil";
  std::string storedHeight = "nil";
  try {
    storedWidth = ReadFormSize(kWidthEntry, state_.SettingsPath, state_.StoreKey);
    storedHeight = ReadFormSize(kHeightEntry, state_.SettingsPath, state_.StoreKey);
  } catch (const EFileTooLarge& error) {
    // The course plays all the same, in the default size; the file stays as it is, and each
    // command that would store something says why it cannot.
    app.ShowException(error.what());
  }
  const std::string width =
      StoredOrDefault(storedWidth, windows.GetSystemMetrics(win::kSmCxScreen), kDefaultWidth);
  const std::string height =
      StoredOrDefault(storedHeight, windows.GetSystemMetrics(win::kSmCyScreen), kDefaultHeight);

  if (width == "0" && height == "0") state_.FullScreen = true;
  const std::int32_t h = StrToInt(height);
  const std::int32_t w = StrToInt(width);
  PlaceWindow(windows, handle, w, h);
  windows.SetActiveWindow(handle);

  Sender.SetCaption(kCaption);
  app.SetTitle(Sender.Caption());
  Sender.SetColor(ColorFromText(kBackgroundColor));

  CreatePlayer();

  // Only the course's own files: a link among them may point anywhere.
  for (const std::string& path : kCourseFiles)
    files::SetFileAttributesNoFollow(path, files::kAttrReadOnly);
}

std::string TForm1::PlayerFailure(std::exception_ptr error) const {
  try {
    std::rethrow_exception(error);
  } catch (const EPlayerMissing& missing) {
    return NoPlayerFilesLine(state_.Language, missing.Folder());
  } catch (const std::exception& other) {
    return PlayerFailedLine(state_.Language, AnsiToUtf8(other.what()));
  } catch (...) {
    return PlayerFailedLine(state_.Language, "?");
  }
}

void TForm1::StartFailed(const std::string& line) {
  // The first reason is the one to tell: the later ones follow from it.
  if (state_.StartFailure.empty()) state_.StartFailure = line;
}

std::string TForm1::StoredOrDefault(const std::string& stored, int screen,
                                    const std::string& fallback) {
  if (stored == "nil") return fallback;
  try {
    if (StrToInt(stored) <= screen) return stored;
  } catch (const EConvertError& error) {
    // Say so, and still give the pupil a placed window with a player.
    desktop_.App().ShowException(error.what());
  }
  return fallback;
}

void TForm1::CreatePlayer() {
  try {
    Player& player = desktop_.CreatePlayer(*form_);
    state_.Player = &player;
    player.SetLeft(0);
    player.SetTop(0);
    player.SetWidth(form_->ClientWidth());
    player.SetHeight(form_->ClientHeight());
    player.SetParent(*form_);
    player.SetAlign(Align::alClient);
    player.SetMovie(AnsiToWide(files::CurrentDirectory() + kStartMovie));
    player.SetVisible(true);
    player.SetOnFSCommand(
        [this](Player& sender, const std::u16string& command, const std::u16string& args) {
          ShPlayerFSCommand(sender, command, args);
        });
    player.SetMenu(false);
  } catch (...) {
    // Deliberately quiet: a missing control was already reported when the window was created,
    // and the course files are still to be marked.
  }
}

void TForm1::FormResize(Form&) {
  if (state_.Player != nullptr) state_.Player->DoVerb(kOleiverbShow);
}

void TForm1::FormClose(Form& Sender, CloseAction& Action) {
  try {
    if (state_.FullScreen)
      WriteFormSize("0", "0", state_.SettingsPath, state_.StoreKey);
    else
      WriteFormSize(IntToStr(Sender.Width()), IntToStr(Sender.Height()), state_.SettingsPath,
                    state_.StoreKey);
  } catch (const std::exception& error) {
    // The pupil asked to quit: report that the size was not kept, and close all the same.
    desktop_.App().ShowException(error.what());
  }
  Action = CloseAction::kFree;
}

void TForm1::ShPlayerFSCommand(Player& Sender, const std::u16string& command,
                               const std::u16string& args) {
  if (!state_.Trace.On()) return RunCommand(Sender, command, args);
  const std::string line = "command " + WideToUtf8(command) + " " + Trace::Quoted(WideToUtf8(args));
  if (!IsCommand(command))
    state_.Trace.Line(line + ": unknown, ignored");
  else
    state_.Trace.Line(line);
  try {
    RunCommand(Sender, command, args);
  } catch (const std::exception& error) {
    state_.Trace.Line("command " + WideToUtf8(command) + " failed: " + AnsiToUtf8(error.what()));
    throw;
  }
}

bool TForm1::IsCommand(const std::u16string& command) {
  for (const char16_t* known : {u"set_screen_size", u"get_screen_size", u"check_player",
                                u"app_exit", u"get_uservars", u"save_results"}) {
    if (command == known) return true;
  }
  return false;
}

void TForm1::RunCommand(Player&, const std::u16string& command, const std::u16string& args) {
  const std::string text = WideToAnsi(args);
  if (command == u"set_screen_size") SwitchScreenSize(ExtractField(1, text, CharSet{';'}));
  if (command == u"get_screen_size") {
    if (state_.FullScreen)
      Reply("screen_mode=3");
    else
      Reply(form_->Width() > 800 ? "screen_mode=2" : "screen_mode=1");
  }
  if (command == u"check_player") Reply("res_str=yes");
  if (command == u"app_exit") form_->Close();
  if (command == u"get_uservars")
    Reply("result_str=" + ReadResults(state_.SettingsPath, state_.StoreKey));
  if (command == u"save_results") SaveResult(text, state_.SettingsPath, state_.StoreKey);
}

void TForm1::SwitchScreenSize(const std::string& mode) {
  WindowSystem& windows = desktop_.Windows();
  const Hwnd handle = form_->Handle();
  const int screenWidth = windows.GetSystemMetrics(win::kSmCxScreen);
  const int screenHeight = windows.GetSystemMetrics(win::kSmCyScreen);
  // Both sides must differ from the target for a windowed switch; in full screen it always acts.
  auto differs = [&](int width, int height) {
    return state_.FullScreen || (form_->Width() != width && form_->Height() != height);
  };
  if (mode == "800") {
    if (screenWidth >= 800 && screenHeight >= 600 && differs(756, 600)) {
      state_.FullScreen = false;
      PlaceWindow(windows, handle, 756, 600);
    }
  } else if (mode == "1024") {
    if (screenWidth >= 1024 && screenHeight >= 768 && differs(976, 768)) {
      state_.FullScreen = false;
      PlaceWindow(windows, handle, 976, 768);
    }
  } else if (mode == "full") {
    // A client height of the screen's less 2 is the full-screen placement's 1 px border.
    if (form_->ClientHeight() != screenHeight - 2) {
      state_.FullScreen = true;
      PlaceWindow(windows, handle, 0, 0);
    }
  }
}

void TForm1::Reply(const std::string& text) {
  if (state_.Trace.On()) state_.Trace.Line("reply " + Trace::Quoted(AnsiToUtf8(text)));
  if (state_.Player != nullptr) state_.Player->SetFlashVars(AnsiToWide(text));
}

}  // namespace velmora
