// A stand-in for the Flash player control, for tests: an in-process COM server that a host
// embeds as it would the real control. It records what the host does to it, one line each, in
// "standin.log" in the current directory, and plays the movie it is given as a script:
//   fscommand NAME [ARGS]   raises FSCommand(NAME, ARGS) through the event connection point
//   report                  records the host window's placement (its style without the
//                           visible and clip-siblings bits) and the control's own
//   hold                    stops; the rest of the script runs when the host shows it again
#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/com_ptr.h"
#include "platform/win32/com_variant.h"
#include "tests/win32/standin/standin_ids.h"

namespace {

using velmora::win32::ComPtr;
using velmora::win32::ComVariant;

// A COM server's module state: its own handle and the count of live objects.
HMODULE module = nullptr;
// Counts Control objects only; DllCanUnloadNow lets the DLL go when it is back at zero.
LONG liveObjects = 0;

// The host has to address the properties by these numbers, because GetIDsOfNames refuses every
// name. kFsCommand goes the other way: it is the id of the event raised on the host's sink.
constexpr DISPID kMovie = 102;
constexpr DISPID kMenu = 135;
constexpr DISPID kFsCommand = 150;
constexpr DISPID kFlashVars = 170;
// Private to this window class; one posted kStep runs one line of the script.
constexpr UINT kStep = WM_APP + 1;
constexpr wchar_t kWindowClass[] = L"VelmoraStandInPlayer";

// With length -1 the count includes the terminator, which is then dropped: L"ab" converts to 3
// bytes and ends as 2. A null pointer, which a BSTR may be, gives an empty string.
std::string Utf8(const wchar_t* text, int length = -1) {
  if (!text) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
  if (length < 0 && !out.empty()) out.pop_back();
  return out;
}

std::wstring Wide(const std::string& utf8) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

// Opens and closes the file for each line, so a line can be read by another process as soon as
// this returns, and earlier lines survive if the host is killed.
void Log(const std::string& line) {
  std::ofstream out("standin.log", std::ios::app | std::ios::binary);
  out << line << '\n';
}

// Left, top, width, height: the corners (10,20) and (110,70) give "10 20 100 50".
std::string Rect(const RECT& r) {
  std::ostringstream s;
  s << r.left << ' ' << r.top << ' ' << (r.right - r.left) << ' ' << (r.bottom - r.top);
  return s.str();
}

class Control;

// Lives inside its Control as a member and has no count of its own: AddRef and Release go to the
// owner, so a host holding only this interface keeps the whole control alive. It holds one sink at
// most.
class ConnectionPoint : public IConnectionPoint {
 public:
  explicit ConnectionPoint(Control& owner) : owner_(owner) {}
  IDispatch* Sink() const { return sink_.Get(); }

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
      *out = static_cast<IConnectionPoint*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetConnectionInterface(IID* iid) override {
    *iid = velmora::standin::kEventsId;
    return S_OK;
  }
  STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** out) override;
  STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
  STDMETHODIMP Unadvise(DWORD cookie) override {
    // 1 is the only cookie Advise hands out, and it is valid only while a sink is connected.
    if (cookie != 1 || !sink_) return CONNECT_E_NOCONNECTION;
    sink_.Reset();
    Log("unadvise");
    return S_OK;
  }
  STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

 private:
  Control& owner_;
  ComPtr<IDispatch> sink_;
};

// The control as one object behind seven interfaces. A host gives it a site, activates it with a
// verb, puts the Movie property and connects a sink; once window, movie and sink are all there,
// MaybeStart loads the script and posted kStep messages run it line by line. Fields carry no
// locks, so calls belong on the thread that owns the window.
class Control : public IOleObject,
                public IOleInPlaceObject,
                public IOleInPlaceActiveObject,
                public IDispatch,
                public IConnectionPointContainer,
                public IProvideClassInfo2,
                public IPersistStreamInit {
 public:
  Control() : point_(*this) { ::InterlockedIncrement(&liveObjects); }
  virtual ~Control() {
    // Destroying the window also drops kStep messages still queued for it, whose handler would
    // reach this object through the window's user data.
    if (window_) ::DestroyWindow(window_);
    site_.Reset();
    ::InterlockedDecrement(&liveObjects);
  }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    // Each base has its own IUnknown, so the casts matter: they select the right vtable. IUnknown
    // is always answered through IOleObject, because COM compares that pointer to tell whether two
    // interfaces belong to one object.
    if (iid == IID_IUnknown || iid == IID_IOleObject)
      *out = static_cast<IOleObject*>(this);
    else if (iid == IID_IOleInPlaceObject || iid == IID_IOleWindow)
      *out = static_cast<IOleInPlaceObject*>(this);
    else if (iid == IID_IOleInPlaceActiveObject)
      *out = static_cast<IOleInPlaceActiveObject*>(this);
    else if (iid == IID_IDispatch)
      *out = static_cast<IDispatch*>(this);
    else if (iid == IID_IConnectionPointContainer)
      *out = static_cast<IConnectionPointContainer*>(this);
    else if (iid == IID_IProvideClassInfo || iid == IID_IProvideClassInfo2)
      *out = static_cast<IProvideClassInfo2*>(this);
    else if (iid == IID_IPersistStreamInit || iid == IID_IPersist)
      *out = static_cast<IPersistStreamInit*>(this);
    else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ::InterlockedIncrement(&refs_); }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because refs_ no longer exists after the delete.
    const LONG left = ::InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return left;
  }

  // IOleObject
  STDMETHODIMP SetClientSite(IOleClientSite* site) override {
    site_ = ComPtr<IOleClientSite>::Share(site);
    Log(site ? "site" : "site none");
    return S_OK;
  }
  STDMETHODIMP GetClientSite(IOleClientSite** out) override {
    *out = ComPtr<IOleClientSite>(site_).Take();
    return S_OK;
  }
  STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  STDMETHODIMP Close(DWORD) override {
    // Comes first, so an active control logs "deactivate" before "close".
    InPlaceDeactivate();
    Log("close");
    return S_OK;
  }
  STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
  // The verb is logged before it is checked, so refused and failing verbs are recorded too. The
  // four showing verbs share one path: create the window if needed, show it, and start the script
  // if it can start.
  STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) override {
    std::ostringstream line;
    line << "verb " << verb;
    Log(line.str());
    // Hiding keeps the window, the in-place site and the script position; only InPlaceDeactivate
    // gives up the window.
    if (verb == OLEIVERB_HIDE) {
      if (window_) ::ShowWindow(window_, SW_HIDE);
      return S_OK;
    }
    if (verb != OLEIVERB_SHOW && verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_PRIMARY &&
        verb != OLEIVERB_UIACTIVATE)
      return OLEOBJ_S_INVALIDVERB;
    const HRESULT hr = ActivateInPlace();
    if (FAILED(hr)) return hr;
    ::ShowWindow(window_, SW_SHOW);
    // Only OLEIVERB_SHOW ends a hold; the other showing verbs leave the script stopped. Clearing
    // held_ first means a second show posts no extra step, which would run two chains of steps at
    // once.
    if (verb == OLEIVERB_SHOW && held_) {
      held_ = false;
      ::PostMessageW(window_, kStep, 0, 0);
    }
    // Starts the script here when the host set the movie and connected its sink before activating.
    MaybeStart();
    return S_OK;
  }
  STDMETHODIMP EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
  STDMETHODIMP Update() override { return S_OK; }
  STDMETHODIMP IsUpToDate() override { return S_OK; }
  STDMETHODIMP GetUserClassID(CLSID* id) override {
    *id = velmora::standin::kClassId;
    return S_OK;
  }
  STDMETHODIMP GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
  STDMETHODIMP SetExtent(DWORD, SIZEL*) override { return S_OK; }
  STDMETHODIMP GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  STDMETHODIMP Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP Unadvise(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
  STDMETHODIMP GetMiscStatus(DWORD, DWORD* status) override {
    *status = OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INSIDEOUT |
              OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;
    return S_OK;
  }
  STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

  // IOleWindow, IOleInPlaceObject
  STDMETHODIMP GetWindow(HWND* out) override {
    *out = window_;
    // Before activation and after deactivation the host gets a null handle together with E_FAIL.
    return window_ ? S_OK : E_FAIL;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP InPlaceDeactivate() override {
    // Makes repeated calls harmless: Close after InPlaceDeactivate adds no second "deactivate"
    // line.
    if (!window_) return S_OK;
    ::DestroyWindow(window_);
    // Cleared before the site is told, so a host that calls back from OnInPlaceDeactivate finds
    // the control already without a window.
    window_ = nullptr;
    if (inPlaceSite_) {
      inPlaceSite_->OnInPlaceDeactivate();
      inPlaceSite_.Reset();
    }
    Log("deactivate");
    return S_OK;
  }
  STDMETHODIMP UIDeactivate() override { return S_OK; }
  STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT) override {
    // Recorded even when there is no window to move. A later activation takes its position from
    // the site's GetWindowContext, not from here.
    Log("rects " + Rect(*position));
    if (window_)
      ::MoveWindow(window_, position->left, position->top, position->right - position->left,
                   position->bottom - position->top, TRUE);
    return S_OK;
  }
  STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }

  // IOleInPlaceActiveObject: takes Tab as its own, as a player moving focus in a movie would.
  STDMETHODIMP TranslateAccelerator(LPMSG message) override {
    // S_OK tells the host the key is used up, S_FALSE that it should go on as usual. Tab (9)
    // therefore logs "accelerator 9" and stops there, while the A key logs "accelerator 65" and,
    // if the host dispatches it to this window, "keydown 65" as well.
    if (message->message != WM_KEYDOWN) return S_FALSE;
    Log("accelerator " + std::to_string(message->wParam));
    return message->wParam == VK_TAB ? S_OK : S_FALSE;
  }
  STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }

  // IDispatch: the three properties by their dispatch ids.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO*, UINT*) override {
    if (flags & DISPATCH_PROPERTYPUT) {
      if (!params || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
      ComVariant value;
      // The argument is converted into a separate variant, so the host's own stays as it was. Menu
      // is wanted as a boolean and everything else as a string, which lets a host pass any type
      // that converts.
      const VARTYPE wanted = id == kMenu ? VT_BOOL : VT_BSTR;
      if (FAILED(::VariantChangeType(value.Get(), &params->rgvarg[0], 0, wanted)))
        return DISP_E_TYPEMISMATCH;
      std::string text;
      if (id == kMovie || id == kFlashVars) {
        (id == kMovie ? movie_ : flashVars_) = value->bstrVal ? value->bstrVal : L"";
        text = Utf8(value->bstrVal);
      } else if (id == kMenu) {
        text = value->boolVal ? "true" : "false";
      } else {
        return DISP_E_MEMBERNOTFOUND;
      }
      const char* name = id == kMovie ? "Movie" : id == kMenu ? "Menu" : "FlashVars";
      Log(std::string("put ") + name + " " + text);
      // After the "put Movie" line, so that line comes before "play" in the log.
      if (id == kMovie) MaybeStart();
      return S_OK;
    }
    // Movie and FlashVars can be read back; Menu can only be put. The string is allocated for the
    // caller, who frees it with the variant.
    if ((flags & DISPATCH_PROPERTYGET) && result && (id == kMovie || id == kFlashVars)) {
      result->vt = VT_BSTR;
      result->bstrVal = ::SysAllocString((id == kMovie ? movie_ : flashVars_).c_str());
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

  // IConnectionPointContainer
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
    if (iid != velmora::standin::kEventsId) {
      *out = nullptr;
      return CONNECT_E_NOCONNECTION;
    }
    *out = &point_;
    // This raises the count of the Control itself, which the caller's Release on the point later
    // lowers.
    point_.AddRef();
    return S_OK;
  }

  // IProvideClassInfo2
  STDMETHODIMP GetClassInfo(ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetGUID(DWORD kind, GUID* out) override {
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *out = velmora::standin::kEventsId;
    return S_OK;
  }

  // IPersistStreamInit: nothing to keep; records that the host started it afresh.
  STDMETHODIMP GetClassID(CLSID* id) override {
    *id = velmora::standin::kClassId;
    return S_OK;
  }
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  STDMETHODIMP Load(LPSTREAM) override { return S_OK; }
  STDMETHODIMP Save(LPSTREAM, BOOL) override { return S_OK; }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override {
    size->QuadPart = 0;
    return S_OK;
  }
  STDMETHODIMP InitNew() override {
    Log("initnew");
    return S_OK;
  }

  // Called after activation, after a Movie put and after Advise, so the host may do these in any
  // order and the last one starts the script. started_ makes it happen once: a later Movie put
  // changes the property but loads no new script.
  void MaybeStart() {
    if (started_ || !window_ || movie_.empty() || !point_.Sink()) return;
    started_ = true;
    std::ifstream in(std::filesystem::path(movie_), std::ios::binary);
    // Carriage returns and blank lines are dropped, so "report\r\n\r\nhold\r\n" gives two entries.
    // A file that cannot be opened gives none and logs "play 0".
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) script_.push_back(line);
    }
    // The first step is posted, not called, so the host's current call returns before any event
    // reaches it.
    Log("play " + std::to_string(script_.size()));
    ::PostMessageW(window_, kStep, 0, 0);
  }

  // Runs one line of the script; a posted message brings the next, as a player's frames would.
  void Step() {
    if (next_ >= script_.size()) return;
    // next_ moves past the line before it runs, so a script resumed after "hold" goes on with the
    // line that follows it.
    const std::string line = script_[next_++];
    if (line == "hold") {
      // Returning without posting kStep is what stops the script; DoVerb posts the next one.
      Log("hold");
      held_ = true;
      return;
    }
    // For an event line the first 10 characters, "fscommand ", are cut off: "fscommand open a b"
    // passes "open a b" to Send.
    if (line == "report")
      Report();
    else if (line.rfind("fscommand ", 0) == 0)
      Send(line.substr(10));
    else
      Log("unknown " + line);
    // The host may have deactivated the control while handling the event; the window is then gone
    // and the script ends here.
    if (window_) ::PostMessageW(window_, kStep, 0, 0);
  }

 private:
  friend class ConnectionPoint;

  // Does nothing when a window exists, so every showing verb can call it. Otherwise it follows the
  // in-place protocol: ask the site for permission, announce the activation, then fetch parent and
  // position and create the window.
  HRESULT ActivateInPlace() {
    if (window_) return S_OK;
    if (!site_) return E_UNEXPECTED;
    if (FAILED(site_->QueryInterface(IID_IOleInPlaceSite, inPlaceSite_.OutVoid())))
      return E_NOINTERFACE;
    // Compared with S_OK exactly, because a site refuses with S_FALSE, which SUCCEEDED would
    // accept.
    if (inPlaceSite_->CanInPlaceActivate() != S_OK) {
      inPlaceSite_.Reset();
      return E_FAIL;
    }
    inPlaceSite_->OnInPlaceActivate();
    HWND parent = nullptr;
    inPlaceSite_->GetWindow(&parent);
    ComPtr<IOleInPlaceFrame> frame;
    ComPtr<IOleInPlaceUIWindow> document;
    RECT position{}, clip{};
    OLEINPLACEFRAMEINFO info{};
    info.cb = sizeof info;
    inPlaceSite_->GetWindowContext(frame.Out(), document.Out(), &position, &clip, &info);
    // Created without WS_VISIBLE; DoVerb shows it afterwards. The rectangle is in the parent's
    // client coordinates, as for any child window.
    window_ = ::CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_CLIPSIBLINGS, position.left,
                                position.top, position.right - position.left,
                                position.bottom - position.top, parent, nullptr, module, nullptr);
    if (!window_) return HRESULT_FROM_WIN32(::GetLastError());
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Ends in "frame" when the window the site gave as parent is also the host's frame window.
    Log("activate " + Rect(position) + (info.hwndFrame == parent ? " frame" : " noframe"));
    return S_OK;
  }

  void Report() {
    // The top-level window above the control, which need not be its direct parent. The control's
    // rectangle is read in screen coordinates and then mapped, as two points, into this window's
    // client area.
    const HWND root = ::GetAncestor(window_, GA_ROOT);
    RECT outer{}, client{}, mine{};
    ::GetWindowRect(root, &outer);
    ::GetClientRect(root, &client);
    ::GetWindowRect(window_, &mine);
    ::MapWindowPoints(HWND_DESKTOP, root, reinterpret_cast<POINT*>(&mine), 2);
    wchar_t caption[64] = {};
    ::GetWindowTextW(root, caption, 64);
    std::ostringstream line;
    // A client rectangle starts at 0,0, so its right and bottom are the width and height. The
    // style is written in hexadecimal, the rest in decimal.
    line << "report window " << Rect(outer) << " client " << client.right << ' ' << client.bottom
         << " style " << std::hex << std::uppercase
         << (::GetWindowLongW(root, GWL_STYLE) & ~(WS_VISIBLE | WS_CLIPSIBLINGS)) << std::dec
         << " shown " << (::IsWindowVisible(root) ? 1 : 0) << " control " << Rect(mine)
         << " visible " << (::IsWindowVisible(window_) ? 1 : 0) << " caption " << Utf8(caption);
    Log(line.str());
  }

  void Send(const std::string& rest) {
    // Splits at the first space only: "exec a b" gives the name "exec" and the arguments "a b".
    // Without a space, substr with npos takes everything as the name and the arguments are empty.
    const auto space = rest.find(' ');
    const std::string name = rest.substr(0, space);
    const std::string args = space == std::string::npos ? "" : rest.substr(space + 1);
    Log("fscommand " + name + (args.empty() ? "" : " " + args));
    // Held separately because the host may call Unadvise from inside the event, which resets the
    // point's own pointer. With no sink the command is logged but not raised.
    const auto sink = ComPtr<IDispatch>::Share(point_.Sink());
    if (!sink) return;
    // The host may let go of the control while it handles the event.
    const auto self = ComPtr<Control>::Share(this);
    VARIANT argv[2];
    argv[0].vt = VT_BSTR;  // arguments come last to first
    argv[0].bstrVal = ::SysAllocString(Wide(args).c_str());
    argv[1].vt = VT_BSTR;
    argv[1].bstrVal = ::SysAllocString(Wide(name).c_str());
    DISPPARAMS params{argv, nullptr, 2, 0};
    // The call is synchronous, so the host's handler has finished when it returns. Both strings
    // still belong to this side and are freed below, whatever the result.
    const HRESULT hr =
        sink->Invoke(kFsCommand, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    ::VariantClear(&argv[0]);
    ::VariantClear(&argv[1]);
    if (FAILED(hr)) Log("event refused");
  }

  // Starts at one, the creator's reference, which CreateInstance adopts.
  LONG refs_ = 1;
  ComPtr<IOleClientSite> site_;
  ComPtr<IOleInPlaceSite> inPlaceSite_;
  HWND window_ = nullptr;
  ConnectionPoint point_;
  std::wstring movie_;
  std::wstring flashVars_;
  bool started_ = false;
  bool held_ = false;
  std::vector<std::string> script_;
  std::size_t next_ = 0;
};

// Defined down here because it needs Control to be a complete type.
STDMETHODIMP_(ULONG) ConnectionPoint::AddRef() {
  return owner_.AddRef();
}
STDMETHODIMP_(ULONG) ConnectionPoint::Release() {
  return owner_.Release();
}
STDMETHODIMP ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  *out = &owner_;
  owner_.AddRef();
  return S_OK;
}
STDMETHODIMP ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  // One sink at a time; the host has to Unadvise before it connects another.
  if (sink_) return CONNECT_E_ADVISELIMIT;
  ComPtr<IDispatch> dispatch;
  // The sink is asked for the event interface by its own id, and the answer is used as IDispatch,
  // which a dispatch interface is.
  if (FAILED(sink->QueryInterface(velmora::standin::kEventsId, dispatch.OutVoid())))
    return CONNECT_E_CANNOTCONNECT;
  sink_ = std::move(dispatch);
  *cookie = 1;
  Log("advise");
  // Connecting may be the last thing the script waited for. Its first step is only posted, so the
  // host has its cookie before the first event.
  owner_.MaybeStart();
  return S_OK;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null for messages sent during CreateWindowExW, since the pointer is stored only after that
  // returns.
  auto* control = reinterpret_cast<Control*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == kStep && control) {
    // The step may raise an event in which the host releases its last reference; this one keeps
    // the object alive until Step has returned.
    const auto keep = ComPtr<Control>::Share(control);
    control->Step();
    return 0;
  }
  // Logged in passing; the key still goes on to DefWindowProcW.
  if (message == WM_KEYDOWN) Log("keydown " + std::to_string(wparam));
  if (message == WM_ERASEBKGND) {
    RECT r;
    ::GetClientRect(window, &r);
    ::FillRect(reinterpret_cast<HDC>(wparam), &r,
               static_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH)));
    // Nonzero tells Windows that the background is done.
    return 1;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// One static object serves every request, so its counts are constants: Release never reports zero
// and nothing is ever deleted.
class Factory : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = module;
    wc.lpszClassName = kWindowClass;
    wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    ::RegisterClassW(&wc);  // fails harmlessly once registered
    Log("create");
    // Adopt takes over the reference the object starts with, and QueryInterface adds the caller's.
    // When this pointer goes out of scope the caller's is the only one left, or, if the interface
    // was refused, the object is deleted.
    const auto control = ComPtr<Control>::Adopt(new Control);
    return control->QueryInterface(iid, out);
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

Factory factory;

const wchar_t kServerKey[] =
    L"Software\\Classes\\CLSID\\" VELMORA_STANDIN_CLSID_W L"\\InprocServer32";

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // The DLL's own handle, not the host program's: the window class and the registered path both
  // depend on it.
  if (reason == DLL_PROCESS_ATTACH) module = instance;
  return TRUE;
}

HRESULT WINAPI DllGetClassObject(REFCLSID id, REFIID iid, void** out) {
  if (id != velmora::standin::kClassId) {
    *out = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  return factory.QueryInterface(iid, out);
}

HRESULT WINAPI DllCanUnloadNow() {
  return liveObjects == 0 ? S_OK : S_FALSE;
}

// Into HKLM: Wine 8 does not read classes from HKCU.
HRESULT WINAPI DllRegisterServer() {
  wchar_t path[MAX_PATH];
  ::GetModuleFileNameW(module, path, MAX_PATH);
  HKEY key;
  // Creates missing parent keys as well. It needs the right to write to HKLM; without it
  // registration fails with SELFREG_E_CLASS.
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kServerKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
    return SELFREG_E_CLASS;
  // Has COM create the control in a single-threaded apartment, which suits its window and unlocked
  // fields. Both strings are stored with their terminator, as REG_SZ expects: here 10 characters,
  // 20 bytes.
  const wchar_t model[] = L"Apartment";
  ::RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                   DWORD((wcslen(path) + 1) * sizeof(wchar_t)));
  ::RegSetValueExW(key, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(model),
                   sizeof model);
  ::RegCloseKey(key);
  return S_OK;
}

// Removes the whole class key with everything below it. The result is ignored, so unregistering
// twice also returns S_OK.
HRESULT WINAPI DllUnregisterServer() {
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\CLSID\\" VELMORA_STANDIN_CLSID_W);
  return S_OK;
}

}  // extern "C"
