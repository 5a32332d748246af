#pragma once
// The desktop the launcher stands on: the user32 subset it calls, its one form, the application
// with its message loop, the message dialog and the standard error box. Implemented once per
// backend (platform/sim, platform/gtk, platform/win32); the backend is chosen when the program is
// built, and exactly one of them defines CreateDesktop.
//
// All 8-bit text here is Windows-1251; backends convert for display.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

class Player;
class Trace;

// A native window handle (an HWND on Windows); 0 names no window.
using Hwnd = std::uintptr_t;

// Red in the lowest byte, then green, then blue.
using ColorRef = std::uint32_t;

// The Win32 values of the constants the launcher passes. Spelled apart from the <windows.h>
// macros so that a backend may include both.
namespace win {
inline constexpr int kSwHide = 0;
inline constexpr int kGwlStyle = -16;
inline constexpr Hwnd kHwndTop = 0;
inline constexpr std::uint32_t kSwpShowWindow = 0x0040;
inline constexpr int kSmCxScreen = 0;
inline constexpr int kSmCyScreen = 1;

inline constexpr std::uint32_t kWsPopup = 0x80000000;
inline constexpr std::uint32_t kWsCaption = 0x00C00000;  // WS_BORDER | WS_DLGFRAME
inline constexpr std::uint32_t kWsBorder = 0x00800000;
inline constexpr std::uint32_t kWsDlgFrame = 0x00400000;
inline constexpr std::uint32_t kWsSysMenu = 0x00080000;
inline constexpr std::uint32_t kWsThickFrame = 0x00040000;
inline constexpr std::uint32_t kWsMinimizeBox = 0x00020000;
inline constexpr std::uint32_t kWsMaximizeBox = 0x00010000;
}  // namespace win

// The window system, with Win32's names, arguments and values. Results are what Win32 returns;
// the launcher does not examine them.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  virtual bool IsWindow(Hwnd window) = 0;
  // Only kSwHide is used. Returns whether the window was visible before.
  virtual bool ShowWindow(Hwnd window, int command) = 0;
  // Only kGwlStyle is used: the value replaces the window's whole style (0x80CB0000 windowed,
  // 0x80880000 full screen). Returns the previous value.
  virtual std::int32_t SetWindowLongA(Hwnd window, int index, std::int32_t value) = 0;
  // Outer position and size. Only kHwndTop and kSwpShowWindow are used; the client area follows
  // from the size and the window's current style, as the backend's frame gives it.
  virtual bool SetWindowPos(Hwnd window, Hwnd insertAfter, int x, int y, int width, int height,
                            std::uint32_t flags) = 0;
  // kSmCxScreen or kSmCyScreen: the primary screen's size in pixels, read afresh.
  virtual int GetSystemMetrics(int index) = 0;
  // Returns the previously active window.
  virtual Hwnd SetActiveWindow(Hwnd window) = 0;
};

class Form;

// The close action of a form's close event: kNone cancels the close; any other action closes the
// main form and so ends the application.
enum class CloseAction { kNone = 0, kHide = 1, kFree = 2, kMinimize = 3 };

// The events of a form, implemented by the window's logic. Each runs on the user-interface
// thread; an exception that leaves one reaches the backend's event dispatch (DispatchEvent).
class FormEvents {
 public:
  virtual ~FormEvents() = default;
  // While the form is created, before CreateForm returns.
  virtual void OnCreate(Form& sender) = 0;
  // Each time the form becomes the active window.
  virtual void OnActivate(Form& sender) = 0;
  // Each time the form's outer or client size changes.
  virtual void OnResize(Form& sender) = 0;
  // When the form is asked to close; action comes in as kHide, and the handler may change it.
  virtual void OnClose(Form& sender, CloseAction& action) = 0;
};

// The form settings the window is first shown with.
struct FormSettings {
  int left = 0;
  int top = 0;
  int width = 0;               // outer
  int height = 0;              // outer
  bool desktopCenter = false;  // centred on the screen, in place of left and top
  ColorRef color = 0;
};

class Form {
 public:
  virtual ~Form() = default;

  // The native window, made on first request.
  virtual Hwnd Handle() = 0;

  virtual std::string Caption() const = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual ColorRef Color() const = 0;
  virtual void SetColor(ColorRef color) = 0;

  // Outer size, caption and border included.
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;

  // Runs the close event with the action kHide; unless the handler leaves kNone, the form
  // closes and, being the main form, the application ends (the loop takes the end when it next
  // runs). An exception from the handler goes to the caller, and the form stays open.
  virtual void Close() = 0;
};

class Application {
 public:
  virtual ~Application() = default;

  // The title under which the application is shown (the task bar's text).
  virtual std::string Title() const = 0;
  virtual void SetTitle(const std::string& title) = 0;

  // Creates a form; the first one is the main form. Its creation event runs before this
  // returns. The application owns the form until the program ends; events stays referred to.
  virtual Form& CreateForm(const FormSettings& settings, FormEvents& events) = 0;

  // Shows the main form (also when an end is already requested), then its activation runs, then
  // the message loop dispatches until an end is taken. The real desktops return only then.
  virtual void Run() = 0;

  // A request to end: returns at once; the loop ends when it next takes messages, and the main
  // form is then destroyed without its close event.
  virtual void Terminate() = 0;

  // A modal box with the text and one OK button; returns when the user dismisses it.
  virtual void ShowMessage(const std::string& text) = 0;

  // The standard error box for an error no handler caught: the application's title as caption,
  // an error icon, the text, OK. Returns when dismissed; the program runs on.
  virtual void ShowException(const std::string& text) = 0;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  virtual WindowSystem& Windows() = 0;
  virtual Application& App() = 0;

  // A player control owned by owner, which frees it when it is destroyed unless Player::Free ran
  // first. Raises an exception (std::exception) when the control cannot be created, e.g. it is
  // not installed.
  virtual Player& CreatePlayer(Form& owner) = 0;

  // Whether this process may play the course of the current folder: false when another one
  // already plays it, and has been brought to the front.
  virtual bool ClaimCourse() { return true; }

  // Lets the user pick a course folder in the desktop's own folder chooser, under title (UTF-8):
  // the folder as the system spells it, empty when the user cancels; none when the desktop has
  // no chooser.
  virtual std::optional<std::string> ChooseCourseFolder(const std::string& title) {
    (void)title;
    return std::nullopt;
  }
};

// The desktop of the backend the program is built with. Initialises what the player control needs
// on this thread (COM as a single-threaded apartment on Windows). The player writes to trace what
// the movie loads and what it is refused, where the backend can tell.
std::unique_ptr<Desktop> CreateDesktop(const Trace& trace);

}  // namespace velmora
