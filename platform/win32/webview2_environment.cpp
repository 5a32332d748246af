/*
 * Turns the WebView2 runtime's asynchronous starts into calls that return the finished object or
 * throw. Each AwaitMade overload hands a completed handler to the caller's start function, then
 * pumps this thread's messages until the handler has filled a shared answer. Because other window
 * messages are dispatched meanwhile, unrelated handlers can run before the call returns.
 */
#include "platform/win32/webview2_environment.h"

#include <cstdio>
#include <memory>
#include <string>

#include "platform/errors.h"

namespace velmora::win32 {

namespace {

// The cast matches %lX, as HRESULT is signed: E_POINTER gives "0x80004003", ten characters and a
// terminator.
std::string Hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

}  // namespace

bool DispatchUntil(const std::function<bool()>& done, DWORD limitMs) {
  const ULONGLONG until = ::GetTickCount64() + limitMs;
  MSG message;
  while (!done()) {
    if (::GetTickCount64() >= until) return false;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(message.wParam));
        // Leaves at once, since another peek would take the reposted quit message out again and
        // loop on it.
        return done();
      }
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
      // Checked after each message, so that those queued behind the answer stay for the caller's
      // loop.
      if (done()) return true;
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  return true;
}

template <typename Handler, typename Made>
ComPtr<Made> AwaitAnswer(const std::function<HRESULT(Handler*)>& start, const std::string& what) {
  // Shared with the handler: the runtime may answer after this has given up waiting.
  struct Answer {
    bool given = false;
    HRESULT result = E_PENDING;
    ComPtr<Made> made;
  };
  const auto answer = std::make_shared<Answer>();
  const auto handler =
      WebView2Handler<Handler, HRESULT, Made*>::Make([answer](HRESULT error, Made* made) {
        answer->given = true;
        answer->result = error;
        // COM lends the pointer for this call only, so the answer needs its own reference.
        answer->made = ComPtr<Made>::Share(made);
      });
  const HRESULT started = start(handler.Get());
  if (FAILED(started)) throw Error(what + " (error " + Hex(started) + ")");
  if (!DispatchUntil([&] { return answer->given; }, kWebView2StartLimitMs))
    throw Error(what + " within " + std::to_string(kWebView2StartLimitMs / 1000) + " s");
  // Success without an object counts as failure too, reported as E_POINTER.
  if (FAILED(answer->result) || !answer->made)
    throw Error(what + " (error " + Hex(FAILED(answer->result) ? answer->result : E_POINTER) + ")");
  return answer->made;
}

ComPtr<ICoreWebView2Environment> AwaitMade(
    const std::function<HRESULT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*)>&
        start,
    const std::string& what) {
  return AwaitAnswer<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                     ICoreWebView2Environment>(start, what);
}

ComPtr<ICoreWebView2Controller> AwaitMade(
    const std::function<HRESULT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*)>& start,
    const std::string& what) {
  return AwaitAnswer<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                     ICoreWebView2Controller>(start, what);
}

// Start uses library_, so that member must stay declared before environment_.
WebView2Environment::WebView2Environment(const WebView2Runtime& runtime)
    : library_(runtime), environment_(Start()) {}

void WebView2Environment::Restart() {
  // If Start throws, environment_ stays empty, and Get must not be called until a later Restart
  // succeeds.
  environment_.Reset();
  environment_ = Start();
}

ComPtr<ICoreWebView2Environment> WebView2Environment::Start() {
  return AwaitMade(
      [this](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
        return library_.CreateEnvironment(WebView2ProfileFolder(), handler);
      },
      "The WebView2 runtime did not start");
}

}  // namespace velmora::win32
