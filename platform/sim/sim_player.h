#pragma once
// The simulated player: records what is set on it, and lets a test send the commands a movie
// would.
#include <optional>
#include <string>
#include <vector>

#include "platform/player.h"

namespace velmora::sim {

class SimDesktop;
class SimForm;

class SimPlayer final : public Player {
 public:
  // failAt names an operation ("SetMovie", ...) that raises, as a broken control might.
  SimPlayer(SimDesktop& desktop, SimForm& owner, std::optional<std::string> failAt);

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

  // What was set, in order: "SetLeft 0", "SetParent", "SetMovie", "SetVisible 1", ...
  const std::vector<std::string>& Operations() const { return operations_; }
  bool Freed() const { return freed_; }
  SimForm& Owner() const { return owner_; }
  SimForm* Parent() const { return parent_; }
  Align Alignment() const { return align_; }
  bool Visible() const { return visible_; }
  const std::u16string& Movie() const { return movie_; }
  std::optional<bool> Menu() const { return menu_; }
  // Every value set, in order; the movie reads the latest.
  const std::vector<std::u16string>& FlashVarsHistory() const { return flashVars_; }
  std::optional<std::u16string> FlashVars() const;
  const std::vector<int>& Verbs() const { return verbs_; }
  bool HasFSCommandHandler() const { return static_cast<bool>(handler_); }
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Called by the desktop: the movie's command reaches the attached handler.
  void RaiseFSCommand(const std::u16string& command, const std::u16string& args);
  // The owner's client area changed (follows it under alClient), or the owner is destroyed.
  void FollowClientArea();
  void Destroy() { freed_ = true; }

 private:
  void Record(const std::string& operation);

  SimDesktop& desktop_;
  SimForm& owner_;
  std::optional<std::string> failAt_;
  std::vector<std::string> operations_;
  bool freed_ = false;
  SimForm* parent_ = nullptr;
  Align align_ = Align::alNone;
  bool visible_ = false;
  std::u16string movie_;
  std::optional<bool> menu_;
  std::vector<std::u16string> flashVars_;
  std::vector<int> verbs_;
  FSCommandHandler handler_;
  int left_ = 0;
  int top_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace velmora::sim
