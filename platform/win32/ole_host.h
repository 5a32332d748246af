#pragma once
// An OLE container of our own for one ActiveX control: the client site, the in-place site and
// the in-place frame, and a sink on the control's default event interface. No ATL.
#include <ocidl.h>
#include <ole2.h>
#include <oleidl.h>
#include <windows.h>

#include <functional>
#include <string>

#include "platform/errors.h"
#include "platform/win32/com_ptr.h"

namespace velmora::win32 {

// A failed COM call; the message is the system's text for the result code.
class OleError : public Error {
 public:
  explicit OleError(HRESULT result);
  HRESULT Result() const { return result_; }

 private:
  HRESULT result_;
};

class OleHost {
 public:
  // Raised for each event the control fires: its dispatch id and its arguments, first to last.
  using EventHandler = std::function<void(DISPID id, DISPPARAMS& params)>;

  // Creates the control (in-process) and gives it our client site; connects to its events when
  // it has any. Raises OleError when the control cannot be created.
  OleHost(const CLSID& classId, EventHandler onEvent);
  OleHost(const OleHost&) = delete;
  OleHost& operator=(const OleHost&) = delete;
  ~OleHost();

  // The window the control lives in, and its place there (client coordinates).
  void SetParent(HWND parent);
  HWND Parent() const { return parent_; }
  void SetBounds(const RECT& bounds);
  const RECT& Bounds() const { return bounds_; }
  // Shows or hides the control's own window.
  void SetVisible(bool visible);

  // IOleObject::DoVerb with our site, the parent and the bounds. Returns the control's result.
  HRESULT DoVerb(LONG verb);

  // A property put through IDispatch by dispatch id. Raises OleError.
  void Put(DISPID id, const VARIANT& value);

  bool InPlaceActive() const;

  // Offers a keyboard message for the control's window to the control's accelerators; true when
  // the control took it.
  bool TranslateAccelerator(MSG& message);

 private:
  class Site;
  class Sink;
  void ConnectEvents(const IID& events, EventHandler onEvent);
  void Teardown();

  // The control's in-place object, or none when it has none.
  ComPtr<IOleInPlaceObject> InPlaceObject() const;

  ComPtr<Site> site_;
  ComPtr<Sink> sink_;
  ComPtr<IOleObject> object_;
  ComPtr<IDispatch> dispatch_;
  ComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
  HWND parent_ = nullptr;
  RECT bounds_{};
};

}  // namespace velmora::win32
