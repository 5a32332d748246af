/*
 * Stands in for a player control by keeping what was set on it. The setters go through Record
 * before they touch a field, so an operation chosen to fail throws with the old state intact.
 * Parent and alignment changes also recompute the geometry, and the owning form has it recomputed
 * when its size changes.
 */
#include "platform/sim/sim_player.h"

#include <stdexcept>

#include "platform/sim/sim_desktop.h"

namespace velmora::sim {

SimPlayer::SimPlayer(SimDesktop& desktop, SimForm& owner, std::optional<std::string> failAt)
    : desktop_(desktop), owner_(owner), failAt_(std::move(failAt)) {}

void SimPlayer::Record(const std::string& operation) {
  // The name ends at the first blank: "SetLeft 5" gives SetLeft, while SetMovie has no blank and
  // is taken whole. A failing operation throws before it is logged.
  const std::string name = operation.substr(0, operation.find(' '));
  if (failAt_ && *failAt_ == name) throw std::runtime_error(name + " failed");
  operations_.push_back(operation);
}

void SimPlayer::Free() {
  // If this throws, the player still counts as not freed.
  Record("Free");
  freed_ = true;
  desktop_.Note("free player");
}

void SimPlayer::SetLeft(int left) {
  Record("SetLeft " + std::to_string(left));
  left_ = left;
}

void SimPlayer::SetTop(int top) {
  Record("SetTop " + std::to_string(top));
  top_ = top;
}

void SimPlayer::SetWidth(int width) {
  Record("SetWidth " + std::to_string(width));
  width_ = width;
}

void SimPlayer::SetHeight(int height) {
  Record("SetHeight " + std::to_string(height));
  height_ = height;
}

void SimPlayer::SetParent(Form& parent) {
  Record("SetParent");
  parent_ = &static_cast<SimForm&>(parent);
  // Followed here and in SetAlign, so the two may be called in either order.
  FollowClientArea();
}

void SimPlayer::SetAlign(Align align) {
  Record(align == Align::alClient ? "SetAlign alClient" : "SetAlign alNone");
  align_ = align;
  FollowClientArea();
}

void SimPlayer::SetVisible(bool visible) {
  Record(visible ? "SetVisible 1" : "SetVisible 0");
  visible_ = visible;
}

void SimPlayer::SetMovie(const std::u16string& movie) {
  Record("SetMovie");
  movie_ = movie;
}

void SimPlayer::SetMenu(bool menu) {
  Record(menu ? "SetMenu 1" : "SetMenu 0");
  menu_ = menu;
}

void SimPlayer::SetFlashVars(const std::u16string& flashVars) {
  Record("SetFlashVars");
  flashVars_.push_back(flashVars);
}

void SimPlayer::SetOnFSCommand(FSCommandHandler handler) {
  Record("SetOnFSCommand");
  handler_ = std::move(handler);
}

void SimPlayer::DoVerb(int verb) {
  Record("DoVerb " + std::to_string(verb));
  verbs_.push_back(verb);
}

std::optional<std::u16string> SimPlayer::FlashVars() const {
  // No value means never set, as distinct from set to an empty text.
  if (flashVars_.empty()) return std::nullopt;
  return flashVars_.back();
}

void SimPlayer::RaiseFSCommand(const std::u16string& command, const std::u16string& args) {
  if (handler_) handler_(*this, command, args);
}

void SimPlayer::FollowClientArea() {
  // Without alClient or a parent the geometry stays as it was, so a return to alNone keeps the
  // last followed size.
  if (align_ != Align::alClient || parent_ == nullptr) return;
  left_ = 0;
  top_ = 0;
  width_ = parent_->ClientWidth();
  height_ = parent_->ClientHeight();
}

}  // namespace velmora::sim
