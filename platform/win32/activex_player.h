#pragma once
// The player on Windows: the Shockwave Flash ActiveX control (or any control with its dispatch
// ids) hosted in place in a form.
#include <windows.h>

#include "platform/win32/ole_host.h"
#include "platform/win32/win32_player.h"

namespace velmora {
class Application;
}

namespace velmora::win32 {

class Win32Form;

class ActiveXPlayer final : public Win32Player {
 public:
  // The control's dispatch ids.
  static constexpr DISPID kMovie = 102;
  static constexpr DISPID kMenu = 135;
  static constexpr DISPID kFSCommand = 150;
  static constexpr DISPID kFlashVars = 170;

  // Creates the control; raises OleError when it cannot be (not installed, for one).
  ActiveXPlayer(const CLSID& classId, Application& app, Win32Form& owner);

  void Free() override;
  void SetLeft(int left) override;
  void SetTop(int top) override;
  void SetWidth(int width) override;
  void SetHeight(int height) override;
  void SetParent(Form& parent) override;
  void SetAlign(Align align) override;
  void SetVisible(bool visible) override;
  void SetMovie(const std::u16string& movie) override;
  void SetMenu(bool menu) override;
  void SetFlashVars(const std::u16string& flashVars) override;
  void SetOnFSCommand(FSCommandHandler handler) override;
  void DoVerb(int verb) override;

  void ParentResized() override;
  Win32Form* Parent() const { return parent_; }
  bool TranslateAccelerator(MSG& message) override { return host_.TranslateAccelerator(message); }

 private:
  void OnEvent(DISPID id, DISPPARAMS& params);
  void PutText(DISPID id, const std::u16string& text);
  void Place(const RECT& bounds);

  Application& app_;
  Win32Form& owner_;
  Win32Form* parent_ = nullptr;
  Align align_ = Align::alNone;
  FSCommandHandler onFSCommand_;
  OleHost host_;  // last: its events reach the members above
};

}  // namespace velmora::win32
