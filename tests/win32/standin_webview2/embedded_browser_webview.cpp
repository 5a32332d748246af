// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll, for tests: its entry point
// makes an environment, which makes a controller and a web view that play a page's part. It
// records what the program does, one line each, in "webview2.log" in the current directory,
// and, once the program has navigated and the page's document was served, plays
// "webview2.script" from there, one line each time the message loop runs:
//   request METHOD URI    raises WebResourceRequested; records the response (a text/plain
//                         one with its text), now or when the program completes its deferral
//   ask AFTER FIRST       a request of the replies block of the movie served last
//   message JSON          raises WebMessageReceived with the JSON text
//   navigate URI          a navigation the page starts: records whether it was cancelled
//   newwindow URI         a new window the page asks for: records whether it was handled
//   key VK [ctrl]         raises AcceleratorKeyPressed (with Ctrl held): records whether handled
//   fail [browser]        the page's process ends (ProcessFailed: the render process exited,
//                         or the browser's)
//   report                records the controller's bounds and its parent's client area
//   hold                  stops; a new page goes on with the next line
// Each script the program runs in the page is recorded ("script TEXT").
// VELMORA_STANDIN_WEBVIEW2=fail-environment makes the entry point report an environment that
// could not be made.
#include <shlwapi.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/com_ptr.h"
#include "platform/win32/webview2_api.h"

namespace {

using velmora::win32::ComPtr;
namespace wv = velmora::win32;
// The declarations' method lists name their types unqualified.
using namespace velmora::win32;

// Set in DllMain and passed with the window class name to each CreateWindowExW, because the class
// is registered under this DLL's instance.
HMODULE module = nullptr;
// Raised and lowered by every Object as it is built and destroyed; DllCanUnloadNow reads it.
// Interlocked calls keep it right whichever thread drops the last reference.
LONG liveObjects = 0;
// kStep asks a controller's window to play one script line. kLater carries a heap-allocated
// function in its LPARAM. PacerProc takes both, so their values must differ.
constexpr UINT kStep = WM_APP + 1;
constexpr UINT kLater = WM_APP + 2;
constexpr wchar_t kWindowClass[] = L"VelmoraStandInWebView2";

std::string Utf8(const wchar_t* text) {
  if (!text) return {};
  // A length of -1 makes the count include the terminating null, hence n - 1 for the string. For
  // "ab" n is 3 and the string holds 2 characters; the second call writes its null over the
  // string's own terminator. A failed conversion gives 0 and an empty string.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring Wide(const std::string& utf8) {
  // The explicit length leaves the terminator out of the count, so n is the string's size as it
  // is, unlike in Utf8.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

// A copy for an out parameter, which its receiver frees with CoTaskMemFree.
HRESULT Give(const std::wstring& text, LPWSTR* out) {
  // Room for the terminator too: a text of 3 characters takes (3 + 1) * 2 = 8 bytes, and c_str()
  // supplies the null that memcpy copies with it.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

// Opens, appends and closes for each line, so what was recorded is in the file even if the program
// ends abruptly afterwards. Binary mode keeps the line end a single '\n', and the path follows the
// current directory at the time of the call.
void Log(const std::string& line) {
  std::ofstream out("webview2.log", std::ios::app | std::ios::binary);
  out << line << '\n';
}

std::string ClassOf(HWND window) {
  wchar_t name[128] = {};
  ::GetClassNameW(window, name, 128);
  return Utf8(name);
}

std::vector<std::string> ReadScript() {
  std::vector<std::string> lines;
  std::ifstream in("webview2.script", std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    // The file is read as binary, so a CRLF script keeps its '\r', which would otherwise become
    // part of a URI or break the exact match on "report" and "hold". Blank lines are dropped and
    // so take no step.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The page's script, read once: a new page, in a new controller too, goes on where the old one
// stopped.
struct PageScript {
  std::vector<std::string> lines = ReadScript();
  // Index of the next line to play. It belongs to the process and not to a controller, which is
  // how a replacement page continues instead of starting over.
  std::size_t next = 0;
};
// Read on first use, so the script must be in the current directory before the first page is
// loaded; later changes to the file have no effect.
PageScript& Script() {
  static PageScript script;
  return script;
}

// Where the movie served last asks for its replies, up to its "after=".
std::string& VarsUrl() {
  // Written by ResourceArgs::Finish when a movie is served and read by the "ask" step, so an "ask"
  // line belongs after the request that fetches the movie.
  static std::string url;
  return url;
}

// Runs work from the message loop of this thread, as the runtime answers its callers.
HWND LaterWindow() {
  // A message-only window made on the first call. Its messages are dispatched by the thread that
  // made it, so that thread has to run a message loop for the work to happen.
  static HWND window = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                         module, nullptr);
  return window;
}
// Ownership of the heap copy travels in the LPARAM; PacerProc takes it back and deletes it after
// the call. Whatever the work needs must be captured by value or by reference count, since the
// caller has returned by then.
void Later(std::function<void()> work) {
  ::PostMessageW(LaterWindow(), kLater, 0,
                 reinterpret_cast<LPARAM>(new std::function<void()>(std::move(work))));
}

// Every method of an interface, unimplemented; a stand-in object overrides the ones it serves.
#define VELMORA_STANDIN_STUB(name, params)         \
  HRESULT STDMETHODCALLTYPE name params override { \
    return E_NOTIMPL;                              \
  }

template <typename Interface>
class Object : public Interface {
 public:
  Object() { ::InterlockedIncrement(&liveObjects); }
  // Virtual because Release deletes through this base, and the derived class's members, such as
  // held streams and handlers, must be released too.
  virtual ~Object() { ::InterlockedDecrement(&liveObjects); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // Answers for IUnknown and the one interface the object implements. Any other id gets a null
    // pointer and E_NOINTERFACE, including newer versions of the same interface.
    if (iid == IID_IUnknown || iid == Interface::kIid) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ::InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because refs_ is gone once the object has deleted itself.
    const ULONG left = ::InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return left;
  }

 private:
  LONG refs_ = 1;
};

// Defines one base class per interface, named with the suffix Stubs. The methods argument is
// itself a macro listing the interface's methods; it is handed the stub macro and expands it once
// per method. A class below then overrides just what the tests need, and a call to anything else
// returns E_NOTIMPL instead of failing to compile.
#define VELMORA_STANDIN_STUBS(Interface, methods)   \
  struct Interface##Stubs : Object<wv::Interface> { \
    methods(VELMORA_STANDIN_STUB)                   \
  }

VELMORA_STANDIN_STUBS(ICoreWebView2Environment, VELMORA_WEBVIEW2_ENVIRONMENT);
VELMORA_STANDIN_STUBS(ICoreWebView2Controller, VELMORA_WEBVIEW2_CONTROLLER);
VELMORA_STANDIN_STUBS(ICoreWebView2, VELMORA_WEBVIEW2_WEBVIEW);
VELMORA_STANDIN_STUBS(ICoreWebView2Settings, VELMORA_WEBVIEW2_SETTINGS);
VELMORA_STANDIN_STUBS(ICoreWebView2WebResourceRequestedEventArgs,
                      VELMORA_WEBVIEW2_RESOURCE_REQUESTED_ARGS);
VELMORA_STANDIN_STUBS(ICoreWebView2WebResourceRequest, VELMORA_WEBVIEW2_REQUEST);
VELMORA_STANDIN_STUBS(ICoreWebView2WebResourceResponse, VELMORA_WEBVIEW2_RESPONSE);
VELMORA_STANDIN_STUBS(ICoreWebView2Deferral, VELMORA_WEBVIEW2_DEFERRAL);
VELMORA_STANDIN_STUBS(ICoreWebView2WebMessageReceivedEventArgs, VELMORA_WEBVIEW2_MESSAGE_ARGS);
VELMORA_STANDIN_STUBS(ICoreWebView2ProcessFailedEventArgs, VELMORA_WEBVIEW2_PROCESS_FAILED_ARGS);
VELMORA_STANDIN_STUBS(ICoreWebView2NavigationStartingEventArgs,
                      VELMORA_WEBVIEW2_NAVIGATION_STARTING_ARGS);
VELMORA_STANDIN_STUBS(ICoreWebView2NewWindowRequestedEventArgs, VELMORA_WEBVIEW2_NEW_WINDOW_ARGS);
VELMORA_STANDIN_STUBS(ICoreWebView2AcceleratorKeyPressedEventArgs, VELMORA_WEBVIEW2_KEY_ARGS);

class Settings final : public ICoreWebView2SettingsStubs {
 public:
// Records the setting by its name, as in "setting IsStatusBarEnabled 0", and keeps no value: the
// getters remain stubs that return E_NOTIMPL.
#define VELMORA_STANDIN_SETTING(name)                             \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {     \
    Log(std::string("setting " #name " ") + (value ? "1" : "0")); \
    return S_OK;                                                  \
  }
  VELMORA_STANDIN_SETTING(IsScriptEnabled)
  VELMORA_STANDIN_SETTING(IsWebMessageEnabled)
  VELMORA_STANDIN_SETTING(AreDefaultScriptDialogsEnabled)
  VELMORA_STANDIN_SETTING(IsStatusBarEnabled)
  VELMORA_STANDIN_SETTING(AreDevToolsEnabled)
  VELMORA_STANDIN_SETTING(AreDefaultContextMenusEnabled)
  VELMORA_STANDIN_SETTING(AreHostObjectsAllowed)
  VELMORA_STANDIN_SETTING(IsZoomControlEnabled)
  VELMORA_STANDIN_SETTING(IsBuiltInErrorPageEnabled)
#undef VELMORA_STANDIN_SETTING
};

class Response final : public ICoreWebView2WebResourceResponseStubs {
 public:
  Response(IStream* content, int status, const std::wstring& reason, const std::wstring& headers)
      : content_(ComPtr<IStream>::Share(content)),
        status_(status),
        reason_(reason),
        headers_(headers) {}

  std::string Body() const {
    std::string body;
    if (content_) {
      // Back to the start before reading, as the stream's position may be anywhere: the program
      // may have just written it, and Finish reads the same body twice, once through Describe and
      // once for the movie's address.
      const LARGE_INTEGER start{};
      content_->Seek(start, STREAM_SEEK_SET, nullptr);
      char buffer[4096];
      ULONG got = 0;
      // The end of a stream can be reported by a success code with nothing read, so the loop needs
      // the test of got as well as the result.
      while (SUCCEEDED(content_->Read(buffer, sizeof buffer, &got)) && got > 0)
        body.append(buffer, got);
    }
    return body;
  }

  // "STATUS REASON CONTENT-TYPE BYTES".
  std::string Describe() const {
    std::string type = "-";
    // Headers come as one block of lines. Each is split at '\n' and freed of its '\r'; the 14
    // characters of "Content-Type: " are then cut off. The name is matched exactly, case and space
    // included, and "-" stays when there is no such header.
    std::istringstream lines(Utf8(headers_.c_str()));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("Content-Type: ", 0) == 0) type = line.substr(14);
    }
    const std::string body = Body();
    // A short text is shown whole: the replies the page is given.
    const std::string text = type.rfind("text/plain", 0) == 0 ? " " + body : "";
    // For a text/plain body "inside" with status 200 this gives "200 OK text/plain 6 inside". The
    // size counts bytes, not characters, and other types end at the size.
    return std::to_string(status_) + " " + Utf8(reason_.c_str()) + " " + type + " " +
           std::to_string(body.size()) + text;
  }

 private:
  ComPtr<IStream> content_;
  int status_;
  std::wstring reason_;
  std::wstring headers_;
};

class Request final : public ICoreWebView2WebResourceRequestStubs {
 public:
  Request(std::wstring method, std::wstring uri)
      : method_(std::move(method)), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return Give(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return Give(method_, method); }

 private:
  std::wstring method_;
  std::wstring uri_;
};

// Declared ahead because Deferral and ResourceArgs refer to each other. Deferral's members are
// defined after ResourceArgs, where its methods can be called.
class ResourceArgs;

class Deferral final : public ICoreWebView2DeferralStubs {
 public:
  explicit Deferral(ResourceArgs& args);
  ~Deferral() override;
  HRESULT STDMETHODCALLTYPE Complete() override;

 private:
  // Keeps the request's arguments alive after the event handler has returned, until the program
  // lets go of the deferral.
  ComPtr<ResourceArgs> args_;
  bool done_ = false;
};

class ResourceArgs final : public ICoreWebView2WebResourceRequestedEventArgsStubs {
 public:
  ResourceArgs(const std::wstring& method, const std::wstring& uri,
               wv::COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : request_(ComPtr<Request>::Adopt(new Request(method, uri))), context_(context) {}

  // Share adds a reference and Take gives it to the caller, who must release it.
  HRESULT STDMETHODCALLTYPE get_Request(wv::ICoreWebView2WebResourceRequest** out) override {
    *out = ComPtr<wv::ICoreWebView2WebResourceRequest>::Share(request_.Get()).Take();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(wv::ICoreWebView2WebResourceResponse* response) override {
    response_ = ComPtr<wv::ICoreWebView2WebResourceResponse>::Share(response);
    return S_OK;
  }
  // The new deferral's first reference is the caller's. Counting it here is what makes Finish hold
  // back the response once the handler returns.
  HRESULT STDMETHODCALLTYPE GetDeferral(wv::ICoreWebView2Deferral** out) override {
    ++deferrals_;
    *out = new Deferral(*this);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_ResourceContext(wv::COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    *context = context_;
    return S_OK;
  }

  // After the handler, or when the last deferral is done: the response the page gets.
  void Finish() {
    // With a deferral outstanding the response is not final yet. "deferred" marks that the handler
    // returned without an answer; DeferralDone calls again when the count has dropped, and the
    // response is recorded then.
    if (deferrals_ > 0) {
      Log("deferred");
      return;
    }
    // The cast relies on the response having been made by Environment::CreateWebResourceResponse;
    // an implementation of the program's own must not be passed to put_Response. With no response
    // set, "none" is recorded.
    Log("response " +
        (response_ ? static_cast<Response*>(response_.Get())->Describe() : std::string("none")));
    // A movie served with a replies block: where it asks, for "ask" lines.
    const std::string body = response_ ? static_cast<Response*>(response_.Get())->Body() : "";
    const auto vars = body.find("/vars?id=");
    const auto start = vars == std::string::npos ? vars : body.rfind("https://", vars);
    const auto end = vars == std::string::npos ? vars : body.find("&after=", vars);
    if (start != std::string::npos && end != std::string::npos) {
      VarsUrl() = body.substr(start, end + 7 - start);
      Log("movie asks " + VarsUrl());
    }
  }
  // The count goes down before Finish looks at it, so that completing the last deferral records
  // the response and not another "deferred".
  void DeferralDone(bool completed) {
    --deferrals_;
    if (!completed) Log("deferral dropped");
    Finish();
  }

 private:
  ComPtr<Request> request_;
  wv::COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
  ComPtr<wv::ICoreWebView2WebResourceResponse> response_;
  int deferrals_ = 0;
};

Deferral::Deferral(ResourceArgs& args) : args_(ComPtr<ResourceArgs>::Share(&args)) {}
Deferral::~Deferral() {
  // A deferral released without Complete still ends its wait, with "deferral dropped" in the log.
  // Otherwise the request would stay open with no trace of why.
  if (!done_) args_->DeferralDone(false);
}
HRESULT STDMETHODCALLTYPE Deferral::Complete() {
  if (done_) return E_UNEXPECTED;
  // Set before the request is finished, so that the destructor does not count this deferral a
  // second time.
  done_ = true;
  args_->DeferralDone(true);
  return S_OK;
}

class MessageArgs final : public ICoreWebView2WebMessageReceivedEventArgsStubs {
 public:
  // The source is the address of the page last navigated to, which lets the program check where a
  // message comes from. The JSON is passed on as the script has it, unparsed.
  MessageArgs(std::wstring source, std::wstring json)
      : source_(std::move(source)), json_(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return Give(source_, out); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override { return Give(json_, out); }

 private:
  std::wstring source_;
  std::wstring json_;
};

class FailedArgs final : public ICoreWebView2ProcessFailedEventArgsStubs {
 public:
  explicit FailedArgs(wv::COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE
  get_ProcessFailedKind(wv::COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }

 private:
  wv::COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// Serves both the program's own Navigate and a navigation started by the page. The handler's
// choice is left in cancel_, which the caller reads after the event; without a handler it stays
// FALSE.
class NavigationArgs final : public ICoreWebView2NavigationStartingEventArgsStubs {
 public:
  explicit NavigationArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return Give(uri_, out); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancel_;
    return S_OK;
  }
  bool Cancelled() const { return cancel_; }

 private:
  std::wstring uri_;
  BOOL cancel_ = FALSE;
};

class NewWindowArgs final : public ICoreWebView2NewWindowRequestedEventArgsStubs {
 public:
  explicit NewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return Give(uri_, out); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  bool Handled() const { return handled_; }

 private:
  std::wstring uri_;
  BOOL handled_ = FALSE;
};

class KeyArgs final : public ICoreWebView2AcceleratorKeyPressedEventArgsStubs {
 public:
  explicit KeyArgs(UINT key) : key_(key) {}
  // A key step is reported as a key going down; no matching key-up event follows.
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(wv::COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    *kind = wv::COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
    *key = key_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  bool Handled() const { return handled_; }

 private:
  UINT key_;
  BOOL handled_ = FALSE;
};

// The handlers the program added for one event, by token.
template <typename Handler>
class Handlers {
 public:
  HRESULT Add(Handler* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_INVALIDARG;
    // Tokens count up from 1 and are not reused after a removal, so a token left at zero matches
    // no handler and a stale one cannot remove a newer handler.
    token->value = ++next_;
    list_.push_back({token->value, ComPtr<Handler>::Share(handler)});
    return S_OK;
  }
  HRESULT Remove(EventRegistrationToken token) {
    for (auto it = list_.begin(); it != list_.end(); ++it)
      if (it->first == token.value) {
        list_.erase(it);
        return S_OK;
      }
    return E_INVALIDARG;
  }
  template <typename Sender, typename Args>
  void Raise(Sender* sender, Args* args) {
    // Goes through a copy because a handler may add or remove handlers, or close the controller,
    // which clears the list. The copy's references also keep each handler alive during its call. A
    // handler removed meanwhile by another is still called this time.
    const auto copy = list_;
    for (const auto& [token, handler] : copy) handler->Invoke(sender, args);
  }
  bool Empty() const { return list_.empty(); }
  void Clear() { list_.clear(); }

 private:
  INT64 next_ = 0;
  std::vector<std::pair<INT64, ComPtr<Handler>>> list_;
};

class Controller;

class WebView final : public ICoreWebView2Stubs {
 public:
  explicit WebView(Controller& controller) : controller_(controller) {
    settings_ = ComPtr<Settings>::Adopt(new Settings);
  }

  HRESULT STDMETHODCALLTYPE get_Settings(wv::ICoreWebView2Settings** out) override {
    *out = ComPtr<wv::ICoreWebView2Settings>::Share(settings_.Get()).Take();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE
  add_NavigationStarting(wv::ICoreWebView2NavigationStartingEventHandler* handler,
                         EventRegistrationToken* token) override {
    return navigationStarting_.Add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
    return navigationStarting_.Remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(wv::ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    return processFailed_.Add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
    return processFailed_.Remove(token);
  }
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, wv::ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    // Recorded but not run, so there is no result to give: a caller that passes a completion
    // handler gets E_NOTIMPL, although the script is in the log by then.
    Log("script " + Utf8(script));
    return handler ? E_NOTIMPL : S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    Log("post " + Utf8(json));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  add_WebMessageReceived(wv::ICoreWebView2WebMessageReceivedEventHandler* handler,
                         EventRegistrationToken* token) override {
    return messageReceived_.Add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    return messageReceived_.Remove(token);
  }
  HRESULT STDMETHODCALLTYPE
  add_NewWindowRequested(wv::ICoreWebView2NewWindowRequestedEventHandler* handler,
                         EventRegistrationToken* token) override {
    return newWindow_.Add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
    return newWindow_.Remove(token);
  }
  HRESULT STDMETHODCALLTYPE
  add_WebResourceRequested(wv::ICoreWebView2WebResourceRequestedEventHandler* handler,
                           EventRegistrationToken* token) override {
    return resourceRequested_.Add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override {
    return resourceRequested_.Remove(token);
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      LPCWSTR uri, wv::COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    // The context is recorded but takes no part in matching; Filtered goes by the address alone.
    filters_.push_back(uri ? uri : L"");
    Log("filter " + Utf8(uri) + " " + std::to_string(context));
    return S_OK;
  }

  // One step of the page's script; false when it holds or has ended.
  bool Step(const std::string& line);
  // Called by Controller::Close. It releases the program's handlers, so a handler that itself
  // holds the web view or controller no longer keeps it alive, and later events reach nobody.
  void Closed() {
    navigationStarting_.Clear();
    processFailed_.Clear();
    messageReceived_.Clear();
    newWindow_.Clear();
    resourceRequested_.Clear();
  }
  const std::wstring& Page() const { return page_; }

 private:
  // Whether a filter takes uri: a trailing * matches any rest.
  bool Filtered(const std::wstring& uri) const {
    for (const auto& filter : filters_) {
      if (!filter.empty() && filter.back() == L'*') {
        if (uri.compare(0, filter.size() - 1, filter, 0, filter.size() - 1) == 0) return true;
      } else if (uri == filter) {
        return true;
      }
    }
    return false;
  }
  void RequestResource(const std::wstring& method, const std::wstring& uri,
                       wv::COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    Log("request " + Utf8(method.c_str()) + " " + Utf8(uri.c_str()));
    // The program's handler is not called for an address outside its filters, and the log says so,
    // which keeps a missing filter apart from a handler that gave no response.
    if (!Filtered(uri)) {
      Log("response unfiltered");
      return;
    }
    // This reference lasts until Finish has run. If the handler took a deferral, the deferral's
    // own reference carries the arguments on from there.
    const auto args = ComPtr<ResourceArgs>::Adopt(new ResourceArgs(method, uri, context));
    resourceRequested_.Raise(static_cast<wv::ICoreWebView2*>(this), args.Get());
    args->Finish();
  }

  // A plain reference, since the controller owns the web view: a counted one would make a cycle
  // and neither would be freed. It is used to report a loaded page.
  Controller& controller_;
  ComPtr<Settings> settings_;
  std::vector<std::wstring> filters_;
  std::wstring page_;
  Handlers<wv::ICoreWebView2NavigationStartingEventHandler> navigationStarting_;
  Handlers<wv::ICoreWebView2ProcessFailedEventHandler> processFailed_;
  Handlers<wv::ICoreWebView2WebMessageReceivedEventHandler> messageReceived_;
  Handlers<wv::ICoreWebView2NewWindowRequestedEventHandler> newWindow_;
  Handlers<wv::ICoreWebView2WebResourceRequestedEventHandler> resourceRequested_;
};

class Controller final : public ICoreWebView2ControllerStubs {
 public:
  explicit Controller(HWND parent) : parent_(parent) {
    webView_ = ComPtr<WebView>::Adopt(new WebView(*this));
    // Each controller has its own message-only window, so its steps come through the program's
    // message loop. The pointer stored in the window is how PacerProc finds the controller; it is
    // not counted.
    pacer_ = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module,
                               nullptr);
    ::SetWindowLongPtrW(pacer_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~Controller() override {
    // Destroying the window also discards steps still posted to it, so none can arrive for a
    // controller that no longer exists.
    if (pacer_) ::DestroyWindow(pacer_);
  }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    *visible = visible_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    // Only changes are recorded, starting from visible, so repeated calls with the same value add
    // nothing to the log.
    if (visible != visible_) Log(std::string("visible ") + (visible ? "1" : "0"));
    visible_ = visible;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    *bounds = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    // Not recorded by itself; the "report" step shows the value.
    bounds_ = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(wv::COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    Log("focus " + std::to_string(reason));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  add_AcceleratorKeyPressed(wv::ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                            EventRegistrationToken* token) override {
    return keys_.Add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
    return keys_.Remove(token);
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    *parent = parent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
    if (parent != parent_) Log("parent " + ClassOf(parent));
    parent_ = parent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    // Closing twice is harmless and records one "close". The flag is set before the handlers are
    // released, so a call that comes back here during the release returns at once, and Schedule
    // and Step do nothing from then on.
    if (closed_) return S_OK;
    closed_ = true;
    Log("close");
    keys_.Clear();
    webView_->Closed();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(wv::ICoreWebView2** out) override {
    *out = ComPtr<wv::ICoreWebView2>::Share(webView_.Get()).Take();
    return S_OK;
  }

  // The page's document was served: its script runs (on).
  void PageLoaded() {
    // Ends both the initial wait for a first page and a "hold" from the script.
    holding_ = false;
    Schedule();
  }
  void Schedule() {
    // Posts one step at a time instead of looping, so the program's own messages and work put off
    // by Later get their turn between two script lines.
    if (!closed_ && !holding_ && Script().next < Script().lines.size())
      ::PostMessageW(pacer_, kStep, 0, 0);
  }
  void Step() {
    if (closed_ || holding_ || Script().next >= Script().lines.size()) return;
    // Moves on before the line is played. Playing it may navigate anew or close this controller,
    // and the next page must find the following line, not this one again.
    const std::string line = Script().lines[Script().next++];
    // A handler may release the program's last reference to the controller, for example when a
    // command ends the program. This one keeps the object valid until the step is over.
    const auto keep = ComPtr<Controller>::Share(this);
    if (line.rfind("key ", 0) == 0) {
      const bool ctrl = line.find(" ctrl") != std::string::npos;
      // Sets Ctrl in this thread's keyboard state, where a handler that calls GetKeyState finds
      // it; 0x80 is the bit for a key held down. The former value is put back afterwards so that
      // later steps are not affected.
      BYTE keys[256] = {};
      ::GetKeyboardState(keys);
      const BYTE before = keys[VK_CONTROL];
      keys[VK_CONTROL] = ctrl ? 0x80 : 0;
      ::SetKeyboardState(keys);
      // The key is a decimal number after the 4 characters of "key ": "key 115 ctrl" gives 115,
      // and atoi stops at the space.
      const UINT key = static_cast<UINT>(std::atoi(line.c_str() + 4));
      const auto args = ComPtr<KeyArgs>::Adopt(new KeyArgs(key));
      keys_.Raise(static_cast<wv::ICoreWebView2Controller*>(this), args.Get());
      keys[VK_CONTROL] = before;
      ::SetKeyboardState(keys);
      Log(line + " handled " + (args->Handled() ? "1" : "0"));
    } else if (line == "report") {
      RECT client{};
      ::GetClientRect(parent_, &client);
      // Bounds are printed as left, top, width and height. A client area starts at 0,0, so its
      // right and bottom are its size. A controller filling an 800 by 600 window reports "bounds 0
      // 0 800 600 client 800 600 visible 1".
      Log("report bounds " + std::to_string(bounds_.left) + " " + std::to_string(bounds_.top) +
          " " + std::to_string(bounds_.right - bounds_.left) + " " +
          std::to_string(bounds_.bottom - bounds_.top) + " client " + std::to_string(client.right) +
          " " + std::to_string(client.bottom) + " visible " + (visible_ ? "1" : "0"));
    } else if (line == "hold") {
      Log("hold");
      holding_ = true;
      return;
    } else if (!webView_->Step(line)) {
      return;
    }
    Schedule();
  }

 private:
  HWND parent_;
  HWND pacer_ = nullptr;
  RECT bounds_{};
  BOOL visible_ = TRUE;
  bool closed_ = false;
  // Starts true, so nothing is played until the first Navigate has gone through.
  bool holding_ = true;
  ComPtr<WebView> webView_;
  Handlers<wv::ICoreWebView2AcceleratorKeyPressedEventHandler> keys_;
};

HRESULT STDMETHODCALLTYPE WebView::Navigate(LPCWSTR uri) {
  const std::wstring target = uri ? uri : L"";
  Log("navigate " + Utf8(target.c_str()));
  const auto args = ComPtr<NavigationArgs>::Adopt(new NavigationArgs(target));
  // Raised before anything changes, so a cancelled navigation leaves page_ as it was, requests no
  // document and starts no script. Navigate still returns S_OK in that case.
  navigationStarting_.Raise(static_cast<wv::ICoreWebView2*>(this), args.Get());
  if (args->Cancelled()) {
    Log("navigation cancelled");
    return S_OK;
  }
  page_ = target;
  // The document goes through the same event as any other resource. PageLoaded follows whatever
  // the response was, even none or a deferred one, so a script can go on after either.
  RequestResource(L"GET", target, wv::COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
  controller_.PageLoaded();
  return S_OK;
}

bool WebView::Step(const std::string& line) {
  // The verb ends at the first space and the rest is kept whole, so JSON with spaces in it
  // survives. A line without a space is all verb, with an empty rest.
  const auto space = line.find(' ');
  const std::string verb = line.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  if (verb == "request") {
    const auto gap = rest.find(' ');
    RequestResource(Wide(rest.substr(0, gap)), Wide(rest.substr(gap + 1)),
                    wv::COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER);
  } else if (verb == "ask") {
    // The movie's replies block asks: "ask AFTER FIRST".
    const auto gap = rest.find(' ');
    // "ask 1 0" appends "1", "&first=" and "0" to an address that ends in "&after=", giving
    // "...&after=1&first=0".
    RequestResource(L"GET",
                    Wide(VarsUrl() + rest.substr(0, gap) + "&first=" + rest.substr(gap + 1)),
                    wv::COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER);
  } else if (verb == "message") {
    // Recorded before the event is raised, so that whatever the program does in answer comes after
    // it in the log.
    Log("message " + rest);
    const auto args = ComPtr<MessageArgs>::Adopt(new MessageArgs(page_, Wide(rest)));
    messageReceived_.Raise(static_cast<wv::ICoreWebView2*>(this), args.Get());
  } else if (verb == "navigate") {
    // Tests the handler's decision alone: even when it is not cancelled, the page stays the same
    // and nothing is requested.
    const auto args = ComPtr<NavigationArgs>::Adopt(new NavigationArgs(Wide(rest)));
    navigationStarting_.Raise(static_cast<wv::ICoreWebView2*>(this), args.Get());
    Log("navigation " + rest + " cancelled " + (args->Cancelled() ? "1" : "0"));
  } else if (verb == "newwindow") {
    const auto args = ComPtr<NewWindowArgs>::Adopt(new NewWindowArgs(Wide(rest)));
    newWindow_.Raise(static_cast<wv::ICoreWebView2*>(this), args.Get());
    Log("newwindow " + rest + " handled " + (args->Handled() ? "1" : "0"));
  } else if (verb == "fail") {
    Log("failed " + (rest.empty() ? std::string("render") : rest));
    const auto args = ComPtr<FailedArgs>::Adopt(new FailedArgs(
        rest == "browser" ? wv::COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED
                          : wv::COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED));
    // The page is gone: what comes next waits for a new one.
    processFailed_.Raise(static_cast<wv::ICoreWebView2*>(this), args.Get());
    // Playing resumes if the program navigates again, in this controller or a new one; without
    // that the remaining lines are not played.
    return false;
  } else {
    // A misspelt line shows up in the log and the script goes on with the next one.
    Log("unknown script line " + line);
  }
  return true;
}

class Environment final : public ICoreWebView2EnvironmentStubs {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent,
      wv::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (!handler) return E_INVALIDARG;
    Log("controller " + ClassOf(parent));
    // The handler is captured with a reference of its own, since the caller may drop its reference
    // once this returns. The new controller's first reference ends with the callback, so the
    // program must take one inside Invoke to keep it.
    Later([parent,
           done = ComPtr<wv::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::Share(
               handler)] {
      const auto controller = ComPtr<Controller>::Adopt(new Controller(parent));
      done->Invoke(S_OK, controller.Get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            wv::ICoreWebView2WebResourceResponse** out) override {
    *out = new Response(content, status, reason ? reason : L"", headers ? headers : L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* out) override {
    return Give(L"120.0.2210.91", out);
  }
};

// Window procedure of both the Later window and the controllers' windows; the message tells which
// kind of work has come.
LRESULT CALLBACK PacerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kLater) {
    // Takes over the function posted by Later before running it, so it is deleted however the call
    // ends.
    const std::unique_ptr<std::function<void()>> work(
        reinterpret_cast<std::function<void()>*>(lparam));
    (*work)();
    return 0;
  }
  if (message == kStep) {
    // The stored pointer is null until the controller's constructor has set it, and stays null in
    // the Later window.
    if (auto* controller =
            reinterpret_cast<Controller*>(::GetWindowLongPtrW(window, GWLP_USERDATA)))
      controller->Step();
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Both must be in place before the entry point can be called, as the first call to Later
    // creates a window of this class.
    module = instance;
    WNDCLASSW wc{};
    wc.lpfnWndProc = PacerProc;
    wc.hInstance = instance;
    wc.lpszClassName = kWindowClass;
    ::RegisterClassW(&wc);
  }
  return TRUE;
}

HRESULT WINAPI DllCanUnloadNow() {
  return liveObjects == 0 ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool checkRunningInstance, int runtimeType, LPCWSTR userDataFolder, IUnknown* options,
    wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // Recorded before the handler is checked, so that a call refused for a null handler leaves its
  // line too.
  Log(std::string("environment check ") + (checkRunningInstance ? "1" : "0") + " type " +
      std::to_string(runtimeType) + " options " + (options ? "1" : "0") + " profile " +
      Utf8(userDataFolder));
  if (!handler) return E_INVALIDARG;
  // Zeroed, so that an unset variable reads as an empty string and means success. It is read at
  // the time of the call and the result captured, so changing the variable before the callback
  // runs makes no difference.
  char mode[64] = {};
  ::GetEnvironmentVariableA("VELMORA_STANDIN_WEBVIEW2", mode, sizeof mode);
  const bool fail = std::string(mode) == "fail-environment";
  Later([fail, done = ComPtr<wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::Share(
                   handler)] {
    if (fail) {
      // The failure comes through the handler, with a null environment, while the entry point
      // itself returns S_OK. The program therefore has to deal with it in its callback and not at
      // the call.
      done->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
      return;
    }
    const auto environment = ComPtr<Environment>::Adopt(new Environment);
    done->Invoke(S_OK, environment.Get());
  });
  return S_OK;
}

}  // extern "C"
