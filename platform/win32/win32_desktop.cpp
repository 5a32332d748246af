#include "platform/win32/win32_desktop.h"

#include <ole2.h>

#include <algorithm>

#include "platform/dispatch.h"
#include "platform/errors.h"
#include "platform/text.h"

namespace velmora::win32 {

namespace {

constexpr wchar_t kFormClass[] = L"VelmoraForm";
constexpr wchar_t kWakeClass[] = L"VelmoraApplication";

HWND AsHwnd(Hwnd window) {
  return reinterpret_cast<HWND>(window);
}

std::wstring Wide(const std::string& ansi) {
  const std::u16string wide = AnsiToWide(ansi);
  return std::wstring(wide.begin(), wide.end());
}

// The title the class library starts with: the program's file name without its extension.
std::string ProgramName() {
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

// The window system: user32 as it is.

bool Win32WindowSystem::IsWindow(Hwnd window) {
  return ::IsWindow(AsHwnd(window)) != FALSE;
}

bool Win32WindowSystem::ShowWindow(Hwnd window, int command) {
  return ::ShowWindow(AsHwnd(window), command) != FALSE;
}

std::int32_t Win32WindowSystem::SetWindowLongA(Hwnd window, int index, std::int32_t value) {
  return ::SetWindowLongA(AsHwnd(window), index, value);
}

bool Win32WindowSystem::SetWindowPos(Hwnd window, Hwnd insertAfter, int x, int y, int width,
                                     int height, std::uint32_t flags) {
  return ::SetWindowPos(AsHwnd(window), AsHwnd(insertAfter), x, y, width, height,
                        flags | SWP_FRAMECHANGED) != FALSE;
}

int Win32WindowSystem::GetSystemMetrics(int index) {
  return ::GetSystemMetrics(index);
}

Hwnd Win32WindowSystem::SetActiveWindow(Hwnd window) {
  return reinterpret_cast<Hwnd>(::SetActiveWindow(AsHwnd(window)));
}

// The form.

Win32Form::Win32Form(Win32Application& app, const FormSettings& settings, FormEvents& events)
    : app_(app), settings_(settings), events_(events), color_(settings.color) {}

Win32Form::~Win32Form() {
  // The controls leave their windows first, then the window goes.
  players_.clear();
  if (window_) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  if (brush_) ::DeleteObject(brush_);
}

Hwnd Win32Form::Handle() {
  if (!window_) {
    // A sizeable frame with a caption and no caption buttons, until the style is replaced.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME | WS_CLIPCHILDREN;
    int x = settings_.left, y = settings_.top;
    if (settings_.desktopCenter) {
      x = (::GetSystemMetrics(SM_CXSCREEN) - settings_.width) / 2;
      y = (::GetSystemMetrics(SM_CYSCREEN) - settings_.height) / 2;
    }
    window_ =
        ::CreateWindowExW(0, kFormClass, Wide(caption_).c_str(), style, x, y, settings_.width,
                          settings_.height, nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (!window_) throw Error("Error creating window: " + std::to_string(::GetLastError()));
  }
  return reinterpret_cast<Hwnd>(window_);
}

std::string Win32Form::Caption() const {
  if (!window_) return caption_;
  const int n = ::GetWindowTextLengthW(window_);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  const int got = ::GetWindowTextW(window_, text.data(), n + 1);
  return WideToAnsi(std::u16string(text.begin(), text.begin() + got));
}

void Win32Form::SetCaption(const std::string& caption) {
  caption_ = caption;
  if (window_) ::SetWindowTextW(window_, Wide(caption).c_str());
}

void Win32Form::SetColor(ColorRef color) {
  color_ = color;
  if (brush_) ::DeleteObject(brush_);
  brush_ = nullptr;
  if (window_) ::InvalidateRect(window_, nullptr, TRUE);
}

RECT Win32Form::Outer() const {
  RECT r{settings_.left, settings_.top, settings_.left + settings_.width,
         settings_.top + settings_.height};
  if (window_) ::GetWindowRect(window_, &r);
  return r;
}

RECT Win32Form::Client() const {
  RECT r{0, 0, settings_.width, settings_.height};
  if (window_) ::GetClientRect(window_, &r);
  return r;
}

int Win32Form::Width() const {
  return Outer().right - Outer().left;
}
int Win32Form::Height() const {
  return Outer().bottom - Outer().top;
}
int Win32Form::ClientWidth() const {
  return Client().right;
}
int Win32Form::ClientHeight() const {
  return Client().bottom;
}

void Win32Form::Close() {
  CloseAction action = CloseAction::kHide;
  events_.OnClose(*this, action);
  if (action == CloseAction::kNone) return;
  app_.MainFormClosed(*this);
}

ActiveXPlayer& Win32Form::CreatePlayer(const CLSID& classId) {
  players_.push_back(std::make_unique<ActiveXPlayer>(classId, app_, *this));
  return *players_.back();
}

void Win32Form::DestroyPlayer(ActiveXPlayer& player) {
  const auto it = std::find_if(players_.begin(), players_.end(),
                               [&](const auto& p) { return p.get() == &player; });
  if (it == players_.end()) return;
  const std::unique_ptr<ActiveXPlayer> gone = std::move(*it);
  players_.erase(it);
}

bool Win32Form::TranslateAccelerator(MSG& message) {
  for (const auto& player : players_)
    if (player->TranslateAccelerator(message)) return true;
  return false;
}

LRESULT CALLBACK Win32Form::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<Win32Form*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    form->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<Win32Form*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!form) return ::DefWindowProcW(window, message, wparam, lparam);
  return form->OnMessage(message, wparam, lparam);
}

LRESULT Win32Form::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE) DispatchEvent(app_, [&] { events_.OnActivate(*this); });
      break;
    case WM_SIZE:
      for (const auto& player : players_) player->ParentResized();
      DispatchEvent(app_, [&] { events_.OnResize(*this); });
      break;
    case WM_CLOSE:
      DispatchEvent(app_, [&] { Close(); });
      return 0;
    case WM_ERASEBKGND: {
      if (!brush_) brush_ = ::CreateSolidBrush(color_);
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

Win32Application::Win32Application() : title_(ProgramName()) {
  const HRESULT ole = ::OleInitialize(nullptr);
  if (FAILED(ole)) throw OleError(ole);
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW form{};
  form.cbSize = sizeof form;
  form.lpfnWndProc = &Win32Form::WindowProc;
  form.hInstance = instance;
  form.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  form.hIcon = ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  form.lpszClassName = kFormClass;
  ::RegisterClassExW(&form);
  WNDCLASSEXW wake{};
  wake.cbSize = sizeof wake;
  wake.lpfnWndProc = ::DefWindowProcW;
  wake.hInstance = instance;
  wake.lpszClassName = kWakeClass;
  ::RegisterClassExW(&wake);
  wake_ = ::CreateWindowExW(0, kWakeClass, Wide(title_).c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
                            nullptr, instance, nullptr);
}

Win32Application::~Win32Application() {
  forms_.clear();
  if (wake_) ::DestroyWindow(wake_);
  ::OleUninitialize();
}

void Win32Application::SetTitle(const std::string& title) {
  title_ = title;
  if (wake_) ::SetWindowTextW(wake_, Wide(title).c_str());
}

Form& Win32Application::CreateForm(const FormSettings& settings, FormEvents& events) {
  forms_.push_back(std::make_unique<Win32Form>(*this, settings, events));
  Win32Form& form = *forms_.back();
  DispatchEvent(*this, [&] { events.OnCreate(form); });
  return form;
}

void Win32Application::Run() {
  if (forms_.empty()) return;
  Win32Form& main = *forms_.front();
  ::ShowWindow(AsHwnd(main.Handle()), SW_SHOWNORMAL);
  ::UpdateWindow(AsHwnd(main.Handle()));
  MSG message;
  while (!terminated_ && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST &&
        std::any_of(forms_.begin(), forms_.end(),
                    [&](const auto& form) { return form->TranslateAccelerator(message); }))
      continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  // The main form goes without its close event, its players first.
  forms_.clear();
}

void Win32Application::Terminate() {
  terminated_ = true;
  if (wake_) ::PostMessageW(wake_, WM_NULL, 0, 0);
}

void Win32Application::MainFormClosed(Win32Form& form) {
  if (forms_.empty() || forms_.front().get() != &form) {
    ::ShowWindow(AsHwnd(form.Handle()), SW_HIDE);
    return;
  }
  ::ShowWindow(AsHwnd(form.Handle()), SW_HIDE);
  Terminate();
}

void Win32Application::ShowMessage(const std::string& text) {
  ::MessageBoxW(nullptr, Wide(text).c_str(), Wide(title_).c_str(), MB_OK | MB_TASKMODAL);
}

void Win32Application::ShowException(const std::string& text) {
  ::MessageBoxW(nullptr, Wide(text).c_str(), Wide(title_).c_str(),
                MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

// The desktop.

Player& Win32Desktop::CreatePlayer(Form& owner) {
  return dynamic_cast<Win32Form&>(owner).CreatePlayer(playerClassId_);
}

}  // namespace velmora::win32
