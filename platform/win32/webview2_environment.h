#pragma once
// A started WebView2 runtime: its library and one environment, which every player's controller
// is made from; and the wait, in the message loop, for the runtime's answers.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/win32/com_ptr.h"
#include "platform/win32/webview2_api.h"
#include "platform/win32/webview2_runtime.h"

namespace velmora::win32 {

// How long the runtime may take to answer: it starts processes, on an old PC slowly.
inline constexpr DWORD kWebView2StartLimitMs = 60000;

// Dispatches this thread's messages until done says so or limitMs have passed; returns done().
// A quit message is posted again for the loop it was meant for.
bool DispatchUntil(const std::function<bool()>& done, DWORD limitMs);

// A COM object of one interface with one Invoke(A, B), calling fn: the completed and event
// handlers the runtime is given.
template <typename Interface, typename A, typename B>
class WebView2Handler final : public Interface {
 public:
  explicit WebView2Handler(std::function<void(A, B)> fn) : fn_(std::move(fn)) {}

  static ComPtr<Interface> Make(std::function<void(A, B)> fn) {
    return ComPtr<Interface>::Adopt(new WebView2Handler(std::move(fn)));
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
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
    const ULONG left = ::InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(A a, B b) override {
    // Nothing may unwind into the runtime; the player's handlers show their own errors.
    try {
      fn_(a, b);
      return S_OK;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }

 private:
  std::function<void(A, B)> fn_;
  LONG refs_ = 1;
};

// Starts what the runtime makes and answers for later, through a completed handler (Invoke(
// HRESULT, Made*)), and waits for the answer in the message loop. Raises Error, "what (error
// 0x...)" or "what within N s", when nothing is made.
ComPtr<ICoreWebView2Environment> AwaitMade(
    const std::function<HRESULT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*)>&
        start,
    const std::string& what);
ComPtr<ICoreWebView2Controller> AwaitMade(
    const std::function<HRESULT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*)>& start,
    const std::string& what);

class WebView2Environment {
 public:
  // Loads the runtime and waits for its environment, with the profile in the user's own
  // folder. Raises Error, with the reason, when there is none.
  explicit WebView2Environment(const WebView2Runtime& runtime);

  ICoreWebView2Environment& Get() const { return *environment_.Get(); }
  // A new environment in place of one whose browser process is gone. Raises Error as above.
  void Restart();
  const WebView2Runtime& Runtime() const { return library_.Runtime(); }

 private:
  ComPtr<ICoreWebView2Environment> Start();

  WebView2Library library_;
  ComPtr<ICoreWebView2Environment> environment_;  // let go before the library
};

}  // namespace velmora::win32
