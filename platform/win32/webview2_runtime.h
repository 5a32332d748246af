#pragma once
// Finding the WebView2 runtime as the SDK's loader does, without the loader, and starting an
// environment from it.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/webview2_api.h"

namespace velmora::win32 {

// The oldest runtime that has every interface the player uses.
inline constexpr wchar_t kMinimumWebView2Version[] = L"86.0.616.0";

// The variable that names a runtime folder, taking precedence over every other place.
inline constexpr wchar_t kWebView2FolderVariable[] = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

// The EdgeUpdate key of the runtime's release channel; its value EBWebView is the folder of the
// installed runtime, ending in its version.
inline constexpr wchar_t kWebView2ClientState[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

struct WebView2Runtime {
  std::wstring folder;        // holds EBWebView\<arch>\EmbeddedBrowserWebView.dll
  std::wstring version;       // a.b.c.d
  bool fixedVersion = false;  // shipped in a folder of its own, not installed

  // The runtime's library in folder, for this process's architecture.
  std::wstring Library() const;
};

// Whether the dotted version is at least minimum, part by part; false for one that is not a
// version.
bool VersionAtLeast(const std::wstring& version, const std::wstring& minimum);

// Where a runtime is looked for besides the variable.
struct WebView2Places {
  std::wstring programFolder;  // the program's own folder, which may hold a "webview2" folder
  std::wstring clientStateKey = kWebView2ClientState;  // under HKLM, then HKCU
};

// The runtime to use: the folder the variable names, a fixed-version runtime in the "webview2"
// folder beside the program, the installed one that the machine's, then the user's, EdgeUpdate
// key names. A place with no runtime, or one older than the minimum, is passed over (a school's
// old copy on the medium must not stop an installed runtime from being used); notes, if given,
// gets one line for each, in English.
std::optional<WebView2Runtime> FindWebView2Runtime(const WebView2Places& places,
                                                   std::vector<std::string>* notes = nullptr);

// The folder this program's process runs from.
std::wstring ProgramFolder();

// The browser profile's folder, %LOCALAPPDATA%\Velmora\WebView2, made if missing: never the
// course's folder, which may be read-only.
std::wstring WebView2ProfileFolder();

// The runtime's library, loaded for as long as this lives.
class WebView2Library {
 public:
  // Raises Error when the library cannot be loaded or lacks its entry point.
  explicit WebView2Library(const WebView2Runtime& runtime);
  WebView2Library(const WebView2Library&) = delete;
  WebView2Library& operator=(const WebView2Library&) = delete;
  ~WebView2Library();

  const WebView2Runtime& Runtime() const { return runtime_; }

  // Starts making an environment with its profile in profileFolder; the handler hears of it,
  // now or later from the message loop. Returns the entry point's result.
  HRESULT CreateEnvironment(const std::wstring& profileFolder,
                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

 private:
  WebView2Runtime runtime_;
  HMODULE module_ = nullptr;
  CreateWebViewEnvironmentWithOptionsInternal create_ = nullptr;
};

}  // namespace velmora::win32
