/*
 * Puts the platform-neutral form and application on Win32 windows and chooses which player engine
 * fills a form. The application registers the window classes and runs the message loop; each
 * form's window procedure finds its form through the window's user data and turns messages into
 * calls such as Activated, Moved and Sized. Forms own their players, pass size changes and
 * keystrokes on to them, and drop them before their window. The desktop looks for a WebView2
 * runtime, tries the engines in the order it is given, and shares one browser environment among
 * the WebView2 players it makes.
 */
#include "platform/win32/win32_desktop.h"

#include <ole2.h>

#include <algorithm>

#include "platform/dispatch.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "platform/win32/webview2_player.h"
#include "platform/win32/webview2_runtime.h"

namespace velmora::win32 {

namespace {

constexpr wchar_t kFormClass[] = L"VelmoraForm";
constexpr wchar_t kWakeClass[] = L"VelmoraApplication";
constexpr int kProgramIcon = 1;

std::wstring Wide(const std::string& ansi) {
  const std::u16string wide = AnsiToWide(ansi);
  return std::wstring(wide.begin(), wide.end());
}

// The title the class library starts with: the program's file name without its extension.
std::string ProgramName() {
  // C:\Course\start.exe gives "start". The folder is cut off before the dot is looked for, so a
  // dot in a folder's name does no harm, and only the last extension goes: a.b.exe gives "a.b".
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::u16string name(reinterpret_cast<const char16_t*>(path), n);
  const auto slash = name.find_last_of(u"\\/");
  if (slash != std::u16string::npos) name.erase(0, slash + 1);
  const auto dot = name.find_last_of(u'.');
  if (dot != std::u16string::npos) name.erase(dot);
  return WideToAnsi(name);
}

}  // namespace

// The form.

Win32Form::Win32Form(Win32Application& app, const FormSettings& settings, FormEvents& events)
    : CoreForm(app, settings, events), app_(app) {}

Win32Form::~Win32Form() {
  Destroy();
  if (brush_) ::DeleteObject(brush_);
}

Hwnd Win32Form::NativeCreate() {
  // A sizeable frame with a caption and no caption buttons, until the style is replaced.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME | WS_CLIPCHILDREN;
  ::CreateWindowExW(0, kFormClass, Wide(Caption()).c_str(), style, Left(), Top(), Width(), Height(),
                    nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
  // The result of CreateWindowExW is not needed: WindowProc stores the handle at WM_NCCREATE,
  // because messages sent during creation already use window_. If it is still null, creation
  // failed before that.
  if (!window_) throw Error("Error creating window: " + std::to_string(::GetLastError()));
  return reinterpret_cast<Hwnd>(window_);
}

void Win32Form::NativeCaption() {
  if (window_) ::SetWindowTextW(window_, Wide(Caption()).c_str());
}

// Dropping the brush is enough to change the color: the next WM_ERASEBKGND makes a new one from
// Color(), and the invalidation asks for that erase.
void Win32Form::NativeColor() {
  if (brush_) ::DeleteObject(brush_);
  brush_ = nullptr;
  if (window_) ::InvalidateRect(window_, nullptr, TRUE);
}

void Win32Form::NativeShow() {
  // A placement with SWP_SHOWWINDOW has shown it already.
  if (::IsWindowVisible(window_)) return;
  ::ShowWindow(window_, SW_SHOWNORMAL);
  ::UpdateWindow(window_);
}

void Win32Form::NativeHide() {
  ::ShowWindow(window_, SW_HIDE);
}

void Win32Form::NativeStyle() {
  ::SetWindowLongA(window_, GWL_STYLE, static_cast<LONG>(Style()));
}

// Windows keeps using the old frame after a style change until SWP_FRAMECHANGED makes it work the
// frame out again, so a style set by NativeStyle takes full effect here.
void Win32Form::NativeMove(std::uint32_t flags) {
  ::SetWindowPos(window_, HWND_TOP, Left(), Top(), Width(), Height(), flags | SWP_FRAMECHANGED);
}

void Win32Form::NativeActivate() {
  ::SetActiveWindow(window_);
  // An already active window hears no WM_ACTIVATE.
  if (::GetActiveWindow() == window_) Activated();
}

// Before the window exists the base class answers. A client rectangle starts at 0,0, so its right
// and bottom are the width and height.
core::ClientRect Win32Form::NativeClient() const {
  if (!window_) return CoreForm::NativeClient();
  RECT r;
  ::GetClientRect(window_, &r);
  return {.width = r.right, .height = r.bottom};
}

void Win32Form::NativeDestroy() {
  // The controls leave their windows first, then the window goes.
  players_.clear();
  // Clearing the user data first sends the messages of DestroyWindow, such as WM_DESTROY, to
  // DefWindowProcW and not to a form that is being taken down.
  if (window_) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
    window_ = nullptr;
  }
}

Win32Player& Win32Form::AddPlayer(std::unique_ptr<Win32Player> player) {
  players_.push_back(std::move(player));
  return *players_.back();
}

void Win32Form::DestroyPlayer(Win32Player& player) {
  const auto it = std::find_if(players_.begin(), players_.end(),
                               [&](const auto& p) { return p.get() == &player; });
  if (it == players_.end()) return;
  // The player leaves the list before it is destroyed at the end of this function. Should its
  // destructor let messages in, WM_SIZE and TranslateAccelerator then walk a list without a null
  // or half-destroyed entry. A player not in the list is left alone.
  const std::unique_ptr<Win32Player> gone = std::move(*it);
  players_.erase(it);
}

bool Win32Form::TranslateAccelerator(MSG& message) {
  for (const auto& player : players_)
    if (player->TranslateAccelerator(message)) return true;
  return false;
}

LRESULT CALLBACK Win32Form::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    // The last argument of CreateWindowExW in NativeCreate, the form itself, arrives here.
    auto* form = static_cast<Win32Form*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    form->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<Win32Form*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // Some messages, WM_GETMINMAXINFO among them, come before WM_NCCREATE, and others after
  // NativeDestroy has cleared the pointer; neither has a form to go to.
  if (!form) return ::DefWindowProcW(window, message, wparam, lparam);
  return form->OnMessage(message, wparam, lparam);
}

LRESULT Win32Form::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // Goes on to DefWindowProcW afterwards, which gives an activated window the keyboard focus.
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE)
        Activated();
      else
        Deactivated();
      break;
    // The message's own coordinates are those of the client area, so the frame's position is read
    // from the window.
    case WM_MOVE: {
      RECT r;
      ::GetWindowRect(window_, &r);
      Moved(r.left, r.top);
      break;
    }
    // The players fit themselves to the new client area before Sized reports the outer size, so
    // whatever Sized sets off finds them already placed.
    case WM_SIZE: {
      for (const auto& player : players_) player->ParentResized();
      RECT r;
      ::GetWindowRect(window_, &r);
      Sized(r.left, r.top, r.right - r.left, r.bottom - r.top);
      break;
    }
    // Returning here keeps the message from DefWindowProcW, which would destroy the window itself;
    // what becomes of the form is left to Close.
    case WM_CLOSE:
      DispatchEvent(app_, [&] { Close(); });
      return 0;
    case WM_ERASEBKGND: {
      // Made on first use and kept until NativeColor or the destructor deletes it.
      if (!brush_) brush_ = ::CreateSolidBrush(Color());
      RECT r;
      ::GetClientRect(window_, &r);
      ::FillRect(reinterpret_cast<HDC>(wparam), &r, brush_);
      return 1;
    }
    default:
      break;
  }
  return ::DefWindowProcW(window_, message, wparam, lparam);
}

// The application.

Win32Application::Win32Application() : CoreApplication(ProgramName()) {
  // S_FALSE, for a thread already initialized, passes as success and still needs the
  // OleUninitialize in the destructor.
  const HRESULT ole = ::OleInitialize(nullptr);
  if (FAILED(ole)) throw OleError(ole);
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW form{};
  form.cbSize = sizeof form;
  form.lpfnWndProc = &Win32Form::WindowProc;
  form.hInstance = instance;
  form.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // The program's own icon (resource 1), where its build gave it one.
  form.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(kProgramIcon));
  if (!form.hIcon) form.hIcon = ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  form.lpszClassName = kFormClass;
  ::RegisterClassExW(&form);
  WNDCLASSEXW wake{};
  wake.cbSize = sizeof wake;
  wake.lpfnWndProc = ::DefWindowProcW;
  wake.hInstance = instance;
  wake.lpszClassName = kWakeClass;
  ::RegisterClassExW(&wake);
  // A message-only window, not shown and without a procedure of its own: it gives NativeWake
  // somewhere to post and carries the title.
  wake_ = ::CreateWindowExW(0, kWakeClass, Wide(Title()).c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
                            nullptr, instance, nullptr);
}

// OLE goes last, since COM objects held by players have to be released while it is still running.
Win32Application::~Win32Application() {
  End();
  if (wake_) ::DestroyWindow(wake_);
  ::OleUninitialize();
}

// NativeLoop casts every form to Win32Form without a check, so this must not return another kind.
std::unique_ptr<core::CoreForm> Win32Application::NativeForm(const FormSettings& settings,
                                                             FormEvents& events) {
  return std::make_unique<Win32Form>(*this, settings, events);
}

int Win32Application::ScreenWidth() const {
  return ::GetSystemMetrics(SM_CXSCREEN);
}
int Win32Application::ScreenHeight() const {
  return ::GetSystemMetrics(SM_CYSCREEN);
}

void Win32Application::NativeTitle() {
  if (wake_) ::SetWindowTextW(wake_, Wide(Title()).c_str());
}

void Win32Application::NativeLoop() {
  MSG message;
  for (;;) {
    DeliverActivations();
    // The end is checked after the activations, as one of them may ask for it, and before
    // GetMessageW, which would otherwise wait for one more message. That call returns 0 for
    // WM_QUIT and -1 on error; both end the loop.
    if (EndRequested() || ::GetMessageW(&message, nullptr, 0, 0) <= 0) break;
    // Only keyboard messages are offered to the players. One that a player takes is neither
    // translated nor dispatched, so it does not act twice.
    if (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST &&
        std::any_of(Forms().begin(), Forms().end(), [&](const auto& form) {
          return static_cast<Win32Form&>(*form).TranslateAccelerator(message);
        }))
      continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  // The main form goes without its close event, its players first.
  End();
}

void Win32Application::NativeWake() {
  // The message does nothing itself; it makes a waiting GetMessageW return, so that NativeLoop
  // comes round to the activations and the end check again.
  if (wake_) ::PostMessageW(wake_, WM_NULL, 0, 0);
}

void Win32Application::ShowMessage(const std::string& text) {
  ::MessageBoxW(nullptr, Wide(text).c_str(), Wide(Title()).c_str(), MB_OK | MB_TASKMODAL);
}

void Win32Application::ShowException(const std::string& text) {
  ::MessageBoxW(nullptr, Wide(text).c_str(), Wide(Title()).c_str(),
                MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

// The desktop.

namespace {

// Written in UTF-8 here; the box takes the system's 8-bit text.
constexpr const char* kRuntimeAdvice =
    "Для этого курса нужна среда выполнения Microsoft Edge WebView2. Она есть в Windows 11, а на "
    "Windows 10 приходит с браузером Edge. Если её нет, школа может бесплатно скачать её с сайта "
    "Microsoft: https://developer.microsoft.com/microsoft-edge/webview2/ (установщик Evergreen) "
    "или положить фиксированную версию в папку webview2 рядом с start.exe.";

}  // namespace

Win32PlayerSettings ProgramPlayerSettings(const std::string& flashClassId, const Trace& trace) {
  Win32PlayerSettings settings;
  const std::wstring text = Wide(flashClassId);
  // Expects the registry form, braces included. The cast only suits the parameter's type; the text
  // is not changed.
  if (FAILED(::CLSIDFromString(const_cast<LPOLESTR>(text.c_str()), &settings.flashClassId)))
    throw Error("Invalid player class id " + flashClassId);
  settings.asked = PlayerAskedIn(ProgramArguments());
  settings.programFolder = ProgramFolder();
  settings.trace = trace;
  return settings;
}

Win32Desktop::Win32Desktop(const CLSID& flashClassId) {
  settings_.flashClassId = flashClassId;
}

Win32Desktop::Win32Desktop(Win32PlayerSettings settings) : settings_(std::move(settings)) {}

// Sets runtimeAtFault when there is no runtime or its environment cannot be made, the cases in
// which CreatePlayer may advise getting one. A missing page host or a failure in the player itself
// leaves it as it was.
std::unique_ptr<Win32Player> Win32Desktop::MakeWebView2Player(
    Win32Form& form, const std::optional<WebView2Runtime>& runtime, bool& runtimeAtFault) {
  if (!settings_.pageHost) throw Error("This program has no player page for the WebView2 control");
  if (!runtime) {
    runtimeAtFault = true;
    throw Error("No WebView2 runtime was found");
  }
  // Made for the first player and kept for later ones, which use it even if their own search finds
  // another runtime. If making it throws, the pointer stays null and the next player tries again.
  if (!webView2_) {
    try {
      webView2_ = std::make_unique<WebView2Environment>(*runtime);
    } catch (const std::exception&) {
      runtimeAtFault = true;
      throw;
    }
    if (settings_.trace.On())
      settings_.trace.Line(
          "the player: Ruffle in the WebView2 runtime " +
          WideToUtf8(std::u16string(runtime->version.begin(), runtime->version.end())));
  }
  return std::make_unique<WebView2Player>(*webView2_, app_, form, settings_.pageHost);
}

Player& Win32Desktop::CreatePlayer(Form& owner) {
  // A form of another kind raises std::bad_cast.
  auto& form = dynamic_cast<Win32Form&>(owner);
  std::optional<WebView2Runtime> runtime;
  // When Flash is asked for, the search is skipped and runtime stays empty.
  if (settings_.asked != PlayerAsked::kFlash) {
    std::vector<std::string> notes;
    runtime = FindWebView2Runtime({settings_.programFolder}, &notes);
    if (settings_.trace.On())
      for (const std::string& note : notes) settings_.trace.Line("WebView2 runtime, " + note);
  }
  std::string failures;
  std::exception_ptr last;
  bool runtimeAtFault = false;
  // The first engine that yields a player ends the loop by returning. Each failure is added to one
  // text, as in "first; second", and the latest exception is kept for the rethrow.
  for (const PlayerEngine engine :
       EnginesToTry(settings_.asked, settings_.rules, runtime.has_value())) {
    try {
      if (engine == PlayerEngine::kWebView2)
        return form.AddPlayer(MakeWebView2Player(form, runtime, runtimeAtFault));
      return form.AddPlayer(std::make_unique<ActiveXPlayer>(settings_.flashClassId, app_, form));
    } catch (const std::exception& error) {
      last = std::current_exception();
      if (!failures.empty()) failures += "; ";
      failures += error.what();
    }
  }
  // The advice is given only where a runtime could have changed the outcome. Otherwise the last
  // engine's own exception goes on with its type intact.
  if (RuntimeWouldHelp(settings_.asked, settings_.rules) && (runtimeAtFault || !runtime))
    throw ENoPlayer(failures, Utf8ToAnsi(kRuntimeAdvice));
  std::rethrow_exception(last);
}

}  // namespace velmora::win32
