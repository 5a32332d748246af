#pragma once
// The player control on GTK: Ruffle in a WebKitGTK view, placed in its parent form's client
// area.
#include <deque>
#include <memory>
#include <string>

#include "platform/player.h"

namespace velmora::gtk {

class GtkForm;
class RuffleEngine;
class RuffleView;

class RufflePlayer final : public Player {
 public:
  // Ruffle's renderer, chosen by measurement (see bench/): the 2D canvas starts soonest and
  // costs least where the web engine draws in software.
  static constexpr const char* kRenderer = "canvas";

  RufflePlayer(RuffleEngine& engine, GtkForm& owner);
  ~RufflePlayer() override;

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

 private:
  void Place();

  GtkForm& owner_;
  std::unique_ptr<RuffleView> view_;
  GtkForm* parent_ = nullptr;
  Align align_ = Align::alNone;
  bool visible_ = false;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  FSCommandHandler handler_;
  std::deque<std::pair<std::u16string, std::u16string>> commands_;  // waiting their turn
  bool dispatching_ = false;
  std::shared_ptr<bool> alive_;
};

}  // namespace velmora::gtk
