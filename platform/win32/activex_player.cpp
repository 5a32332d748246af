/*
 * Turns the player interface into calls on a hosted ActiveX control: property puts by dispatch id,
 * verbs and rectangles go out through host_, and the control's events come back through OnEvent.
 * The host keeps the bounds, so a setter for one side reads them, changes them and places the
 * control again. SetParent and SetAlign may come in either order, as both end in ParentResized.
 */
#include "platform/win32/activex_player.h"

#include "platform/desktop.h"
#include "platform/dispatch.h"
#include "platform/win32/com_variant.h"
#include "platform/win32/win32_desktop.h"

namespace velmora::win32 {

namespace {

// COM converts whatever type the control passed; a value with no text form gives an empty string.
std::u16string TextOf(VARIANT& value) {
  ComVariant text;
  std::u16string out;
  if (SUCCEEDED(::VariantChangeType(text.Get(), &value, 0, VT_BSTR)) && text->bstrVal)
    out.assign(reinterpret_cast<const char16_t*>(text->bstrVal), ::SysStringLen(text->bstrVal));
  return out;
}

}  // namespace

ActiveXPlayer::ActiveXPlayer(const CLSID& classId, Application& app, Win32Form& owner)
    : app_(app),
      owner_(owner),
      host_(classId, [this](DISPID id, DISPPARAMS& params) { OnEvent(id, params); }) {}

// The form may destroy this object in the call, so no member is touched afterwards.
void ActiveXPlayer::Free() {
  owner_.DestroyPlayer(*this);
}

void ActiveXPlayer::Place(const RECT& bounds) {
  host_.SetBounds(bounds);
}

void ActiveXPlayer::SetLeft(int left) {
  RECT r = host_.Bounds();
  // The right edge goes first, while r.left is still the old one: 10 to 110 moved to 30 becomes 30
  // to 130.
  r.right = left + (r.right - r.left);
  r.left = left;
  Place(r);
}

void ActiveXPlayer::SetTop(int top) {
  RECT r = host_.Bounds();
  r.bottom = top + (r.bottom - r.top);
  r.top = top;
  Place(r);
}

void ActiveXPlayer::SetWidth(int width) {
  RECT r = host_.Bounds();
  r.right = r.left + width;
  Place(r);
}

void ActiveXPlayer::SetHeight(int height) {
  RECT r = host_.Bounds();
  r.bottom = r.top + height;
  Place(r);
}

void ActiveXPlayer::SetParent(Form& parent) {
  // A form of another kind raises std::bad_cast here, before anything has changed.
  auto& form = dynamic_cast<Win32Form&>(parent);
  parent_ = &form;
  host_.SetParent(reinterpret_cast<HWND>(form.Handle()));
  ParentResized();
}

void ActiveXPlayer::SetAlign(Align align) {
  align_ = align;
  ParentResized();
}

void ActiveXPlayer::ParentResized() {
  if (align_ != Align::alClient || !parent_) return;
  RECT client{};
  ::GetClientRect(reinterpret_cast<HWND>(parent_->Handle()), &client);
  Place(client);
}

void ActiveXPlayer::SetVisible(bool visible) {
  host_.SetVisible(visible);
}

void ActiveXPlayer::PutText(DISPID id, const std::u16string& text) {
  ComVariant value(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
  host_.Put(id, *value);
}

void ActiveXPlayer::SetMovie(const std::u16string& movie) {
  PutText(kMovie, movie);
}

void ActiveXPlayer::SetMenu(bool menu) {
  VARIANT value;
  value.vt = VT_BOOL;
  value.boolVal = menu ? VARIANT_TRUE : VARIANT_FALSE;
  host_.Put(kMenu, value);
}

void ActiveXPlayer::SetFlashVars(const std::u16string& flashVars) {
  PutText(kFlashVars, flashVars);
}

void ActiveXPlayer::SetOnFSCommand(FSCommandHandler handler) {
  onFSCommand_ = std::move(handler);
}

void ActiveXPlayer::DoVerb(int verb) {
  host_.DoVerb(verb);
}

void ActiveXPlayer::OnEvent(DISPID id, DISPPARAMS& params) {
  if (id != kFSCommand || !onFSCommand_ || params.cArgs < 2) return;
  // Arguments come last to first: command, then args.
  const std::u16string command = TextOf(params.rgvarg[params.cArgs - 1]);
  const std::u16string args = TextOf(params.rgvarg[params.cArgs - 2]);
  // A copy, so that the callable outlives a handler that sets another one or frees the player.
  const FSCommandHandler handler = onFSCommand_;
  DispatchEvent(app_, [&] { handler(*this, command, args); });
}

}  // namespace velmora::win32
