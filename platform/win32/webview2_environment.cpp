#include "platform/win32/webview2_environment.h"

#include <cstdio>
#include <memory>
#include <string>

#include "platform/errors.h"

namespace velmora::win32 {

namespace {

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
        return done();
      }
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
      if (done()) return true;
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  return true;
}

WebView2Environment::WebView2Environment(const WebView2Runtime& runtime) : library_(runtime) {
  // Shared with the handler: the runtime may answer after this has given up waiting.
  struct Answer {
    bool given = false;
    HRESULT result = E_PENDING;
    ComPtr<ICoreWebView2Environment> environment;
  };
  const auto answer = std::make_shared<Answer>();
  const auto handler =
      WebView2Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                      ICoreWebView2Environment*>::Make([answer](HRESULT error,
                                                                ICoreWebView2Environment* made) {
        answer->given = true;
        answer->result = error;
        answer->environment = ComPtr<ICoreWebView2Environment>::Share(made);
      });
  const HRESULT started = library_.CreateEnvironment(WebView2ProfileFolder(), handler.Get());
  if (FAILED(started))
    throw Error("The WebView2 runtime did not start (error " + Hex(started) + ")");
  if (!DispatchUntil([&] { return answer->given; }, kWebView2StartLimitMs))
    throw Error("The WebView2 runtime did not start within " +
                std::to_string(kWebView2StartLimitMs / 1000) + " s");
  if (FAILED(answer->result) || !answer->environment)
    throw Error("The WebView2 runtime did not start (error " +
                Hex(FAILED(answer->result) ? answer->result : E_POINTER) + ")");
  environment_ = std::move(answer->environment);
}

}  // namespace velmora::win32
