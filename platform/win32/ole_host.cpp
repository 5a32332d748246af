/*
 * Hosts one in-process OLE control in a window: creates it, gives it a site, listens to its events
 * and passes it verbs, bounds and property values. Site and Sink are COM objects with their own
 * reference counts, which the control may hold longer than the host lives, so the host detaches
 * both before letting them go. The constructor prepares the control without a window; SetParent
 * then activates it in place. During activation the control asks the site for its window and
 * rectangle, which the site reads from the host's parent_ and bounds_, so these must be stored
 * before the verb runs.
 */
#include "platform/win32/ole_host.h"

#include <ocidl.h>
#include <olectl.h>

#include "platform/text.h"

namespace velmora::win32 {

namespace {

// Gives the system's message for the code without its trailing line break, or the code in
// hexadecimal when Windows has no message for it.
std::string SystemText(HRESULT result) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the function stores the address of a new buffer through this argument,
  // hence the cast; LocalFree must release it. IGNORE_INSERTS is needed because no insert
  // arguments are passed.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::u16string text(reinterpret_cast<const char16_t*>(buffer ? buffer : L""), n);
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' '))
    text.pop_back();
  if (!text.empty()) return WideToAnsi(text);
  char code[32];
  ::wsprintfA(code, "OLE error %08X", static_cast<unsigned>(result));
  return code;
}

// Only failure codes raise; S_FALSE and other success codes pass.
void Check(HRESULT result) {
  if (FAILED(result)) throw OleError(result);
}

}  // namespace

OleError::OleError(HRESULT result) : Error(SystemText(result)), result_(result) {}

// The container's side of the embedding. One object serves as client site, in-place site and
// in-place frame; it may outlive the host while the control still holds it.
class OleHost::Site : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame {
 public:
  explicit Site(OleHost* host) : host_(host) {}
  // From here on the site answers without a host: no window, an empty rectangle, and no activation
  // in place.
  void Detach() { host_ = nullptr; }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    // Three bases each bring an IUnknown, so each interface needs its own cast. IUnknown itself
    // must give the same pointer on every request, since COM compares it to tell objects apart.
    if (iid == IID_IUnknown || iid == IID_IOleClientSite)
      *out = static_cast<IOleClientSite*>(this);
    else if (iid == IID_IOleInPlaceSite || iid == IID_IOleWindow)
      *out = static_cast<IOleInPlaceSite*>(this);
    else if (iid == IID_IOleInPlaceFrame || iid == IID_IOleInPlaceUIWindow)
      *out = static_cast<IOleInPlaceFrame*>(this);
    else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    // Kept in a local, because refs_ is gone after the delete.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // IOleClientSite
  STDMETHODIMP SaveObject() override { return S_OK; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetContainer(IOleContainer** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow (shared by the in-place site and the frame)
  STDMETHODIMP GetWindow(HWND* out) override {
    *out = host_ ? host_->parent_ : nullptr;
    return *out ? S_OK : E_FAIL;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override { return host_ && host_->parent_ ? S_OK : S_FALSE; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
    *frame = this;
    // The frame handed out is a counted reference, which the control releases.
    AddRef();
    *document = nullptr;
    // Position and clip are the same rectangle, so the host cuts nothing off the control.
    const RECT bounds = host_ ? host_->bounds_ : RECT{};
    *position = bounds;
    *clip = bounds;
    if (info) {
      info->fMDIApp = FALSE;
      info->hwndFrame = host_ ? host_->parent_ : nullptr;
      info->haccel = nullptr;
      info->cAccelEntries = 0;
    }
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP DiscardUndoState() override { return S_OK; }
  STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
  STDMETHODIMP OnPosRectChange(LPCRECT position) override {
    // The control asks for another place: the container decides, and keeps its own.
    if (host_) host_->SetBounds(host_->bounds_);
    (void)position;
    return S_OK;
  }

  // IOleInPlaceUIWindow, IOleInPlaceFrame: no tool space, menus or status bar to share.
  STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  STDMETHODIMP RemoveMenus(HMENU) override { return S_OK; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
  // S_FALSE says the key was not used; the frame has no accelerators, as GetWindowContext also
  // tells the control.
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

 private:
  // Private, so that the object ends through Release and not by a delete from outside.
  virtual ~Site() = default;
  // The first reference belongs to the creator, who must take it with ComPtr::Adopt; Share would
  // add one that nobody releases.
  ULONG refs_ = 1;
  OleHost* host_;
};

// The sink on the control's event interface: an IDispatch that answers to that interface's id.
class OleHost::Sink : public IDispatch {
 public:
  Sink(const IID& events, EventHandler onEvent) : events_(events), onEvent_(std::move(onEvent)) {}
  // The control may still hold the sink after this; its events are then accepted and dropped.
  void Detach() { onEvent_ = nullptr; }

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    // The event interface's id is known only at run time, and a connection point may ask for
    // exactly that one.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == events_) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    if (!onEvent_ || !params) return S_OK;
    // The handler may let go of the host; keep this sink alive until the call returns.
    const ComPtr<Sink> keep = ComPtr<Sink>::Share(this);
    // Copied, because Detach clears onEvent_ when the handler lets go of the host, and a callable
    // must not be destroyed while it runs.
    const EventHandler handler = onEvent_;
    handler(id, *params);
    return S_OK;
  }

 private:
  virtual ~Sink() = default;
  ULONG refs_ = 1;
  IID events_;
  EventHandler onEvent_;
};

namespace {

// The control's default source (event) interface, by IProvideClassInfo2 or by its type info.
bool DefaultEvents(IUnknown* control, IID& events) {
  // The quick way: the control names its event interface directly. If it lacks this interface or
  // the call fails, the type information is searched instead.
  ComPtr<IProvideClassInfo2> info2;
  if (SUCCEEDED(control->QueryInterface(IID_IProvideClassInfo2, info2.OutVoid()))) {
    const HRESULT got = info2->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events);
    info2.Reset();
    if (SUCCEEDED(got)) return true;
  }
  ComPtr<IProvideClassInfo> info;
  if (FAILED(control->QueryInterface(IID_IProvideClassInfo, info.OutVoid()))) return false;
  ComPtr<ITypeInfo> classInfo;
  bool found = false;
  if (SUCCEEDED(info->GetClassInfo(classInfo.Out()))) {
    TYPEATTR* attributes = nullptr;
    if (SUCCEEDED(classInfo->GetTypeAttr(&attributes))) {
      for (UINT i = 0; i < attributes->cImplTypes && !found; ++i) {
        INT flags = 0;
        HREFTYPE ref = 0;
        ComPtr<ITypeInfo> implemented;
        // Both flags are needed: default alone marks the interface the control implements, source
        // alone an additional event interface. The order of the calls matters too, as ref must be
        // filled before it is resolved.
        if (FAILED(classInfo->GetImplTypeFlags(i, &flags)) ||
            (flags & (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) !=
                (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE) ||
            FAILED(classInfo->GetRefTypeOfImplType(i, &ref)) ||
            FAILED(classInfo->GetRefTypeInfo(ref, implemented.Out())))
          continue;
        TYPEATTR* sourceAttributes = nullptr;
        if (SUCCEEDED(implemented->GetTypeAttr(&sourceAttributes))) {
          events = sourceAttributes->guid;
          found = true;
          // Attributes belong to the type info that gave them and go back to it; the id has been
          // copied out by now.
          implemented->ReleaseTypeAttr(sourceAttributes);
        }
      }
      classInfo->ReleaseTypeAttr(attributes);
    }
  }
  return found;
}

}  // namespace

OleHost::OleHost(const CLSID& classId, EventHandler onEvent) {
  // Made before the control, which receives it in SetClientSite.
  site_ = ComPtr<Site>::Adopt(new Site(this));
  try {
    Check(::CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                             object_.OutVoid()));
    Check(object_->QueryInterface(IID_IDispatch, dispatch_.OutVoid()));
    Check(object_->SetClientSite(site_.Get()));
    // A control with persistent state starts from its defaults, as a container must ask.
    ComPtr<IPersistStreamInit> persist;
    if (SUCCEEDED(object_->QueryInterface(IID_IPersistStreamInit, persist.OutVoid()))) {
      const HRESULT fresh = persist->InitNew();
      persist.Reset();
      Check(fresh);
    }
    IID events;
    // A control whose event interface cannot be found is still hosted, just without events.
    if (DefaultEvents(object_.Get(), events)) ConnectEvents(events, std::move(onEvent));
  } catch (...) {
    // The destructor does not run when the constructor throws, so the control is closed here.
    // Teardown copes with members that are still empty.
    Teardown();
    throw;
  }
}

void OleHost::ConnectEvents(const IID& events, EventHandler onEvent) {
  ComPtr<IConnectionPointContainer> container;
  if (FAILED(object_->QueryInterface(IID_IConnectionPointContainer, container.OutVoid()))) return;
  sink_ = ComPtr<Sink>::Adopt(new Sink(events, std::move(onEvent)));
  // When Advise fails, point_ is emptied, so that Teardown calls Unadvise only for a connection
  // that was made.
  if (SUCCEEDED(container->FindConnectionPoint(events, point_.Out())) &&
      FAILED(point_->Advise(sink_.Get(), &cookie_)))
    point_.Reset();
}

OleHost::~OleHost() {
  Teardown();
}

void OleHost::Teardown() {
  // Events are cut off first, so that closing the control cannot call the handler. The site is
  // detached last, since the control may ask it for window and bounds while deactivating. All
  // pointers end empty, so a second run does nothing.
  if (point_) point_->Unadvise(cookie_);
  point_.Reset();
  if (sink_) sink_->Detach();
  sink_.Reset();
  if (object_) {
    if (const auto inPlace = InPlaceObject()) inPlace->InPlaceDeactivate();
    object_->Close(OLECLOSE_NOSAVE);
    // The control holds a reference to the site; this asks it to let go.
    object_->SetClientSite(nullptr);
  }
  dispatch_.Reset();
  object_.Reset();
  if (site_) site_->Detach();
  site_.Reset();
}

// Empty when there is no control or it has no such interface, so callers test the result.
ComPtr<IOleInPlaceObject> OleHost::InPlaceObject() const {
  ComPtr<IOleInPlaceObject> inPlace;
  if (object_) object_->QueryInterface(IID_IOleInPlaceObject, inPlace.OutVoid());
  return inPlace;
}

// Having a window is what counts as active here; the interface alone is also there before
// activation.
bool OleHost::InPlaceActive() const {
  const auto inPlace = InPlaceObject();
  HWND window = nullptr;
  return inPlace && SUCCEEDED(inPlace->GetWindow(&window)) && window;
}

bool OleHost::TranslateAccelerator(MSG& message) {
  ComPtr<IOleInPlaceActiveObject> active;
  if (!object_ || FAILED(object_->QueryInterface(IID_IOleInPlaceActiveObject, active.OutVoid())))
    return false;
  HWND window = nullptr;
  // Only messages for the control's window or one inside it are offered. True means the control
  // used the message; S_FALSE counts as not used.
  return SUCCEEDED(active->GetWindow(&window)) && window &&
         (message.hwnd == window || ::IsChild(window, message.hwnd)) &&
         active->TranslateAccelerator(&message) == S_OK;
}

void OleHost::SetParent(HWND parent) {
  if (parent == parent_) return;
  // Done while parent_ is still the old window, because the site reports parent_ to the control.
  if (InPlaceActive()) {
    if (const auto inPlace = InPlaceObject()) inPlace->InPlaceDeactivate();
  }
  parent_ = parent;
  // Embedded in place as soon as it has a window to live in, as the class library does.
  if (parent_) Check(DoVerb(OLEIVERB_INPLACEACTIVATE));
}

void OleHost::SetBounds(const RECT& bounds) {
  // Stored even before there is a control window: DoVerb passes these bounds on at activation.
  bounds_ = bounds;
  if (!object_) return;
  // The extent in HIMETRIC units, for controls that lay out by it.
  const HDC screen = ::GetDC(nullptr);
  // An inch has 2540 HIMETRIC units, so 192 pixels at 96 dpi give 5080. Each axis uses its own
  // resolution.
  SIZEL extent{::MulDiv(bounds.right - bounds.left, 2540, ::GetDeviceCaps(screen, LOGPIXELSX)),
               ::MulDiv(bounds.bottom - bounds.top, 2540, ::GetDeviceCaps(screen, LOGPIXELSY))};
  ::ReleaseDC(nullptr, screen);
  object_->SetExtent(DVASPECT_CONTENT, &extent);
  if (const auto inPlace = InPlaceObject()) {
    HWND window = nullptr;
    // Without a window there is nothing to move yet.
    if (SUCCEEDED(inPlace->GetWindow(&window)) && window)
      inPlace->SetObjectRects(&bounds_, &bounds_);
  }
}

void OleHost::SetVisible(bool visible) {
  if (visible) {
    // Without a parent the request has no effect; SetParent activates the control later.
    if (parent_) Check(DoVerb(OLEIVERB_SHOW));
    return;
  }
  if (const auto inPlace = InPlaceObject()) {
    HWND window = nullptr;
    // Only the window is hidden; the control stays active in place.
    if (SUCCEEDED(inPlace->GetWindow(&window)) && window) ::ShowWindow(window, SW_HIDE);
  }
}

// No window message caused the verb, hence the null. The result is returned unchecked: SetParent
// and SetVisible turn a failure into OleError.
HRESULT OleHost::DoVerb(LONG verb) {
  return object_->DoVerb(verb, nullptr, site_.Get(), 0, parent_, &bounds_);
}

void OleHost::Put(DISPID id, const VARIANT& value) {
  // A shallow copy, because DISPPARAMS takes a non-const pointer. A string in it still belongs to
  // the caller and must not be cleared here.
  VARIANT argument = value;
  // Automation expects the new value of a property as an argument named with this id.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&argument, &named, 1, 1};
  EXCEPINFO exception{};
  const HRESULT result = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT,
                                           &params, nullptr, &exception, nullptr);
  ::SysFreeString(exception.bstrSource);
  ::SysFreeString(exception.bstrDescription);
  ::SysFreeString(exception.bstrHelpFile);
  // Checked last, so that the strings the control may have put in exception are freed before a
  // failure raises.
  Check(result);
}

}  // namespace velmora::win32
